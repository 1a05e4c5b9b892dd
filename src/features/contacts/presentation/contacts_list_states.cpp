/*
 * Draws the placeholder, error and count widgets of the contacts screens. EmptyState and
 * ErrorState are fixed once built, apart from their colours, and leave the reaction to the
 * caller's retry callback. CountBadge paints itself: its text, size hint and painting all derive
 * from the one stored count, so they change together.
 */
#include "features/contacts/presentation/contacts_list_states.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kBadgeFontSize = 11;
constexpr int kBadgePadding = 5;

}  // namespace

EmptyState::EmptyState(const QString& text, QWidget* parent) : QWidget(parent), label_(plainLabel(text, this)) {
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_, 0, Qt::AlignCenter);
}

QString EmptyState::text() const { return label_->text(); }

ErrorState::ErrorState(const QString& message, std::function<void()> retry, QWidget* parent)
    : QWidget(parent), message_(plainLabel(message, this)), retry_(new QPushButton(QStringLiteral("重试"), this)) {
    auto* icon = new AppIcon(AppIcons::kCircleAlert, kIconSize, AppTheme::of(this).colors().error, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    setThemedTextColor(message_, &AppColors::error);
    AppIcon::setThemedIcon(retry_, AppIcons::kRefreshCw, 16, [](const AppTheme& t) { return t.colors().primary; });
    retry_->setProperty("variant", "outlined");
    // An empty callback is allowed; the button then does nothing.
    connect(retry_, &QPushButton::clicked, this, [retry = std::move(retry)] {
        if (retry) retry();
    });
    auto* layout = new QVBoxLayout(this);
    // The stretches above and below keep the icon, message and button together in the middle of
    // whatever height is given.
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(message_);
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch();
}

QString ErrorState::message() const { return message_->text(); }

CountBadge::CountBadge(qint64 count, QWidget* parent) : QWidget(parent), count_(count) {
    // With a fixed policy the layout uses sizeHint exactly, so the badge is never stretched out of
    // its pill shape.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CountBadge::setCount(qint64 count) {
    count_ = count;
    // The width depends on the digits, so the layout must ask for the size again; update() alone
    // would repaint in the old width.
    updateGeometry();
    update();
}

// 99 gives "99" and 100 gives "99+".
QString CountBadge::textFor(qint64 count) {
    return count > kMaxShown ? QStringLiteral("99+") : QString::number(count);
}

QString CountBadge::text() const { return textFor(count_); }

QSize CountBadge::sizeHint() const {
    QFont font = this->font();
    font.setPixelSize(kBadgeFontSize);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    // A text 7 wide needs 17 and is raised to 18, which makes a circle; a text 20 wide gives a
    // pill of 30 by 18.
    return {qMax(kMinSide, textWidth + 2 * kBadgePadding), kMinSide};
}

void CountBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(AppTheme::of(this).colors().error);
    painter.drawRoundedRect(QRectF(rect()), kMinSide / 2.0, kMinSide / 2.0);
    QFont font = this->font();
    // Must stay the size that sizeHint measured with, or the text no longer fits the padding.
    font.setPixelSize(kBadgeFontSize);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

}  // namespace orvane

#include "moc_contacts_list_states.cpp"
