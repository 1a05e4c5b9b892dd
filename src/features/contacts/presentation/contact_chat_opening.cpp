/*
 * Turns a friend or a group into a Conversation and opens it. openContactConversation() changes
 * the selection and the section at once and leaves the engine's work to openReporting(), which
 * waits for it and chooses where a failure appears.
 */
#include "features/contacts/presentation/contact_chat_opening.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_transient_bar.h"
#include "core/errors/api_error_text.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace orvane {

namespace {

// The failure goes to the screen that opened the chat while it is still shown, else to
// the main window.
QCoro::Task<void> openReporting(std::shared_ptr<ChatRepository> chat, Conversation conversation,
                                QPointer<QWidget> origin, QPointer<QWidget> host) {
    // Caught here because the task is started through fireAndForget(), so no caller awaits it and
    // could show the error.
    try {
        co_await chat->openOrCreateConversation(std::move(conversation));
    } catch (const std::exception& error) {
        // Either widget may be destroyed during the wait, hence the QPointers; with both gone
        // nothing is shown.
        QWidget* where = origin && origin->isVisible() ? origin.data() : host.data();
        if (where)
            showTransientBar(where, QStringLiteral("打开会话失败：") + actionErrorText(error),
                             AppTheme::of(where).colors().error);
    }
}

}  // namespace

Conversation friendConversation(const FriendContact& contact) {
    ConversationFields fields;
    // A friend id of 42 gives "local:42" here and plain "42" as the target.
    fields.serverId = QStringLiteral("local:") + contact.friendId;
    fields.targetId = contact.friendId;
    fields.type = ConversationType::Private;
    fields.title = contact.displayName();
    fields.avatarUrl = contact.friendAvatar;
    fields.preview = contact.friendSignature;
    // These flags arrive as numbers, and only 1 counts as on.
    fields.isPinned = contact.isTop == 1;
    fields.isMuted = contact.isMute == 1;
    fields.isStrongNotify = contact.isStrongNotify == 1;
    fields.isSystemAccount = contact.systemAccount == 1;
    return Conversation(fields);
}

Conversation groupConversation(const GroupContact& group) {
    ConversationFields fields;
    fields.serverId = QStringLiteral("local:") + group.id;
    fields.targetId = group.id;
    fields.type = ConversationType::Group;
    fields.title = group.name;
    fields.avatarUrl = group.avatar;
    fields.preview = group.announcement;
    fields.lastMessageAt = group.lastActiveTime;
    fields.unreadCount = group.unreadCount;
    fields.memberAvatars = group.memberAvatars;
    return Conversation(fields);
}

void openContactConversation(ProviderContainer& container, const Conversation& conversation,
                             QWidget* context) {
    // Looked up now, because context may be gone by the time a failure arrives.
    QPointer<QWidget> host = contactsHostWindow(context);
    auto chat = container.read(chatRepositoryProvider);
    container.set(selectedConversationProvider, std::optional<Conversation>(conversation));
    container.set(desktopSectionProvider, DesktopSection::chats);
    fireAndForget(openReporting(std::move(chat), conversation, QPointer<QWidget>(context), host),
                  QStringLiteral("openContactConversation"));
}

QWidget* contactsHostWindow(QWidget* widget) {
    QWidget* window = widget ? widget->window() : nullptr;
    // From a dialog over a dialog over the main window this climbs twice and ends at the main
    // window. A dialog without a parent is returned itself, and a null widget gives null.
    while (window && qobject_cast<QDialog*>(window) && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

}  // namespace orvane
