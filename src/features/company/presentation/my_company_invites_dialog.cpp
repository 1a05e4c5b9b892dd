/*
 * Shows the invitations from one watched provider in a table and sends the answers given there.
 * Each new value lands in invites_ and runs redraw(), which filters it by the chosen tab into
 * shown_ and builds the rows from that; switching tabs runs the same redraw(). A table button
 * reports only a row number, which is looked up in shown_, so shown_ and the table rows have to be
 * filled together and in the same order. handle() sends the answer, using answering_ both as the
 * lock against a second answer and as the flag that disables the buttons.
 */
#include "features/company/presentation/my_company_invites_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_table.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMyInvitesRowHeight = 56;
constexpr int kMyInvitesHeaderHeight = 36;
constexpr int kMyInvitesFooterHeight = 36;

// A missing time becomes a dash, so the column still shows that there is no value.
QString myInviteTime(const std::optional<QDateTime>& time) {
    // As parsed: the server's wall-clock time, not converted.
    return time ? time->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("—");
}

}  // namespace

MyCompanyInvitesDialog::MyCompanyInvitesDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container) {
    setObjectName(QStringLiteral("myCompanyInvitesDialog"));
    setWindowTitle(QStringLiteral("我的邀请"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(companyDialogTitle(QStringLiteral("我的邀请"), this), 1);
    auto* closeIcon = new QPushButton(this);
    closeIcon->setObjectName(QStringLiteral("myInvitesCloseIcon"));
    closeIcon->setProperty("variant", "text");
    closeIcon->setText(QStringLiteral("✕"));
    closeIcon->setToolTip(QStringLiteral("关闭"));
    // Buttons in a QDialog are auto-default unless told otherwise, so without this the Enter key
    // could press the close button.
    closeIcon->setAutoDefault(false);
    connect(closeIcon, &QPushButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(closeIcon);
    layout->addLayout(titleRow);

    auto* tabs = new QHBoxLayout;
    pendingTab_ = addCompanyTab(
        tabs, QStringLiteral("待处理"), [this] { chooseTab(QStringLiteral("pending")); }, this);
    doneTab_ = addCompanyTab(
        tabs, QStringLiteral("已处理"), [this] { chooseTab(QStringLiteral("done")); }, this);
    tabs->addStretch();
    layout->addLayout(tabs);
    layout->addWidget(companyDivider(this));

    auto* content = new QWidget(this);
    // The fixed size keeps the dialog from changing shape while the body switches between loading,
    // a message and the table.
    content->setFixedSize(kContentWidth, kContentHeight);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    body_ = new CompanyStateArea(content);
    tableBox_ = new QWidget(body_);
    auto* tableLayout = new QVBoxLayout(tableBox_);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    tableLayout->setSpacing(0);
    // redraw() appends five cells to each row in this column order, so a column added or moved
    // here needs the same change there.
    table_ = new CompanyTable({{QStringLiteral("公司"), 0, 180},
                               {QStringLiteral("邀请人"), 0, 100},
                               {QStringLiteral("备注"), 1, 0},
                               {QStringLiteral("时间"), 0, 120},
                               {QStringLiteral("操作"), 0, 140, true}},
                              kMyInvitesRowHeight, kMyInvitesHeaderHeight, tableBox_);
    table_->setOnButton([this](int row, const QString& key) {
        // A reload may have shortened shown_ since the row was drawn, so the index is checked
        // first. Any key other than "accept" is handled as a rejection.
        if (row < shown_.size())
            fireAndForget(handle(shown_[row], key == QLatin1String("accept")), "MyCompanyInvites.handle");
    });
    tableLayout->addWidget(table_, 1);
    tableLayout->addWidget(companyDivider(tableBox_));
    footer_ = plainLabel({}, tableBox_);
    footer_->setFixedHeight(kMyInvitesFooterHeight);
    footer_->setContentsMargins(CompanyTable::kInset, 0, CompanyTable::kInset, 0);
    tableLayout->addWidget(footer_);
    body_->setContent(tableBox_);
    contentLayout->addWidget(body_);
    layout->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("myInvitesClose"));
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // The watch comes last because redraw() uses the tabs, body, table and footer made above; a
    // value delivered during this call would otherwise meet pointers that are not set yet.
    subscriptions_.push_back(container_.watch(myCompanyInvitesProvider, this,
                                              [this](const AsyncValue<QList<CompanyInvite>>& value) {
                                                  invites_ = value;
                                                  redraw();
                                              }));
}

// Any text other than "done" gives the pending button.
QPushButton* MyCompanyInvitesDialog::tabButton(const QString& tab) const {
    return tab == QLatin1String("done") ? doneTab_ : pendingTab_;
}

void MyCompanyInvitesDialog::chooseTab(const QString& tab) {
    tab_ = tab;
    redraw();
}

void MyCompanyInvitesDialog::redraw() {
    markCompanyTab(pendingTab_, tab_ == QLatin1String("pending"), true);
    markCompanyTab(doneTab_, tab_ == QLatin1String("done"), true);
    // Cleared before the early returns, so shownInvites() is empty while an error, loading or
    // empty state is on screen.
    shown_.clear();
    // An error counts only when no reload is running. After a retry has started, the code falls
    // through to the value if there is one, else to the loading state.
    if (invites_.hasError() && !invites_.isLoading()) {
        body_->showError(formatDesktopApiError(invites_.error(), QStringLiteral("邀请加载失败")),
                         [this] { container_.invalidate(myCompanyInvitesProvider); });
        return;
    }
    if (!invites_.hasValue()) {
        body_->showLoading();
        return;
    }
    const bool pendingTab = tab_ == QLatin1String("pending");
    // Two booleans are compared: a status of "pending" gives true and is kept on the pending tab,
    // any other status gives false and is kept on the other tab.
    for (const CompanyInvite& invite : invites_.value())
        if ((invite.status == QLatin1String("pending")) == pendingTab) shown_.append(invite);
    if (shown_.isEmpty()) {
        body_->showMessage(pendingTab ? QStringLiteral("暂无待处理的公司邀请")
                                      : QStringLiteral("暂无已处理邀请"));
        return;
    }
    QList<CompanyTableRow> rows;
    for (const CompanyInvite& invite : shown_) {
        CompanyTableCell company =
            CompanyTableCell::identity(invite.companyName, invite.companyName, invite.companyAvatar, {}, 32);
        // A remark made only of spaces counts as missing and gets the default sentence; any other
        // remark is shown untrimmed.
        CompanyTableCell remark = CompanyTableCell::plain(
            invite.remark.trimmed().isEmpty() ? QStringLiteral("邀请你加入公司") : invite.remark);
        remark.maxLines = 2;
        remark.color = QColor(0xFF525252);
        CompanyTableCell action;
        if (invite.status == QLatin1String("pending")) {
            // The lock covers the whole dialog: while answering_ holds an id, the buttons of every
            // pending row are disabled, not just those of the invitation being answered.
            const bool free = answering_.isEmpty();
            action =
                CompanyTableCell::actions({{QStringLiteral("reject"), QStringLiteral("拒绝"), false, free},
                                           {QStringLiteral("accept"), QStringLiteral("接受"), true, free}});
        } else {
            const CompanyLabel label = myCompanyInviteStatus(invite.status);
            action = CompanyTableCell::plain(label.text);
            action.color = label.color;
            action.bold = true;
            action.alignRight = true;
        }
        rows.append(CompanyTableRow{
            company,
            CompanyTableCell::plain(invite.inviterNickname.isEmpty() ? QStringLiteral("—")
                                                                     : invite.inviterNickname),
            remark, CompanyTableCell::plain(myInviteTime(invite.createTime), true, true), action});
    }
    table_->setRows(std::move(rows));
    // Counts the rows of the current tab, not all invitations received.
    footer_->setText(QStringLiteral("共 %1 条").arg(shown_.size()));
    body_->showContent();
}

// The invitation is taken by value: the caller passes an element of shown_, and the redraw() below
// clears that list while the coroutine still needs the id.
QCoro::Task<void> MyCompanyInvitesDialog::handle(CompanyInvite invite, bool accept) {
    if (!answering_.isEmpty()) co_return;
    // The dialog can be destroyed while the coroutine is suspended, so members may be touched
    // after a co_await only once self has been checked.
    QPointer<MyCompanyInvitesDialog> self(this);
    answering_ = invite.id;
    redraw();
    auto answer = answerCompanyInvite(container_, invite.id, accept);
    const CompanyInviteAnswer outcome = co_await answer;
    // A failed request arrives as a value in the outcome rather than as an exception, so the steps
    // below branch on it.
    const std::exception_ptr failure = outcome.failure;
    if (!self) co_return;
    if (!failure && accept) {
        // Renews the session's rights, then reloads the company list and the invitations.
        const CompanyRightsRenewal renew = *container_.read(renewCompanyRightsProvider);
        auto renewing = renew();
        co_await renewing;
        if (!self) co_return;
    } else if (!failure) {
        // A rejection skips the rights renewal, so the lists that the renewal would reload are
        // invalidated here.
        container_.invalidate(myCompanyInvitesProvider);
        container_.invalidate(companiesProvider);
    }
    if (!failure) {
        container_.invalidate(interactionNoticesProvider);
        container_.invalidate(interactionUnreadCountProvider);
    }
    if (!self) co_return;
    // Has to come before the last redraw(), which would otherwise build the buttons disabled
    // again.
    answering_.clear();
    if (failure)
        showCompanyErrorText(this, formatDesktopApiError(failure, QStringLiteral("操作失败")));
    else
        showCompanyNotice(this, accept ? QStringLiteral("已接受邀请") : QStringLiteral("已拒绝邀请"));
    redraw();
}

QString MyCompanyInvitesDialog::bodyText() const {
    return body_->stateText();
}
QString MyCompanyInvitesDialog::footerText() const {
    // The footer keeps its old text when redraw() returns early, so it counts only while the table
    // is shown.
    return body_->shown() == CompanyStateArea::Shown::Content ? footer_->text() : QString();
}

QCoro::Task<void> showMyCompanyInvitesDialog(QWidget* context, ProviderContainer& container) {
    QPointer<MyCompanyInvitesDialog> dialog = new MyCompanyInvitesDialog(container, context);
    co_await awaitDialog(dialog);
    // The dialog may already have been destroyed along with its parent while it was awaited; the
    // QPointer is null then.
    if (dialog) dialog->deleteLater();
}

}  // namespace orvane

#include "moc_my_company_invites_dialog.cpp"
