/*
 * Turns a message into a text document and answers questions about that document. richMessageNodes
 * picks the nodes, buildRichMessageText inserts them one by one, and whatever painting alone
 * cannot show travels in the character formats: anchors for clicks, tooltips for links and a
 * private property for copying. The later functions read those formats back, so a change to how a
 * piece is inserted must be matched in copying and hit-testing.
 */
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/emoji_image.h"
#include "domain/chat/markdown_plain_text.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextImageFormat>

namespace orvane {

namespace {
constexpr int kEmojiSize = 22;
// Pictures are requested at 44 pixels and shown at 22, so they stay sharp on dense screens.
constexpr int kEmojiPixelRatio = 2;
constexpr qreal kEmojiFallbackPointSize = 18.48;
constexpr int kMentionWeight = 600;
// Anchors of mentions; links keep their own address as anchor.
const QString kMentionScheme = QStringLiteral("orvane-mention:");
// What a piece puts on the clipboard when it differs from the piece's text.
constexpr int kCopyTextProperty = QTextFormat::UserProperty + 1;
// The fill behind selected text.
const QColor kSelectionFill(0x0F, 0x62, 0xFE, 0x4D);

QString nodeText(const ContentNode& node, std::string_view key) {
    const Json* value = json::find(node, key);
    return value ? json::textOf(*value) : QString();
}
}  // namespace

ContentNodes richMessageNodes(const ChatMessage& message) {
    QString text = message.displayText();
    // Text that looks like Markdown is reduced to plain text and the message's own nodes are
    // ignored; otherwise those nodes win, and the display text is parsed only when there are none.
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
    // Counts the inserted pieces; skipped nodes do not count, so zero means that nothing at all
    // would be shown.
    int pieces = 0;

    for (const ContentNode& node : richMessageNodes(message)) {
        const QString type = nodeText(node, "type");
        if (type == QLatin1String("emoji")) {
            const QString value = nodeText(node, "value");
            const EmojiEntry* entry = EmojiCatalog::lookup(value);
            if (!entry) {
                // An emoji missing from the catalogue stays readable as its name in brackets.
                cursor.insertText(QLatin1Char('[') + value + QLatin1Char(']'), plainFormat);
                ++pieces;
                continue;
            }
            const QImage image = emojiImage(*entry, kEmojiSize * kEmojiPixelRatio, assetRoot);
            if (image.isNull()) {
                QTextCharFormat format;
                format.setFontPointSize(kEmojiFallbackPointSize);
                // Without a picture the character itself is inserted, enlarged. It needs no copy
                // property, as its text already is what copying should give.
                cursor.insertText(entry->character(), format);
            } else {
                // The resource must be registered under the same name the image format uses, or
                // the layout could not find the picture.
                doc.addResource(QTextDocument::ImageResource, QUrl(entry->assetPath()), image);
                QTextImageFormat format;
                format.setName(entry->assetPath());
                format.setWidth(kEmojiSize);
                format.setHeight(kEmojiSize);
                format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
                // In the document a picture is only a placeholder character, so the real one is
                // kept here for textDocumentCopyText.
                format.setProperty(kCopyTextProperty, entry->character());
                QTextCharFormat spacing = plainFormat;
                // The presence of the property on text that is not an image marks it as spacing,
                // which copying leaves out.
                spacing.setProperty(kCopyTextProperty, QString());
                cursor.insertText(QStringLiteral("\u2009"), spacing);
                cursor.insertImage(format);
                cursor.insertText(QStringLiteral("\u2009"), spacing);
            }
            ++pieces;
        } else if (type == QLatin1String("mention")) {
            const QString id = nodeText(node, "targetId");
            const Json* isAllValue = json::find(node, "isAll");
            // Two spellings of a mention of everyone are accepted: a boolean isAll that is true,
            // or the target id "all". An isAll of another JSON type is ignored.
            const bool all = (isAllValue && isAllValue->is_boolean() && isAllValue->get<bool>()) ||
                             id == QLatin1String("all");
            QString shown = nodeText(node, "displayText");
            if (shown.isEmpty()) shown = all ? QStringLiteral("@所有人") : QLatin1Char('@') + id;
            QTextCharFormat format;
            format.setForeground(accent);
            format.setFontWeight(kMentionWeight);
            // Only a mention of one known user becomes clickable; a mention of everyone is
            // coloured but has no anchor.
            if (!all && !id.isEmpty()) {
                format.setAnchor(true);
                format.setAnchorHref(kMentionScheme + id);
            }
            cursor.insertText(shown, format);
            ++pieces;
        } else if (type == QLatin1String("link")) {
            QString url = nodeText(node, "url");
            if (url.isEmpty()) url = nodeText(node, "href");
            // The value can stand in for both address and shown text. A node holding only a value
            // thus shows and opens that value, and gets no tooltip because the two are equal.
            if (url.isEmpty()) url = nodeText(node, "value");
            QString shown = nodeText(node, "text");
            if (shown.isEmpty()) shown = nodeText(node, "value");
            if (url.isEmpty() && shown.isEmpty()) continue;
            if (shown.isEmpty()) shown = url;
            QTextCharFormat format;
            format.setForeground(accent);
            format.setFontUnderline(true);
            // A link with a text but no address keeps the link's look without leading anywhere.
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
        // Starts again from an empty document, so the fallback text is its sole content.
        doc.clear();
        const QString text = message.displayText();
        QTextCursor(&doc).insertText(text.isEmpty() ? kUnsupportedMessageText : text, plainFormat);
    }
    return out;
}

void paintTextDocument(QPainter& painter, const QTextDocument& document, QPointF origin, const QColor& ink,
                       std::optional<TextSpan> selection) {
    painter.save();
    painter.translate(origin);
    QAbstractTextDocumentLayout::PaintContext paint;
    paint.palette.setColor(QPalette::Text, ink);
    if (selection && !selection->isEmpty()) {
        // QTextCursor accepts only a non-const document; the cursor here just marks a range and
        // edits nothing.
        QTextCursor cursor(const_cast<QTextDocument*>(&document));
        // characterCount includes the final paragraph separator, so one less is the last valid
        // cursor position. An empty document has a count of 1, which gives 0. Clamping keeps a
        // selection made on a longer text within bounds.
        const int last = document.characterCount() - 1;
        cursor.setPosition(qBound(0, selection->start, last));
        cursor.setPosition(qBound(0, selection->end, last), QTextCursor::KeepAnchor);
        QAbstractTextDocumentLayout::Selection selected;
        selected.cursor = cursor;
        selected.format.setBackground(kSelectionFill);
        paint.selections.append(selected);
    }
    document.documentLayout()->draw(&painter, paint);
    painter.restore();
}

QString textDocumentCopyText(const QTextDocument& document, TextSpan range) {
    const int last = document.characterCount() - 1;
    const int start = qBound(0, range.start, last);
    const int end = qBound(0, range.end, last);
    QString out;
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        // One line break for each paragraph that begins inside the range. With paragraphs "ab" and
        // "cd", the range 1 to 4 gives "b", a break and "c". The range 0 to 3 gives just "ab",
        // since the second paragraph starts at 3 and the loop stops before it.
        if (block.position() > start) out += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Fragment positions count from the start of the document, so the overlap with the
            // range is found first and made relative to the fragment when its text is cut.
            const int from = qMax(start, fragment.position());
            const int to = qMin(end, fragment.position() + fragment.length());
            if (from >= to) continue;
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(kCopyTextProperty)) {
                // An emoji picture is one character; its spacing copies as nothing.
                if (!format.isImageFormat()) continue;
                // A fragment covers a run of characters with one format, so the emoji is added
                // once per selected position.
                for (int i = from; i < to; ++i) out += format.stringProperty(kCopyTextProperty);
                continue;
            }
            out += fragment.text().mid(from - fragment.position(), to - from);
        }
    }
    // Breaks inside a paragraph are stored as a Unicode line separator, which is turned into an
    // ordinary line break for the clipboard.
    out.replace(QChar::LineSeparator, QLatin1Char('\n'));
    out.remove(QChar::ObjectReplacementCharacter);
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
    // anchorAt gives an empty string where there is no anchor, which becomes no target.
    return richTextTargetForAnchor(document.documentLayout()->anchorAt(point));
}

QString richTextToolTipAt(const QTextDocument& document, QPointF point) {
    // An exact hit gives -1 outside the text, so empty space beside a line has no tooltip.
    const int position = document.documentLayout()->hitTest(point, Qt::ExactHit);
    if (position < 0) return {};
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    // charFormat describes the character before the cursor. For a hit on character 0 the cursor
    // must stand at 1 to read that character's format.
    cursor.setPosition(position + 1);
    return cursor.charFormat().toolTip();
}

}  // namespace orvane
