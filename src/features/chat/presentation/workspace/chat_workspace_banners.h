#pragma once

// The strips the chat workspace stacks above and over its timeline: the conversation header,
// the peer relation banner, the group announcement strip, the pinned-message strip, the
// floating new-messages button and the recording indicator. The header, the relation banner
// and the button show what they are given; the two group strips read their own data.

#include "core/state/provider_container.h"
#include "domain/chat/conversation.h"
#include "domain/chat/peer_relation.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVariantAnimation;
class AppAvatar;
class AppElidedLabel;

namespace orvane {

class ChatWorkspaceEngine;

class ChatHeader : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 52;

    struct Actions {
        std::function<void()> search;
        std::function<void()> settings;
        std::function<void()> newSession;   // shown only when given
        std::function<void()> sessionList;  // shown only when given
    };

    ChatHeader(Conversation conversation, Actions actions, QWidget* parent = nullptr);
    void setConversation(const Conversation& conversation);
    void setMemberCount(std::optional<int> count);
    void setSubtitle(std::optional<QString> subtitle);
    void setActions(Actions actions);

    QString titleText() const;
    // The title as the header shows it, cut to the room it has.
    QString shownTitle() const;
    // The line under the title; "" when it is hidden.
    QString subtitleText() const;
    // The icon buttons' tooltips, left to right.
    QStringList buttonTooltips() const;
    QToolButton* button(const QString& tooltip) const;
    AppAvatar* avatar() const { return avatar_; }

private:
    void refresh();

    Conversation conversation_;
    Actions actions_;
    std::optional<int> memberCount_;
    std::optional<QString> subtitle_;
    AppAvatar* avatar_;
    AppElidedLabel* title_;
    AppElidedLabel* subtitleLabel_;
    QList<QToolButton*> buttons_;
    QWidget* buttonRow_;
};

class PeerRelationBanner : public QWidget {
    Q_OBJECT
public:
    explicit PeerRelationBanner(QWidget* parent = nullptr);
    // `action` runs on the button (blockedByMe and notFriend only).
    void setRelation(ChatPeerRelationBanner kind, bool stranger, std::function<void()> action);
    QString text() const;
    // "" without a button.
    QString buttonText() const;
    QPushButton* button() const { return button_; }

private:
    QLabel* label_;
    QPushButton* button_;
    std::function<void()> action_;
};

class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    AnnouncementBanner(ProviderContainer& container, QString groupId, std::function<void()> onTap,
                       QWidget* parent = nullptr);
    // The announcement shown; "" while nothing shows.
    QString text() const;
    void tap();

private:
    std::function<void()> onTap_;
    AppElidedLabel* label_;
    Subscription subscription_;
};

class PinnedMessageBanner : public QWidget {
    Q_OBJECT
public:
    PinnedMessageBanner(ProviderContainer& container, QString groupId, QWidget* parent = nullptr);
    // "" while nothing shows.
    QString text() const;
    QToolButton* unpinButton() const { return unpin_; }

private:
    QCoro::Task<void> unpin();

    ProviderContainer& container_;
    QString groupId_;
    QString messageId_;
    AppElidedLabel* label_;
    QToolButton* unpin_;
    Subscription subscription_;
};

class NewMessagesButton : public QWidget {
    Q_OBJECT
public:
    explicit NewMessagesButton(std::function<void()> onTap, QWidget* parent = nullptr);
    void setCount(int count);
    QString text() const;
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::function<void()> onTap_;
    QLabel* label_;
};

// A card shown while a voice recording runs; a click on it stops and sends.
class RecordingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit RecordingIndicator(std::function<void()> onStop, QWidget* parent = nullptr);
    void setSeconds(int seconds);
    QString text() const;
    void click();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::function<void()> onStop_;
    QLabel* label_;
    QWidget* dot_;
    QVariantAnimation* pulse_;
};

}  // namespace orvane
