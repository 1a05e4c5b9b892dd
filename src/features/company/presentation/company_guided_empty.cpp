/*
 * Builds a centred column for a pane with nothing to list: a tinted icon tile, a title, a help
 * text and, if asked for, a button. The constructor does the work once. The labels are made before
 * its body runs and are then moved under the column, so Qt's parent tree owns them. The tile
 * repaints itself from the current theme, while title() and text() read back from the labels.
 */
#include "features/company/presentation/company_guided_empty.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kTileRadius = 16;
constexpr int kTileTintAlpha = 28;  // of 255: the accent, lightly
constexpr int kSpacing = 10;
constexpr int kButtonGap = 8;

// The icon centred on a rounded tile tinted with the accent colour.
class AccentTile : public QWidget {
public:
    AccentTile(char32_t icon, QWidget* parent) : QWidget(parent), icon_(icon) {
        setFixedSize(CompanyGuidedEmpty::kTileSide, CompanyGuidedEmpty::kTileSide);
    }

protected:
    // The colour is looked up at paint time, so a theme change shows with the next repaint.
    void paintEvent(QPaintEvent*) override {
        const QColor accent = AppTheme::of(this).colors().primary;
        QColor tint = accent;
        tint.setAlpha(kTileTintAlpha);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(rect(), kTileRadius, kTileRadius);
        AppIcon::paint(painter, rect(), icon_, CompanyGuidedEmpty::kIconSize, accent);
    }

private:
    char32_t icon_;
};

}  // namespace

CompanyGuidedEmpty::CompanyGuidedEmpty(char32_t icon, const QString& title, const QString& text,
                                       std::optional<QString> actionLabel, std::function<void()> onAction,
                                       QWidget* parent)
    : QWidget(parent), title_(plainLabel(title)), text_(plainLabel(text)) {
    // The inner column carries the width limit, so long texts wrap there while the pane itself may
    // grow.
    auto* column = new QWidget(this);
    column->setMaximumWidth(kMaxWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kSpacing);
    layout->addWidget(new AccentTile(icon, column), 0, Qt::AlignHCenter);

    title_->setParent(column);
    // Colours and sizes from the theme's roles, so the variant the pane lands in decides.
    title_->setProperty("role", "dialogTitle");
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    layout->addWidget(title_);

    text_->setParent(column);
    text_->setProperty("role", "hint");
    text_->setAlignment(Qt::AlignCenter);
    text_->setWordWrap(true);
    layout->addWidget(text_);

    // Tested before onAction is moved from. Without a button, action_ keeps its null default.
    if (actionLabel && onAction) {
        // Comes on top of the layout's own spacing: 10 + 8 = 18 pixels above the button.
        layout->addSpacing(kButtonGap);
        action_ = new AppPrimaryButton(*actionLabel, std::move(onAction), AppIcons::kPlus,
                                       AppPrimaryButton::kFillWidth, column);
        layout->addWidget(action_, 0, Qt::AlignHCenter);
    }

    auto* outer = new QVBoxLayout(this);
    // Equal stretches above and below keep the column in the vertical middle.
    outer->addStretch();
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch();
}

QString CompanyGuidedEmpty::title() const { return title_->text(); }
QString CompanyGuidedEmpty::text() const { return text_->text(); }

}  // namespace orvane

#include "moc_company_guided_empty.cpp"
