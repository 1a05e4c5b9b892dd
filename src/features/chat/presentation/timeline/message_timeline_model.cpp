/*
 * Turns a conversation's messages into the rows of a chat timeline, then measures, draws and
 * hit-tests them. apply() lays out the new message list and edits the current rows until they
 * match it, telling views about each removal, move, insert and change. The delegate's geometry()
 * is the one source of positions: sizeHint(), hitAt(), helpEvent() and paint() all go through it,
 * so a layout change belongs there. Each row caches its height, and model code marks it stale with
 * -1 when content may need new room. A row without a message is the "thinking" placeholder, kept
 * last.
 */
#include "features/chat/presentation/timeline/message_timeline_model.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "domain/chat/recall_reedit.h"
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kSideSpace = 24;
constexpr int kEndSpace = 20;
constexpr int kDividerSpace = 20;
constexpr int kTimelineAvatarSize = 36;
constexpr int kAvatarGap = 8;
constexpr int kStateMarkSize = 15;
constexpr int kStateGap = 8;
constexpr int kGroupedTop = 12;
constexpr int kRowTop = 24;
constexpr int kRowBottom = 4;
constexpr int kNoticeSpace = 8;
constexpr int kReeditGap = 8;
constexpr int kSystemMaxWidth = 520;
constexpr int kSystemPadX = 12;
constexpr int kSystemPadY = 6;
constexpr int kFailGap = 4;
// Equals kTimelineAvatarSize + kAvatarGap (36 + 8), which puts the right edge of the failure text
// under the right edge of the sender's own body. Change it together with those two.
constexpr int kFailIndent = 44;
constexpr int kFailPixelSize = 11;
constexpr int kReeditPixelSize = 12;
constexpr int kNameGap = 4;
constexpr int kCheckboxSize = 18;
constexpr int kCheckboxGap = 10;
constexpr int kMaxBodyWidth = 560;
constexpr int kThinkingTop = 16;
constexpr int kThinkingBottom = 8;
constexpr int kThinkingMinHeight = 40;
constexpr int kThinkingPadX = 12;
constexpr int kThinkingPadY = 9;
constexpr int kDotSize = 5;
constexpr int kDotGap = 4;
constexpr int kStopGap = 10;
constexpr int kStopPadX = 12;
constexpr int kStopPadY = 5;
constexpr qreal kHighlightRadius = 10;
constexpr qint64 kTimelineRecalledStatus = 3;
const QColor kModelAccent(0x0F, 0x62, 0xFE);
const QString kThinkingText = QStringLiteral("正在思考");
const QString kStopText = QStringLiteral("停止");
const QString kReeditText = QStringLiteral("重新编辑");

QFont pixelFont(const AppTheme& theme, int pixelSize) {
    QFont font = theme.font(AppTextRole::BodySmall);
    font.setPixelSize(pixelSize);
    return font;
}

// Callers test this before isSystem(), so a recalled message shows its recall notice whatever kind
// it was before.
bool isRecalled(const ChatMessage& message) {
    return message.status() == kTimelineRecalledStatus;
}

QString systemText(const ChatMessage& message) {
    return message.displayText().isEmpty() ? QStringLiteral("[系统消息]") : message.displayText();
}

// Empty for other people's messages and for states other than pending and failed. A failure reason
// is put in front of the resend hint, so a reason "X" gives "X，点击重发"; without one the general
// failure text is used.
QString stateTip(const ChatMessage& message) {
    if (!message.isMine()) return {};
    if (message.syncState() == MessageSyncState::Pending) return QStringLiteral("发送中");
    if (message.syncState() == MessageSyncState::Failed) {
        return message.failReason().isEmpty() ? QStringLiteral("发送失败，点击重发")
                                              : message.failReason() + QStringLiteral("，点击重发");
    }
    return {};
}

// A failure with no reason still gets its alert mark beside the body, but no text line and no
// extra height below it.
bool showsFailReason(const ChatMessage& message) {
    return message.isMine() && message.syncState() == MessageSyncState::Failed &&
           !message.failReason().isEmpty();
}

// Whether a message shows the picture at `url` (its own, a card's avatar, or one of its hits').
bool showsPicture(const ChatMessage& message, const QString& url, const KindPictureCache& pictures) {
    // Message urls go through resolve() before the comparison, because the url passed in is
    // compared in its resolved form; comparing raw values could miss a match.
    if ((message.isImage() || message.isVideo()) && pictures.resolve(message.previewUrl()) == url) return true;
    if (message.isBusinessCard() && pictures.resolve(businessCardView(message).avatarUrl) == url) return true;
    for (const ChatMessage& hit : message.attachedSearchHits()) {
        // Recurses into each attached hit, so a picture nested inside a hit also makes the outer
        // message match, as does the hit's sender avatar.
        if (pictures.resolve(hit.senderAvatar().trimmed()) == url || showsPicture(hit, url, pictures)) return true;
    }
    return false;
}

// geometry(), paint() and helpEvent() build their body context here, so a body is measured, drawn
// and queried for tips under the same conditions. It holds a pointer to the theme and must not
// outlive it.
MessageKindContext kindContext(const MessageTimelineModel& model, const AppTheme& theme, const ChatMessage& m) {
    return MessageKindContext{&theme, m.isMine(), model.kinds(), model.textSelectionIn(m)};
}

}  // namespace

