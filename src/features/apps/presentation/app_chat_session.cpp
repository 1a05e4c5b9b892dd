/*
 * Turns an app's connector view and the locally stored messages into what the chat shows: an
 * ordered message list, menu actions and context chips. History blocks in the view become
 * ChatMessage values, which are merged with the live messages by id, sorted by time and id, and
 * then passed through a repair that puts early-stamped answers after their question. Sorting works
 * on small keys that point into the messages, so the lists behind them must stay alive and
 * unchanged until the result has been built. The remaining functions pick actions out of a view,
 * filter live messages by session and word failures; none of them changes the view it is given.
 */
#include "features/apps/presentation/app_chat_session.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/utils/local_time.h"
#include "domain/apps/app_models.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <limits>
#include <vector>

namespace orvane {

namespace {

// Both ends count from the question: for one asked at 12:00:00, answers stamped from 11:50:00 up
// to just before 12:00:00 are in reach of the repair.
constexpr qint64 kAskAnswerWindowSeconds = 600;

QString lowerTrimmed(const QString& text) { return text.trimmed().toLower(); }

// Walks depth first and appends a block's own items before those of its nested blocks, so the
// result follows the order of the view. Anything of the wrong shape is skipped rather than
// reported.
void collectHistoryItems(const Json& blocks, QList<Json>& out) {
    if (!blocks.is_array()) return;
    for (const Json& block : blocks) {
        if (!block.is_object()) continue;
        if (json::readString(block, "type") == QLatin1String("messageHistory")) {
            if (const Json* items = json::findPresent(block, "items"); items && items->is_array()) {
                for (const Json& item : *items) {
                    if (item.is_object()) out.append(item);
                }
            }
        }
        if (const Json* nested = json::findPresent(block, "blocks")) collectHistoryItems(*nested, out);
    }
}

// Accepts true, 1, 1.0 and the text "true" in any case or padding. A missing value, another number
// such as 2, or the text "1" counts as not consumed.
bool isActionConsumed(const Json& item) {
    const Json* value = json::findPresent(item, "actionConsumed");
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->is_number_float() ? value->get<double>() == 1.0 : value->get<qint64>() == 1;
    if (value->is_string()) return lowerTrimmed(json::textOf(*value)) == QLatin1String("true");
    return false;
}

// Unlike appChatMessageKey this never uses the client id. It returns a reference into the message,
// which OrderKey relies on to avoid copying ids.
const QString& sortId(const ChatMessage& message) {
    if (message.serverId() && !message.serverId()->isEmpty()) return *message.serverId();
    return message.localId();
}

// Ten or more ASCII digits.
bool isLongNumber(QStringView id) {
    if (id.size() < 10) return false;
    for (const QChar c : id) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// Two digit strings by value, of any length.
int compareDigits(const QString& a, const QString& b) {
    // Keeps the last digit, so a string of zeros becomes "0" and never empty.
    auto stripped = [](const QString& s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0')) ++i;
        return s.mid(i);
    };
    const QString x = stripped(a);
    const QString y = stripped(b);
    // Without leading zeros the longer number is the larger one, and equal lengths compare
    // correctly as text. No conversion to an integer takes place, so an id of any length cannot
    // overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// Matches anywhere in the text, and its English words are lower case, so callers must lower the
// text first. The static keeps the pattern compiled between calls.
const QRegularExpression& sessionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(全部)?(会话|对话)|历史会话|sessions?|conversations?|history"));
    return pattern;
}

// Entries that are not objects are dropped; the others keep the view's order, which decides which
// action wins in the callers below.
QList<ConnectorAction> decodedActions(const ConnectorView& view) {
    QList<ConnectorAction> out;
    if (!view.actions.is_array()) return out;
    for (const Json& element : view.actions) {
        if (element.is_object()) out.append(ConnectorAction::fromJson(element));
    }
    return out;
}

}  // namespace

// The counter tells apart ids made in the same microsecond, so the caller has to vary it. It is
// written in base 36: 35 gives "z" and 36 gives "10".
QString appChatLocalSessionId(qint64 epochMicros, int counter) {
    return QStringLiteral("desktop_") + QString::number(epochMicros) + QLatin1Char('_') +
           QString::number(counter, 36).toLower();
}

QList<Json> appChatHistoryItems(const ConnectorView& view) {
    QList<Json> out;
    collectHistoryItems(view.blocks, out);
    return out;
}

// A missing time and an unreadable one both give nullopt, so appChatMessagesFromView handles them
// alike by borrowing a time.
std::optional<QDateTime> appChatHistoryTime(const Json& item) {
    const QString text = json::firstText(item, {"sendTime", "createdAt", "timestamp"}).trimmed();
    if (text.isEmpty()) return std::nullopt;
    const QDateTime parsed = json::parseDateTime(text);
    if (!parsed.isValid()) return std::nullopt;
    return parsed;
}

ChatMessage appChatMessageFromHistory(const Json& item, int position, const AppChatHistoryContext& context,
                                      const QDateTime& sentAt) {
    const QString role = lowerTrimmed(json::firstText(item, {"role", "senderRole"}));
    // An unknown or missing role counts as the bot's. The choice also steers repairKeys, which
    // treats own messages as questions and the others as answers.
    const bool own = role == QLatin1String("user") || role == QLatin1String("human") || role == QLatin1String("me");
    const QString text = json::firstText(item, {"contentText", "text", "message"}).trimmed();
    std::optional<Json> content;
    if (const Json* value = json::findPresent(item, "content")) content = *value;
    const QString id = json::firstText(item, {"id", "messageId"}).trimmed();

    ChatMessageFields f;
    f.isMine = own;
    f.contentText = text;
    f.content = encodeAppChatHistoryContent(content, text);
    f.sentAt = sentAt;
    // Set only when the app gave an id. With it, a live message carrying the same server id
    // replaces this entry in the merge; without it, the local id below is the entry's key.
    if (!id.isEmpty()) f.serverId = id;
    // For session "s1" the fourth entry without an id gets "app_session_s1_3". The position is the
    // one in the view before sorting, so the same view gives the same id on each load.
    f.localId = id.isEmpty() ? QStringLiteral("app_session_") + context.surfaceSessionId + QLatin1Char('_') +
                                   QString::number(position)
                             : id;
    f.conversationKey = context.conversation.localKey();
    f.targetId = context.conversation.targetId();
    f.conversationType = ConversationType::Private;
    f.senderId = own ? QStringLiteral("self") : context.botUserId;
    const bool hasType = json::findPresent(item, "msgType") || json::findPresent(item, "contentType");
    f.msgType = hasType ? json::firstText(item, {"msgType", "contentType"}) : QStringLiteral("text");
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    f.surfaceSessionId = context.surfaceSessionId;
    f.installationId = context.installationId;
    f.actionConsumed = isActionConsumed(item);
    f.consumedActionKey = json::readString(item, "consumedActionKey").trimmed();
    f.seq = 0;
    return ChatMessage(std::move(f));
}

QList<ChatMessage> appChatMessagesFromView(const ConnectorView& view, const AppChatHistoryContext& context,
                                           const QDateTime& now) {
    const QList<Json> items = appChatHistoryItems(view);
    // All times are read first because an entry without one may need a later neighbour's. With
    // times none, 10:00:00.000, none, the entries get 09:59:59.999, 10:00:00.000 and 10:00:00.001.
    QList<std::optional<QDateTime>> times;
    times.reserve(items.size());
    for (const Json& item : items) times.append(appChatHistoryTime(item));

    QList<ChatMessage> out;
    out.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        QDateTime at;
        if (times[i]) {
            at = *times[i];
        } else {
            // Borrow a neighbour's time so the entry stays where the app put it.
            for (qsizetype j = i - 1; j >= 0 && !at.isValid(); --j) {
                // Reads only times the app sent, never a borrowed one. The nearest earlier entry
                // is preferred; later ones are tried only when no earlier entry has a time.
                if (times[j]) at = times[j]->addMSecs(1);
            }
            for (qsizetype j = i + 1; j < items.size() && !at.isValid(); ++j) {
                if (times[j]) at = times[j]->addMSecs(-1);
            }
            // Reached only when no entry in the whole history has a readable time.
            if (!at.isValid()) at = now;
        }
        out.append(appChatMessageFromHistory(items[i], int(i), context, at));
    }
    sortAppChatMessages(out);
    return out;
}

// The identity used for merging and in the live signature: two messages with the same key are one
// message to mergeAppChatSessionMessages, whatever their content.
QString appChatMessageKey(const ChatMessage& message) {
    if (message.serverId() && !message.serverId()->isEmpty()) return *message.serverId();
    if (message.clientId() && !message.clientId()->isEmpty()) return *message.clientId();
    return message.localId();
}

// The same time-then-id order that keyLess applies to prepared keys, so a change to one has to be
// made in both. It has no tie-break by place: messages with equal time and id are not less than
// each other either way.
bool appChatMessageLess(const ChatMessage& a, const ChatMessage& b) {
    if (a.sentAt() != b.sentAt()) return a.sentAt() < b.sentAt();
    const QString& x = sortId(a);
    const QString& y = sortId(b);
    const bool xn = isLongNumber(x);
    const bool yn = isLongNumber(y);
    // By value, 9999999999 comes before 10000000000; as text it would come after.
    if (xn && yn) return compareDigits(x, y) < 0;
    if (xn != yn) return xn;
    return x < y;
}

namespace {

// A message's place in the order: its send time as an instant (invalid times first), then
// its id (long numbers by value, without leading zeros), then where it stood before, so that
// sorting by the key is a stable sort. The key points into the message, which outlives it.
struct OrderKey {
    // Stays 0 for an invalid time; keyLess looks at it only when both keys are valid.
    qint64 at = 0;
    const ChatMessage* message = nullptr;
    const QChar* id = nullptr;
    qint32 idSize = 0;
    qint32 rank = 0;   // place before the sort (after it: in the first sort's order)
    qint32 shown = -1; // a moved answer's shown time, in the repair's list of them
    bool valid = false;
    bool numeric = false;

