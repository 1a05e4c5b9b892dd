/*
 * Runs a keyword search over public companies and shows one company's profile in a modal dialog,
 * with applying to join possible from both. In the pane, the search field feeds a search, its
 * answer replaces the stored rows or failure text, and a redraw turns that state into a table, a
 * message or an error. A press on a row looks up the row's relation again and starts the matching
 * step. The dialog works the same way: it loads, stores and rebuilds its page from the stored
 * state. Since waiting tasks can outlast their widget, each one that touches members after a wait
 * first checks that the widget still exists.
 */
#include "features/company/presentation/company_discover_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/company/presentation/my_company_invites_dialog.h"
#include "features/providers/app_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDescriptionLines = 12;  // a company introduction shown before it scrolls

constexpr int kDiscoverRowHeight = 56;
constexpr int kDiscoverFieldHeight = 36;
constexpr int kDiscoverApplyWidth = 420;
constexpr int kProfileWidth = 480;
constexpr int kProfileAvatar = 72;
constexpr int kProfileLabelWidth = 56;
constexpr int kProfileNameLines = 2;
constexpr int kProfileRemarkMax = 200;
constexpr int kProfilePendingHeight = 160;

// Joins verb and company name for the form's title, so "申请加入" and "Acme" give "申请加入 Acme".
QString discoverApplyTitle(const QString& verb, const QString& name) {
    return verb + QLatin1Char(' ') + name;
}

}  // namespace

// ---- discovery ----

CompanyDiscoverPane::CompanyDiscoverPane(ProviderContainer& container, QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("发现公司"), parent), container_(container) {
    setObjectName(QStringLiteral("companyDiscoverPane"));
    openInvites = [](QWidget* context, ProviderContainer& c) {
        return showMyCompanyInvitesDialog(context, c);
    };
    openProfile = [](QWidget* context, ProviderContainer& c, QString id) {
        return showPublicCompanyProfileDialog(context, c, std::move(id));
    };
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(CompanyTable::kInset, 0, CompanyTable::kInset, 8);
    field_ = new QLineEdit(body);
    field_->setFixedHeight(kDiscoverFieldHeight);
    makeCompactField(field_);
    field_->setPlaceholderText(QStringLiteral("搜索公司名称、行业或关键词"));
    field_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                      QLineEdit::LeadingPosition);
    searchButton_ = companyFilledButton(QStringLiteral("搜索"), body);
    row->addWidget(field_, 1);
    row->addWidget(searchButton_);
    layout->addLayout(row);
    progress_ = new QProgressBar(body);
    progress_->setFixedHeight(2);
    progress_->setTextVisible(false);
    // An equal minimum and maximum of 0 makes Qt draw a moving busy bar instead of a percentage.
    progress_->setRange(0, 0);
    progress_->hide();
    layout->addWidget(progress_);
    area_ = new CompanyStateArea(body);
    table_ = new CompanyTable({{QStringLiteral("公司名称"), 3},
                               {QStringLiteral("成员数"), 1},
                               {QStringLiteral("所属行业"), 2},
                               {QStringLiteral("操作"), 2, 0, true}},
                              kDiscoverRowHeight, 40, area_);
    // The button's id is ignored because redraw() gives each row exactly one button; the row
    // number alone is enough for pressRow() to find the step.
    table_->setOnButton([this](int r, const QString&) { pressRow(r); });
    area_->setContent(table_);
    layout->addWidget(area_, 1);
    setBody(body);
    // search() reads keyword_ and not the field, so the trimming happens here: "  acme " is
    // searched as "acme", and a field of spaces counts as empty.
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { keyword_ = text.trimmed(); });
    // Enter and the button share this start. Only the button is disabled during a search, so Enter
    // can begin a second one while the first still waits; searchSerial_ sorts out their answers.
    const auto start = [this] { fireAndForget(search(), QStringLiteral("CompanyDiscoverPane.search")); };
    connect(field_, &QLineEdit::returnPressed, this, start);
    connect(searchButton_, &QPushButton::clicked, this, start);
    redraw();
}

QString CompanyDiscoverPane::bodyText() const {
    return area_->stateText();
}

