#pragma once

// The message list of the open conversation until the painted timeline takes its place: one
// painted row per message with its display text and its send state, behind the inputs the
// timeline takes (conversation, messages oldest first, scroll offset from the newest end,
// reply, locate, resend and re-edit callbacks, composer availability, highlighted id).

#include "features/chat/domain/chat_message.h"
#include "features/chat/domain/conversation.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QListView;

namespace orvane {

class TimelineTextModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LocalIdRole = Qt::UserRole + 1, SyncStateRole, HighlightedRole };

    using QAbstractListModel::QAbstractListModel;
    // Rows the list already holds keep their place: a longer list with the same beginning
    // inserts rows, anything else resets.
    void setMessages(const std::vector<ChatMessage>& messages);
    void setHighlighted(const std::optional<QString>& id);
    const std::vector<ChatMessage>& messages() const { return messages_; }
    // The first row whose server or local id is `id`, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The row's text: the display text, with the send state of an own message.
    static QString rowText(const ChatMessage& message);

private:
    std::vector<ChatMessage> messages_;
    std::optional<QString> highlighted_;
};

// What the workspace hands the message list each time it redraws (the timeline's inputs).
struct TimelineInputs {
    Conversation conversation{ConversationFields{}};
    std::vector<ChatMessage> messages;  // oldest first
    bool assistantSurface = false;
    std::function<void(const ChatMessage&)> onReply;
    std::function<void(const QString& id)> onLocateMessage;
    std::function<void(const ChatMessage&)> onResend;
    std::function<void(const ChatMessage&)> onRecallReedit;
    bool composerAvailable = true;
    QString highlightMessageId;
    std::function<void()> onStopAssistant;
    std::function<void(const QString& prompt)> onPromptChip;
    std::function<void()> onOpenAnnouncement;
};

class MessageTimelineStandIn : public QWidget {
    Q_OBJECT
public:
    explicit MessageTimelineStandIn(QWidget* parent = nullptr);

    void setInputs(TimelineInputs inputs);
    const TimelineInputs& inputs() const { return inputs_; }
    // Scrolls so that the first message with that server or local id shows; else nothing.
    void ensureVisibleMessage(const QString& id);

    // Distance of the view from the newest end, in pixels.
    int scrollOffset() const;
    void jumpToNewest();

    QListView* listView() const { return list_; }
    TimelineTextModel* model() const { return model_; }
    bool composerAvailable() const { return inputs_.composerAvailable; }
    // The context actions of a row, as a user sees them.
    QStringList actionsFor(int row) const;
    void trigger(int row, const QString& action);

Q_SIGNALS:
    void scrolled();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    TimelineInputs inputs_;
    QListView* list_;
    TimelineTextModel* model_;
};

}  // namespace orvane
