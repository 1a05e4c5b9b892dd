/*
 * Shows one tab of notices at a time and runs the user's actions on them. Choosing a tab
 * subscribes to the provider for its key, values land in lists_, and redraw turns the current
 * tab's entry into rows, a message, a loading state or an error. The actions are coroutines that
 * call the repository and then invalidate providers, so fresh values return through the same
 * subscriptions. The widget can be deleted while a request runs, so each action tests a QPointer
 * before touching members again.
 */
#include "features/notices/presentation/notifications_workspace.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/notices/data/business_repository.h"
#include "features/notices/presentation/notice_list.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kHeaderInset = 20;
constexpr int kTabGap = 16;

const QString kAccept = QStringLiteral("ACCEPT");
const QString kReject = QStringLiteral("REJECT");

}  // namespace

NotificationsWorkspace::NotificationsWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("notificationsWorkspace"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(kHeaderInset, 0, kHeaderInset, 0);
    headerLayout->setSpacing(kTabGap);
    auto* title = new QLabel(QStringLiteral("通知"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(AppTheme::of(this).font(AppTextRole::TitleMedium));
    headerLayout->addWidget(title);
    headerLayout->addSpacing(8);
    for (const NoticeFilter filter : kNoticeFilters) {
        tabs_.insert(filter, addCompanyTab(headerLayout, noticeFilterLabel(filter),
                                           [this, filter] { chooseFilter(filter); }, header));
    }
    headerLayout->addStretch();
    markAll_ = companyOutlinedButton(QStringLiteral("全部已读"), header);
    markAll_->setObjectName(QStringLiteral("noticeMarkAllRead"));
    followTheme(markAll_, QByteArrayLiteral("icon"), [button = markAll_](const AppTheme& theme) {
        button->setIcon(AppIcon::icon(AppIcons::kCheck, 16, theme.colors().onSurface));
    });
    connect(markAll_, &QPushButton::clicked, this,
            [this] { fireAndForget(markAllRead(), QStringLiteral("NotificationsWorkspace.markAllRead")); });
    headerLayout->addWidget(markAll_);
    layout->addWidget(header);
    layout->addWidget(companyDivider(this));

    body_ = new CompanyStateArea(this);
    model_ = new NoticeListModel(this);
    list_ = new NoticeListView(model_, body_);
    list_->setObjectName(QStringLiteral("noticeList"));
    body_->setContent(list_);
    layout->addWidget(body_, 1);
    // Notices past a page or unreadable: the list shows less than the server holds.
    leftOutNote_ = new QLabel(this);
    leftOutNote_->setObjectName(QStringLiteral("noticeLeftOut"));
    leftOutNote_->setTextFormat(Qt::PlainText);
    leftOutNote_->setAlignment(Qt::AlignCenter);
    leftOutNote_->setContentsMargins(kHeaderInset, 8, kHeaderInset, 10);
    leftOutNote_->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
    setThemedTextColor(leftOutNote_, &AppColors::onSurfaceVariant);
    leftOutNote_->hide();
    layout->addWidget(leftOutNote_);
    // A reload can shorten the list behind a row number, so the row is checked against the current
    // model: row 3 of a list now holding 3 notices is ignored. The notice goes into the coroutine
    // by value and outlives a later setNotices.
    connect(list_, &NoticeListView::openRequested, this, [this](int row) {
        if (row < model_->notices().size())
            fireAndForget(openNotice(model_->notices()[row]), QStringLiteral("NotificationsWorkspace.open"));
    });
    connect(list_, &NoticeListView::answerRequested, this, [this](int row, bool accept) {
        if (row < model_->notices().size())
            fireAndForget(answer(model_->notices()[row], accept), QStringLiteral("NotificationsWorkspace.answer"));
    });

    // Comes last because it marks tabs_ and calls redraw, which uses body_, model_ and
    // leftOutNote_.
    chooseFilter(NoticeFilter::all);
}

NotificationsWorkspace::~NotificationsWorkspace() = default;

// Subscribes to a key once and keeps the subscription as long as the widget lives, so returning to
// a tab shows the value already held. Filters that give the same key share one entry.
void NotificationsWorkspace::watchList(int key) {
    if (lists_.contains(key)) return;
    lists_.insert(key, AsyncValue<InteractionNoticePage>());
    subscriptions_.push_back(container_.watch(interactionNoticesProvider(key), this,
                                              [this, key](const AsyncValue<InteractionNoticePage>& value) {
                                                  // The key may belong to a tab no longer shown;
                                                  // redraw looks up the current filter itself, so a
                                                  // late value cannot replace another tab's rows.
                                                  if (takeCompanyLoad(lists_[key], value)) redraw();
                                              }));
}

// filter_ is set first because the tab marks, the key and redraw all read it, and watchList goes
// before redraw so that the list is already requested. Choosing the current tab again only
// redraws.
void NotificationsWorkspace::chooseFilter(NoticeFilter filter) {
    filter_ = filter;
    for (auto it = tabs_.begin(); it != tabs_.end(); ++it) markCompanyTab(it.value(), it.key() == filter_, true);
    watchList(noticeFilterKey(filter_));
    redraw();
}

// Tests the error before the value, so a failed reload shows the error even if an older value is
// still held.
void NotificationsWorkspace::redraw() {
    const AsyncValue<InteractionNoticePage>& shown = lists_[noticeFilterKey(filter_)];
    // The count covers the whole load, before the category is applied. It is 0 on an error or
    // while nothing has loaded, which hides the note.
    const qint64 leftOut = !shown.hasError() && shown.hasValue() ? shown.value().leftOut : 0;
    leftOutNote_->setText(leftOut > 0 ? QStringLiteral("另有 ") + QString::number(leftOut) +
                                            QStringLiteral(" 条未加载")
                                      : QString());
    leftOutNote_->setVisible(leftOut > 0);
    if (shown.hasError()) {
        body_->showError(formatDesktopApiError(shown.error(), QStringLiteral("通知加载失败")), [this] {
            reloadNotices();
        });
        return;
    }
    if (!shown.hasValue()) {
        body_->showLoading();
        return;
    }
    const QList<InteractionNotice> notices = applyNoticeCategory(shown.value().items, filter_);
    // Set even when empty, so no rows of the previous tab stay behind the message. The error and
    // loading branches return earlier and leave the old rows in the model, which is why rowTitles
    // asks body_ what is shown.
    model_->setNotices(notices);
    if (notices.isEmpty()) {
        body_->showMessage(QStringLiteral("暂无通知"));
        return;
    }
    body_->showContent();
}

// Reads lists_ rather than the model, which can still hold another tab's rows during loading or
// after an error. Unlike the [] in redraw, find adds no entry for an unknown key.
QList<InteractionNotice> NotificationsWorkspace::shownNotices() const {
    const auto it = lists_.find(noticeFilterKey(filter_));
    if (it == lists_.end() || it->hasError() || !it->hasValue()) return {};
    return applyNoticeCategory(it->value().items, filter_);
}

QStringList NotificationsWorkspace::rowTitles() const {
    QStringList titles;
    if (body_->shown() != CompanyStateArea::Shown::Content) return titles;
    for (int row = 0; row < model_->rowCount(); ++row) titles << model_->rowView(row).title;
    return titles;
}

QString NotificationsWorkspace::leftOutText() const {
    // isHidden reflects only the note's own hide or show; isVisible would also be false while the
    // window itself is not on screen.
    return leftOutNote_->isHidden() ? QString() : leftOutNote_->text();
}

// The notice family is passed without a key because a change in read status concerns the unread
// list as well as the full one.
void NotificationsWorkspace::reloadNotices() {
    container_.invalidate(interactionNoticesProvider);
    container_.invalidate(interactionUnreadCountProvider);
}

QCoro::Task<void> NotificationsWorkspace::openNotice(InteractionNotice notice) {
    QPointer<NotificationsWorkspace> self(this);
    if (!notice.isRead) {
        auto repository = container_.read(businessRepositoryProvider);
        std::exception_ptr failure;
        try {
            auto marking = repository->markNoticesRead(QStringList(notice.id));
            co_await std::move(marking);
        } catch (...) {
            // Only stored here: showing it needs this widget, which is not known to be alive until
            // self has been tested.
            failure = std::current_exception();
        }
        if (!self) co_return;
        // A failed read mark still follows the route: the user asked to see what it points to.
        if (failure)
            showCompanyErrorText(this, formatDesktopApiError(failure, QStringLiteral("标记已读失败")));
        else
            reloadNotices();
    }
    if (const std::optional<QString> instanceId = notice.workflowInstanceId();
        notice.isWorkflowNotice() && instanceId) {
        // The instance is written before the section, so that the workflow section finds the
        // request when it comes up.
        container_.set(workflowFocusInstanceIdProvider, OneShotText(*instanceId));
        container_.set(desktopSectionProvider, DesktopSection::workflow);
        co_return;
    }
    if (notice.routeKey == u"company_join_requests") {
        const QString companyId = notice.routeParams.value(QStringLiteral("companyId"));
        // Without a companyId the approvals view is still requested, and the company request is
        // left as it was.
        if (!companyId.isEmpty()) container_.set(companyFocusCompanyIdProvider, OneShotText(companyId));
        container_.set(companyFocusViewProvider, OneShotText(QStringLiteral("approvals")));
        container_.set(desktopSectionProvider, DesktopSection::company);
    }
}

QCoro::Task<void> NotificationsWorkspace::answer(InteractionNotice notice, bool accept) {
    if (answering_) co_return;  // one answer at a time: no double accept
    QPointer<NotificationsWorkspace> self(this);
    answering_ = true;
    model_->setAnswering(true);
    auto repository = container_.read(businessRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto handling = repository->handleNotice(notice.id, accept ? kAccept : kReject);
        co_await std::move(handling);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    answering_ = false;
    model_->setAnswering(false);
    if (failure) {
        showCompanyErrorText(this, formatDesktopApiError(failure, accept ? QStringLiteral("接受失败")
                                                                         : QStringLiteral("拒绝失败")));
        co_return;
    }
    reloadNotices();
    if (notice.bizType.toLower() == u"company_invite") {
        if (accept) {
            // Joining a company changes the session's rights: renewed, then the lists reload.
            const CompanyRightsRenewal renew = *container_.read(renewCompanyRightsProvider);
            // renew is a copy held in this frame, so the function object lives as long as the task
            // it started. Nothing after the await touches the widget, so self is not tested again.
            auto renewing = renew();
            co_await renewing;
        } else {
            // A refusal skips the renewal, which would have reloaded these two lists, so they are
            // invalidated here.
            container_.invalidate(myCompanyInvitesProvider);
            container_.invalidate(companiesProvider);
        }
    }
}

// Marks the current tab's notices, not all of the user's: of five in the tab, with two already
// read and one unread but without an id, two ids are sent.
QCoro::Task<void> NotificationsWorkspace::markAllRead() {
    if (markingAll_) co_return;
    QStringList ids;
    for (const InteractionNotice& notice : shownNotices()) {
        if (!notice.isRead && !notice.id.isEmpty()) ids << notice.id;
    }
    if (ids.isEmpty()) co_return;
    QPointer<NotificationsWorkspace> self(this);
    // The disabled button stops clicks; the flag also stops direct calls of this public method.
    markingAll_ = true;
    markAll_->setEnabled(false);
    auto repository = container_.read(businessRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto marking = repository->markNoticesRead(ids);
        co_await std::move(marking);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    markingAll_ = false;
    markAll_->setEnabled(true);
    if (failure) {
        showCompanyErrorText(this, formatDesktopApiError(failure, QStringLiteral("标记已读失败")));
        co_return;
    }
    reloadNotices();
}

}  // namespace orvane

#include "moc_notifications_workspace.cpp"