// ---- model ----

MessageTimelineModel::MessageTimelineModel(TimelineSenders* senders, QObject* parent)
    : QAbstractListModel(parent),
      senders_(senders),
      avatars_(new RowAvatarCache(kTimelineAvatarSize, this)),
      registry_(&MessageKindRegistry::shared()),
      now_([] { return QDateTime::currentDateTime(); }) {
    // The avatar box has a fixed size, so a newly loaded image needs a repaint but no new row
    // heights. The rows using that image are not tracked, hence the repaint of the whole list.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] { repaintAll(false); });
    if (senders_) connect(senders_, &TimelineSenders::changed, this, [this] { repaintAll(false); });
}

// The list is flat: a valid parent is one of its rows, and rows have no children.
int MessageTimelineModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

// Relies on apply() adding the placeholder after all messages, so a look at the last row is
// enough. Gives -1 when that row holds a message or the list is empty.
int MessageTimelineModel::thinkingRow() const {
    return !rows_.empty() && !rows_.back().message ? int(rows_.size()) - 1 : -1;
}

// Accepts a local id or a server id, since positionById_ holds both. An empty or unknown id gives
// -1, which callers test before using the row.
int MessageTimelineModel::rowOfId(const QString& id) const {
    return id.isEmpty() ? -1 : positionById_.value(id, -1);
}

TimelineSender MessageTimelineModel::sender(const ChatMessage& message) const {
    return senders_ ? senders_->resolve(message) : TimelineSender{};
}

// The resolved name wins. The conversation's fallback is used when that name is empty, and before
// the first apply() there is no conversation to ask, so the result can be empty.
QString MessageTimelineModel::senderName(const ChatMessage& message) const {
    const QString name = sender(message).name;
    if (!name.isEmpty() || !conversation_) return name;
    return fallbackSenderName(message, *conversation_);
}

// geometry() reserves the name line and NameLineRole reports it by this same test. Grouped rows go
// without, as do one's own, recalled and system messages.
bool MessageTimelineModel::showsNameLine(const TimelineRow& row) const {
    return row.message && conversation_ && conversation_->type() == ConversationType::Group &&
           !row.message->isMine() && !row.entry.grouped && !isRecalled(*row.message) &&
           !row.message->isSystem();
}

// Reads the clock on each call, so the offer is judged against the present moment and not against
// the time the rows were built.
bool MessageTimelineModel::reeditShown(const ChatMessage& message) const {
    return canShowRecallReedit(message, now_(), composerAvailable_);
}

// Matches either id of the message, so a highlight set by local id or by server id finds its row.
// Zero means paint() draws no highlight.
qreal MessageTimelineModel::highlightLevel(const ChatMessage& message) const {
    if (highlightId_.isEmpty()) return 0;
    const bool match =
        message.localId() == highlightId_ || message.serverId().value_or(QString()) == highlightId_;
    return match ? highlightLevel_ : 0;
}

QVariant MessageTimelineModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const TimelineRow& r = rows_[size_t(index.row())];
    if (role == ThinkingRole) return !r.message;
    if (role == RowKeyRole) return r.key;
    // The placeholder answers just its text, its key and ThinkingRole. Returning here keeps the
    // roles below free to dereference the message.
    if (!r.message) return role == Qt::DisplayRole ? QVariant(kThinkingText) : QVariant();
    const ChatMessage& m = *r.message;
    switch (role) {
        case Qt::DisplayRole:
            if (isRecalled(m)) return recallNoticeText(m, senderName(m));
            return m.isSystem() ? systemText(m) : m.displayText();
        case DividerTextRole:
            return r.entry.divider ? timeDividerText(m.sentAt()) : QString();
        case NameLineRole:
            return showsNameLine(r) ? senderName(m) : QString();
        case SenderNameRole:
            return senderName(m);
        case SenderAvatarRole:
            return sender(m).avatarUrl;
        case RecallNoticeRole:
            return isRecalled(m) ? recallNoticeText(m, senderName(m)) : QString();
        case ReeditShownRole:
            return isRecalled(m) && reeditShown(m);
        case SendStateTipRole:
            return isRecalled(m) || m.isSystem() ? QString() : stateTip(m);
        case FailReasonRole:
            return !isRecalled(m) && !m.isSystem() && showsFailReason(m) ? m.failReason() : QString();
        case SelectedRole:
            return isSelected(m);
        case SelectableRole:
            return !isRecalled(m);
        case HighlightedRole:
            // Reports the match alone, without the level, so it stays true for a highlighted
            // message whose level has reached 0 and for which nothing is drawn.
            return !highlightId_.isEmpty() &&
                   (m.localId() == highlightId_ || m.serverId().value_or(QString()) == highlightId_);
        default:
            return {};
    }
}

