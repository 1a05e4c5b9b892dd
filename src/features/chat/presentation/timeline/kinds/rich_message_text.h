#pragma once

// The text of a text, html or unknown-kind message as one rich-text document: text runs,
// emoji pictures, mentions and links, built piece by piece (never by parsing HTML, so no
// markup in a message can reach the document).

#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "domain/chat/emoji_catalog.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QTextDocument>

#include <memory>
#include <optional>

class QPainter;

namespace orvane {

// Where a click on a piece of the text leads.
struct RichTextTarget {
    enum class Kind { Mention, Link };
    Kind kind = Kind::Link;
    QString value;  // the mentioned user id, or the link's address
};

struct RichMessageText {
    std::unique_ptr<QTextDocument> document;
    // The message had no piece to show: the document holds the display text, or
    // "[暂不支持的消息]".
    bool plain = false;
};

inline const QString kUnsupportedMessageText = QStringLiteral("[暂不支持的消息]");

// The message's text as the bubble shows it. Emoji pictures are the catalogue's images
// under `assetRoot`, named "assets/emoji/<hex>.png" in the document; `accent` colours
// mentions and links.
RichMessageText buildRichMessageText(const ChatMessage& message, const QString& assetRoot,
                                     const QColor& accent = QColor(0xFF0F62FE));

// The nodes the text is made of: the message's own, or those read from its display text
// (always for Markdown-looking text), with web addresses split out as links.
ContentNodes richMessageNodes(const ChatMessage& message);

// A stretch of a laid-out text, by positions in its document.
struct TextSpan {
    int start = 0;
    int end = 0;
    bool isEmpty() const { return start >= end; }
    bool operator==(const TextSpan&) const = default;
};

// Draws `document` with its top left at `origin` in `ink`, `selection` on the selection fill.
void paintTextDocument(QPainter& painter, const QTextDocument& document, QPointF origin, const QColor& ink,
                       std::optional<TextSpan> selection = std::nullopt);
// What copying `range` of `document` gives: emoji pictures as their characters without the
// thin spaces around them, paragraphs as line breaks.
QString textDocumentCopyText(const QTextDocument& document, TextSpan range);

// What the anchor of a document's piece leads to; none for a piece that leads nowhere.
std::optional<RichTextTarget> richTextTargetForAnchor(const QString& anchor);
// The same at a point of the laid-out document.
std::optional<RichTextTarget> richTextTargetAt(const QTextDocument& document, QPointF point);
// The tooltip at a point: the link's address when its shown text differs from it.
QString richTextToolTipAt(const QTextDocument& document, QPointF point);

}  // namespace orvane