    QStringView idView() const { return QStringView(id, idSize); }
};

// Ranks are unique within one list of keys, so no two keys tie and std::sort, which is not stable
// by itself, still gives one definite order.
bool keyLess(const OrderKey& a, const OrderKey& b) {
    if (a.valid != b.valid) return b.valid;
    if (a.valid && a.at != b.at) return a.at < b.at;
    if (a.numeric != b.numeric) return a.numeric;
    // Numeric ids have had their leading zeros removed in orderKey, so a shorter one is a smaller
    // number and the text comparison below is needed only for equal lengths.
    if (a.numeric && a.idSize != b.idSize) return a.idSize < b.idSize;
    if (const int order = a.idView().compare(b.idView())) return order < 0;
    return a.rank < b.rank;
}

// The key of one message at `rank`. Its time is turned into an instant once, through the
// batch, rather than compared as QDateTime, which looks the zone up whenever two local times
// differ in daylight saving (and for every local time against a UTC one).
OrderKey orderKey(const ChatMessage& message, qint32 rank, LocalTimeBatch& batch) {
    OrderKey key;
    key.message = &message;
    key.rank = rank;
    const QDateTime& sentAt = message.sentAt();
    key.valid = sentAt.isValid();
    if (key.valid) key.at = batch.toMSecsSinceEpoch(sentAt);
    QStringView id = sortId(message);
    // Decided on the full id, before the zeros go: "0000000012" has ten digits and stays numeric
    // although only "12" is left to compare.
    key.numeric = isLongNumber(id);
    if (key.numeric) {
        qsizetype zeros = 0;
        while (zeros + 1 < id.size() && id[zeros] == QLatin1Char('0')) ++zeros;
        id = id.mid(zeros);
    }
    key.id = id.data();
    key.idSize = qint32(std::min<qsizetype>(id.size(), std::numeric_limits<qint32>::max()));
    return key;
}

// A key refers to its shown time by index, not by pointer, because the vector may reallocate while
// the repair is still adding to it.
struct Ordering {
    std::vector<OrderKey> keys;
    std::vector<QDateTime> shownTimes;  // of moved answers, one per question that moved any
};

// Moves each answer stamped up to the window before the question that follows it to one
// second after that question, on the sorted keys. Only the moved keys are sorted again and
// merged back, in place: the others keep their order.
void repairKeys(Ordering& ordering, LocalTimeBatch& batch) {
    std::vector<OrderKey>& keys = ordering.keys;
    // The keys arrive sorted, so renumbering makes the sorted place the last tie-break for the
    // keys that are sorted again below.
    for (size_t k = 0; k < keys.size(); ++k) keys[k].rank = qint32(k);
    std::vector<OrderKey> shifted;
    for (size_t q = 0; q < keys.size(); ++q) {
        if (!keys[q].message->isMine() || !keys[q].valid) continue;
        const qint64 asked = keys[q].at;
        const qint64 windowStart = asked - kAskAnswerWindowSeconds * 1000;
        qint32 shown = -1;  // worked out once per question, on its first moved answer
        for (size_t a = q; a-- > 0;) {
            // Stopping at the previous own message means an answer is reached from one question
            // only. It is therefore moved at most once, and the scans together stay linear in the
            // number of keys.
            if (keys[a].message->isMine()) break;
            // Keys keep their places during the scan, so an answer before the question that is not
            // earlier has the very same instant; it is left alone, as are those without a valid
            // time.
            if (!keys[a].valid || keys[a].at >= asked || keys[a].at < windowStart) continue;
            if (shown < 0) {
                // A local time one second on through the batch: the same wall clock as addSecs
                // gives, without a zone lookup per question.
                const QDateTime& sentAt = keys[q].message->sentAt();
                // Times in UTC or another zone go through addSecs, which keeps their own time
                // specification.
                ordering.shownTimes.push_back(sentAt.timeSpec() == Qt::LocalTime
                                                  ? batch.fromMSecsSinceEpoch(asked + 1000)
                                                  : sentAt.addSecs(1));
                shown = qint32(ordering.shownTimes.size() - 1);
            }
            // The sort instant has to match the shown time, or the answer would be placed by a
            // time the user does not see. Answers moved for the same question share this instant,
            // so their ids order them.
            keys[a].at = asked + 1000;
            keys[a].shown = shown;
        }
    }
    if (ordering.shownTimes.empty()) return;
    // The staying keys close up at the front; the moved ones, sorted, are merged in from the back.
    size_t stay = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (keys[k].shown >= 0)
            shifted.push_back(keys[k]);
        else
            keys[stay++] = keys[k];
    }
    // The staying keys need no sort: taking some out of a sorted list leaves the rest sorted.
    std::sort(shifted.begin(), shifted.end(), keyLess);
    size_t to = keys.size();
    size_t from = stay;
    size_t next = shifted.size();
    // Here `to` equals `from + next`, so a write never hits a staying key that is still unread.
    // With question 12:00:00 and answer 12:00:05 staying and one moved to 12:00:01, the 12:00:05
    // key goes to slot 2, the moved one to slot 1, and the question is already in slot 0. Once no
    // moved key is left, the front is in place.
    while (next > 0) {
        if (from > 0 && keyLess(shifted[next - 1], keys[from - 1]))
            keys[--to] = keys[--from];
        else
            keys[--to] = shifted[--next];
    }
}

// The messages in the keys' order; moved answers shown at their new time.
QList<ChatMessage> inKeyOrder(const Ordering& ordering) {
    QList<ChatMessage> out;
    out.reserve(qsizetype(ordering.keys.size()));
    for (const OrderKey& key : ordering.keys) {
        // The new time goes onto a copy; the message the key points to keeps its original one.
        if (key.shown >= 0)
            out.append(key.message->withSentAt(ordering.shownTimes[size_t(key.shown)]));
        else
            out.append(*key.message);
    }
    return out;
}

// The keys point into `messages`, so the caller must not change or drop that list before
// inKeyOrder has run.
Ordering sortedOrdering(const QList<ChatMessage>& messages, LocalTimeBatch& batch) {
    Ordering ordering;
    ordering.keys.reserve(size_t(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) ordering.keys.push_back(orderKey(messages[i], qint32(i), batch));
    std::sort(ordering.keys.begin(), ordering.keys.end(), keyLess);
    return ordering;
}

}  // namespace

void sortAppChatMessages(QList<ChatMessage>& messages) {
    LocalTimeBatch batch;
    // The new list is complete before it is assigned, so the keys never point into a list that has
    // already been replaced.
    messages = inKeyOrder(sortedOrdering(messages, batch));
}

QList<ChatMessage> repairAppChatAskAnswerOrder(QList<ChatMessage> sorted) {
    // The input is sorted already; ordering it again through the keys keeps it as it is.
    LocalTimeBatch batch;
    Ordering ordering = sortedOrdering(sorted, batch);
    repairKeys(ordering, batch);
    // An empty list of shown times means nothing moved, so the input goes back without copying its
    // messages.
    if (ordering.shownTimes.empty()) return sorted;
    return inKeyOrder(ordering);
}

QList<ChatMessage> mergeAppChatSessionMessages(const QList<ChatMessage>& history, const QList<ChatMessage>& live) {
    // One key per message id, pointing at the message in its list (the live one wins); the
    // messages themselves are copied once, in their final order.
    LocalTimeBatch batch;
    Ordering ordering;
    ordering.keys.reserve(size_t(history.size() + live.size()));
    QHash<QString, qint32> at;
    at.reserve(history.size() + live.size());
    auto add = [&](const ChatMessage& message) {
        const QString key = appChatMessageKey(message);
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            // A replacement takes over the slot and rank of the message it replaces. History A, B
            // and live B', C give A at 0, B' at 1 and C at 2.
            ordering.keys[size_t(*found)] = orderKey(message, *found, batch);
        } else {
            const qint32 rank = qint32(ordering.keys.size());
            at.insert(key, rank);
            ordering.keys.push_back(orderKey(message, rank, batch));
        }
    };
    for (const ChatMessage& m : history) add(m);
    // Live has to come second, since the later message with a key wins. That also holds for
    // duplicates within one list.
    for (const ChatMessage& m : live) add(m);
    std::sort(ordering.keys.begin(), ordering.keys.end(), keyLess);
    // Needs sorted keys: it looks for a question's answers by walking back from it.
    repairKeys(ordering, batch);
    return inKeyOrder(ordering);
}