// Shows the current state in a fixed order: failure, then the empty message, then rows. search()
// clears the results when it fails and the failure text when it succeeds, so the two do not
// compete. Rows from an earlier search stay visible under the busy bar until the new answer
// arrives. Call this after each change of loading_, failure_, results_, searched_ or applying_, as
// nothing else refreshes the view.
void CompanyDiscoverPane::redraw() {
    searchButton_->setEnabled(!loading_);
    progress_->setVisible(loading_);
    if (!failure_.isEmpty() && results_.isEmpty()) {
        area_->showError(failure_,
                         [this] { fireAndForget(search(), QStringLiteral("CompanyDiscoverPane.search")); });
        return;
    }
    if (results_.isEmpty()) {
        // With no rows, searched_ tells an untouched pane, which invites the user to type, from a
        // search that has no results to show.
        area_->showMessage(searched_ ? QStringLiteral("未找到相关公司")
                                     : QStringLiteral("输入公司名称开始搜索"));
        return;
    }
    QList<CompanyTableRow> rows;
    for (const PublicCompany& c : results_) {
        // A count below 1 is shown as a dash and not as a number: 0 gives "—", 12 gives "12".
        CompanyTableCell members = CompanyTableCell::plain(
            c.memberCount < 1 ? QStringLiteral("—") : QString::number(c.memberCount), true);
        members.icon = AppIcons::kUsers;
        const CompanyDiscoverCta cta = companyDiscoverCta(c.relation);
        // The button is grey while its own company's application form is open. Other rows keep
        // their look, but apply() turns them away until applying_ is empty again.
        CompanyTableButton button{QStringLiteral("cta"),
                                  cta.label,
                                  false,
                                  cta.enabled && applying_ != c.id,
                                  cta.style == CompanyDiscoverCta::Style::text,
                                  cta.color};
        rows.append(CompanyTableRow{
            CompanyTableCell::identity(c.companyName, c.companyName, c.avatar), members,
            CompanyTableCell::plain(c.industry.isEmpty() ? QStringLiteral("—") : c.industry, true),
            CompanyTableCell::actions({button})});
    }
    table_->setRows(std::move(rows));
    area_->showContent();
}

// Searches with a copy of the keyword taken at the start, so typing during the wait does not
// change the running request. An empty keyword returns before any state changes, which leaves the
// earlier rows in place.
QCoro::Task<void> CompanyDiscoverPane::search() {
    const QString keyword = keyword_;
    if (keyword.isEmpty()) co_return;
    QPointer<CompanyDiscoverPane> self(this);
    // Numbers this search. If "a" starts as 1 and "ab" as 2, the answer to "a" finds 1 != 2 and
    // leaves without touching loading_, so the busy bar runs on until search 2 ends.
    const quint64 serial = ++searchSerial_;
    loading_ = true;
    searched_ = true;
    redraw();
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    QList<PublicCompany> found;
    try {
        auto discoverCall = repository->discover(keyword);
        found = co_await discoverCall;
    } catch (...) {
        // Only stored here, because members may not be touched until the check below has shown
        // that the pane still exists and this search is the newest.
        failure = std::current_exception();
    }
    // Only the newest search is shown; an older answer that comes later is dropped.
    if (!self || serial != searchSerial_) co_return;
    loading_ = false;
    if (failure) {
        failure_ = companyErrorText(failure);
        // Older rows must go, since redraw() shows the failure only while the results are empty.
        results_.clear();
    } else {
        failure_.clear();
        results_ = std::move(found);
    }
    redraw();
}

// Ignores a row outside the current results. The step is worked out from the relation stored now,
// so a row changed by apply() acts on its new relation. The company is copied because a later
// search may replace results_ while the started task still runs.
void CompanyDiscoverPane::pressRow(int row) {
    if (row < 0 || row >= results_.size()) return;
    const PublicCompany company = results_[row];
    switch (companyDiscoverCta(company.relation).action) {
        case CompanyDiscoverCta::Action::apply:
            fireAndForget(apply(company), QStringLiteral("CompanyDiscoverPane.apply"));
            break;
        case CompanyDiscoverCta::Action::viewInvites:
            fireAndForget(viewInvites(), QStringLiteral("CompanyDiscoverPane.invites"));
            break;
        case CompanyDiscoverCta::Action::viewProfile:
            fireAndForget(
                callHeld(openProfile, static_cast<QWidget*>(this), std::ref(container_), company.id),
                QStringLiteral("CompanyDiscoverPane.profile"));
            break;
        case CompanyDiscoverCta::Action::none:
            break;
    }
}

QCoro::Task<void> CompanyDiscoverPane::viewInvites() {
    QPointer<CompanyDiscoverPane> self(this);
    // Waits for the invitations to finish before going on; searching earlier would fetch the
    // relations as they were before the user answered.
    co_await callHeld(openInvites, static_cast<QWidget*>(this), std::ref(container_));
    // An invitation answered there changes the relation the rows show: search again.
    if (self && searched_) co_await search();
}

