#pragma once

#include "core/state/provider_container.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"
#include "domain/profile/user_profile.h"

#include <QHash>
#include <QObject>

#include <map>
#include <optional>

namespace orvane {

// The name and picture a row shows for its sender.
struct TimelineSender {
    QString avatarUrl;
    QString name;
};

// The loaded sources a sender is looked up in; none counts while loading or failed.
struct TimelineSenderSources {
    const QList<GroupMemberContact>* members = nullptr;  // a group's, without the signed-in user
    const QList<FriendContact>* friends = nullptr;
    const UserProfile* currentUser = nullptr;
    // The public profile of a user id, when loaded.
    std::function<const UserProfile*(const QString& userId)> profileOf;
};

// The sender of `message`: its own nickname and avatar, else the signed-in user's profile
// for an own message, else the first of group member, friend, public profile and (in a
// private conversation) the conversation itself that knows a name or a picture.
TimelineSender resolveTimelineSender(const ChatMessage& message, const Conversation& conversation,
                                     const TimelineSenderSources& sources);
// The name shown when the sources know none: "我", the private peer's title, "群成员".
QString fallbackSenderName(const ChatMessage& message, const Conversation& conversation);

// Watches the sources for one conversation's rows and tells when any of them arrives, so
// the rows can be drawn again. Public profiles are watched only for senders that no list
// knows, and only once a row asks for them.
class TimelineSenders : public QObject {
    Q_OBJECT
public:
    TimelineSenders(ProviderContainer& container, QObject* parent = nullptr);

    void setConversation(const Conversation& conversation);
    TimelineSender resolve(const ChatMessage& message);

Q_SIGNALS:
    void changed();

private:
    const UserProfile* profileOf(const QString& userId);

    ProviderContainer& container_;
    std::optional<Conversation> conversation_;
    QString membersKey_;
    std::optional<QList<GroupMemberContact>> members_;
    std::optional<QList<FriendContact>> friends_;
    std::optional<UserProfile> currentUser_;
    std::map<QString, std::optional<UserProfile>> profiles_;
    std::vector<Subscription> base_;
    Subscription membersSubscription_;
    std::vector<Subscription> profileSubscriptions_;
};

}  // namespace orvane