QList<ChatMessage> filterAppChatLiveMessages(const QList<ChatMessage>& stored, bool unscoped,
                                             const QString& surfaceSessionId) {
    QList<ChatMessage> out;
    const QString session = surfaceSessionId.trimmed();
    for (const ChatMessage& m : stored) {
        bool keep = false;
        // The unscoped case ignores the session id passed in and leaves the choice to
        // isAppChatTimelineMessage.
        if (unscoped) {
            keep = isAppChatTimelineMessage(m.surfaceType(), m.surfaceSessionId());
        } else if (!session.isEmpty()) {
            // An own message still being sent may not carry a session id yet, so it is shown in
            // the open session. Once it is no longer pending, only a matching id keeps it here.
            keep = m.surfaceSessionId() == session ||
                   (m.isMine() && m.syncState() == MessageSyncState::Pending && m.surfaceSessionId().isEmpty());
        } else {
            // With no session open, only messages that belong to none are kept.
            keep = m.surfaceSessionId().isEmpty();
        }
        if (keep) out.append(m);
    }
    return out;
}

// A compact text to compare two states of the live list: it changes with the order, keys, sync
// state, status, content or consumed flag, but not with a changed send time alone. An empty list
// gives an empty string. The hashes come from Qt and are not meant to be stored.
QString appChatLiveSignature(const QList<ChatMessage>& messages) {
    QString out;
    for (const ChatMessage& m : messages) {
        if (!out.isEmpty()) out += QLatin1Char('|');
        out += appChatMessageKey(m) + QLatin1Char('#') + QString::number(int(m.syncState())) + QLatin1Char('#') +
               QString::number(m.status()) + QLatin1Char('#') + QString::number(qHash(m.content())) +
               QLatin1Char('#') + QString::number(qHash(m.contentText())) + QLatin1Char('#') +
               (m.actionConsumed() ? QLatin1Char('c') : QLatin1Char('-'));
    }
    return out;
}