// Asks for a remark, sends the application and updates the row. One application runs at a time:
// applying_ holds the company's id from before the form opens until it has ended, and a second
// call returns at once. It must be cleared on both outcomes, sent or cancelled, or no further
// application could start.
QCoro::Task<void> CompanyDiscoverPane::apply(PublicCompany company) {
    if (!company.canApply() || !applying_.isEmpty()) co_return;
    QPointer<CompanyDiscoverPane> self(this);
    applying_ = company.id;
    redraw();
    auto repository = container_.read(companyRepositoryProvider);
    const QString id = company.id;
    // Captures the repository and the id by value and not the pane, so sending does not depend on
    // the pane's members. value(0) yields an empty remark if the form hands over no values.
    auto send = [repository, id](QStringList values) -> QCoro::Task<void> {
        auto applyCall = repository->apply(id, values.value(0).trimmed());
        co_await applyCall;
    };
    const QList<CompanyFormField> fields{CompanyFormField{QStringLiteral("申请说明")}};
    auto asking = runCompanyForm(this, discoverApplyTitle(QStringLiteral("申请加入"), company.companyName),
                                 fields, QStringLiteral("确定"), kDiscoverApplyWidth, send);
    const bool sent = co_await asking;
    if (!self) co_return;
    applying_.clear();
    // Matches by id and not by row, because another search may have replaced or reordered the
    // results while the form was open. If the company is no longer listed, nothing changes;
    // otherwise the row turns to pending without a new search.
    if (sent)
        for (PublicCompany& c : results_)
            if (c.id == id) c.relation = QStringLiteral("pending");
    redraw();
}

// ---- public profile ----

PublicCompanyProfileDialog::PublicCompanyProfileDialog(ProviderContainer& container, QString companyId,
                                                       QWidget* parent)
    : QDialog(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("publicCompanyProfileDialog"));
    setWindowTitle(QStringLiteral("公司资料"));
    setModal(true);
    openInvites = [](QWidget* context, ProviderContainer& c) {
        return showMyCompanyInvitesDialog(context, c);
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("公司资料"), this));
    content_ = new QWidget(this);
    // The fixed width keeps the dialog from changing its width between the spinner, the error and
    // the profile.
    content_->setFixedWidth(kProfileWidth);
    // Given its parent here, the layout installs itself on content_; redraw() relies on it being a
    // QVBoxLayout.
    new QVBoxLayout(content_);
    layout->addWidget(content_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Placed outside content_, so the close button survives each redraw() and works during loading
    // and after a failure too.
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("profileClose"));
    // Push buttons in a QDialog are auto-default otherwise, and Enter could then close the
    // profile.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    // loading_ starts as true, so this first page is the spinner even before load() is called.
    redraw();
}

