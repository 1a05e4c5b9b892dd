#include "features/apps/presentation/app_chat_session.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/utils/local_time.h"
#include "domain/apps/app_models.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <vector>

namespace orvane {

namespace {

constexpr qint64 kAskAnswerWindowSeconds = 600;

QString lowerTrimmed(const QString& text) { return text.trimmed().toLower(); }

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

bool isActionConsumed(const Json& item) {
    const Json* value = json::findPresent(item, "actionConsumed");
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->is_number_float() ? value->get<double>() == 1.0 : value->get<qint64>() == 1;
    if (value->is_string()) return lowerTrimmed(json::textOf(*value)) == QLatin1String("true");
    return false;
}

QString sortId(const ChatMessage& message) {
    if (message.serverId() && !message.serverId()->isEmpty()) return *message.serverId();
    return message.localId();
}

// Ten or more ASCII digits.
bool isLongNumber(const QString& id) {
    if (id.size() < 10) return false;
    for (const QChar c : id) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// Two digit strings by value, of any length.
int compareDigits(const QString& a, const QString& b) {
    auto stripped = [](const QString& s) {
        qsizetype i = 0;
        while (i + 1 < s.size() && s[i] == QLatin1Char('0')) ++i;
        return s.mid(i);
    };
    const QString x = stripped(a);
    const QString y = stripped(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

const QRegularExpression& sessionPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("(全部)?(会话|对话)|历史会话|sessions?|conversations?|history"));
    return pattern;
}

QList<ConnectorAction> decodedActions(const ConnectorView& view) {
    QList<ConnectorAction> out;
    if (!view.actions.is_array()) return out;
    for (const Json& element : view.actions) {
        if (element.is_object()) out.append(ConnectorAction::fromJson(element));
    }
    return out;
}

}  // namespace

QString appChatLocalSessionId(qint64 epochMicros, int counter) {
    return QStringLiteral("desktop_") + QString::number(epochMicros) + QLatin1Char('_') +
           QString::number(counter, 36).toLower();
}

QList<Json> appChatHistoryItems(const ConnectorView& view) {
    QList<Json> out;
    collectHistoryItems(view.blocks, out);
    return out;
}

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
    if (!id.isEmpty()) f.serverId = id;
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
                if (times[j]) at = times[j]->addMSecs(1);
            }
            for (qsizetype j = i + 1; j < items.size() && !at.isValid(); ++j) {
                if (times[j]) at = times[j]->addMSecs(-1);
            }
            if (!at.isValid()) at = now;
        }
        out.append(appChatMessageFromHistory(items[i], int(i), context, at));
    }
    sortAppChatMessages(out);
    return out;
}

QString appChatMessageKey(const ChatMessage& message) {
    if (message.serverId() && !message.serverId()->isEmpty()) return *message.serverId();
    if (message.clientId() && !message.clientId()->isEmpty()) return *message.clientId();
    return message.localId();
}

bool appChatMessageLess(const ChatMessage& a, const ChatMessage& b) {
    if (a.sentAt() != b.sentAt()) return a.sentAt() < b.sentAt();
    const QString x = sortId(a);
    const QString y = sortId(b);
    const bool xn = isLongNumber(x);
    const bool yn = isLongNumber(y);
    if (xn && yn) return compareDigits(x, y) < 0;
    if (xn != yn) return xn;
    return x < y;
}

