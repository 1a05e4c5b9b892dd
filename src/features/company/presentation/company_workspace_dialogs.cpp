/*
 * Builds the dialogs for switching, creating and discovering companies, and pairs each with a
 * coroutine that shows it and resumes once it has closed. In the switch dialog a clicked row
 * reports its index, which becomes a stored company id before the dialog accepts. The create
 * dialog gathers its fields into one input and passes it to the caller's submit function through a
 * shared form helper, so the dialog stays open while the request runs. The coroutines hold their
 * dialogs through guarded pointers, because the parent widget may destroy a dialog during the
 * wait.
 */
#include "features/company/presentation/company_workspace_dialogs.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "features/company/presentation/company_discover_pane.h"
#include "features/company/presentation/company_pane_kit.h"

#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSwitchWidth = 420;
constexpr int kSwitchAvatar = 36;
constexpr int kSwitchRowHeight = 56;
// A longer list scrolls: six rows of 56 pixels give at most 336 pixels of list.
constexpr int kSwitchVisibleRows = 6;
constexpr int kCreateWidth = 480;
constexpr int kDescriptionLines = 3;
constexpr int kDiscoverWidth = 760;
constexpr int kDiscoverHeight = 620;

// A row that closes its dialog with its index when clicked; the current company's row is tinted.
class SwitchRow : public QWidget {
public:
    SwitchRow(std::function<void()> onClick, bool current, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)), current_(current) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // A row that is neither current nor hovered paints nothing, so the dialog's ground shows
    // through. The current row keeps its tint under the mouse too, since current_ is tested first
    // when the colour is picked. Its alpha of 28 out of 255 is about 11 percent, which leaves the
    // texts on top readable.
    void paintEvent(QPaintEvent*) override {
        if (!current_ && !underMouse()) return;
        const AppColors& colors = AppTheme::of(this).colors();
        QColor fill = current_ ? colors.primary : colors.surfaceContainerHighest;
        if (current_) fill.setAlpha(28);
        QPainter painter(this);
        painter.fillRect(rect(), fill);
    }
    // Acts on release rather than press, and only inside the row, so the user can still back out
    // by dragging away before letting go.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) onClick_();
    }
    // paintEvent asks underMouse() for the hover state, so entering and leaving have nothing to
    // store and only request a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    std::function<void()> onClick_;
    bool current_;
};

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(kCompanyGrey.name()));
    return label;
}

}  // namespace

