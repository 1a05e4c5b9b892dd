#pragma once

// The guided empty state of the company panes whose list is empty (departments,
// subsidiaries): an icon on an accent tile, a title, a line of help and, when the pane
// offers one, a button that starts the first step.

#include <QWidget>

#include <functional>
#include <optional>

class AppPrimaryButton;
class QLabel;

namespace orvane {

class CompanyGuidedEmpty : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 360;
    static constexpr int kTileSide = 64;
    static constexpr int kIconSize = 28;

    // The button shows only when both an action label and a handler are given.
    CompanyGuidedEmpty(char32_t icon, const QString& title, const QString& text,
                       std::optional<QString> actionLabel = std::nullopt, std::function<void()> onAction = {},
                       QWidget* parent = nullptr);

    QString title() const;
    QString text() const;
    // nullptr when there is no action.
    AppPrimaryButton* actionButton() const { return action_; }

private:
    QLabel* title_;
    QLabel* text_;
    AppPrimaryButton* action_ = nullptr;
};

}  // namespace orvane