void MessageTimelineModel::apply(const Conversation& conversation, const std::vector<ChatMessage>& display,
                                 bool thinkingRow) {
    // Set before any row signal goes out, because views may call data() in response and names and
    // name lines depend on the conversation.
    conversation_ = conversation;
    // Entries are read by the same index as the messages below, so layoutTimeline() has to return
    // one for each message, repeats included.
    const std::vector<TimelineEntry> entries = layoutTimeline(display);

    std::vector<TimelineRow> next;
    next.reserve(display.size() + 1);
    // Keys that must survive this update. It filters repeated local ids while the rows are built
    // and then decides which old rows are removed.
    QSet<QString> wanted;
    // Rows by local id and by server id, counted in the list without repeats: a repeated
    // local id has no row of its own, so display positions would point one row too far.
    QHash<QString, int> rowOfLocal;
    QHash<QString, int> rowOfServer;
    for (size_t i = 0; i < display.size(); ++i) {
        const ChatMessage& m = display[i];
        if (!wanted.contains(m.localId())) {  // one row per local id
            wanted.insert(m.localId());
            rowOfLocal.insert(m.localId(), int(next.size()));
            TimelineRow row;
            row.message = m;
            row.entry = entries[i];
            row.key = m.localId();
            next.push_back(std::move(row));
        }
        // A later message with the same server id replaces an earlier one.
        const QString server = m.serverId().value_or(QString());
        if (!server.isEmpty()) rowOfServer.insert(server, rowOfLocal.value(m.localId()));
    }
    // A second pass, because a reply may quote a message placed further down and the server id map
    // must be complete first. The stored value is a row number in the new list, valid in rows_
    // once the walk below has finished; -1 means the quoted message is not in the list.
    for (TimelineRow& row : next) {
        const QString replyTo = row.message->replyToMessageId();
        row.repliedRow = replyTo.isEmpty() ? -1 : rowOfServer.value(replyTo, -1);
        row.repliedRecalled = row.repliedRow >= 0 && isRecalled(*next[size_t(row.repliedRow)].message);
    }
    if (thinkingRow) {
        TimelineRow row;
        row.key = QString::fromLatin1(kThinkingKey);
        // Without its key in the wanted set, a placeholder already on screen would be removed and
        // inserted again on each update.
        wanted.insert(row.key);
        next.push_back(std::move(row));
    }
    // Done after the placeholder is added, so it takes the newest mark and its end space from the
    // last message. A lone row carries both marks.
    if (!next.empty()) {
        next.front().oldest = true;
        next.back().newest = true;
    }

    // Rows that left, removed in runs from the end.
    for (int i = int(rows_.size()) - 1; i >= 0;) {
        // Working from the end keeps the lower indexes valid after each erase. With rows A B C D
        // and A and D wanted, D is kept, then C extends back to B and rows 1 to 2 go in one step,
        // leaving A to check.
        if (wanted.contains(rows_[size_t(i)].key)) {
            --i;
            continue;
        }
        int first = i;
        while (first > 0 && !wanted.contains(rows_[size_t(first - 1)].key)) --first;
        beginRemoveRows({}, first, i);
        rows_.erase(rows_.begin() + first, rows_.begin() + i + 1);
        endRemoveRows();
        i = first - 1;
    }

    // Walk the new order: kept rows are compared, rows found further down move up, new rows
    // are inserted in runs.
    bool resized = false;
    // The search starts at the current position because the rows before it already match the new
    // order. Callers check the key against the present set first, so -1 is not expected there.
    auto indexOf = [this](const QString& key, size_t from) {
        for (size_t k = from; k < rows_.size(); ++k) {
            if (rows_[k].key == key) return int(k);
        }
        return -1;
    };
    QSet<QString> present;
    for (const TimelineRow& row : rows_) present.insert(row.key);
    // On entering each pass, the rows before i equal the first i new rows. That keeps i within
    // rows_ for inserts and guarantees that a key found by the search lies below i.
    for (size_t i = 0; i < next.size();) {
        TimelineRow& incoming = next[i];
        if (i < rows_.size() && rows_[i].key == incoming.key) {
            TimelineRow& current = rows_[i];
            const bool sameRecord =
                current.message && incoming.message && current.message->isSameRecord(*incoming.message);
            // Besides the message itself, anything that affects spacing or the quoted reply counts
            // as a change. An insert above shifts repliedRow, so a reply below it is refreshed
            // even when its own text is the same.
            const bool samePlace = current.entry.divider == incoming.entry.divider &&
                                   current.entry.grouped == incoming.entry.grouped &&
                                   current.oldest == incoming.oldest && current.newest == incoming.newest &&
                                   current.repliedRow == incoming.repliedRow &&
                                   current.repliedRecalled == incoming.repliedRecalled;
            if (!(sameRecord && samePlace) && incoming.message) {
                // Taking over the whole new row also discards the old row's cached height, so the
                // row is measured afresh.
                current = incoming;
                resized = true;
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
            } else if (!incoming.message &&
                       (current.oldest != incoming.oldest || current.newest != incoming.newest)) {
                // The placeholder has no record to compare. Only its end spaces can differ here,
                // for example when the first message arrives above it and it stops being the
                // oldest row.
                current.oldest = incoming.oldest;
                current.newest = incoming.newest;
                current.height = -1;
                resized = true;
            }
            ++i;
            continue;
        }
        if (present.contains(incoming.key)) {
            const int from = indexOf(incoming.key, i);
            // The source lies below the target, so the destination number is the plain target
            // index that Qt expects for an upward move. With A B C becoming A C B, position 1
            // wants C, which moves from 2 to 1, and the next pass compares it in place.
            beginMoveRows({}, from, from, {}, int(i));
            TimelineRow moved = std::move(rows_[size_t(from)]);
            rows_.erase(rows_.begin() + from);
            rows_.insert(rows_.begin() + long(i), std::move(moved));
            endMoveRows();
            continue;  // compared on the next pass at the same position
        }
        // Gathers neighbouring new rows into one insert, stopping at the first key already in the
        // list. From A D to A B C D, the run at 1 ends at 3 and rows 1 to 2 are inserted together.
        size_t end = i + 1;
        while (end < next.size() && !present.contains(next[end].key)) ++end;
        beginInsertRows({}, int(i), int(end) - 1);
        rows_.insert(rows_.begin() + long(i), next.begin() + long(i), next.begin() + long(end));
        // Keeps the set equal to the keys in rows_, which the choice between move and insert
        // depends on.
        for (size_t k = i; k < end; ++k) present.insert(next[k].key);
        endInsertRows();
        i = end;
    }

    // Rebuilt after the walk because inserts, removals and moves shift row numbers. If a server id
    // appears in several rows, the first one keeps it, unlike the reply lookup above, where the
    // last one wins.
    positionById_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!rows_[i].message) continue;
        const ChatMessage& m = *rows_[i].message;
        const QString server = m.serverId().value_or(QString());
        if (!server.isEmpty() && !positionById_.contains(server)) positionById_.insert(server, int(i));
        if (!positionById_.contains(m.localId())) positionById_.insert(m.localId(), int(i));
    }
    // Sent once, after the rows and the id lookup are both up to date, so a listener can safely
    // look up positions.
    if (resized) Q_EMIT rowsResized();
}

