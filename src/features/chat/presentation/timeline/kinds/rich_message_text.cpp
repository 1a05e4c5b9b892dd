#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include "core/serialization/json_readers.h"
#include "features/chat/domain/emoji_image.h"
#include "features/chat/domain/markdown_plain_text.h"

#include <QAbstractTextDocumentLayout>
#include <QTextCursor>
#include <QTextImageFormat>

namespace orvane {

namespace {
constexpr int kEmojiSize = 22;
constexpr int kEmojiPixelRatio = 2;
constexpr qreal kEmojiFallbackPointSize = 18.48;
constexpr int kMentionWeight = 600;
// Anchors of mentions; links keep their own address as anchor.
const QString kMentionScheme = QStringLiteral("orvane-mention:");

QString nodeText(const ContentNode& node, std::string_view key) {
    const Json* value = json::find(node, key);
    return value ? json::textOf(*value) : QString();
}
}  // namespace

ContentNodes richMessageNodes(const ChatMessage& message) {
    QString text = message.displayText();
    const bool markdown = looksLikeMarkdown(text);
    if (markdown) text = aiReplyToPlainText(text);
    ContentNodes nodes = markdown ? ContentNodes{} : message.structuredNodes();
    if (nodes.empty()) nodes = EmojiCatalog::parseComposerText(text);
    return EmojiCatalog::expandInlineAutolinks(nodes);
}

RichMessageText buildRichMessageText(const ChatMessage& message, const QString& assetRoot, const QColor& accent) {
    RichMessageText out;
    out.document = std::make_unique<QTextDocument>();
    QTextDocument& doc = *out.document;
    doc.setDocumentMargin(0);
    QTextCursor cursor(&doc);
    const QTextCharFormat plainFormat;
    int pieces = 0;

    for (const ContentNode& node : richMessageNodes(message)) {
        const QString type = nodeText(node, "type");
        if (type == QLatin1String("emoji")) {
            const QString value = nodeText(node, "value");
            const EmojiEntry* entry = EmojiCatalog::lookup(value);
            if (!entry) {
                cursor.insertText(QLatin1Char('[') + value + QLatin1Char(']'), plainFormat);
                ++pieces;
                continue;
            }
            const QImage image = emojiImage(*entry, kEmojiSize * kEmojiPixelRatio, assetRoot);
            if (image.isNull()) {
                QTextCharFormat format;
                format.setFontPointSize(kEmojiFallbackPointSize);
                cursor.insertText(entry->character(), format);
            } else {
                doc.addResource(QTextDocument::ImageResource, QUrl(entry->assetPath()), image);
                QTextImageFormat format;
                format.setName(entry->assetPath());
                format.setWidth(kEmojiSize);
                format.setHeight(kEmojiSize);
                format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                cursor.insertText(QStringLiteral("\u2009"), plainFormat);
                cursor.insertImage(format);
                cursor.insertText(QStringLiteral("\u2009"), plainFormat);
            }
            ++pieces;
        } else if (type == QLatin1String("mention")) {
            const QString id = nodeText(node, "targetId");
            const Json* isAllValue = json::find(node, "isAll");
            const bool all = (isAllValue && isAllValue->is_boolean() && isAllValue->get<bool>()) ||
                             id == QLatin1String("all");
            QString shown = nodeText(node, "displayText");
            if (shown.isEmpty()) shown = all ? QStringLiteral("@所有人") : QLatin1Char('@') + id;
            QTextCharFormat format;
            format.setForeground(accent);
            format.setFontWeight(kMentionWeight);
            if (!all && !id.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(kMentionScheme + id);
            }
            cursor.insertText(shown, format);
            ++pieces;
        } else if (type == QLatin1String("link")) {
            QString url = nodeText(node, "url");
            if (url.isEmpty()) url = nodeText(node, "href");
            if (url.isEmpty()) url = nodeText(node, "value");
            QString shown = nodeText(node, "text");
            if (shown.isEmpty()) shown = nodeText(node, "value");
            if (url.isEmpty() && shown.isEmpty()) continue;
            if (shown.isEmpty()) shown = url;
            QTextCharFormat format;
            format.setForeground(accent);
            format.setFontUnderline(true);
            if (!url.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(url);
                // A link that reads differently from where it goes says where it goes.
                if (shown.trimmed() != url.trimmed()) format.setToolTip(url);
            }
            cursor.insertText(shown, format);
            ++pieces;
        } else {
            const QString value = nodeText(node, "value");
            if (value.isEmpty()) continue;
            cursor.insertText(value, plainFormat);
            ++pieces;
        }
    }

    if (pieces == 0) {
        out.plain = true;
        doc.clear();
        const QString text = message.displayText();
        QTextCursor(&doc).insertText(text.isEmpty() ? kUnsupportedMessageText : text, plainFormat);
    }
    return out;
}

std::optional<RichTextTarget> richTextTargetForAnchor(const QString& anchor) {
    if (anchor.isEmpty()) return std::nullopt;
    if (anchor.startsWith(kMentionScheme)) {
        const QString id = anchor.mid(kMentionScheme.size());
        if (id.isEmpty()) return std::nullopt;
        return RichTextTarget{RichTextTarget::Kind::Mention, id};
    }
    return RichTextTarget{RichTextTarget::Kind::Link, anchor};
}

std::optional<RichTextTarget> richTextTargetAt(const QTextDocument& document, QPointF point) {
    return richTextTargetForAnchor(document.documentLayout()->anchorAt(point));
}

QString richTextToolTipAt(const QTextDocument& document, QPointF point) {
    const int position = document.documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0) return {};
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat().toolTip();
}

}  // namespace orvane
