#pragma once

// Opening a chat with a friend or a group from the contacts screens: the conversation is
// selected, the shell switches to the chats section, and the chat engine stores it and makes
// it its open conversation without being awaited. A failure of the engine is shown on the
// screen that opened the chat while it is still shown, else on the main window.

#include "domain/chat/conversation.h"
#include "domain/contacts/contact_models.h"

class QWidget;

namespace orvane {

class ProviderContainer;

Conversation friendConversation(const FriendContact& contact);
Conversation groupConversation(const GroupContact& group);
void openContactConversation(ProviderContainer& container, const Conversation& conversation,
                             QWidget* context);
// The outermost window beneath every dialog stacked over `widget`: where messages go once
// those dialogs are closed.
QWidget* contactsHostWindow(QWidget* widget);

}  // namespace orvane