void MessageTimelineModel::setTextSelection(const std::optional<MessageTextSelection>& selection) {
    if (selection == textSelection_) return;
    // The old id has to be saved before the assignment, since that row must be repainted to lose
    // its marking. Empty ids map to no row and are skipped.
    const QString before = textSelection_ ? textSelection_->localId : QString();
    textSelection_ = selection;
    for (const QString& id : {before, selection ? selection->localId : QString()}) {
        const int row = rowOfId(id);
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
    }
}

// Matches by local id alone. No value means nothing is selected in this message.
std::optional<TextSpan> MessageTimelineModel::textSelectionIn(const ChatMessage& message) const {
    if (!textSelection_ || textSelection_->localId != message.localId()) return std::nullopt;
    return textSelection_->range();
}

void MessageTimelineModel::repaintAll(bool resized) {
    if (rows_.empty()) return;
    if (resized) {
        // The height can be reset through a const row because it is a cache and not part of the
        // row's data. All are cleared before the signals, so a view that asks for sizes in
        // response gets new ones.
        for (const TimelineRow& row : rows_) row.height = -1;
    }
    Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1));
    if (resized) Q_EMIT rowsResized();
}

void MessageTimelineModel::setKindEnvironment(MessageKindEnvironment* kinds) {
    // Drops every connection from the old environment to this model; otherwise its later signals
    // would still remeasure rows here. Passing null leaves the model without an environment, which
    // the readers of kinds() have to allow for.
    if (kinds_) kinds_->disconnect(this);
    kinds_ = kinds;
    if (!kinds_) return;
    connect(kinds_, &MessageKindEnvironment::messageChanged, this,
            [this](const QString& id) { refreshMessage(id, true); });
    connect(kinds_, &MessageKindEnvironment::pictureChanged, this,
            [this](const QString& url) { remeasurePicture(url); });
}

// The range check matters while apply() is still editing rows_, when a stored row number can point
// past the end. Null tells the body layout that there is no quoted message to show.
const ChatMessage* MessageTimelineModel::replyTarget(const TimelineRow& row) const {
    if (row.repliedRow < 0 || row.repliedRow >= int(rows_.size())) return nullptr;
    const TimelineRow& target = rows_[size_t(row.repliedRow)];
    return target.message ? &*target.message : nullptr;
}

// Repaints each matching row on its own but asks for a new layout once at the end, and not at all
// when nothing matched.
void MessageTimelineModel::remeasureRows(const std::function<bool(const ChatMessage&)>& matches) {
    bool any = false;
    for (size_t i = 0; i < rows_.size(); ++i) {
        const TimelineRow& row = rows_[i];
        if (!row.message || !matches(*row.message)) continue;
        row.height = -1;
        any = true;
        Q_EMIT dataChanged(index(int(i)), index(int(i)));
    }
    if (any) Q_EMIT rowsResized();
}

void MessageTimelineModel::remeasurePicture(const QString& url) {
    if (!kinds_ || !kinds_->pictures() || url.isEmpty()) return;
    const KindPictureCache& pictures = *kinds_->pictures();
    remeasureRows([&](const ChatMessage& m) { return showsPicture(m, url, pictures); });
}

void MessageTimelineModel::setSelection(bool selecting, const QSet<QString>& selectedIds) {
    // Entering or leaving selection mode changes the width left for content by 28 pixels (checkbox
    // 18 + gap 10), so text may wrap differently and heights must be measured again. Ticking a
    // message changes no size.
    const bool resized = selecting != selecting_;
    if (!resized && selectedIds == selectedIds_) return;
    selecting_ = selecting;
    selectedIds_ = selectedIds;
    repaintAll(resized);
}

void MessageTimelineModel::setHighlight(const QString& id, qreal level) {
    // qFuzzyCompare is unreliable when one value is 0, and a level of 0 is normal here, so both
    // sides are raised by 1 before comparing.
    if (id == highlightId_ && qFuzzyCompare(level + 1, highlightLevel_ + 1)) return;
    // Looked up before the id is replaced, so the row losing the highlight is repainted as well as
    // the one gaining it.
    const int before = rowOfId(highlightId_);
    highlightId_ = id;
    highlightLevel_ = level;
    for (int row : {before, rowOfId(id)}) {
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
    }
}

