/*
 * Shows progress as a thin bar with a line of text, switching between a known fraction and a bar
 * that only moves.
 */
#include "features/upgrade/presentation/upgrade_progress_view.h"

#include "core/widgets/app_plain_text.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace orvane {

namespace {
constexpr int kBarHeight = 6;
constexpr int kBarSteps = 1000;
}  // namespace

UpgradeProgressView::UpgradeProgressView(const QString& objectName, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    bar_ = new QProgressBar(this);
    bar_->setObjectName(objectName);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(kBarHeight);
    column->addWidget(bar_);
    text_ = plainLabel({}, this);
    text_->setObjectName(objectName + QStringLiteral("Text"));
    column->addWidget(text_);
}

void UpgradeProgressView::showProgress(std::optional<double> fraction, const QString& waitingText) {
    if (fraction) {
        // Set on each call, since a call without a fraction leaves the range at 0 to 0.
        bar_->setRange(0, kBarSteps);
        // Both figures are rounded: 0.4268 puts the bar at 427 of 1000 and shows 43%.
        bar_->setValue(int(std::lround(*fraction * kBarSteps)));
        text_->setText(QStringLiteral("下载中 %1%").arg(std::lround(*fraction * 100)));
    } else {
        // An equal minimum and maximum of 0 makes QProgressBar show its busy indicator.
        bar_->setRange(0, 0);
        text_->setText(waitingText);
    }
}

QString UpgradeProgressView::text() const { return text_->text(); }

}  // namespace orvane

#include "moc_upgrade_progress_view.cpp"
