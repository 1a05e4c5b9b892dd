#include "core/widgets/app_failure_state.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 14;
constexpr int kGap = 8;

}  // namespace

AppFailureState::AppFailureState(const QString& actionLabel, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("appFailureState"));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(kGap);
    column->addStretch();
    label_ = plainLabel({}, this);
    label_->setObjectName(QStringLiteral("appFailureText"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    // Through the sheet: the application's sheet gives every label its text colour, which
    // a palette of the label's own would not override.
    setThemedTextColor(label_, &AppColors::error);
    column->addWidget(label_);
    button_ = new QPushButton(actionLabel, this);
    button_->setObjectName(QStringLiteral("appFailureAction"));
    button_->setProperty("variant", "text");
    button_->setAutoDefault(false);
    AppIcon::setThemedIcon(button_, AppIcons::kRefreshCw, kIconSize, [](const AppTheme& t) { return t.colors().primary; });
    connect(button_, &QPushButton::clicked, this, [this] {
        if (auto action = action_) action();
    });
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch();
}

// Whatever the caller passes, the line stays an error line: a server message of any length
// would otherwise fill the pane.
void AppFailureState::setText(const QString& text) {
    label_->setText(boundedErrorText(text));
}

QString AppFailureState::text() const { return label_->text(); }

void AppFailureState::setAction(std::function<void()> action) {
    action_ = std::move(action);
    button_->setVisible(static_cast<bool>(action_));
}
