/*
 * Shows chat messages as plain text rows in a list view and offers actions on them in a context
 * menu. setInputs() stores the inputs, then passes the messages and the highlighted id to the
 * model, which signals only the rows it has to. The menu gets its entries from actionsFor(), and
 * trigger() passes the chosen one to the matching callback in the stored inputs.
 */
#include "features/chat/presentation/workspace/timeline_stand_in.h"

#include "core/theme/app_theme.h"

#include <QContextMenuEvent>
#include <QListView>
#include <QMenu>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Lays out pending rows before the scroll range is read.
class TimelineListView : public QListView {
public:
    using QListView::QListView;
    // The base method is protected; this makes it callable from the widget.
    void settle() { executeDelayedItemsLayout(); }
};

const QColor kHighlight(0xFFFFF4CC);
const QString kReply = QStringLiteral("回复");
const QString kResend = QStringLiteral("重新发送");
const QString kReedit = QStringLiteral("重新编辑");
}  // namespace

// Keeps the existing rows when the new list starts with the same local ids, so an append does not
// reset the view. From [a, b] to [a, b, c], rows 0 and 1 are announced as changed and row 2 as
// inserted; [b, c] or a shorter list resets the model.
void TimelineTextModel::setMessages(const std::vector<ChatMessage>& messages) {
    bool sameStart = messages.size() >= messages_.size();
    for (int i = 0; sameStart && i < messages_.size(); ++i) sameStart = messages_[i].localId() == messages[i].localId();
    if (!sameStart) {
        beginResetModel();
        messages_ = messages;
        endResetModel();
        return;
    }
    const int old = int(messages_.size());
    // The same local id may come with new text or a new state, so the kept rows are overwritten
    // too.
    for (int i = 0; i < old; ++i) messages_[i] = messages[i];
    if (old > 0) Q_EMIT dataChanged(index(0), index(old - 1));
    if (int(messages.size()) > old) {
        beginInsertRows({}, old, int(messages.size()) - 1);
        messages_.insert(messages_.end(), messages.begin() + old, messages.end());
        endInsertRows();
    }
}

void TimelineTextModel::setHighlighted(const std::optional<QString>& id) {
    if (highlighted_ == id) return;
    // Looked up before the id is replaced, since both the row losing the highlight and the one
    // gaining it must be redrawn. An id not in the list gives -1 and is skipped.
    const int before = highlighted_ ? rowOf(*highlighted_) : -1;
    highlighted_ = id;
    const int after = id ? rowOf(*id) : -1;
    for (int row : {before, after}) {
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
    }
}

// Accepts either the server id or the local id and returns the first match, or -1.
int TimelineTextModel::rowOf(const QString& id) const {
    for (int i = 0; i < int(messages_.size()); ++i) {
        if (messages_[i].serverId() == id || messages_[i].localId() == id) return i;
    }
    return -1;
}

int TimelineTextModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(messages_.size()); }

QString TimelineTextModel::rowText(const ChatMessage& message) {
    QString text = message.displayText();
    if (message.isMine()) {
        if (message.syncState() == MessageSyncState::Pending) text += QStringLiteral("（发送中）");
        else if (message.syncState() == MessageSyncState::Failed) text += QStringLiteral("（发送失败）");
    }
    return text;
}

QVariant TimelineTextModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(messages_.size())) return {};
    const ChatMessage& m = messages_[index.row()];
    const bool highlighted = highlighted_ && (m.serverId() == *highlighted_ || m.localId() == *highlighted_);
    switch (role) {
    case Qt::DisplayRole: return rowText(m);
    case Qt::TextAlignmentRole: return int((m.isMine() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole: return highlighted ? QVariant(kHighlight) : QVariant();
    case LocalIdRole: return m.localId();
    case SyncStateRole: return messageSyncStateName(m.syncState());
    case HighlightedRole: return highlighted;
    default: return {};
    }
}

MessageTimelineStandIn::MessageTimelineStandIn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("messageTimeline"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    list_ = new TimelineListView(this);
    list_->setObjectName(QStringLiteral("timelineList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setSpacing(6);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new TimelineTextModel(this);
    list_->setModel(model_);
    layout->addWidget(list_);
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageTimelineStandIn::scrolled);
}

void MessageTimelineStandIn::setInputs(TimelineInputs inputs) {
    inputs_ = std::move(inputs);
    model_->setMessages(inputs_.messages);
    // An empty id becomes no highlight; kept as a string it would match messages whose server id
    // is empty. This comes after setMessages() so that the id is looked up among the new rows.
    model_->setHighlighted(inputs_.highlightMessageId.isEmpty() ? std::nullopt
                                                                : std::optional<QString>(inputs_.highlightMessageId));
}

void MessageTimelineStandIn::ensureVisibleMessage(const QString& id) {
    const int row = model_->rowOf(id);
    if (row >= 0) list_->scrollTo(model_->index(row), QAbstractItemView::PositionAtCenter);
}

// The distance in pixels from the bottom: 0 at the newest row, and 50 with a maximum of 900 and a
// value of 850.
int MessageTimelineStandIn::scrollOffset() const {
    // Rows just added count towards the maximum only once they are laid out. The cast holds
    // because the constructor creates list_ as a TimelineListView.
    static_cast<TimelineListView*>(list_)->settle();
    const QScrollBar* bar = list_->verticalScrollBar();
    return bar->maximum() - bar->value();
}

void MessageTimelineStandIn::jumpToNewest() {
    list_->scrollToBottom();
}

// Status 3 rules out a reply and, on the user's own messages, offers editing again. Resending
// needs an own message that failed. An invalid index has row -1 and gets no actions.
QStringList MessageTimelineStandIn::actionsFor(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    const ChatMessage& m = model_->messages()[row];
    QStringList actions;
    if (inputs_.composerAvailable && m.status() != 3) actions << kReply;
    if (m.isMine() && m.syncState() == MessageSyncState::Failed) actions << kResend;
    if (m.isMine() && m.status() == 3) actions << kReedit;
    return actions;
}

void MessageTimelineStandIn::trigger(int row, const QString& action) {
    if (row < 0 || row >= model_->rowCount()) return;
    // A copy, because a callback may set new inputs and so replace the model's messages.
    const ChatMessage m = model_->messages()[row];
    if (action == kReply && inputs_.onReply) inputs_.onReply(m);
    if (action == kResend && inputs_.onResend) inputs_.onResend(m);
    if (action == kReedit && inputs_.onRecallReedit) inputs_.onRecallReedit(m);
}

void MessageTimelineStandIn::contextMenuEvent(QContextMenuEvent* event) {
    // The event position is relative to this widget, while indexAt() expects viewport coordinates.
    const QModelIndex index = list_->indexAt(list_->viewport()->mapFrom(this, event->pos()));
    const QStringList actions = actionsFor(index.row());
    if (actions.isEmpty()) return;
    QMenu menu(this);
    for (const QString& action : actions) {
        menu.addAction(action, this, [this, row = index.row(), action] { trigger(row, action); });
    }
    menu.exec(event->globalPos());
}

}  // namespace orvane
