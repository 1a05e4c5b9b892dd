#pragma once

// The rules of an app chat that need no screen: local session ids, messages made from the
// history items of a connector view, the merge and order of history and live messages, the
// filter of live messages, and what the host panel reads out of a view (the session list,
// the menu actions, the context chips).

#include "domain/apps/connector_view.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace orvane {

// "desktop_", the time in microseconds, "_" and the counter in base 36.
QString appChatLocalSessionId(qint64 epochMicros, int counter);

// What a message made from a history item belongs to.
struct AppChatHistoryContext {
    Conversation conversation;
    QString surfaceSessionId;
    QString installationId;
    QString botUserId;
};

// The history items of a view: items of "messageHistory" blocks, depth first in document
// order.
QList<Json> appChatHistoryItems(const ConnectorView& view);

// The send time of a history item, or none when it has no readable one.
std::optional<QDateTime> appChatHistoryTime(const Json& item);

// One history item as a message; `sentAt` is its time (see appChatMessagesFromView for an
// item without one).
ChatMessage appChatMessageFromHistory(const Json& item, int position, const AppChatHistoryContext& context,
                                      const QDateTime& sentAt);

// The messages of a view's history items sorted by send time. An item without a readable
// time takes the time of the nearest earlier item just after it (else of the nearest later
// one), so it keeps its place among its neighbours; `now` only when no item has a time.
QList<ChatMessage> appChatMessagesFromView(const ConnectorView& view, const AppChatHistoryContext& context,
                                           const QDateTime& now);

// Server id, else client id, else local id.
QString appChatMessageKey(const ChatMessage& message);

// Ascending by send time; equal times by id (server id, else local id): two ids of ten or
// more digits by value, two others as texts, else the numeric one first.
bool appChatMessageLess(const ChatMessage& a, const ChatMessage& b);
void sortAppChatMessages(QList<ChatMessage>& messages);

// An answer stamped up to 600 s before the question that follows it (no own message
// between) shows one second after that question. Display only: the copies never go back
// to the store.
QList<ChatMessage> repairAppChatAskAnswerOrder(QList<ChatMessage> sorted);

// History then live, one message per key (the later wins), sorted and repaired.
QList<ChatMessage> mergeAppChatSessionMessages(const QList<ChatMessage>& history, const QList<ChatMessage>& live);

// The stored messages that belong to the shown session.
QList<ChatMessage> filterAppChatLiveMessages(const QList<ChatMessage>& stored, bool unscoped,
                                             const QString& surfaceSessionId);

// Changes whenever a message of the list is added, removed, or changes key, sync state,
// status or content: the live list is taken over when it differs.
QString appChatLiveSignature(const QList<ChatMessage>& messages);

// What the app chat shows for a failure: an app error's own message, else the error's text.
QString appChatFailureText(std::exception_ptr error);

// ---- what the host panel reads out of a view ----

// Context token when not empty, else the label; "" when both are empty.
QString appChatChipKey(const ConnectorAction& action);
// An "openView" whose label, "title", key and view key name a session list.
bool isAppChatSessionListAction(const ConnectorAction& action);
// The first session-list action among the view's actions.
std::optional<ConnectorAction> appChatSessionListAction(const std::optional<ConnectorView>& view);
// The view's "openView", "newSession" and "callback" actions in order.
QList<ConnectorAction> appChatMenuActions(const std::optional<ConnectorView>& view);
// "selectContext" actions of the view's action grids, then of its actions; one per key.
QList<ConnectorAction> appChatContextChips(const std::optional<ConnectorView>& view);

}  // namespace orvane
