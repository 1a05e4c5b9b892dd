/*
 * Shows the requests to join a company in two tabs, pending and handled, and lets the user accept
 * or reject the pending ones. All requests arrive through one provider watch and are kept whole;
 * redraw() picks those of the current tab into shown_, and the table's button handler finds its
 * request there by row. A decision runs in handle(), which allows one at a time across the pane,
 * asks first, sends, and then invalidates the providers it affects. The detail dialog works from
 * the request alone and changes nothing.
 */
#include "features/company/presentation/company_approvals_pane.h"

#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_workspace_rules.h"
#include "features/providers/state_providers.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kApprovalValueLines = 10;  // an application text shown before it scrolls

constexpr int kApprovalRowHeight = 64;
constexpr int kApprovalTimeWidth = 140;
constexpr int kApprovalActionWidth = 170;
constexpr int kApprovalDetailWidth = 420;
constexpr int kApprovalAvatar = 36;
constexpr int kApprovalDetailAvatar = 44;

const QString kPending = QStringLiteral("pending");
const QString kDone = QStringLiteral("done");

QString applicantShownName(const CompanyJoinRequest& request) {
    return request.applicantNickname.isEmpty() ? QStringLiteral("未命名用户") : request.applicantNickname;
}
QString requestRemark(const CompanyJoinRequest& request) {
    return request.remark.isEmpty() ? QStringLiteral("申请加入公司") : request.remark;
}
// A request without a creation time shows a dash instead of being formatted as a date.
QString requestTime(const CompanyJoinRequest& request) {
    return request.createTime ? formatCompanyDateTime(request.createTime) : QStringLiteral("—");
}

}  // namespace

CompanyApprovalsPane::CompanyApprovalsPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("加入审批"), parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyApprovalsPane"));
    // handle() puts its question through this member, so a caller can replace the dialog with
    // another source of the answer.
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    auto* tabs = new QWidget(this);
    auto* tabRow = new QHBoxLayout(tabs);
    tabRow->setContentsMargins(0, 0, 0, 0);
    pendingTab_ = addCompanyTab(tabRow, QStringLiteral("待处理"), [this] { selectTab(kPending); }, tabs);
    doneTab_ = addCompanyTab(tabRow, QStringLiteral("已处理"), [this] { selectTab(kDone); }, tabs);
    setAction(tabs);

    area_ = new CompanyStateArea(this);
    content_ = new QWidget(area_);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    table_ = new CompanyTable({{QStringLiteral("申请人"), 2},
                               {QStringLiteral("申请信息"), 3},
                               {QStringLiteral("申请时间"), 0, kApprovalTimeWidth},
                               {QStringLiteral("操作"), 0, kApprovalActionWidth, true}},
                              kApprovalRowHeight, 40, content_);
    table_->setOnButton([this](int row, const QString& key) {
        // The index comes from the table while shown_ belongs to the pane, so it is checked before
        // use. The request is then copied, because handle() calls redraw(), which clears shown_.
        if (row < 0 || row >= shown_.size()) return;
        const CompanyJoinRequest request = shown_[row];
        // Both decisions share one path and differ only in the flag. Every other key, "view" and
        // "status" among them, leads to the details.
        if (key == QLatin1String("accept") || key == QLatin1String("reject"))
            fireAndForget(handle(request, key == QLatin1String("accept")), QStringLiteral("CompanyApprovals.handle"));
        else
            showRequestDetail(request);
    });
    contentLayout->addWidget(table_, 1);
    contentLayout->addWidget(companyDivider(content_));
    footer_ = plainLabel(QString(), content_);
    footer_->setFixedHeight(kFooterHeight);
    footer_->setContentsMargins(CompanyTable::kInset, 0, CompanyTable::kInset, 0);
    footer_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    contentLayout->addWidget(footer_);
    area_->setContent(content_);
    setBody(area_);
    // Set up after the table and footer exist, since the callback ends in redraw(), which fills
    // them.
    subscriptions_.push_back(container_.watch(companyJoinRequestsProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyJoinRequest>>& v) {
                                                  if (!takeCompanyLoad(requests_, v)) return;
                                                  redraw();
                                              }));
    // Draws the state before a list has been taken in, so the pane does not start out blank.
    redraw();
}

