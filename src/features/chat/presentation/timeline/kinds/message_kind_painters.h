#pragma once

// The painted bodies of the message kinds: each measures its box and paints into it, so the
// timeline draws rows without a widget per message. Pictures come from the picture cache
// (a repaint follows its pictureChanged); voice bubbles read the state of their controller.

#include "domain/chat/chat_message.h"
#include "features/chat/presentation/timeline/kinds/kind_picture_cache.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include <QPainter>
#include <QRect>
#include <QSize>
#include <QTextDocument>

#include <memory>
#include <optional>

class AppTheme;

namespace orvane {

class AudioMessageController;
class MessageKindServices;

struct KindPaintContext {
    const AppTheme* theme = nullptr;
    KindPictureCache* pictures = nullptr;
    const MessageKindServices* services = nullptr;
    bool mine = false;
    // The selected stretch of the message's selectable text, drawn highlighted.
    std::optional<TextSpan> selection = std::nullopt;
};

// `text` cut to at most `lines` lines of `width`, the last one ending in an ellipsis.
QString elidedLines(const QString& text, const QFont& font, int width, int lines);

QSize measureImageMessage(const ChatMessage& message, const KindPaintContext& context);
void paintImageMessage(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const KindPaintContext& context);

QSize measureVideoMessage();
void paintVideoMessage(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const KindPaintContext& context);
// The address a click on a video opens; empty when the bubble takes no clicks.
QString videoTargetUrl(const ChatMessage& message, const MessageKindServices& services);

QSize measureFileMessage(const ChatMessage& message, const KindPaintContext& context);
void paintFileMessage(QPainter& painter, const QRect& box, const ChatMessage& message,
                      const KindPaintContext& context);

// The voice bubble and, under it, the transcription boxes the controller asks for. The
// transcript is drawn from `transcript`, its layout by `layOutTranscript` (one is made for the
// drawing when none is given).
QSize measureAudioMessage(const ChatMessage& message, const AudioMessageController* state,
                          const KindPaintContext& context, const QTextDocument* transcript = nullptr);
void paintAudioMessage(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const AudioMessageController* state, const KindPaintContext& context,
                       const QTextDocument* transcript = nullptr);
std::unique_ptr<QTextDocument> layOutTranscript(const QString& transcript, const AppTheme& theme);
// Where the transcript's text lies inside `box`; null while no transcript is shown.
QRect audioTranscriptTextRect(const QRect& box, const ChatMessage& message, const AudioMessageController* state,
                              const KindPaintContext& context, const QTextDocument* transcript);

QSize measureTableMessage(const ChatMessage& message, const KindPaintContext& context);
void paintTableMessage(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const KindPaintContext& context);

QSize measureBusinessCard(const ChatMessage& message, const KindPaintContext& context);
void paintBusinessCard(QPainter& painter, const QRect& box, const ChatMessage& message,
                       const KindPaintContext& context);

QSize measureAnnouncementCard(const ChatMessage& message, int maxWidth, const KindPaintContext& context);
void paintAnnouncementCard(QPainter& painter, const QRect& box, const ChatMessage& message,
                           const KindPaintContext& context);

}  // namespace orvane
