#pragma once

// The card environment of a timeline in the running client: reports go to the chat engine,
// links through the kinds' URL rule, notices to the timeline's bar, the thinking flag to the
// shared state.

#include "features/chat/presentation/timeline/cards/card_message_views.h"
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace orvane {

class ProviderContainer;
class ChatRepository;

using OpenActionReporter =
    std::function<QCoro::Task<void>(ChatMessage message, QString actionKey, QString displayText, Json meta)>;

// The port of a timeline shown in `view`: links open only as http(s) addresses ("www." as
// https), otherwise "无法打开链接" shows; texts go to the clipboard; notices to the timeline's bar.
CardActionPort makeCardActionPort(OpenActionReporter report, std::shared_ptr<MessageKindServices> services,
                                  QPointer<QWidget> view, std::function<void(const QString&, bool)> setThinking);
// The reporter over the chat engine.
OpenActionReporter chatRepositoryReporter(std::shared_ptr<ChatRepository> chat);
// The thinking flag in `container`.
std::function<void(const QString&, bool)> containerThinkingFlag(ProviderContainer& container);

// A store and editors owned by `view` and the environment over them.
std::shared_ptr<CardEnvironment> makeCardEnvironment(QWidget* view, CardActionPort port, CardPickers pickers,
                                                     std::shared_ptr<Clock> clock = Clock::system());

class MessageTimeline;

// Makes the cards part of `timeline`: a store and editors of its own, the card views added to
// a registry of its own (the kinds it draws with plus the cards), its rows redrawn when a
// card's state changes. Returns the environment (owned by the timeline).
std::shared_ptr<CardEnvironment> attachCardKinds(MessageTimeline& timeline, CardActionPort port,
                                                 CardPickers pickers = dialogCardPickers(),
                                                 std::shared_ptr<Clock> clock = Clock::system());

// The cards of a timeline in the running client: reports go to the chat engine and links out
// through the kinds' services, both taken from `container` when first used (a conversation
// may show before the engine exists).
std::shared_ptr<CardEnvironment> attachClientCardKinds(MessageTimeline& timeline, ProviderContainer& container);

}  // namespace orvane