// Builds the whole list once. The parameters have been moved from by the time the body runs, so
// the code below must read companies_ and selectedId_ instead. When selectedId_ matches no
// company, no row is tinted or ticked.
CompanySwitchDialog::CompanySwitchDialog(QList<CompanySummary> companies, QString selectedId, QWidget* parent)
    : QDialog(parent), companies_(std::move(companies)), selectedId_(std::move(selectedId)) {
    setObjectName(QStringLiteral("companySwitchDialog"));
    setWindowTitle(QStringLiteral("切换公司"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("切换公司"), this));
    // The rows take their own height; only a longer list scrolls, and only up and down.
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (int i = 0; i < companies_.size(); ++i) {
        const CompanySummary& c = companies_[i];
        const bool selected = c.id == selectedId_;
        // The row captures its index, not a reference to the company. The index stays valid
        // because companies_ is not changed after construction.
        auto* row = new SwitchRow([this, i] { choose(i); }, selected, content);
        row->setObjectName(QStringLiteral("companySwitchRow"));
        row->setProperty("selectedRow", selected);
        // The fixed height is what the scroll area's size further down counts on; a row of another
        // height would make that sum wrong.
        row->setFixedHeight(kSwitchRowHeight);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(10, 0, 10, 0);
        h->addWidget(new AppAvatar(c.name, c.avatarUrl, kSwitchAvatar, kCompanyBlue, false, {}, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(0);
        texts->addStretch();
        auto* name = new AppElidedLabel(c.name, row);
        if (selected) {
            QFont bold = name->font();
            bold.setWeight(QFont::DemiBold);
            name->setFont(bold);
            setThemedTextColor(name, &AppColors::primary);
        }
        texts->addWidget(name);
        const QString roleName = c.displayRoleName();
        auto* role = new AppElidedLabel(roleName, row);
        role->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        // A hidden label takes no room in the layout, so without a role the name alone is centred
        // between the two stretches.
        role->setVisible(!roleName.isEmpty());
        texts->addWidget(role);
        texts->addStretch();
        h->addLayout(texts, 1);
        if (selected) {
            auto* check = new QLabel(row);
            check->setObjectName(QStringLiteral("companySwitchCheck"));
            check->setPixmap(AppIcon::pixmap(AppIcons::kCheck, 18, AppTheme::of(this).colors().primary));
            h->addWidget(check);
        }
        list->addWidget(row);
        // Keeps the row's text for rowTexts(). An empty role still leaves its separator, so the
        // tick stays the third part.
        rows_ << c.name + QStringLiteral(" | ") + roleName + (selected ? QStringLiteral(" | ✓") : QString());
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("companySwitchRows"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The rows lie on the dialog's own ground.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    // This has to follow setWidget(), which switches the content's background filling on by
    // itself.
    content->setAutoFillBackground(false);
    // Three companies give 3 * 56 = 168 pixels, and ten give 6 * 56 = 336 with the rest reached by
    // scrolling. An empty list gives a height of 0.
    scroll->setFixedSize(
        kSwitchWidth,
        static_cast<int>(std::min<qsizetype>(companies_.size(), kSwitchVisibleRows)) * kSwitchRowHeight);
    layout->addWidget(scroll);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("companySwitchCancel"));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could trigger the
    // cancel button.
    cancel->setAutoDefault(false);
    styleDialogCancel(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

// Callable from outside as well as from a row, hence the range check; an index out of range leaves
// the dialog open. The id is stored before accept(), so chosen() is already set when the waiting
// code resumes. Closing the dialog any other way leaves chosen() empty.
void CompanySwitchDialog::choose(int row) {
    if (row < 0 || row >= companies_.size()) return;
    chosen_ = companies_[row].id;
    accept();
}

QStringList CompanySwitchDialog::rowTexts() const {
    return rows_;
}

// The fields live in a scroll area, while the error line and the buttons sit below it and stay
// visible however small the dialog gets. The form helper comes last because it is handed the error
// label, both buttons and the spinner.
CompanyCreateDialog::CompanyCreateDialog(Submit submit, QWidget* parent)
    : QDialog(parent), submit_(std::move(submit)) {
    setObjectName(QStringLiteral("companyCreateDialog"));
    setWindowTitle(QStringLiteral("创建公司"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("创建公司"), this));
    auto* content = new QWidget;
    content->setFixedWidth(kCreateWidth);
    auto* form = new QVBoxLayout(content);
    form->setContentsMargins(0, 0, 0, 0);
    form->addWidget(fieldLabel(QStringLiteral("公司名称 *"), content));
    name_ = new QLineEdit(content);
    name_->setObjectName(QStringLiteral("companyName"));
    name_->setMaxLength(kNameMax);
    form->addWidget(name_);
    form->addWidget(fieldLabel(QStringLiteral("公司简介"), content));
    description_ = new QPlainTextEdit(content);
    description_->setObjectName(QStringLiteral("companyDescription"));
    // Room for three lines of the current font plus 16 pixels: a line spacing of 17 gives 3 * 17 +
    // 16 = 67.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * kDescriptionLines + 16);
    // QPlainTextEdit has no length limit of its own, so the text is cut after the change: pasting
    // up to 1200 characters leaves the first 1000. setPlainText() emits textChanged again, but
    // that nested call finds 1000 characters and returns, which ends the recursion. It also puts
    // the cursor at the start, so the cursor is moved back to the end.
    connect(description_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = description_->toPlainText();
        if (text.size() <= kDescriptionMax) return;
        description_->setPlainText(text.left(kDescriptionMax));
        description_->moveCursor(QTextCursor::End);
    });
    form->addWidget(description_);
    auto* pair = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->addWidget(fieldLabel(QStringLiteral("行业"), content));
    industry_ = new QLineEdit(content);
    left->addWidget(industry_);
    auto* right = new QVBoxLayout;
    right->addWidget(fieldLabel(QStringLiteral("规模"), content));
    scale_ = new QLineEdit(content);
    right->addWidget(scale_);
    pair->addLayout(left);
    pair->addLayout(right);
    form->addLayout(pair);
    form->addWidget(fieldLabel(QStringLiteral("地址"), content));
    address_ = new QLineEdit(content);
    form->addWidget(address_);
    public_ = new QCheckBox(QStringLiteral("允许公开搜索"), content);
    public_->setChecked(true);
    form->addWidget(public_);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->setMinimumWidth(kCreateWidth + 8);
    layout->addWidget(scroll, 1);
    error_ = plainLabel({}, this);
    error_->setObjectName(QStringLiteral("companyCreateError"));
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* spinner = new AppProgressSpinner(18, 2, std::nullopt, this);
    buttons->addWidget(spinner);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("companyCreateCancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    create_ = companyFilledButton(QStringLiteral("创建"), this);
    create_->setObjectName(QStringLiteral("companyCreateOk"));
    styleDialogButtons(cancel_, create_);
    connect(create_, &QPushButton::clicked, this, &CompanyCreateDialog::create);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    layout->addLayout(buttons);
    form_ = new AppFormSubmit(this, error_, {create_, cancel_}, QStringLiteral("创建失败"));
    form_->setBusyIndicator(spinner);
    name_->setFocus();
}

// Does nothing for a name of blanks only, or while a request is running. The busy check comes
// before input_ is written, so a second call cannot replace the input of the request under way.
void CompanyCreateDialog::create() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || form_->isBusy()) return;
    input_ = CompanyCreateInput{name,
                                description_->toPlainText().trimmed(),
                                industry_->text().trimmed(),
                                scale_->text().trimmed(),
                                address_->text().trimmed(),
                                public_->isChecked()};
    // Without a submit function the dialog only collects: it accepts at once, and the caller reads
    // the values from input().
    if (!submit_) {
        accept();
        return;
    }
    // The lambda gets its own copies of the function and the input, so it does not read the
    // dialog's members when it is called.
    auto run = submit_;
    const CompanyCreateInput typed = *input_;
    // A clicked slot cannot await, so the task is started detached and create() may return before
    // the request has finished.
    fireAndForget(form_->submit([run, typed] { return run(typed); }), QStringLiteral("CompanyCreateDialog.create"));
}

// Gives the chosen id, or an empty optional when the dialog was cancelled or destroyed during the
// wait; a caller cannot tell those two apart.
QCoro::Task<std::optional<QString>> showCompanySwitchDialog(QWidget* context, QList<CompanySummary> companies,
                                                            QString selectedId) {
    QPointer<CompanySwitchDialog> dialog = new CompanySwitchDialog(std::move(companies), std::move(selectedId), context);
    auto waiting = awaitDialog(dialog);
    co_await waiting;
    std::optional<QString> chosen = dialog ? dialog->chosen() : std::nullopt;
    // The dialog is a child of context and would otherwise stay in memory, hidden, until context
    // goes. Deletion is deferred because the coroutine may be resumed from within one of the
    // dialog's own signals.
    if (dialog) dialog->deleteLater();
    co_return chosen;
}

// The result is kept in a local, so the answer does not depend on the dialog still existing.
// Anything but Accepted counts as false.
QCoro::Task<bool> showCompanyCreateDialog(QWidget* context, CompanyCreateDialog::Submit submit) {
    QPointer<CompanyCreateDialog> dialog = new CompanyCreateDialog(std::move(submit), context);
    auto waiting = awaitDialog(dialog);
    const int result = co_await waiting;
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// The container is held by reference across the wait and used by the pane, so it must outlive the
// dialog.
QCoro::Task<void> showCompanyDiscoverDialog(QWidget* context, ProviderContainer& container) {
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("companyDiscoverDialog"));
    dialog->setWindowTitle(QStringLiteral("发现公司"));
    dialog->resize(kDiscoverWidth, kDiscoverHeight);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    // Without margins the pane fills the dialog up to its edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CompanyDiscoverPane(container, dialog));
    auto waiting = awaitDialog(dialog);
    co_await waiting;
    if (dialog) dialog->deleteLater();
}

}  // namespace orvane

#include "moc_company_workspace_dialogs.cpp"