QString appChatFailureText(std::exception_ptr error) {
    try {
        // The pointer must hold an exception, as rethrowing a null one is undefined.
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        // An empty message falls through to the general texts below, as does any other exception
        // type.
        if (!appError.message().isEmpty()) return appError.message();
    } catch (...) {
    }
    QString text = actionErrorText(error);
    if (text.isEmpty()) text = errorText(error);
    return text;
}

// Can be empty when the action has neither token nor label; appChatContextChips then leaves the
// chip out.
QString appChatChipKey(const ConnectorAction& action) {
    const QString token = action.contextToken();
    if (!token.isEmpty()) return token;
    return action.label();
}

bool isAppChatSessionListAction(const ConnectorAction& action) {
    if (action.type != QLatin1String("openView")) return false;
    // Joined with spaces so that words of neighbouring fields do not run together. A label "All
    // Sessions" becomes "all sessions" and matches on "sessions"; one matching field is enough.
    const QString text = QStringList{action.label(), json::readString(action.raw, "title"), action.key, action.viewKey}
                             .join(QLatin1Char(' '))
                             .toLower();
    return sessionPattern().match(text).hasMatch();
}

std::optional<ConnectorAction> appChatSessionListAction(const std::optional<ConnectorView>& view) {
    if (!view) return std::nullopt;
    for (const ConnectorAction& action : decodedActions(*view)) {
        if (isAppChatSessionListAction(action)) return action;
    }
    return std::nullopt;
}

