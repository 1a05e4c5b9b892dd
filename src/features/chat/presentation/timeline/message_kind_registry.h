#pragma once

#include "domain/chat/chat_message.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QPainter;
class QWidget;
class AppTheme;

namespace orvane {

class MessageKindEnvironment;

// What a message view needs to know besides the message.
struct MessageKindContext {
    const AppTheme* theme = nullptr;
    bool mine = false;
    // The timeline's pictures, players, services and click targets; none outside a timeline
    // (views then draw what they can without them and take no clicks).
    MessageKindEnvironment* kinds = nullptr;
    // The selected stretch of the message's selectable text, drawn highlighted.
    std::optional<TextSpan> selection = std::nullopt;

    // The theme to draw with: the light one when none is given.
    const AppTheme& themeOrLight() const;
};

// A message's text that the mouse can select: its laid-out document and where it lies
// (in the coordinates of the content's box).
struct SelectableText {
    QTextDocument* document = nullptr;
    QRect area;
};

// The painted content of one kind of message, inside the bubble the body draws around it.
// Views are stateless and shared by every row; what changes (pictures, players) lives in
// the environment of the context, which tells the timeline when a row must be drawn anew.
class MessageKindView {
public:
    virtual ~MessageKindView() = default;
    // The content's size for a message at most `maxWidth` wide.
    virtual QSize measure(const ChatMessage& message, int maxWidth,
                          const MessageKindContext& context) const = 0;
    virtual void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const MessageKindContext& context) const = 0;
    // A click at `point` inside `box` (the content as painted, row coordinates); whether the
    // view took it.
    virtual bool onClick(const ChatMessage&, const QRect&, QPoint, const MessageKindContext&) const {
        return false;
    }
    // Whether a click at `point` does something (the pointer becomes a hand).
    virtual bool takesClickAt(const ChatMessage&, const QRect&, QPoint, const MessageKindContext&) const {
        return false;
    }
    virtual QString toolTipAt(const ChatMessage&, const QRect&, QPoint, const MessageKindContext&) const {
        return {};
    }
    // The text of the content in `box` that can be selected and copied; none for most kinds.
    virtual std::optional<SelectableText> selectableText(const ChatMessage&, const QRect&,
                                                         const MessageKindContext&) const {
        return std::nullopt;
    }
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

// Message kinds by message type. A type without a view of its own shows its text as rich
// text.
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

// Puts every kind the client knows into `registry`: pictures, videos, files, voice, tables,
// business cards, workflow cards. Kinds of other features are added here too.
void registerBuiltInMessageKinds(MessageKindRegistry& registry);

// The text of text, html and every other message without a view of its own: emoji
// pictures, mentions that open the profile, links that open outside.
class RichTextMessageView : public MessageKindView {
public:
    QSize measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const override;
    void paint(QPainter& painter, const QRect& box, const ChatMessage& message,
               const MessageKindContext& context) const override;
    bool onClick(const ChatMessage& message, const QRect& box, QPoint point,
                 const MessageKindContext& context) const override;
    bool takesClickAt(const ChatMessage& message, const QRect& box, QPoint point,
                      const MessageKindContext& context) const override;
    QString toolTipAt(const ChatMessage& message, const QRect& box, QPoint point,
                      const MessageKindContext& context) const override;
    std::optional<SelectableText> selectableText(const ChatMessage& message, const QRect& box,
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