void MessageTimelineModel::setComposerAvailable(bool available) {
    if (available == composerAvailable_) return;
    composerAvailable_ = available;
    repaintAll(false);
}

// Made for frequent calls: just the placeholder row is repainted, and nothing is signalled when
// there is none.
void MessageTimelineModel::setThinkingPhase(qreal phase) {
    thinkingPhase_ = phase;
    const int row = thinkingRow();
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
}

void MessageTimelineModel::setStopAvailable(bool available) {
    if (available == stopAvailable_) return;
    stopAvailable_ = available;
    const int row = thinkingRow();
    if (row >= 0) {
        rows_[size_t(row)].height = -1;
        Q_EMIT dataChanged(index(row), index(row));
    }
}

// Takes either id. With resized false the cached height stays, which suits changes that affect
// looks alone.
void MessageTimelineModel::refreshMessage(const QString& id, bool resized) {
    const int row = rowOfId(id);
    if (row < 0) return;
    if (resized) rows_[size_t(row)].height = -1;
    Q_EMIT dataChanged(index(row), index(row));
    if (resized) Q_EMIT rowsResized();
}

// ---- delegate ----

TimelineRowGeometry MessageTimelineDelegate::geometry(const MessageTimelineModel& model, int rowIndex,
                                                      int width, const AppTheme& theme) {
    const TimelineRow& row = model.row(rowIndex);
    TimelineRowGeometry g;
    const QFontMetrics small(theme.font(AppTextRole::BodySmall));
    const int left = kSideSpace;
    const int right = width - kSideSpace;
    // The end spaces belong to the first and last rows themselves, which is why a change of the
    // oldest or newest mark makes a row's height stale.
    int y = row.oldest ? kEndSpace : 0;

    if (!row.message) {
        y += kThinkingTop;
        const QFontMetrics body(theme.font(AppTextRole::BodyMedium));
        const int bubbleHeight = qMax(kThinkingMinHeight, body.height() + 2 * kThinkingPadY);
        const int bubbleWidth =
            2 * kThinkingPadX + body.horizontalAdvance(kThinkingText) + 8 + 3 * kDotSize + 2 * kDotGap;
        const int rowHeight = qMax(kTimelineAvatarSize, bubbleHeight);
        g.avatar = QRect(left, y + rowHeight - kTimelineAvatarSize, kTimelineAvatarSize, kTimelineAvatarSize);
        // QRect::right() is left + width - 1, so 1 is added to reach the true edge. An avatar at
        // 24 with width 36 has right() 59, and the bubble starts at 59 + 1 + 8 = 68.
        g.thinkingBubble =
            QRect(g.avatar.right() + 1 + kAvatarGap, y + rowHeight - bubbleHeight, bubbleWidth, bubbleHeight);
        // The pill is centred on the bubble and does not advance y, so showing or hiding it leaves
        // the row height alone.
        if (model.stopAvailable()) {
            const QFontMetrics label(theme.font(AppTextRole::LabelMedium));
            const int pillHeight = label.height() + 2 * kStopPadY;
            g.stopPill =
                QRect(g.thinkingBubble.right() + 1 + kStopGap, g.thinkingBubble.center().y() - pillHeight / 2,
                      label.horizontalAdvance(kStopText) + 2 * kStopPadX, pillHeight);
        }
        y += rowHeight + kThinkingBottom;
        if (row.newest) y += kEndSpace;
        g.height = y;
        return g;
    }

    const ChatMessage& m = *row.message;
    if (row.entry.divider) {
        g.divider = QRect(left, y + kDividerSpace, right - left, small.height());
        y += 2 * kDividerSpace + small.height();
    }
    // Taken after the divider, so the highlight and the row's click area leave out the time line
    // above the message.
    const int boxTop = y;
    int contentLeft = left;
    if (model.selecting()) {
        contentLeft += kCheckboxSize + kCheckboxGap;
    }
    const int contentWidth = qMax(0, right - contentLeft);

    if (isRecalled(m)) {
        y += kNoticeSpace;
        const QString notice = recallNoticeText(m, model.senderName(m));
        const int noticeWidth = small.horizontalAdvance(notice) + 1;
        // The notice and the re-edit link are centred as one group. In a content width of 752, a
        // total of 300 starts 226 in; if the group is too wide, the offset stops at 0 and the
        // notice is cut to the content width.
        int total = noticeWidth;
        int reeditWidth = 0;
        int lineHeight = small.height();
        if (model.reeditShown(m)) {
            const QFontMetrics reedit(pixelFont(theme, kReeditPixelSize));
            reeditWidth = reedit.horizontalAdvance(kReeditText) + 8;
            total += kReeditGap + reeditWidth;
            lineHeight = qMax(lineHeight, reedit.height() + 4);
        }
        const int x = contentLeft + qMax(0, (contentWidth - total) / 2);
        g.recallNotice = QRect(x, y, qMin(noticeWidth, contentWidth), lineHeight);
        if (reeditWidth)
            g.reedit = QRect(g.recallNotice.right() + 1 + kReeditGap, y, reeditWidth, lineHeight);
        y += lineHeight + kNoticeSpace;
    } else if (m.isSystem() && isGroupAnnouncementTip(m)) {
        y += kNoticeSpace;
        const KindPaintContext context{&theme, model.kinds() ? model.kinds()->pictures() : nullptr, nullptr, false};
        const QSize card = measureAnnouncementCard(m, contentWidth, context);
        g.systemBox = QRect(contentLeft + (contentWidth - card.width()) / 2, y, card.width(), card.height());
        y += card.height() + kNoticeSpace;
    } else if (m.isSystem()) {
        y += kNoticeSpace;
        const int boxWidth = qMin(kSystemMaxWidth, contentWidth);
        // Measures the wrapped text in a very tall rectangle so height sets no limit, then shrinks
        // the box to the text. The lower bound of 1 keeps the wrapping width positive in very
        // narrow views.
        const QRect text = small.boundingRect(QRect(0, 0, qMax(1, boxWidth - 2 * kSystemPadX), 100000),
                                              Qt::TextWordWrap | Qt::AlignHCenter, systemText(m));
        const int width = qMin(boxWidth, text.width() + 2 * kSystemPadX);
        const int height = text.height() + 2 * kSystemPadY;
        g.systemBox = QRect(contentLeft + (contentWidth - width) / 2, y, width, height);
        y += height + kNoticeSpace;
    } else {
        y += row.entry.grouped ? kGroupedTop : kRowTop;
        // Room for the state mark is set aside even when none is shown, so a message doesn't wrap
        // anew when it goes from pending to sent. At width 800 the content is 752, less 67 gives
        // 685, capped to 560; at width 400 it is 352 - 67 = 285. Very narrow views stop at 40.
        const int bodyMax = qMax(
            40, qMin(kMaxBodyWidth, contentWidth - kTimelineAvatarSize - kAvatarGap - kStateMarkSize - kStateGap));
        if (model.showsNameLine(row)) {
            g.name = QRect(contentLeft + kTimelineAvatarSize + kAvatarGap, y, bodyMax, small.height());
            y += small.height() + kNameGap;
        }
        g.bodyParts = layoutMessageBody(m, model.replyTarget(row), bodyMax, kindContext(model, theme, m),
                                        model.registry());
        const QSize body = g.bodyParts.size;
        const int rowHeight = qMax(kTimelineAvatarSize, body.height());
        // Avatar and body share this bottom edge: a short body sits level with the avatar's foot,
        // and a tall one grows upward from it.
        const int bottom = y + rowHeight;
        if (m.isMine()) {
            // One's own messages are anchored to the right edge, so the checkbox column doesn't
            // shift them, while other people's start at contentLeft and do move.
            g.avatar = QRect(right - kTimelineAvatarSize, bottom - kTimelineAvatarSize, kTimelineAvatarSize, kTimelineAvatarSize);
            g.body = QRect(g.avatar.left() - kAvatarGap - body.width(), bottom - body.height(), body.width(),
                           body.height());
            if (m.syncState() != MessageSyncState::Sent)
                g.stateMark = QRect(g.body.left() - kStateGap - kStateMarkSize, bottom - kStateMarkSize - 10,
                                    kStateMarkSize, kStateMarkSize);
        } else {
            g.avatar = QRect(contentLeft, bottom - kTimelineAvatarSize, kTimelineAvatarSize, kTimelineAvatarSize);
            g.body =
                QRect(g.avatar.right() + 1 + kAvatarGap, bottom - body.height(), body.width(), body.height());
        }
        y = bottom;
        if (showsFailReason(m)) {
            const QFontMetrics fail(pixelFont(theme, kFailPixelSize));
            y += kFailGap;
            g.failReason = QRect(contentLeft, y, qMax(0, right - kFailIndent - contentLeft), fail.height());
            y += fail.height();
        }
        y += kRowBottom;
    }
    // Set before the end space is added, so the highlight and the checkbox centring ignore the
    // blank area below the newest row.
    g.highlight = QRect(left, boxTop, right - left, y - boxTop);
    if (model.selecting())
        g.checkbox = QRect(left, boxTop + (y - boxTop - kCheckboxSize) / 2, kCheckboxSize, kCheckboxSize);
    if (row.newest) y += kEndSpace;
    g.height = y;
    return g;
}

