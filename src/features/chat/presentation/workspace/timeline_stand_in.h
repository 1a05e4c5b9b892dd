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

class QListView;

namespace orvane {

class TimelineTextModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { LocalIdRole = Qt::UserRole + 1, SyncStateRole, HighlightedRole };

    using QAbstractListModel::QAbstractListModel;
    // Rows the list already holds keep their place: a longer list with the same beginning
    // inserts rows, anything else resets.
    void setMessages(const QList<ChatMessage>& messages);
    void setHighlighted(const std::optional<QString>& id);
    const QList<ChatMessage>& messages() const { return messages_; }
    // The first row whose server or local id is `id`, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // The row's text: the display text, with the send state of an own message.
    static QString rowText(const ChatMessage& message);

private:
    QList<ChatMessage> messages_;
    std::optional<QString> highlighted_;
};

class MessageTimelineStandIn : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(const ChatMessage&)> onReply;
        std::function<void(const QString&)> onLocateMessage;
        std::function<void(const ChatMessage&)> onResend;
        std::function<void(const ChatMessage&)> onRecallReedit;
    };

    MessageTimelineStandIn(Conversation conversation, Callbacks callbacks, QWidget* parent = nullptr);

    void setMessages(const QList<ChatMessage>& messages);
    void setComposerAvailable(bool available);
    void setHighlightMessageId(const std::optional<QString>& id);
    // Scrolls so that the first message with that server or local id shows; else nothing.
    void ensureVisibleMessage(const QString& id);

    // Distance from the newest end (0 there); none before the list has a scroll range.
    std::optional<double> scrollOffset() const;
    void jumpToNewest();
    bool hasScrollPosition() const;

    QListView* listView() const { return list_; }
    TimelineTextModel* model() const { return model_; }
    bool composerAvailable() const { return composerAvailable_; }
    // The context actions of a row, as a user sees them.
    QStringList actionsFor(int row) const;
    void trigger(int row, const QString& action);

Q_SIGNALS:
    void scrolled();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    Conversation conversation_;
    Callbacks callbacks_;
    bool composerAvailable_ = true;
    QListView* list_;
    TimelineTextModel* model_;
};

}  // namespace orvane
