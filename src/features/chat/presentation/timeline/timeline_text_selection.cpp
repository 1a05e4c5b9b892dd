// Selecting the text of a message (its rich text, or its voice transcript) with the mouse,
// in the painted rows: hit tests on the laid-out text the row paints, a selection kept in the
// timeline's view state and painted by the row, copied with Ctrl+C or the message's menu.

#include "core/theme/app_theme.h"
#include "features/chat/presentation/timeline/message_timeline.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCursor>

namespace orvane {

std::optional<SelectableText> MessageTimeline::selectableTextOf(int row) const {
    // A negative row is expected here: indexAt() gives an invalid index, whose row is -1, for a
    // point outside the rows.
    if (row < 0 || row >= model_->rowCount() || !model_->row(row).message) return std::nullopt;
    const ChatMessage& message = *model_->row(row).message;
    const QRect rect = list_->visualRect(model_->index(row));
    const AppTheme& theme = AppTheme::of(list_);
    const TimelineRowGeometry g = MessageTimelineDelegate::geometry(*model_, row, rect.width(), theme);
    if (g.body.isNull() || g.bodyParts.content.isNull()) return std::nullopt;  // recalled and system rows
    // The content rectangle is relative to the body and the body to the row, so both offsets are
    // added to reach viewport coordinates. With the row at (0, 200), the body at (60, 10) and the
    // content at (12, 8), the text starts at (72, 218).
    const QRect content = g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft());
    const MessageKindContext context{&theme, message.isMine(), kinds_, std::nullopt};
    return model_->registry().viewFor(message).selectableText(message, content, context);
}

int MessageTimeline::textPositionAt(const SelectableText& text, QPoint viewportPos) {
    const QTextDocument& document = *text.document;
    // characterCount() includes the closing paragraph separator. "hello" counts 6, so the last
    // position is 5, just after the "o".
    const int last = document.characterCount() - 1;
    // A pointer above the text means its start and one below means its end, so a drag that leaves
    // the area vertically selects everything up to that side.
    if (viewportPos.y() < text.area.top()) return 0;
    if (viewportPos.y() > text.area.bottom()) return last;
    const int position =
        document.documentLayout()->hitTest(QPointF(viewportPos - text.area.topLeft()), Qt::FuzzyHit);
    return position < 0 ? last : qBound(0, position, last);
}

void MessageTimeline::setTextSelection(std::optional<MessageTextSelection> selection) {
    // A selection of no characters is stored as none, so the copy shortcut is not claimed for it.
    if (selection && selection->anchor == selection->position) selection.reset();
    // The view state holds the selection for copying and the model gets the same value for
    // painting; changing it only through here keeps the two equal.
    state_->textSelection_ = selection;
    model_->setTextSelection(selection);
}

QString MessageTimeline::selectedText() const {
    const auto& selection = state_->textSelection_;
    if (!selection) return {};
    const std::optional<SelectableText> text = selectableTextOf(model_->rowOfId(selection->localId));
    // The row is looked up again by message id, so rows that were added or removed since the drag
    // do not move the selection to another message.
    return text ? textDocumentCopyText(*text->document, selection->range()) : QString();
}

void MessageTimeline::copySelectedText() const {
    const QString text = selectedText();
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

// Returning true keeps the event from the list. A press is let through and only remembers its
// anchor, moves turn it into a selection, and the release is held back if text was selected, so
// that it does not count as a click.
bool MessageTimeline::handleTextMouse(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            if (event->button() != Qt::LeftButton) return false;
            // A new press starts over; it stays a click unless the pointer moves in the text.
            setTextSelection(std::nullopt);
            textDrag_.reset();
            swallowRelease_ = false;
            // While whole messages are being selected, a press still clears the old text selection
            // but starts no drag.
            if (state_->selecting_) return false;
            const int row = list_->indexAt(pos).row();
            const std::optional<SelectableText> text = selectableTextOf(row);
            if (text && text->area.contains(pos))
                textDrag_ = TextDrag{model_->row(row).message->localId(), textPositionAt(*text, pos), false};
            return false;
        }
        case QEvent::MouseMove: {
            if (!textDrag_ || !(event->buttons() & Qt::LeftButton)) return false;
            // Looked up on each move, because the row may have scrolled or gone since the press;
            // without text the drag is given up.
            const std::optional<SelectableText> text = selectableTextOf(model_->rowOfId(textDrag_->localId));
            if (!text) {
                textDrag_.reset();
                return false;
            }
            const int position = textPositionAt(*text, pos);
            // Once set, this stays set for the drag. Going back to the anchor empties the
            // selection, yet the release is still treated as the end of a drag.
            if (position != textDrag_->anchor) textDrag_->moved = true;
            if (textDrag_->moved) {
                setTextSelection(MessageTextSelection{textDrag_->localId, textDrag_->anchor, position});
                list_->setFocus(Qt::MouseFocusReason);
                list_->viewport()->setCursor(Qt::IBeamCursor);
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (event->button() != Qt::LeftButton) return false;
            // The flag covers the double-click, which selects a word without leaving a drag
            // behind.
            const bool selected = (textDrag_ && textDrag_->moved) || swallowRelease_;
            textDrag_.reset();
            swallowRelease_ = false;
            return selected;  // a drag that selected is no click
        }
        case QEvent::MouseButtonDblClick: {
            if (event->button() != Qt::LeftButton || state_->selecting_) return false;
            const int row = list_->indexAt(pos).row();
            const std::optional<SelectableText> text = selectableTextOf(row);
            if (!text || !text->area.contains(pos)) return false;
            QTextCursor cursor(text->document);
            cursor.setPosition(textPositionAt(*text, pos));
            // In "see you", a double-click at position 5 selects 4 to 7. Where there is no word,
            // start and end are equal and setTextSelection() stores nothing.
            cursor.select(QTextCursor::WordUnderCursor);
            setTextSelection(MessageTextSelection{model_->row(row).message->localId(), cursor.selectionStart(),
                                                  cursor.selectionEnd()});
            list_->setFocus(Qt::MouseFocusReason);
            // Qt sends a double-click in place of the second press, so one more release follows;
            // without this flag it would pass as a click.
            swallowRelease_ = true;
            return true;
        }
        default:
            return false;
    }
}

bool MessageTimeline::handleListKey(QKeyEvent* event) {
    // Qt asks with this event before it runs a shortcut. Accepting it makes Ctrl+C arrive here as
    // a key press; without a selection it is left to any shortcut that wants it.
    if (event->type() == QEvent::ShortcutOverride) {
        if (event->matches(QKeySequence::Copy) && state_->textSelection_) {
            event->accept();
            return true;
        }
        return false;
    }
    if (event->matches(QKeySequence::Copy)) {
        copySelectedText();
        return true;
    }
    if (event->key() == Qt::Key_Escape) {
        setTextSelection(std::nullopt);
        return true;
    }
    // The list moves by scrolling only; its item keys would jump the view to a row.
    return event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab;
}

bool MessageTimeline::eventFilter(QObject* watched, QEvent* event) {
    // Mouse events reach the viewport while keys go to the list itself, so the two are told apart
    // by the watched object.
    if (watched == list_->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseMove:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
                return handleTextMouse(static_cast<QMouseEvent*>(event));
            default:
                break;
        }
    } else if (watched == list_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        return handleListKey(static_cast<QKeyEvent*>(event));
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace orvane
