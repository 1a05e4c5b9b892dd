/*
 * Draws, measures and hit-tests the content of chat messages, choosing a view by message type with
 * one rich text view as the fallback. The timeline asks the registry for a view, then calls that
 * view with a context carrying the theme, the selection and an optional environment. With an
 * environment, text goes through a laid-out document shared by painting, clicks, tooltips and
 * selection; without one it is drawn as plain wrapped text and takes no clicks. Views hold no
 * state, so a call depends on the box passed in: positions agree only when the box is the one used
 * for painting.
 */
#include "features/chat/presentation/timeline/message_kind_registry.h"

#include "core/theme/app_theme.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>

namespace orvane {

namespace {

constexpr int kCardPad = 12;
constexpr int kCardMinWidth = 200;

QRect textBounds(const QFont& font, const QString& text, int width) {
    // The tall rectangle leaves the wrapped height unbounded in practice, and the width is held at
    // 1 or more so that a narrow bubble cannot pass zero or a negative width.
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text);
}

QString plainText(const ChatMessage& message) {
    return message.displayText().isEmpty() ? kUnsupportedMessageText : message.displayText();
}

// The message's laid-out text at `width`; none outside a timeline.
QTextDocument* documentAt(const ChatMessage& message, const MessageKindContext& context, int width) {
    if (!context.kinds) return nullptr;
    QTextDocument& document = context.kinds->richText(message, context.themeOrLight());
    // Setting the width lays the document out again, so it is skipped when the width already
    // matches. The document is reused between calls, and another call may have left it at a
    // different width.
    if (!qFuzzyCompare(document.textWidth(), qreal(width))) document.setTextWidth(width);
    return &document;
}

}  // namespace

const AppTheme& MessageKindContext::themeOrLight() const { return theme ? *theme : AppTheme::light(); }

MessageKindRegistry::MessageKindRegistry() : text_(std::make_shared<RichTextMessageView>()) {}

MessageKindRegistry& MessageKindRegistry::shared() {
    // Built once on the first call. The kinds are added to the local registry passed in, because
    // calling shared() again during this initialisation would be undefined behaviour.
    static MessageKindRegistry registry = [] {
        MessageKindRegistry r;
        registerBuiltInMessageKinds(r);
        return r;
    }();
    return registry;
}

void MessageKindRegistry::add(const QString& msgType, std::shared_ptr<const MessageKindView> view) {
    // A second view for the same type replaces the first, and references to the old one from
    // viewFor may then dangle.
    views_.insert(msgType, std::move(view));
}

const MessageKindView& MessageKindRegistry::viewFor(const ChatMessage& message) const {
    const auto it = views_.constFind(message.msgType());
    return it == views_.constEnd() ? *text_ : **it;
}

QSize RichTextMessageView::measure(const ChatMessage& message, int maxWidth,
                                   const MessageKindContext& context) const {
    const int width = qMax(1, maxWidth);
    // The environment measures the same rich text that paint draws; the font metrics below serve
    // only the plain text path.
    if (context.kinds) return context.kinds->richTextSize(message, context.themeOrLight(), width);
    const QFont font = context.themeOrLight().font(AppTextRole::BodyMedium);
    const QRect text = textBounds(font, plainText(message), width);
    // Even when the measured text is lower, the content keeps the height of one line of the font.
    return QSize(text.width() + 1, qMax(text.height(), QFontMetrics(font).height()));
}

void RichTextMessageView::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                                const MessageKindContext& context) const {
    const AppTheme& theme = context.themeOrLight();
    // White ink needs both conditions, an own message and a dark theme; otherwise the theme's
    // normal text colour is used.
    const QColor ink = context.mine && theme.isDark() ? QColor(Qt::white) : theme.colors().onSurface;
    painter.save();
    // Laid out at the box's width, as in the click, tooltip and selection methods, so that a point
    // in the box meets the glyph drawn there.
    if (QTextDocument* document = documentAt(message, context, box.width())) {
        paintTextDocument(painter, *document, box.topLeft(), ink, context.selection);
    } else {
        painter.setPen(ink);
        painter.setFont(theme.font(AppTextRole::BodyMedium));
        painter.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, plainText(message));
    }
    painter.restore();
}

bool RichTextMessageView::onClick(const ChatMessage& message, const QRect& box, QPoint point,
                                  const MessageKindContext& context) const {
    QTextDocument* document = documentAt(message, context, box.width());
    // A null document means there is no environment, so past this check context.kinds can be used
    // without another test.
    if (!document) return false;
    const std::optional<RichTextTarget> target = richTextTargetAt(*document, point - box.topLeft());
    if (!target) return false;
    if (target->kind == RichTextTarget::Kind::Mention)
        context.kinds->openProfile(target->value, true);
    else
        context.kinds->openExternal(target->value);
    return true;
}

bool RichTextMessageView::takesClickAt(const ChatMessage& message, const QRect& box, QPoint point,
                                       const MessageKindContext& context) const {
    QTextDocument* document = documentAt(message, context, box.width());
    return document && richTextTargetAt(*document, point - box.topLeft()).has_value();
}

QString RichTextMessageView::toolTipAt(const ChatMessage& message, const QRect& box, QPoint point,
                                       const MessageKindContext& context) const {
    QTextDocument* document = documentAt(message, context, box.width());
    return document ? richTextToolTipAt(*document, point - box.topLeft()) : QString();
}

std::optional<SelectableText> RichTextMessageView::selectableText(const ChatMessage& message, const QRect& box,
                                                                  const MessageKindContext& context) const {
    QTextDocument* document = documentAt(message, context, box.width());
    if (!document) return std::nullopt;
    // The document belongs to the environment and is only borrowed here; the caller must not
    // delete it.
    return SelectableText{document, box};
}

QSize WorkflowMessageCard::measure(const ChatMessage& message, int maxWidth,
                                   const MessageKindContext& context) const {
    const QFont font = context.themeOrLight().font(AppTextRole::BodyMedium);
    // Two thirds of the room, at least 200 px, but not beyond maxWidth: 600 gives 400, 270 gives
    // 200 instead of 180, and 150 stays 150.
    const int width = qMin(maxWidth, qMax(kCardMinWidth, maxWidth * 2 / 3));
    const QRect text = textBounds(font, message.displayText(), width - 2 * kCardPad);
    return QSize(width, qMax(text.height(), QFontMetrics(font).height()) + 2 * kCardPad);
}

void WorkflowMessageCard::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                                const MessageKindContext& context) const {
    const AppTheme& theme = context.themeOrLight();
    const AppColors& c = theme.colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.outlineVariant, 1));
    painter.setBrush(c.surface);
    // The half pixel inset puts the middle of the 1 px pen on pixel centres, which keeps the
    // border sharp and inside the box.
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(c.onSurface);
    painter.setFont(theme.font(AppTextRole::BodyMedium));
    // The padding must match the one measure subtracts from the width and adds to the height, or
    // the text would wrap differently and be cut off.
    painter.drawText(box.adjusted(kCardPad, kCardPad, -kCardPad, -kCardPad),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message.displayText());
    painter.restore();
}

}  // namespace orvane
