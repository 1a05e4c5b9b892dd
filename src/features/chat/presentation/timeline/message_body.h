#pragma once

// The bubble of one ordinary message: its frame in one of four looks, the reply or forward
// header on top, the kind's content, the messages an assistant search found, and the
// reaction chips under it. Laid out and painted for the timeline's rows; all rectangles are
// relative to the body's own top left.

#include "domain/chat/chat_message.h"
#include "domain/chat/message_reaction.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"

#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QPainter;

namespace orvane {

struct MessageBodyGeometry {
    QSize size;  // the bubble and the chips under it
    BubbleLook look = BubbleLook::Text;
    QRect bubble;
    QRect header;  // null without a reply or forward header
    QString headerText;
    QString locateId;  // the header leads to this message when clicked; "" when it leads nowhere
    QRect content;
    QRect hitsPanel;  // null without embedded hits
    struct Hit {
        QRect avatar;
        QRect name;
        QRect bubble;
        QRect content;
    };
    std::vector<Hit> hits;
    QRect chips;  // null without reactions
    std::vector<MessageReaction> reactions;
};

// The body of `message` at most `maxWidth` wide. `replyTarget` is the loaded message it
// replies to, if any. Reactions come from the context's environment (none without one).
MessageBodyGeometry layoutMessageBody(const ChatMessage& message, const ChatMessage* replyTarget, int maxWidth,
                                      const MessageKindContext& context, const MessageKindRegistry& registry);
void paintMessageBody(QPainter& painter, QPoint origin, const MessageBodyGeometry& geometry,
                      const ChatMessage& message, const MessageKindContext& context,
                      const MessageKindRegistry& registry);

// What lies under a point of the body.
struct MessageBodyHit {
    enum class Part { none, header, content, bubble, chip };
    Part part = Part::none;
    int chip = -1;
};
MessageBodyHit hitMessageBody(const MessageBodyGeometry& geometry, const ChatMessage& message, QPoint point,
                              const AppTheme& theme);

}  // namespace orvane
