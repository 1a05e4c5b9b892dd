#pragma once

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "features/chat/presentation/timeline/message_body.h"
#include "features/chat/presentation/timeline/timeline_layout.h"
#include "features/chat/presentation/timeline/timeline_senders.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <vector>

class AppTheme;

namespace orvane {

class RowAvatarCache;
class MessageKindRegistry;
class MessageKindEnvironment;

// Text selected with the mouse inside one message (its text, or its voice transcript), by
// positions of that text's layout.
struct MessageTextSelection {
    QString localId;
    int anchor = 0;
    int position = 0;
    TextSpan range() const { return {qMin(anchor, position), qMax(anchor, position)}; }
    bool operator==(const MessageTextSelection&) const = default;
};

// One row of the timeline: a message with its place, or the assistant's thinking row.
struct TimelineRow {
    std::optional<ChatMessage> message;  // none for the thinking row
    TimelineEntry entry;
    bool oldest = false;  // the list's top space lies above it
    bool newest = false;  // the list's bottom space lies below it
    QString key;          // identity; "assistant-thinking-row" for the thinking row
    int repliedRow = -1;  // the row of the message it replies to, when loaded
    bool repliedRecalled = false;  // that message is recalled: the quote says so
    mutable int height = -1;
    mutable int heightWidth = -1;
};

// The display list as rows, oldest at the top and the newest (then the thinking row) at the
// bottom. A new list is applied by row removals, moves, inserts and dataChanged, so the view
// keeps its position and repaints only what changed; a row whose identity (send state,
// server id) changes is measured anew.
class MessageTimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    // What a user sees of a row, for the view's accessibility and for tests.
    enum Role {
        RowKeyRole = Qt::UserRole + 1,
        DividerTextRole,   // "" without a divider
        NameLineRole,      // the name above the body, "" without one
        SenderNameRole,    // the resolved name (with its fallback)
        SenderAvatarRole,  // the resolved picture URL
        RecallNoticeRole,  // "" unless recalled
        ReeditShownRole,   // "重新编辑" offered
        SendStateTipRole,  // tooltip of the send-state mark, "" without one
        FailReasonRole,    // the red line under a failed own message, "" without one
        SelectedRole,
        SelectableRole,
        HighlightedRole,
        ThinkingRole,
    };
    static constexpr const char* kThinkingKey = "assistant-thinking-row";

    MessageTimelineModel(TimelineSenders* senders, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The display list (oldest first) of `conversation`, plus the thinking row.
    void apply(const Conversation& conversation, const std::vector<ChatMessage>& display, bool thinkingRow);
    void setSelection(bool selecting, const QSet<QString>& selectedIds);
    void setHighlight(const QString& id, qreal level);
    void setComposerAvailable(bool available);
    void setNow(std::function<QDateTime()> now) { now_ = std::move(now); }
    void setThinkingPhase(qreal phase);
    // The selected stretch of one message's selectable text; none clears it.
    void setTextSelection(const std::optional<MessageTextSelection>& selection);
    const std::optional<MessageTextSelection>& textSelection() const { return textSelection_; }
    // The selection within `message`'s text, if it is the selected one.
    std::optional<TextSpan> textSelectionIn(const ChatMessage& message) const;
    void setStopAvailable(bool available);
    // The message whose server or local id is `id` looks different; `resized` when its height
    // may have changed.
    void refreshMessage(const QString& id, bool resized);

    const TimelineRow& row(int index) const { return rows_.at(size_t(index)); }
    const std::optional<Conversation>& conversation() const { return conversation_; }
    // The row of the message whose server id or local id is `id`; -1 when none.
    int rowOfId(const QString& id) const;
    int thinkingRow() const;
    bool selecting() const { return selecting_; }
    bool isSelected(const ChatMessage& message) const { return selectedIds_.contains(message.localId()); }
    qreal highlightLevel(const ChatMessage& message) const;
    qreal thinkingPhase() const { return thinkingPhase_; }
    bool stopAvailable() const { return stopAvailable_; }
    // Derived facts of a message row.
    TimelineSender sender(const ChatMessage& message) const;
    QString senderName(const ChatMessage& message) const;
    bool showsNameLine(const TimelineRow& row) const;
    bool reeditShown(const ChatMessage& message) const;
    RowAvatarCache* avatars() const { return avatars_; }
    MessageKindRegistry& registry() const { return *registry_; }
    void setRegistry(MessageKindRegistry* registry) { registry_ = registry; }
    // Pictures, players and reactions of the kinds; their changes redraw the rows they touch.
    MessageKindEnvironment* kinds() const { return kinds_; }
    void setKindEnvironment(MessageKindEnvironment* kinds);
    // The loaded message a row replies to, if any.
    const ChatMessage* replyTarget(const TimelineRow& row) const;
    // Measures and draws anew the rows that show the picture at this resolved address.
    void remeasurePicture(const QString& url);

Q_SIGNALS:
    // Rows kept their place but may have another height.
    void rowsResized();

private:
    void repaintAll(bool resized);
    void remeasureRows(const std::function<bool(const ChatMessage&)>& matches);

    TimelineSenders* senders_;
    RowAvatarCache* avatars_;
    MessageKindRegistry* registry_;
    MessageKindEnvironment* kinds_ = nullptr;
    std::optional<Conversation> conversation_;
    std::vector<TimelineRow> rows_;
    QHash<QString, int> positionById_;  // server and local ids to rows
    bool selecting_ = false;
    QSet<QString> selectedIds_;
    QString highlightId_;
    qreal highlightLevel_ = 0;
    bool composerAvailable_ = true;
    std::function<QDateTime()> now_;
    qreal thinkingPhase_ = 0;
    bool stopAvailable_ = false;
    std::optional<MessageTextSelection> textSelection_;
};

// Where the parts of a row lie inside its rectangle (row coordinates).
struct TimelineRowGeometry {
    int height = 0;
    QRect divider;
    QRect highlight;
    QRect checkbox;
    QRect avatar;
    QRect name;
    QRect body;
    MessageBodyGeometry bodyParts;  // relative to `body`
    QRect stateMark;
    QRect failReason;
    QRect recallNotice;
    QRect reedit;
    QRect systemBox;
    QRect thinkingBubble;
    QRect stopPill;
};

// The clickable parts of a row.
enum class TimelineHit {
    none,
    row,
    checkbox,
    avatar,
    body,
    stateMark,
    reedit,
    announcement,
    stopPill,
    thinkingAvatar
};

// Paints the rows; only rows in the viewport are painted, heights are kept per row.
class MessageTimelineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    static TimelineRowGeometry geometry(const MessageTimelineModel& model, int row, int width,
                                        const AppTheme& theme);
    static TimelineHit hitAt(const MessageTimelineModel& model, int row, const QRect& rect,
                             const QPoint& point, const AppTheme& theme);

    // Rows painted since the last reset, by key (to check that only what is seen is drawn).
    const QSet<QString>& paintedKeys() const { return painted_; }
    void resetPaintedKeys() { painted_.clear(); }

private:
    mutable QSet<QString> painted_;
};

}  // namespace orvane
