/*
 * Defines the "im.chat" logging category that the chat engine's log lines go through.
 */
#include "features/chat/data/chat_log.h"

Q_LOGGING_CATEGORY(lcChat, "im.chat")