QSize MessageTimelineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const MessageTimelineModel*>(index.model());
    if (!model) return {};
    const TimelineRow& row = model->row(index.row());
    // Falls back to the viewport width when the option carries no usable rectangle, and to 600
    // when there is no widget either.
    const int width = option.rect.width() > 0 ? option.rect.width()
                      : option.widget
                          ? static_cast<const QAbstractItemView*>(option.widget)->viewport()->width()
                          : 600;
    // The cache is keyed by width alone. Any other change that affects height, such as new content
    // or selection mode, must set the height to -1 or the old value is returned.
    if (row.height < 0 || row.heightWidth != width) {
        row.height = geometry(*model, index.row(), width, AppTheme::of(option.widget)).height;
        row.heightWidth = width;
    }
    return QSize(width, row.height);
}

// Takes the point in the same coordinates as rect and makes it relative to the row. Absent parts
// have null rectangles, which contain no point, so they need no separate check.
TimelineHit MessageTimelineDelegate::hitAt(const MessageTimelineModel& model, int rowIndex, const QRect& rect,
                                           const QPoint& point, const AppTheme& theme) {
    const TimelineRowGeometry g = geometry(model, rowIndex, rect.width(), theme);
    const QPoint p = point - rect.topLeft();
    const TimelineRow& row = model.row(rowIndex);
    if (!row.message) {
        if (g.stopPill.contains(p)) return TimelineHit::stopPill;
        if (g.avatar.contains(p)) return TimelineHit::thinkingAvatar;
        return TimelineHit::none;
    }
    // While selecting, clicks on avatar, body or marks all count as the row, so they can toggle it
    // without starting their usual action.
    if (model.selecting()) {
        if (g.checkbox.contains(p)) return TimelineHit::checkbox;
        return g.highlight.contains(p) ? TimelineHit::row : TimelineHit::none;
    }
    if (g.reedit.contains(p)) return TimelineHit::reedit;
    if (g.avatar.contains(p)) return TimelineHit::avatar;
    if (g.stateMark.contains(p)) return TimelineHit::stateMark;
    // An ordinary system notice falls through to a plain row hit; only an announcement card is a
    // target of its own.
    if (g.systemBox.contains(p) && isGroupAnnouncementTip(*row.message)) return TimelineHit::announcement;
    if (g.body.contains(p)) return TimelineHit::body;
    return g.highlight.contains(p) ? TimelineHit::row : TimelineHit::none;
}