QList<ConnectorAction> appChatMenuActions(const std::optional<ConnectorView>& view) {
    QList<ConnectorAction> out;
    if (!view) return out;
    // The decoded list is a temporary that lives until the loop ends, so its actions can be moved
    // out without touching the view.
    for (ConnectorAction& action : decodedActions(*view)) {
        if (action.type == QLatin1String("openView") || action.type == QLatin1String("newSession") ||
            action.type == QLatin1String("callback")) {
            out.append(std::move(action));
        }
    }
    return out;
}

QList<ConnectorAction> appChatContextChips(const std::optional<ConnectorView>& view) {
    QList<ConnectorAction> out;
    if (!view) return out;
    QSet<QString> taken;
    // Both sources below pass through here, so the first chip with a key wins: a grid tile and a
    // later view action with the same context token give one chip, the tile's.
    auto offer = [&](ConnectorAction action) {
        if (action.type != QLatin1String("selectContext")) return;
        const QString key = appChatChipKey(action);
        if (key.isEmpty() || taken.contains(key)) return;
        taken.insert(key);
        out.append(std::move(action));
    };
    if (view->blocks.is_array()) {
        for (const Json& block : view->blocks) {
            // Looks only at top-level blocks, unlike the history search, which descends into
            // nested ones.
            if (!block.is_object() || json::readString(block, "type") != QLatin1String("actionGrid")) continue;
            const Json* items = json::findPresent(block, "items");
            if (!items || !items->is_array()) continue;
            for (const Json& item : *items) {
                if (!item.is_object()) continue;
                const Json* nested = json::findPresent(item, "action");
                // A tile either wraps its action or is the action itself. The copy lets the
                // missing texts be filled in without changing the view.
                Json object = nested && nested->is_object() ? *nested : item;
                // The label has to be filled in before decoding, because it also serves as the
                // chip's key when there is no context token. The tile's label is tried first, then
                // its title.
                if (json::readString(object, "label").trimmed().isEmpty()) {
                    QString label = json::readString(item, "label").trimmed();
                    if (label.isEmpty()) label = json::readString(item, "title").trimmed();
                    object["label"] = label.toStdString();
                }
                if (json::readString(object, "description").trimmed().isEmpty()) {
                    QString description = json::readString(item, "description").trimmed();
                    if (description.isEmpty()) description = json::readString(item, "subtitle").trimmed();
                    object["description"] = description.toStdString();
                }
                offer(ConnectorAction::fromJson(object));
            }
        }
    }
    // Runs after the grids, so chips from the view's own actions follow the tiles and add only
    // keys not yet taken.
    for (ConnectorAction& action : decodedActions(*view)) offer(std::move(action));
    return out;
}

}  // namespace orvane
