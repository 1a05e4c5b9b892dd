#pragma once

#include "features/chat/domain/chat_message.h"

#include <QHash>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QWidget;
class AppTheme;

namespace orvane {

// What a message view needs to know besides the message.
struct MessageKindContext {
    const AppTheme* theme = nullptr;
    bool mine = false;
};

// The painted body of one kind of message. Views are stateless and shared by every row.
class MessageKindView {
public:
    virtual ~MessageKindView() = default;
    // The body's size for a message at most `maxWidth` wide.
    virtual QSize measure(const ChatMessage& message, int maxWidth,
                          const MessageKindContext& context) const = 0;
    virtual void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const MessageKindContext& context) const = 0;
};

// A message view that also takes clicks (cards with links, inputs and buttons). `box` and
// `point` are in the coordinates of `viewport`, the list's viewport, over which it may open
// editors.
class ClickableMessageKindView : public MessageKindView {
public:
    // Whether the click did something.
    virtual bool click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const = 0;
    // Whether something under `point` takes a click.
    virtual bool clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const = 0;
};

// Message kinds by message type. A type without a view of its own shows its display text
// in a bubble.
class MessageKindRegistry {
public:
    MessageKindRegistry();
    // The registry the timeline draws with, holding the built-in kinds.
    static MessageKindRegistry& shared();

    void add(const QString& msgType, std::shared_ptr<const MessageKindView> view);
    const MessageKindView& viewFor(const ChatMessage& message) const;
    const MessageKindView& textView() const { return *text_; }

private:
    std::shared_ptr<const MessageKindView> text_;
    QHash<QString, std::shared_ptr<const MessageKindView>> views_;
};

// The bubble of a message shown by its display text.
class TextBubbleView : public MessageKindView {
public:
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override;
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
};

// The card of a "workflow_card" message, for now its display text on a card; the workflow
// feature brings the real one.
class WorkflowMessageCard : public MessageKindView {
public:
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override;
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
};

}  // namespace orvane