namespace {

// A message's place in the order: its send time as an instant (invalid times first), then
// its id (long numbers by value, without leading zeros), then where it stood before, so that
// sorting by the key is a stable sort.
struct OrderKey {
    qint64 at = 0;
    bool valid = false;
    bool numeric = false;
    QString id;
    qsizetype index = 0;  // into the messages being ordered
    qsizetype rank = 0;   // place before the sort (after it: in the first sort's order)
};

bool keyLess(const OrderKey& a, const OrderKey& b) {
    if (a.valid != b.valid) return b.valid;
    if (a.valid && a.at != b.at) return a.at < b.at;
    if (a.numeric && b.numeric) {
        if (a.id.size() != b.id.size()) return a.id.size() < b.id.size();
        if (a.id != b.id) return a.id < b.id;
    } else if (a.numeric != b.numeric) {
        return a.numeric;
    } else if (a.id != b.id) {
        return a.id < b.id;
    }
    return a.rank < b.rank;
}

// The messages' keys in order. Each time is turned into an instant once, through one batch,
// rather than compared as QDateTime, which looks the zone up whenever two local times differ
// in daylight saving (and for every local time against a UTC one).
std::vector<OrderKey> sortedKeys(const QList<ChatMessage>& messages) {
    LocalTimeBatch batch;
    std::vector<OrderKey> keys;
    keys.reserve(static_cast<size_t>(messages.size()));
    for (qsizetype i = 0; i < messages.size(); ++i) {
        OrderKey key;
        const QDateTime& sentAt = messages[i].sentAt();
        key.valid = sentAt.isValid();
        if (key.valid) key.at = batch.toMSecsSinceEpoch(sentAt);
        key.id = sortId(messages[i]);
        key.numeric = isLongNumber(key.id);
        if (key.numeric) {
            qsizetype zeros = 0;
            while (zeros + 1 < key.id.size() && key.id[zeros] == QLatin1Char('0')) ++zeros;
            key.id.remove(0, zeros);
        }
        key.index = i;
        key.rank = i;
        keys.push_back(std::move(key));
    }
    std::sort(keys.begin(), keys.end(), keyLess);
    return keys;
}

// Moves each answer stamped up to the window before the question that follows it to one
// second after that question, on the sorted keys; the new times go into `movedTo` by message
// index. Only the moved keys are sorted again and merged back: the others keep their order.
void repairKeys(std::vector<OrderKey>& keys, const QList<ChatMessage>& messages, QHash<qsizetype, QDateTime>& movedTo) {
    for (size_t k = 0; k < keys.size(); ++k) keys[k].rank = qsizetype(k);
    std::vector<bool> moved(keys.size(), false);
    bool any = false;
    LocalTimeBatch batch;
    for (size_t q = 0; q < keys.size(); ++q) {
        if (!messages[keys[q].index].isMine() || !keys[q].valid) continue;
        const qint64 asked = keys[q].at;
        const qint64 windowStart = asked - kAskAnswerWindowSeconds * 1000;
        QDateTime shownAt;  // worked out once per question, on its first moved answer
        for (size_t a = q; a-- > 0;) {
            if (messages[keys[a].index].isMine()) break;
            if (!keys[a].valid || keys[a].at >= asked || keys[a].at < windowStart) continue;
            if (!shownAt.isValid()) {
                // A local time one second on through the batch: the same wall clock as addSecs
                // gives, without a zone lookup per question.
                const QDateTime& sentAt = messages[keys[q].index].sentAt();
                shownAt = sentAt.timeSpec() == Qt::LocalTime ? batch.fromMSecsSinceEpoch(asked + 1000)
                                                             : sentAt.addSecs(1);
            }
            keys[a].at = asked + 1000;
            movedTo.insert(keys[a].index, shownAt);
            moved[a] = true;
            any = true;
        }
    }
    if (!any) return;
    std::vector<OrderKey> stay, shifted;
    stay.reserve(keys.size());
    for (size_t k = 0; k < keys.size(); ++k) (moved[k] ? shifted : stay).push_back(std::move(keys[k]));
    std::sort(shifted.begin(), shifted.end(), keyLess);
    keys.clear();
    std::merge(std::make_move_iterator(stay.begin()), std::make_move_iterator(stay.end()),
               std::make_move_iterator(shifted.begin()), std::make_move_iterator(shifted.end()),
               std::back_inserter(keys), keyLess);
}

// The messages in the keys' order; moved answers as copies with their shown time.
QList<ChatMessage> inKeyOrder(QList<ChatMessage>&& messages, const std::vector<OrderKey>& keys,
                              const QHash<qsizetype, QDateTime>& movedTo) {
    QList<ChatMessage> out;
    out.reserve(messages.size());
    for (const OrderKey& key : keys) {
        const auto shifted = movedTo.constFind(key.index);
        if (shifted == movedTo.constEnd())
            out.append(std::move(messages[key.index]));
        else
            out.append(messages[key.index].withSentAt(*shifted));
    }
    return out;
}

}  // namespace