QPushButton* CompanyApprovalsPane::tabButton(const QString& tab) const {
    return tab == kDone ? doneTab_ : pendingTab_;
}

QString CompanyApprovalsPane::footerText() const {
    return footer_->text();
}

void CompanyApprovalsPane::selectTab(const QString& tab) {
    // Anything but "done" falls back to the pending tab, so tab_ holds one of the two known values
    // that redraw() compares with. tabButton() resolves unknown names the same way.
    tab_ = tab == kDone ? kDone : kPending;
    redraw();
}

void CompanyApprovalsPane::redraw() {
    // The tabs are marked before the early returns, so switching is visible even while the list is
    // loading, has failed or is empty.
    markCompanyTab(pendingTab_, tab_ == kPending, false);
    markCompanyTab(doneTab_, tab_ == kDone, false);
    if (requests_.hasError()) {
        area_->showError(companyErrorText(requests_.error()),
                         [this] { container_.invalidate(companyJoinRequestsProvider(companyId_)); });
        return;
    }
    if (!requests_.hasValue()) {
        area_->showLoading();
        return;
    }
    shown_.clear();
    // A request is kept when its pending state and the tab agree: on the pending tab both sides
    // are true, on the other both are false. Each request therefore belongs to exactly one tab.
    for (const CompanyJoinRequest& r : requests_.value())
        if (r.isPending() == (tab_ == kPending)) shown_.append(r);
    if (shown_.isEmpty()) {
        area_->showMessage(tab_ == kPending ? QStringLiteral("暂无待处理申请") : QStringLiteral("暂无已处理申请"));
        return;
    }
    // While one request is being decided, the accept and reject buttons of all rows are drawn
    // disabled, not just those of that row, matching the single lock in handle().
    const bool idle = handlingId_.isEmpty();
    QList<CompanyTableRow> rows;
    for (const CompanyJoinRequest& r : shown_) {
        const QString name = applicantShownName(r);
        CompanyTableCell remark = CompanyTableCell::plain(requestRemark(r));
        remark.maxLines = 2;
        CompanyTableCell actions;
        if (r.isPending()) {
            actions = CompanyTableCell::actions({{QStringLiteral("accept"), QStringLiteral("同意"), true, idle},
                                                 {QStringLiteral("reject"), QStringLiteral("拒绝"), false, idle}});
        } else {
            // A handled request can no longer be decided, so its row shows the outcome in the
            // status colour and a button for the details.
            const CompanyLabel status = companyJoinStatusLabel(r.status);
            actions = CompanyTableCell::actions(
                {{QStringLiteral("status"), status.text, false, true, true, status.color},
                 {QStringLiteral("view"), QStringLiteral("查看"), false, true, true}});
        }
        rows.append(CompanyTableRow{CompanyTableCell::identity(name, name, r.applicantAvatar, {}, kApprovalAvatar),
                                    remark, CompanyTableCell::plain(requestTime(r), true, true), actions});
    }
    table_->setRows(std::move(rows));
    // Counts the current tab, not all requests: with 3 pending and 4 handled, the pending tab
    // shows 3.
    footer_->setText(QStringLiteral("共 %1 条").arg(shown_.size()));
    area_->showContent();
}

