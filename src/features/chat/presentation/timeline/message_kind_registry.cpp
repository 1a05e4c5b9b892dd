#include "features/chat/presentation/timeline/message_kind_registry.h"

#include "core/theme/app_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace orvane {

namespace {

constexpr int kBubblePadX = 12;
constexpr int kBubblePadY = 9;
constexpr qreal kBubbleRadius = 10;
constexpr int kCardPad = 12;
constexpr int kCardMinWidth = 200;
const QColor kOwnFill(0xD0, 0xE2, 0xFF);
const QColor kOwnFillDark(0x1E, 0x40, 0xAF);

const AppTheme& themeOf(const MessageKindContext& context) {
    return context.theme ? *context.theme : AppTheme::light();
}

QRect textBounds(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, qMax(1, width), 100000), Qt::TextWordWrap, text);
}

}  // namespace

MessageKindRegistry::MessageKindRegistry() : text_(std::make_shared<TextBubbleView>()) {}

MessageKindRegistry& MessageKindRegistry::shared() {
    static MessageKindRegistry registry = [] {
        MessageKindRegistry r;
        r.add(QStringLiteral("workflow_card"), std::make_shared<WorkflowMessageCard>());
        return r;
    }();
    return registry;
}

void MessageKindRegistry::add(const QString& msgType, std::shared_ptr<const MessageKindView> view) {
    views_.insert(msgType, std::move(view));
}

const MessageKindView& MessageKindRegistry::viewFor(const ChatMessage& message) const {
    const auto it = views_.constFind(message.msgType());
    return it == views_.constEnd() ? *text_ : **it;
}

QSize TextBubbleView::measure(const ChatMessage& message, int maxWidth,
                              const MessageKindContext& context) const {
    const QFont font = themeOf(context).font(AppTextRole::BodyMedium);
    const QRect text = textBounds(font, message.displayText(), maxWidth - 2 * kBubblePadX);
    return QSize(text.width() + 2 * kBubblePadX,
                 qMax(text.height(), QFontMetrics(font).height()) + 2 * kBubblePadY);
}

void TextBubbleView::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                           const MessageKindContext& context) const {
    const AppTheme& theme = themeOf(context);
    const AppColors& c = theme.colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (context.mine) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.isDark() ? kOwnFillDark : kOwnFill);
    } else {
        painter.setPen(QPen(c.divider, 1));
        painter.setBrush(c.surface);
    }
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), kBubbleRadius, kBubbleRadius);
    painter.setPen(context.mine && theme.isDark() ? QColor(Qt::white) : c.onSurface);
    painter.setFont(theme.font(AppTextRole::BodyMedium));
    painter.drawText(box.adjusted(kBubblePadX, kBubblePadY, -kBubblePadX, -kBubblePadY),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message.displayText());
    painter.restore();
}

QSize WorkflowMessageCard::measure(const ChatMessage& message, int maxWidth,
                                   const MessageKindContext& context) const {
    const QFont font = themeOf(context).font(AppTextRole::BodyMedium);
    const int width = qMin(maxWidth, qMax(kCardMinWidth, maxWidth * 2 / 3));
    const QRect text = textBounds(font, message.displayText(), width - 2 * kCardPad);
    return QSize(width, qMax(text.height(), QFontMetrics(font).height()) + 2 * kCardPad);
}

void WorkflowMessageCard::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                                const MessageKindContext& context) const {
    const AppTheme& theme = themeOf(context);
    const AppColors& c = theme.colors();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.outlineVariant, 1));
    painter.setBrush(c.surface);
    painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(c.onSurface);
    painter.setFont(theme.font(AppTextRole::BodyMedium));
    painter.drawText(box.adjusted(kCardPad, kCardPad, -kCardPad, -kCardPad),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message.displayText());
    painter.restore();
}

}  // namespace orvane