void sortAppChatMessages(QList<ChatMessage>& messages) {
    const std::vector<OrderKey> keys = sortedKeys(messages);
    messages = inKeyOrder(std::move(messages), keys, {});
}

QList<ChatMessage> repairAppChatAskAnswerOrder(QList<ChatMessage> sorted) {
    // The input is sorted already; ordering it again through the keys keeps it as it is.
    std::vector<OrderKey> keys = sortedKeys(sorted);
    QHash<qsizetype, QDateTime> movedTo;
    repairKeys(keys, sorted, movedTo);
    if (movedTo.isEmpty()) return sorted;
    return inKeyOrder(std::move(sorted), keys, movedTo);
}

QList<ChatMessage> mergeAppChatSessionMessages(const QList<ChatMessage>& history, const QList<ChatMessage>& live) {
    QList<ChatMessage> merged;
    merged.reserve(history.size() + live.size());
    QHash<QString, qsizetype> at;
    at.reserve(history.size() + live.size());
    auto add = [&](const ChatMessage& message) {
        const QString key = appChatMessageKey(message);
        const auto found = at.constFind(key);
        if (found != at.constEnd()) {
            merged[*found] = message;
        } else {
            at.insert(key, merged.size());
            merged.append(message);
        }
    };
    for (const ChatMessage& m : history) add(m);
    for (const ChatMessage& m : live) add(m);
    // One sort of the keys; the repair then moves only the answers it shifts.
    std::vector<OrderKey> keys = sortedKeys(merged);
    QHash<qsizetype, QDateTime> movedTo;
    repairKeys(keys, merged, movedTo);
    return inKeyOrder(std::move(merged), keys, movedTo);
}

QList<ChatMessage> filterAppChatLiveMessages(const QList<ChatMessage>& stored, bool unscoped,
                                             const QString& surfaceSessionId) {
    QList<ChatMessage> out;
    const QString session = surfaceSessionId.trimmed();
    for (const ChatMessage& m : stored) {
        bool keep = false;
        if (unscoped) {
            keep = isAppChatTimelineMessage(m.surfaceType(), m.surfaceSessionId());
        } else if (!session.isEmpty()) {
            keep = m.surfaceSessionId() == session ||
                   (m.isMine() && m.syncState() == MessageSyncState::Pending && m.surfaceSessionId().isEmpty());
        } else {
            keep = m.surfaceSessionId().isEmpty();
        }
        if (keep) out.append(m);
    }
    return out;
}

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
        std::rethrow_exception(error);
    } catch (const AppError& appError) {
        if (!appError.message().isEmpty()) return appError.message();
    } catch (...) {
    }
    QString text = actionErrorText(error);
    if (text.isEmpty()) text = errorText(error);
    return text;
}

QString appChatChipKey(const ConnectorAction& action) {
    const QString token = action.contextToken();
    if (!token.isEmpty()) return token;
    return action.label();
}

bool isAppChatSessionListAction(const ConnectorAction& action) {
    if (action.type != QLatin1String("openView")) return false;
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
    auto offer = [&](ConnectorAction action) {
        if (action.type != QLatin1String("selectContext")) return;
        const QString key = appChatChipKey(action);
        if (key.isEmpty() || taken.contains(key)) return;
        taken.insert(key);
        out.append(std::move(action));
    };
    if (view->blocks.is_array()) {
        for (const Json& block : view->blocks) {
            if (!block.is_object() || json::readString(block, "type") != QLatin1String("actionGrid")) continue;
            const Json* items = json::findPresent(block, "items");
            if (!items || !items->is_array()) continue;
            for (const Json& item : *items) {
                if (!item.is_object()) continue;
                const Json* nested = json::findPresent(item, "action");
                Json object = nested && nested->is_object() ? *nested : item;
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
    for (ConnectorAction& action : decodedActions(*view)) offer(std::move(action));
    return out;
}

}  // namespace orvane