bool MessageTimelineDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                        const QStyleOptionViewItem& option, const QModelIndex& index) {
    const auto* model = qobject_cast<const MessageTimelineModel*>(index.model());
    if (event && model) {
        const TimelineRow& row = model->row(index.row());
        const TimelineHit hit = hitAt(*model, index.row(), option.rect, event->pos(), AppTheme::of(view));
        QString tip;
        if (hit == TimelineHit::avatar) tip = QStringLiteral("查看资料");
        if (hit == TimelineHit::stateMark && row.message) tip = stateTip(*row.message);
        if (hit == TimelineHit::body && row.message) {
            const AppTheme& theme = AppTheme::of(view);
            const TimelineRowGeometry g = geometry(*model, index.row(), option.rect.width(), theme);
            // The content rectangle is relative to the body's top left, so both the row's and the
            // body's origins are subtracted from the position.
            const QPoint inBody = event->pos() - option.rect.topLeft() - g.body.topLeft();
            if (g.bodyParts.content.contains(inBody))
                tip = model->registry().viewFor(*row.message).toolTipAt(*row.message, g.bodyParts.content, inBody,
                                                                        kindContext(*model, theme, *row.message));
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), plainToolTip(tip), view);
            return true;
        }
    }
    // Reached when no tip applies: a tip left from an earlier position is hidden, and the event is
    // ignored so that it counts as unhandled.
    QToolTip::hideText();
    if (event) event->ignore();
    return false;
}

void MessageTimelineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const auto* model = qobject_cast<const MessageTimelineModel*>(index.model());
    if (!model) return;
    const TimelineRow& row = model->row(index.row());
    // Recorded by key and not by row number, as numbers shift when rows are inserted or removed.
    painted_.insert(row.key);
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& c = theme.colors();
    const TimelineRowGeometry g = geometry(*model, index.row(), option.rect.width(), theme);
    const QPoint origin = option.rect.topLeft();
    auto at = [&](const QRect& r) { return r.translated(origin); };
    const QFont smallFont = theme.font(AppTextRole::BodySmall);

    // Every return after this point needs a matching restore(), including the early one for the
    // placeholder, or pen, font and brush would leak into the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    auto paintAvatar = [&](const QRect& box, const QString& name, const QString& url) {
        // A blank url skips the cache and passes a null image along with the name. Trimming first
        // means a url of spaces counts as blank.
        const QImage image = url.trimmed().isEmpty() ? QImage() : model->avatars()->image(url.trimmed());
        AppAvatar::paintImageOrTile(*painter, box, image, name, kModelAccent, 10);
    };

    if (!row.message) {
        const Conversation* conversation = model->conversation() ? &*model->conversation() : nullptr;
        paintAvatar(at(g.avatar), conversation ? conversation->title() : QString(),
                    conversation ? conversation->avatarUrl() : QString());
        const QRect bubble = at(g.thinkingBubble);
        painter->setPen(QPen(c.divider, 1));
        painter->setBrush(c.surface);
        // A 1 pixel line is centred on its path, so moving the edges in by half a pixel puts it on
        // whole pixels and inside the bubble.
        painter->drawRoundedRect(QRectF(bubble).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        const QFont body = theme.font(AppTextRole::BodyMedium);
        const QFontMetrics bodyMetrics(body);
        painter->setFont(body);
        painter->setPen(c.onSurfaceVariant);
        const QRect textBox(bubble.left() + kThinkingPadX, bubble.top(),
                            bodyMetrics.horizontalAdvance(kThinkingText) + 1, bubble.height());
        painter->drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter, kThinkingText);
        // Splits the phase into thirds, one per dot: 0.5 lights dot 1. A phase of 1.0 would give
        // 3, so the clamp keeps it on the last dot.
        const int lit = std::clamp(int(3 * model->thinkingPhase()), 0, 2);
        // Follows the width sum in geometry(): text, 8, then three dots with two gaps, leaving 12
        // pixels of padding at the right. Change the spacing in both places.
        qreal x = textBox.right() + 8;
        painter->setPen(Qt::NoPen);
        for (int dot = 0; dot < 3; ++dot) {
            QColor colour = kModelAccent;
            colour.setAlphaF(dot == lit ? 1.0 : 0.28);
            painter->setBrush(colour);
            painter->drawEllipse(QRectF(x, bubble.center().y() - kDotSize / 2.0, kDotSize, kDotSize));
            x += kDotSize + kDotGap;
        }
        if (!g.stopPill.isNull()) {
            const QRect pill = at(g.stopPill);
            painter->setPen(QPen(c.divider, 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(pill).adjusted(0.5, 0.5, -0.5, -0.5), pill.height() / 2.0,
                                     pill.height() / 2.0);
            painter->setFont(theme.font(AppTextRole::LabelMedium));
            painter->setPen(c.onSurfaceVariant);
            painter->drawText(pill, Qt::AlignCenter, kStopText);
        }
        painter->restore();
        return;
    }

    const ChatMessage& m = *row.message;
    if (!g.divider.isNull()) {
        painter->setFont(smallFont);
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(at(g.divider), Qt::AlignCenter, timeDividerText(m.sentAt()));
    }
    const qreal level = model->highlightLevel(m);
    // Drawn before the checkbox and the content so it lies behind them. The level is used directly
    // as opacity, so it should stay between 0 and 1.
    if (level > 0) {
        QColor fill = theme.colors().primaryContainer;
        fill.setAlphaF(level);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawRoundedRect(at(g.highlight), kHighlightRadius, kHighlightRadius);
    }
    if (!g.checkbox.isNull()) {
        const QRectF box = QRectF(at(g.checkbox)).adjusted(0.5, 0.5, -0.5, -0.5);
        // Recalled messages get the muted box, in line with SelectableRole, which reports them as
        // not selectable.
        const bool enabled = !isRecalled(m);
        const bool ticked = model->isSelected(m);
        QColor border = enabled ? c.outline : c.outlineVariant;
        painter->setPen(QPen(ticked ? c.primary : border, 1.5));
        painter->setBrush(ticked ? c.primary : (enabled ? c.surface : c.surfaceContainerHighest));
        painter->drawRoundedRect(box, 4, 4);
        if (ticked) AppIcon::paint(*painter, box, AppIcons::kCheck, 14, c.onPrimary);
    }

    if (isRecalled(m)) {
        painter->setFont(smallFont);
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(at(g.recallNotice), Qt::AlignLeft | Qt::AlignVCenter,
                          recallNoticeText(m, model->senderName(m)));
        if (!g.reedit.isNull()) {
            painter->setFont(pixelFont(theme, kReeditPixelSize));
            painter->setPen(kModelAccent);
            painter->drawText(at(g.reedit), Qt::AlignCenter, kReeditText);
        }
    } else if (m.isSystem() && isGroupAnnouncementTip(m)) {
        const KindPaintContext context{&theme, model->kinds() ? model->kinds()->pictures() : nullptr, nullptr, false};
        paintAnnouncementCard(*painter, at(g.systemBox), m, context);
    } else if (m.isSystem()) {
        const QRect box = at(g.systemBox);
        painter->setPen(Qt::NoPen);
        painter->setBrush(c.surfaceContainerHighest);
        painter->drawRoundedRect(box, 8, 8);
        painter->setFont(smallFont);
        painter->setPen(isGroupAnnouncementTip(m) ? c.primary : c.onSurfaceVariant);
        painter->drawText(box.adjusted(kSystemPadX, kSystemPadY, -kSystemPadX, -kSystemPadY),
                          Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignVCenter, systemText(m));
    } else {
        const TimelineSender sender = model->sender(m);
        const QString name = model->senderName(m);
        paintAvatar(at(g.avatar), name, sender.avatarUrl);
        if (!g.name.isNull()) {
            painter->setFont(smallFont);
            painter->setPen(c.onSurfaceVariant);
            const QRect box = at(g.name);
            // geometry() reserves a single line for the name, so a long one is shortened with an
            // ellipsis at the right.
            painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                              elidedShownLine(QFontMetrics(smallFont), name, Qt::ElideRight, box.width()));
        }
        // Draws from the parts laid out in geometry(), with a context built the same way, so what
        // is drawn fits the measured size.
        paintMessageBody(*painter, at(g.body).topLeft(), g.bodyParts, m, kindContext(*model, theme, m),
                         model->registry());
        if (!g.stateMark.isNull()) {
            const bool failed = m.syncState() == MessageSyncState::Failed;
            // Any state other than failed shows the clock; geometry() has already left the mark
            // out for sent messages and for those of other people.
            AppIcon::paint(*painter, at(g.stateMark), failed ? AppIcons::kCircleAlert : AppIcons::kClock,
                           kStateMarkSize, failed ? c.error : c.onSurfaceVariant);
        }
        if (!g.failReason.isNull()) {
            const QFont fail = pixelFont(theme, kFailPixelSize);
            painter->setFont(fail);
            painter->setPen(c.error);
            const QRect box = at(g.failReason);
            painter->drawText(
                box, Qt::AlignRight | Qt::AlignVCenter,
                elidedShownLine(QFontMetrics(fail), m.failReason(), Qt::ElideRight, box.width()));
        }
    }
    painter->restore();
}

}  // namespace orvane

#include "moc_message_timeline_model.cpp"