QCoro::Task<void> CompanyApprovalsPane::handle(CompanyJoinRequest request, bool accept) {
    // A second call is dropped, not queued, whichever request it is for.
    if (!handlingId_.isEmpty()) co_return;
    QPointer<CompanyApprovalsPane> self(this);
    // Marked while the confirmation is open too, so no second decision can start behind it.
    handlingId_ = request.id;
    redraw();
    const QString who = companyJoinApplicantName(request);
    const QString message = accept ? QStringLiteral("确认允许 ") + who + QStringLiteral(" 加入公司？")
                                   : QStringLiteral("确认拒绝 ") + who + QStringLiteral(" 的加入申请？");
    const QString label = accept ? QStringLiteral("同意") : QStringLiteral("拒绝");
    const QString title = accept ? QStringLiteral("同意加入申请") : QStringLiteral("拒绝加入申请");
    // Rejecting is passed as the destructive choice, accepting is not.
    auto asking = callHeld(confirm, static_cast<QWidget*>(this), label, !accept, message, title);
    const bool sure = co_await asking;
    if (!self) co_return;
    if (sure) {
        auto repository = container_.read(companyRepositoryProvider);
        std::exception_ptr failure;
        try {
            auto sending = repository->handleJoinRequest(accept, companyId_, request.id);
            co_await sending;
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested again because the pane may have been destroyed during the request too; the
        // failure and the providers are touched only after this.
        if (!self) co_return;
        if (failure) {
            showCompanyError(this, failure);
        } else {
            // Members and statistics are reloaded after a rejection as well; only the list of
            // companies is limited to acceptance. After a failure nothing is reloaded.
            container_.invalidate(companyJoinRequestsProvider(companyId_));
            container_.invalidate(companyMembersProvider(companyId_));
            container_.invalidate(companyStatisticsProvider(companyId_));
            // The company's head count ("60 人") is on the list of the user's companies.
            if (accept) container_.invalidate(companiesProvider);
        }
    }
    // Reached after a refusal, a failure and a success. The lock has to be cleared before
    // redraw(), which reads it to enable the buttons again.
    handlingId_.clear();
    redraw();
}

// Returns as soon as the dialog is shown. The dialog deletes itself when closed, so a caller must
// not keep the pointer beyond that.
QDialog* CompanyApprovalsPane::showRequestDetail(const CompanyJoinRequest& request) {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("companyJoinRequestDetail"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("申请详情"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(companyDialogTitle(QStringLiteral("申请详情"), dialog));
    auto* content = new QWidget(dialog);
    content->setFixedWidth(kApprovalDetailWidth);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 8, 0, 8);
    contentLayout->setSpacing(12);
    auto* who = new QHBoxLayout;
    const QString name = applicantShownName(request);
    who->addWidget(new AppAvatar(name, request.applicantAvatar, kApprovalDetailAvatar, kCompanyBlue, true, {}, content));
    auto* nameLabel = new AppElidedLabel(name, content);
    QFont nameFont = nameLabel->font();
    nameFont.setPixelSize(16);
    nameFont.setWeight(QFont::DemiBold);
    nameLabel->setFont(nameFont);
    who->addWidget(nameLabel, 1);
    contentLayout->addLayout(who);
    const CompanyLabel status = companyJoinStatusLabel(request.status);
    // Adds a caption with its value below it. An invalid colour and bold = false leave the text
    // unstyled; a colour of #ff0000 with bold gives "AppFullText { color: #ff0000;font-weight:
    // 600; }".
    const auto block = [&](const QString& label, const QString& value, const QColor& color, bool bold) {
        auto* caption = plainLabel(label, content);
        caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        contentLayout->addWidget(caption);
        // The applicant's own words are shown whole, scrolling inside when long.
        auto* text = new AppFullText(value, content, kApprovalValueLines);
        text->setObjectName(QStringLiteral("detailValue"));
        QString style;
        if (color.isValid()) style += QStringLiteral("color: %1;").arg(color.name());
        if (bold) style += QStringLiteral("font-weight: 600;");
        if (!style.isEmpty()) text->setStyleSheet(QStringLiteral("AppFullText { %1 }").arg(style));
        contentLayout->addWidget(text);
    };
    block(QStringLiteral("申请信息"), requestRemark(request), {}, false);
    block(QStringLiteral("申请时间"), requestTime(request), {}, false);
    block(QStringLiteral("处理结果"), status.text, status.color, true);
    layout->addWidget(content);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), dialog);
    close->setObjectName(QStringLiteral("companyDetailClose"));
    // Push buttons in a dialog are auto-default, so Enter could press this one; here that is
    // switched off.
    close->setAutoDefault(false);
    // reject() counts as closing for WA_DeleteOnClose, so the button also frees the dialog.
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // Modality has to be set before show() to take effect. It blocks the pane's window but, unlike
    // exec(), does not hold up the caller.
    dialog->setModal(true);
    dialog->show();
    return dialog;
}

}  // namespace orvane

#include "moc_company_approvals_pane.cpp"
