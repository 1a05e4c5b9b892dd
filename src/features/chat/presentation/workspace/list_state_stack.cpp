/*
 * Keeps three pages in one stacked layout and shows one at a time. The layout's current page is
 * the state: the show methods switch it, and the queries compare against it instead of keeping a
 * flag that could drift.
 */
#include "features/chat/presentation/workspace/list_state_stack.h"

#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSpinnerSize = 28;

}  // namespace

ListStateStack::ListStateStack(QWidget* rows, QWidget* parent) : QWidget(parent), rows_(rows) {
    stack_ = new QStackedLayout(this);
    spinner_ = new QWidget(this);
    (new QVBoxLayout(spinner_))
        ->addWidget(new AppProgressSpinner(kSpinnerSize, 2, std::nullopt, spinner_), 0, Qt::AlignCenter);
    message_ = plainLabel({}, this);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    rows_->setParent(this);
    // The first page added becomes the current one, so a new stack starts out loading.
    stack_->addWidget(spinner_);
    stack_->addWidget(message_);
    stack_->addWidget(rows_);
}

void ListStateStack::showLoading() {
    stack_->setCurrentWidget(spinner_);
}

void ListStateStack::showText(const QString& text) {
    message_->setText(text);
    stack_->setCurrentWidget(message_);
}

void ListStateStack::showRows() {
    stack_->setCurrentWidget(rows_);
}

bool ListStateStack::isLoading() const {
    return stack_->currentWidget() == spinner_;
}

bool ListStateStack::showsRows() const {
    return stack_->currentWidget() == rows_;
}

// The label keeps its last text after another page is shown, so the current page is checked first
// and a stale text isn't returned.
QString ListStateStack::text() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

}  // namespace orvane

#include "moc_list_state_stack.cpp"
