#pragma once

// The card kinds of the timeline as painted message views: "customer_card" and
// "dynamic_card". A card's state lives in the DynamicCardStore of the timeline; clicks on its
// links, chips, inputs and buttons come in through click().

#include "features/chat/presentation/timeline/cards/card_canvas.h"
#include "features/chat/presentation/timeline/cards/card_pickers.h"
#include "features/chat/presentation/timeline/cards/dynamic_card_store.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace orvane {

class CardInputEditors;

// What the card views of one timeline share.
struct CardEnvironment {
    QPointer<DynamicCardStore> store;
    CardActionPort port;
    CardPickers pickers;
    QPointer<CardInputEditors> editors;
};

class CustomerCardView : public ClickableMessageKindView {
public:
    explicit CustomerCardView(std::shared_ptr<CardEnvironment> environment) : env_(std::move(environment)) {}
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override;
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
    bool click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const override;
    bool clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const override;

private:
    std::shared_ptr<CardEnvironment> env_;
};

class DynamicCardView : public ClickableMessageKindView {
public:
    explicit DynamicCardView(std::shared_ptr<CardEnvironment> environment) : env_(std::move(environment)) {}
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override;
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
    bool click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const override;
    bool clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const override;

    // The clickable parts of a card drawn in `box`.
    std::vector<CardHit> hits(const ChatMessage& message, const QRect& box, const MessageKindContext& context) const;

private:
    std::shared_ptr<CardEnvironment> env_;
};

// Lays out a dynamic card in its state, `box.width()` wide; returns its height.
int layoutDynamicCard(CardCanvas& canvas, const QRect& box, const DynamicCardState& state);

// Adds the card kinds ("customer_card", "dynamic_card") to `registry`.
void registerCardMessageKinds(MessageKindRegistry& registry, std::shared_ptr<CardEnvironment> environment);

}  // namespace orvane