// Fetches the profile, for the first time or on a retry. The redraw before the request removes the
// error page with its retry button, so the user cannot start a second load from there while this
// one waits.
QCoro::Task<void> PublicCompanyProfileDialog::load() {
    QPointer<PublicCompanyProfileDialog> self(this);
    loading_ = true;
    error_.clear();
    redraw();
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    std::optional<PublicCompanyDetail> detail;
    try {
        auto fetchPublicProfileCall = repository->fetchPublicProfile(companyId_);
        detail = co_await fetchPublicProfileCall;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    loading_ = false;
    // Assigned on failure as well: detail is then empty, which drops any earlier profile and leads
    // redraw() to the error page.
    detail_ = detail;
    if (failure) error_ = formatDesktopApiError(failure, QStringLiteral("公司不存在或已失效"));
    redraw();
}

// Empty while the spinner or the error page shows, as only the profile page creates the status
// label.
QString PublicCompanyProfileDialog::statusText() const {
    return status_ ? status_->text() : QString();
}
QStringList PublicCompanyProfileDialog::metaRows() const {
    return meta_;
}
bool PublicCompanyProfileDialog::hintShown() const {
    return hint_ != nullptr;
}

// Rebuilds the whole page from loading_, detail_, error_ and submitting_, checked in that order of
// precedence: spinner, error, profile. Pointers to the old page's widgets are reset first and set
// again only by the page that has them, so primaryButton() is null on the spinner and error pages,
// and retryButton() is null on all but the error page. Do not keep these pointers across a redraw.
void PublicCompanyProfileDialog::redraw() {
    auto* layout = static_cast<QVBoxLayout*>(content_->layout());
    clearCompanyLayout(layout);
    primary_ = nullptr;
    retry_ = nullptr;
    status_ = nullptr;
    hint_ = nullptr;
    meta_.clear();
    if (loading_) {
        auto* box = new QWidget(content_);
        box->setFixedHeight(kProfilePendingHeight);
        (new QVBoxLayout(box))
            ->addWidget(new AppProgressSpinner(24, 2, std::nullopt, box), 0, Qt::AlignCenter);
        layout->addWidget(box);
        return;
    }
    if (!detail_) {
        auto* icon = new QLabel(content_);
        icon->setPixmap(AppIcon::icon(AppIcons::kCircleAlert, 32, kCompanyGrey).pixmap(32, 32));
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        // The fallback text covers a fetch that ended without an exception but also without a
        // profile, where error_ is still empty.
        auto* text = plainLabel(error_.isEmpty() ? QStringLiteral("公司不存在") : error_, content_);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        layout->addWidget(text);
        retry_ = new QPushButton(QStringLiteral("重试"), content_);
        retry_->setProperty("variant", "text");
        connect(retry_, &QPushButton::clicked, this,
                [this] { fireAndForget(load(), QStringLiteral("PublicProfile.load")); });
        layout->addWidget(retry_, 0, Qt::AlignHCenter);
        return;
    }
    const PublicCompanyDetail& d = *detail_;
    layout->addWidget(
        new AppAvatar(d.companyName, d.avatar, kProfileAvatar, kCompanyBlue, false, {}, content_), 0,
        Qt::AlignHCenter);
    auto* name = new AppElidedLabel(d.companyName, content_, kProfileNameLines);
    name->setAlignment(Qt::AlignCenter);
    name->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 16px;"));
    layout->addWidget(name);
    // Adds one property row and records the same text in meta_, so metaRows() follows what is
    // drawn: a count of 12 is stored as "成员: 12 人". The stored value is whole even where the label
    // on screen is elided.
    const auto metaRow = [&](char32_t icon, const QString& label, const QString& value) {
        auto* row = new QWidget(content_);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 2, 0, 2);
        auto* i = new QLabel(row);
        i->setPixmap(AppIcon::icon(icon, 14, kCompanyGrey).pixmap(14, 14));
        h->addWidget(i);
        auto* l = plainLabel(label, row);
        l->setFixedWidth(kProfileLabelWidth);
        l->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
        h->addWidget(l);
        h->addWidget(new AppElidedLabel(value, row), 1);
        layout->addWidget(row);
        meta_ << label + QStringLiteral(": ") + value;
    };
    metaRow(AppIcons::kUsers, QStringLiteral("成员"), QStringLiteral("%1 人").arg(d.memberCount));
    if (!d.bossDisplayName().trimmed().isEmpty())
        metaRow(AppIcons::kUser, QStringLiteral("负责人"), d.bossDisplayName());
    if (d.createTime) {
        // The day is taken after the conversion to local time, since near midnight it can differ
        // from the day in the stored time. Padding keeps the width fixed: year 2024, month 3, day
        // 5 becomes "2024-03-05".
        const QDate date = localTimeOf(*d.createTime).date();
        metaRow(AppIcons::kCalendar, QStringLiteral("创建时间"),
                QStringLiteral("%1-%2-%3")
                    .arg(date.year(), 4, 10, QLatin1Char('0'))
                    .arg(date.month(), 2, 10, QLatin1Char('0'))
                    .arg(date.day(), 2, 10, QLatin1Char('0')));
    }
    // A description of nothing but spaces counts as none, so neither the divider nor the heading
    // appears above an empty block.
    if (!d.description.trimmed().isEmpty()) {
        layout->addWidget(companyDivider(content_));
        auto* heading = plainLabel(QStringLiteral("公司介绍"), content_);
        heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
        layout->addWidget(heading);
        auto* description = new AppFullText(d.description, content_, kDescriptionLines);
        description->setObjectName(QStringLiteral("companyDescription"));
        layout->addWidget(description);
    }
    const CompanyProfileAction action = companyProfileAction(d.relation);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(plainLabel(QStringLiteral("当前状态"), content_));
    statusRow->addStretch();
    status_ = plainLabel(action.status, content_);
    statusRow->addWidget(status_);
    layout->addLayout(statusRow);
    // A pending application leaves nothing to press, so its button is outlined and disabled. For
    // other relations the button is disabled only while submitting_ is set, that is, during an
    // open application form.
    if (companyRelationKey(d.relation) == QLatin1String("pending")) {
        primary_ = companyOutlinedButton(action.label, content_);
        primary_->setFixedHeight(40);
        primary_->setEnabled(false);
    } else {
        primary_ = companyFilledButton(action.label, content_);
        primary_->setEnabled(!submitting_);
    }
    primary_->setObjectName(QStringLiteral("profilePrimary"));
    // The handler captures no action; pressPrimary() derives it from the relation at the time of
    // the press.
    connect(primary_, &QPushButton::clicked, this,
            [this] { fireAndForget(pressPrimary(), QStringLiteral("PublicProfile.primary")); });
    layout->addWidget(primary_);
    if (d.canApply()) {
        hint_ = plainLabel(QStringLiteral("提交加入申请后，需管理员审批通过后方可加入"), content_);
        hint_->setAlignment(Qt::AlignCenter);
        hint_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        layout->addWidget(hint_);
    }
}

// Carries out the step for the current relation. Without a profile, or with an application under
// way, a press does nothing.
QCoro::Task<void> PublicCompanyProfileDialog::pressPrimary() {
    if (!detail_ || submitting_) co_return;
    switch (companyProfileAction(detail_->relation).action) {
        case CompanyProfileAction::Action::close:
            accept();
            break;
        case CompanyProfileAction::Action::viewInvites: {
            // accept() ends the wait in showPublicCompanyProfileDialog(), which then deletes this
            // dialog. Everything needed afterwards is therefore moved to locals first, and the
            // invitations open on the parent and not on the closing dialog. No member may be used
            // after accept() here.
            QWidget* host = parentWidget();
            ProviderContainer& container = container_;
            auto open = openInvites;
            accept();
            co_await callHeld(open, host, std::ref(container));
            break;
        }
        case CompanyProfileAction::Action::apply:
            co_await applyNow();
            break;
        case CompanyProfileAction::Action::none:
            break;
    }
}

// The dialog's counterpart of the pane's apply(). submitting_ is set and drawn before the form
// opens, which disables the button and blocks a second application; it is cleared whether the form
// was sent or cancelled.
QCoro::Task<void> PublicCompanyProfileDialog::applyNow() {
    if (!detail_ || !detail_->canApply() || submitting_) co_return;
    QPointer<PublicCompanyProfileDialog> self(this);
    submitting_ = true;
    redraw();
    // Changes only the title's verb: a rejected applicant sees "重新申请 Acme", others "申请加入 Acme".
    // The request sent is the same.
    const bool again = companyRelationKey(detail_->relation) == QLatin1String("rejected");
    const QString title = discoverApplyTitle(again ? QStringLiteral("重新申请") : QStringLiteral("申请加入"),
                                             detail_->companyName);
    auto repository = container_.read(companyRepositoryProvider);
    const QString id = detail_->id;
    auto send = [repository, id](QStringList values) -> QCoro::Task<void> {
        auto applyCall = repository->apply(id, values.value(0).trimmed());
        co_await applyCall;
    };
    CompanyFormField remark{QStringLiteral("申请说明")};
    remark.maxLength = kProfileRemarkMax;
    const QList<CompanyFormField> fields{remark};
    auto asking = runCompanyForm(this, title, fields, QStringLiteral("提交"), kDiscoverApplyWidth, send);
    const bool sent = co_await asking;
    if (!self) co_return;
    submitting_ = false;
    // detail_ is tested again because load() can replace or empty it during the wait. Setting the
    // relation locally lets the redraw show the pending state without another fetch.
    if (sent && detail_) {
        detail_->relation = QStringLiteral("pending");
        showCompanyNotice(this, QStringLiteral("加入申请已提交"));
    }
    redraw();
}

QCoro::Task<void> showPublicCompanyProfileDialog(QWidget* context, ProviderContainer& container,
                                                 QString companyId) {
    // The context widget owns the dialog and may destroy it while this task waits; the QPointer
    // then turns null and the cleanup below is skipped.
    QPointer<PublicCompanyProfileDialog> dialog =
        new PublicCompanyProfileDialog(container, std::move(companyId), context);
    // Not awaited, so the dialog opens at once with its spinner and load() fills it in later. If
    // the user closes it first, load() finds its dialog gone after the fetch and stops.
    fireAndForget(dialog->load(), QStringLiteral("PublicProfile.load"));
    co_await awaitDialog(dialog);
    // Deferred to the event loop, because code of the dialog, such as the click handler that
    // closed it, may still be on the call stack.
    if (dialog) dialog->deleteLater();
}

}  // namespace orvane

#include "moc_company_discover_pane.cpp"
