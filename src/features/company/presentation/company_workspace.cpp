/*
 * Shows the company area: a loading or error page, an empty page, or a workspace with a navigation
 * column and one pane. Provider changes and user actions update companies_, access_ or view_ and
 * lead to rebuild, which derives the selected company, the available views, the navigation and the
 * pane from them. Requests left by other parts of the program wait in one-shot providers and are
 * consumed after the first frame, later ones as they arrive. Switching or creating a company runs
 * as a coroutine that checks after its waits whether the workspace still exists.
 */
#include "features/company/presentation/company_workspace.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_announcements_pane.h"
#include "features/company/presentation/company_approvals_pane.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/company/presentation/company_info_panes.h"
#include "features/company/presentation/company_invites_pane.h"
#include "features/company/presentation/company_member_fields_panes.h"
#include "features/company/presentation/company_members_pane.h"
#include "features/company/presentation/company_overview_pane.h"
#include "features/company/presentation/company_roles_pane.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_settings_pane.h"
#include "features/company/presentation/company_subsidiaries_pane.h"
#include "features/company/presentation/company_discover_pane.h"
#include "features/company/presentation/company_workspace_rules.h"
#include "features/providers/state_providers.h"
#include "features/workflow/presentation/workflow_templates_pane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCardAvatar = 34;
constexpr int kNavIconBox = 32;
constexpr int kNavRowHeight = 44;
constexpr int kEmptyIcon = 56;

// The starting point after a change of company, and the fallback when the current view is not
// available.
const QString kOverview = QStringLiteral("overview");

QToolButton* headerIcon(char32_t icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    AppIcon::setThemedIcon(button, icon, 18, [](const AppTheme& theme) { return theme.iconColor(); });
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Views whose panes are still to come: a frame that names the view.
QWidget* placeholderPane(const QString& label, QWidget* parent) {
    auto* frame = new CompanyPaneFrame(label, parent);
    frame->setObjectName(QStringLiteral("companyPlaceholderPane"));
    auto* area = new CompanyStateArea(frame);
    area->showMessage(label);
    frame->setBody(area);
    return frame;
}

}  // namespace

// Builds the pages first and subscribes afterwards, because the subscription callbacks run
// rebuild, which uses the stack, the pages and the navigation widgets.
CompanyWorkspace::CompanyWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("companyWorkspace"));
    // The dialogs are opened through these function members, so assigning another function changes
    // what opens without touching the code that waits for the answer.
    switchDialog = [](QWidget* context, QList<CompanySummary> companies, QString selected) {
        return showCompanySwitchDialog(context, std::move(companies), std::move(selected));
    };
    createDialog = [](QWidget* context, CompanyCreateDialog::Submit submit) {
        return showCompanyCreateDialog(context, std::move(submit));
    };
    discoverDialog = [](QWidget* context, ProviderContainer& c) { return showCompanyDiscoverDialog(context, c); };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds three pages: state_, empty_ and main_. rebuild alone decides which one is current.
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    state_ = new CompanyStateArea(stack_);
    stack_->addWidget(state_);

    empty_ = new QWidget(stack_);
    empty_->setObjectName(QStringLiteral("companyEmpty"));
    auto* emptyLayout = new QVBoxLayout(empty_);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(empty_);
    AppIcon::setThemedPixmap(emptyIcon, AppIcons::kBuilding, kEmptyIcon,
                             [](const AppTheme& theme) { return withAlpha(theme.colors().onSurface, 0.38); });
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignHCenter);
    emptyLayout->addWidget(plainLabel(QStringLiteral("你还没有加入公司"), empty_), 0, Qt::AlignHCenter);
    auto* emptyCreate = companyFilledButton(QStringLiteral("创建公司"), empty_);
    emptyCreate->setObjectName(QStringLiteral("companyEmptyCreate"));
    emptyCreate->setIcon(AppIcon::icon(AppIcons::kPlus, 16, Qt::white));
    // A clicked slot cannot await the coroutine, so the task is handed to fireAndForget with a
    // name for it.
    connect(emptyCreate, &QPushButton::clicked, this,
            [this] { fireAndForget(createCompany(), QStringLiteral("CompanyWorkspace.create")); });
    emptyLayout->addWidget(emptyCreate, 0, Qt::AlignHCenter);
    auto* emptyDiscover = new QPushButton(QStringLiteral("发现并加入公司"), empty_);
    emptyDiscover->setObjectName(QStringLiteral("companyEmptyDiscover"));
    emptyDiscover->setProperty("variant", "text");
    AppIcon::setThemedIcon(emptyDiscover, AppIcons::kSearch, 16, [](const AppTheme& theme) { return theme.colors().primary; });
    connect(emptyDiscover, &QPushButton::clicked, this, [this] { showDiscover(); });
    emptyLayout->addWidget(emptyDiscover, 0, Qt::AlignHCenter);
    emptyLayout->addStretch();
    stack_->addWidget(empty_);

    main_ = new QWidget(stack_);
    auto* mainLayout = new QVBoxLayout(main_);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    auto* header = new QWidget(main_);
    header->setFixedHeight(kHeaderHeight);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(16, 0, 12, 0);
    auto* title = companyDialogTitle(QStringLiteral("公司"), header);
    h->addWidget(title);
    h->addStretch();
    auto* switchButton = new QPushButton(QStringLiteral("切换公司"), header);
    switchButton->setObjectName(QStringLiteral("companySwitch"));
    switchButton->setProperty("variant", "text");
    AppIcon::setThemedIcon(switchButton, AppIcons::kRepeat, 16, [](const AppTheme& theme) { return theme.colors().primary; });
    switchButton->setAutoDefault(false);
    connect(switchButton, &QPushButton::clicked, this,
            [this] { fireAndForget(showSwitchCompany(), QStringLiteral("CompanyWorkspace.switch")); });
    h->addWidget(switchButton);
    auto* create = headerIcon(AppIcons::kPlus, QStringLiteral("创建公司"), header);
    create->setObjectName(QStringLiteral("companyCreate"));
    connect(create, &QToolButton::clicked, this,
            [this] { fireAndForget(createCompany(), QStringLiteral("CompanyWorkspace.create")); });
    h->addWidget(create);
    auto* reload = headerIcon(AppIcons::kRefreshCw, QStringLiteral("刷新公司数据"), header);
    reload->setObjectName(QStringLiteral("companyRefresh"));
    connect(reload, &QToolButton::clicked, this, [this] { refresh(); });
    h->addWidget(reload);
    mainLayout->addWidget(header);
    mainLayout->addWidget(companyDivider(main_));

    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    // The navigation scrolls when the window is too low for all its rows (an owner has
    // sixteen): it never makes the window taller than the smallest window.
    auto* navScroll = new QScrollArea(main_);
    navScroll->setObjectName(QStringLiteral("companyNavigationScroll"));
    navScroll->setFixedWidth(kNavigationWidth);
    navScroll->setFrameShape(QFrame::NoFrame);
    // Lets the navigation widget fill the viewport, so the stretch at its end keeps the rows at
    // the top when there is room to spare.
    navScroll->setWidgetResizable(true);
    navScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    navScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget#companyNavigation { background: transparent; }"));
    auto* nav = new QWidget(navScroll);
    nav->setObjectName(QStringLiteral("companyNavigation"));
    auto* navLayout = new QVBoxLayout(nav);
    navLayout->setContentsMargins(10, 10, 10, 10);
    navLayout->setSpacing(6);
    // Stays empty until rebuild has a company list to offer; the drop-down is then created inside
    // it once and kept.
    pickerHolder_ = new QWidget(nav);
    auto* pickerLayout = new QVBoxLayout(pickerHolder_);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    navLayout->addWidget(pickerHolder_);
    auto* card = new QWidget(nav);
    auto* cardLayout = new QHBoxLayout(card);
    cardLayout->setContentsMargins(4, 6, 4, 6);
    cardAvatar_ = new AppAvatar(QString(), QString(), kCardAvatar, kCompanyBlue, false, {}, card);
    cardLayout->addWidget(cardAvatar_);
    auto* cardTexts = new QVBoxLayout;
    cardRole_ = plainLabel(QString(), card);
    cardCount_ = plainLabel(QString(), card);
    cardCount_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    cardTexts->addWidget(cardRole_);
    cardTexts->addWidget(cardCount_);
    cardLayout->addLayout(cardTexts, 1);
    navLayout->addWidget(card);
    navLayout->addWidget(companyDivider(nav));
    // The rows have a layout of their own so that buildNavigation can clear them without removing
    // the drop-down or the card above.
    navRows_ = new QVBoxLayout;
    navRows_->setSpacing(2);
    navLayout->addLayout(navRows_);
    navLayout->addStretch();
    navScroll->setWidget(nav);
    body->addWidget(navScroll);
    auto* line = new QWidget(main_);
    line->setFixedWidth(1);
    line->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(line, [](const AppTheme& theme) { return QStringLiteral("background: %1;").arg(theme.colors().divider.name()); });
    body->addWidget(line);
    auto* paneArea = new QWidget(main_);
    paneHolder_ = new QVBoxLayout(paneArea);
    paneHolder_->setContentsMargins(0, 0, 0, 0);
    body->addWidget(paneArea, 1);
    mainLayout->addLayout(body, 1);
    stack_->addWidget(main_);

    // The value is not used here, hence the empty callback; the subscription is held along with
    // the others.
    subscriptions_.push_back(container_.watch(selectedCompanySyncProvider, this, [](const NoValue&) {}));
    subscriptions_.push_back(container_.watch(companiesProvider, this,
                                              [this](const AsyncValue<QList<CompanySummary>>& v) {
                                                  // Stored before the rebuild, because rebuild reads
                                                  // companies_ and not the provider.
                                                  companies_ = v;
                                                  rebuild();
                                              }));
    // The new id is ignored here since rebuild reads the provider itself and checks the id against
    // the list.
    subscriptions_.push_back(container_.watch(selectedCompanyIdProvider, this,
                                              [this](const std::optional<QString>&) { rebuild(); }));
    // Requests that arrive while the workspace is shown are taken after the next frame.
    subscriptions_.push_back(container_.listen(companyOrgActionProvider,
                                               [this](const auto&, const CompanyOrgAction& next) {
                                                   // Consuming a request sets the provider back to
                                                   // none, which must not schedule another round.
                                                   // Before the first frame the request simply stays in
                                                   // the provider until consumeAll takes it.
                                                   if (next != CompanyOrgAction::none && firstFrameDone_)
                                                       afterFrame([this] { consumeOrgAction(); });
                                               },
                                               ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(companyFocusCompanyIdProvider,
                                               [this](const auto&, const OneShotText& next) {
                                                   // The same two conditions as for the organisation
                                                   // action: the reset to an empty text is skipped, and
                                                   // early requests wait for consumeAll.
                                                   if (isPending(next) && firstFrameDone_)
                                                       afterFrame([this] { consumeFocusCompany(); });
                                               },
                                               ListenOptions{this, false}));
    subscriptions_.push_back(container_.listen(companyFocusViewProvider,
                                               [this](const auto&, const OneShotText& next) {
                                                   if (isPending(next) && firstFrameDone_)
                                                       afterFrame([this] { consumeFocusView(); });
                                               },
                                               ListenOptions{this, false}));
    // Puts a page on the stack from whatever state is known by now, without relying on a later
    // provider change.
    rebuild();
}

// firstFrameDone_ is set inside the deferred work, not here. If the workspace is hidden again
// before the timer fires, afterFrame drops the work, the flag stays false and the next show event
// schedules it anew.
void CompanyWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (firstFrameDone_) return;
    // The requests left for the workspace, in this order, once its first frame is drawn.
    afterFrame([this] {
        // Set before consuming, so a request that arrives while these are being handled is
        // scheduled by its listener.
        firstFrameDone_ = true;
        consumeAll();
    });
}

// A zero timer runs the work once control is back in the event loop. The workspace may have been
// destroyed or hidden by then, and in both cases the work is dropped without consuming the
// request.
void CompanyWorkspace::afterFrame(std::function<void()> work) {
    QPointer<CompanyWorkspace> self(this);
    QTimer::singleShot(0, this, [self, work = std::move(work)] {
        if (self && self->isVisible()) guarded(QStringLiteral("company workspace request"), work);
    });
}

// Each step returns early when its provider holds no request. The view comes last, so its rebuild
// follows the start of the company selection.
void CompanyWorkspace::consumeAll() {
    consumeOrgAction();
    consumeFocusCompany();
    consumeFocusView();
}

void CompanyWorkspace::consumeOrgAction() {
    const CompanyOrgAction action = container_.read(companyOrgActionProvider);
    if (action == CompanyOrgAction::none) return;
    // Cleared before acting, so the same request is not taken a second time while its dialog is
    // open.
    container_.set(companyOrgActionProvider, CompanyOrgAction::none);
    // Of the values other than none, create is the one told apart; whatever else arrives opens the
    // discover dialog.
    if (action == CompanyOrgAction::create)
        fireAndForget(createCompany(), QStringLiteral("CompanyWorkspace.create"));
    else
        showDiscover();
}

void CompanyWorkspace::consumeFocusCompany() {
    const OneShotText id = container_.read(companyFocusCompanyIdProvider);
    if (!isPending(id)) return;
    container_.set(companyFocusCompanyIdProvider, OneShotText{});
    auto controller = container_.holder(selectedCompanyIdProvider)->shared();
    // No rebuild is called here: the watch on selectedCompanyIdProvider does that when the stored
    // id changes. The current view is kept if the new company offers it.
    fireAndForget(controller->select(*id), QStringLiteral("CompanyWorkspace.focusCompany"));
}

void CompanyWorkspace::consumeFocusView() {
    const OneShotText view = container_.read(companyFocusViewProvider);
    if (!isPending(view)) return;
    container_.set(companyFocusViewProvider, OneShotText{});
    // The request is already cleared, so an unknown name is dropped and not tried again. A known
    // view that this company does not offer passes here, but rebuild turns it into the overview.
    if (!companyViewSpec(*view) || !isVisible()) return;
    view_ = *view;
    rebuild();
}

// Gives an empty list both when nothing is loaded and when the user has no company; rebuild tells
// the two apart by testing the pointer itself.
QList<CompanySummary> CompanyWorkspace::loadedCompanies() const {
    const QList<CompanySummary>* list = companies_.valueOrNull();
    return list ? *list : QList<CompanySummary>();
}

// Makes access_ follow one company. The read supplies the current value for the rebuild in
// progress, and the listener covers later changes.
void CompanyWorkspace::watchAccess(const QString& companyId) {
    // rebuild calls this on every pass; without the early return each pass would subscribe again.
    if (companyId == accessFor_) return;
    accessFor_ = companyId;
    access_ = container_.read(companyAccessProvider(companyId));
    // Assigned over the former subscription, so the member holds the one for the current company.
    // This method does not call rebuild directly, since rebuild is its caller and would recurse.
    accessSubscription_ = container_.listen(
        companyAccessProvider(companyId),
        [this](const auto&, const std::optional<CompanyRoleAccess>& next) {
            access_ = next;
            rebuild();
        },
        ListenOptions{this, false});
}

// Brings the whole widget in line with the current state and can be called repeatedly. The order
// matters: the company decides the access, the access decides the views, and the views decide the
// navigation and the pane.
void CompanyWorkspace::rebuild() {
    const QList<CompanySummary>* list = companies_.valueOrNull();
    // Loading and error pages appear only when no list can be read. With a list at hand the
    // workspace stays up, even if companies_ also reports an error.
    if (!list) {
        if (companies_.hasError()) {
            shown_ = Shown::Error;
            // The callback given to the error page invalidates the provider; the watch on it then
            // delivers the new state and rebuilds.
            state_->showError(
                companyErrorText(companies_.error(), QStringLiteral("公司列表加载失败，请稍后重试")),
                [this] { container_.invalidate(companiesProvider); });
        } else {
            shown_ = Shown::Loading;
            state_->showLoading();
        }
        stack_->setCurrentWidget(state_);
        return;
    }
    // Must come before the selection below, because first() needs a list with at least one
    // company.
    if (list->isEmpty()) {
        shown_ = Shown::Empty;
        stack_->setCurrentWidget(empty_);
        return;
    }
    shown_ = Shown::Workspace;
    const std::optional<QString> stored = container_.read(selectedCompanyIdProvider);
    // The first company is the fallback when no id is stored or the stored one is not in the list.
    // With companies A, B and C, a stored B selects B, while a stored D leaves A.
    selected_ = list->first();
    for (const CompanySummary& c : *list)
        if (stored && c.id == *stored) {
            selected_ = c;
            break;
        }
    // Has to run before the next line, which computes the views from the access_ loaded here.
    watchAccess(selected_.id);
    available_ = companyAvailableViews(access_);
    // Access can shrink and companies differ. If view_ is "audit" and the new set lacks it, view_
    // becomes "overview" before the rows are marked and the pane key is formed.
    if (!available_.contains(view_)) view_ = kOverview;

    // Navigation: drop-down, card, rows.
    QList<AppSelectOption> options;
    for (const CompanySummary& c : *list) options.append({c.id, c.name});
    // The drop-down is created once and updated afterwards, so a rebuild started from its own
    // callback does not replace it.
    if (!picker_) {
        picker_ = new AppSelect(selected_.id, options,
                                [this](const QVariant& value) {
                                    // An empty value and the current company are ignored; choosing
                                    // the current one again would needlessly send the user back to
                                    // the overview.
                                    const QString id = value.toString();
                                    if (!id.isEmpty() && id != selected_.id) chooseCompany(id);
                                },
                                QStringLiteral("请选择"), true, 36,
                                AppIconSpec{AppIcons::kBuilding, 16, std::nullopt}, std::nullopt, pickerHolder_);
        pickerHolder_->layout()->addWidget(picker_);
    } else {
        // Options go in before the value, so that the selected id is among them when it is set.
        picker_->setOptions(options);
        picker_->setValue(selected_.id);
    }
    cardAvatar_->setName(selected_.name);
    cardAvatar_->setImageUrl(selected_.avatarUrl);
    // The label shows the name cut to 170 pixels; the tooltip below and cardRole() carry it in
    // full.
    cardRole_->setText(
        elidedShownLine(QFontMetrics(cardRole_->font()), selected_.roleName, Qt::ElideRight, 170));
    cardRole_->setToolTip(plainToolTip(selected_.roleName));
    cardCount_->setText(QString::number(selected_.memberCount) + QStringLiteral(" 人"));
    buildNavigation();

    // Identifies the pane by company and view, for example "42:members". While the key stays the
    // same, a pane other than the overview survives rebuilds along with anything entered in it.
    const QString key = selected_.id + QLatin1Char(':') + view_;
    // The overview keeps no state and shows the list as loaded: it follows every change.
    if (key != paneKey_ || view_ == kOverview) {
        paneKey_ = key;
        if (pane_) {
            paneHolder_->removeWidget(pane_);
            pane_->hide();
            // The rebuild may have been started by the old pane itself, for instance through the
            // overview's openView action. Deleting it at once would destroy an object whose code
            // is still running, so it is hidden now and deleted from the event loop.
            pane_->deleteLater();
        }
        pane_ = buildPane();
        pane_->setProperty("paneIdentity", key);
        paneHolder_->addWidget(pane_);
    }
    // Switched last, when the navigation and the pane are already in place.
    stack_->setCurrentWidget(main_);
}

// Recreates all rows from available_ and view_, so rebuild must have settled both before calling
// it.
void CompanyWorkspace::buildNavigation() {
    clearCompanyLayout(navRows_);
    // Emptied together with the layout, because its pointers refer to the rows just cleared.
    navButtons_.clear();
    for (const QString& value : available_) {
        // The result is used without a null check, so available_ may hold only names that
        // companyViewSpec knows.
        const CompanyViewSpec* spec = companyViewSpec(value);
        const bool current = value == view_;
        auto* row = new QPushButton(plainActionText(spec->label), navRows_->parentWidget());
        row->setObjectName(QStringLiteral("companyNav_") + value);
        row->setFixedHeight(kNavRowHeight);
        // current is captured by value and stays fixed for this row, as a change of view creates
        // new rows. Only the colours are looked up again from the theme.
        AppIcon::setThemedIcon(row, spec->icon, 16, [current](const AppTheme& theme) {
            return current ? theme.colors().primary : theme.colors().onSurfaceVariant;
        });
        // Half of 32 gives 16, the same size the icon was requested in above.
        row->setIconSize(QSize(kNavIconBox / 2, kNavIconBox / 2));
        row->setAutoDefault(false);
        row->setCursor(Qt::PointingHandCursor);
        setThemedStyleSheet(row, [current](const AppTheme& theme) {
            const AppColors& colors = theme.colors();
            // The marked row has a 3px border and 10px of padding, the plain row 13px of padding.
            // Both add up to 13px, so the labels do not shift when the selection moves.
            return current ? QStringLiteral("QPushButton { text-align: left; padding-left: 10px; border: none; "
                                            "border-left: 3px solid %1; border-radius: 6px; background: %2; color: %1; "
                                            "font-weight: 600; }")
                                 .arg(colors.primary.name(), withAlpha(colors.primary, 0.1).name(QColor::HexArgb))
                           : QStringLiteral("QPushButton { text-align: left; padding-left: 13px; border: none; "
                                            "background: transparent; color: %1; }")
                                 .arg(colors.onSurface.name());
        });
        row->setProperty("current", current);
        // value is copied into the slot, since the loop's reference does not outlive this method.
        connect(row, &QPushButton::clicked, this, [this, value] { selectView(value); });
        navRows_->addWidget(row);
        navButtons_ << row;
    }
}

QStringList CompanyWorkspace::navigationLabels() const {
    QStringList labels;
    for (const QString& v : available_) labels << companyViewSpec(v)->label;
    return labels;
}

// Returns the full role name and not the label's text, which may have been shortened.
QString CompanyWorkspace::cardRole() const {
    return selected_.roleName;
}
QString CompanyWorkspace::cardCount() const {
    return cardCount_->text();
}

// Creates the pane for view_ as a child of the pane area; rebuild adds it to the layout and
// disposes of it later.
QWidget* CompanyWorkspace::buildPane() {
    const QString id = selected_.id;
    QWidget* holder = paneHolder_->parentWidget();
    const auto is = [this](const char* name) { return view_ == QLatin1String(name); };
    if (is("overview")) {
        CompanyOverviewActions actions;
        actions.openView = [this](const QString& v) { selectView(v); };
        actions.selectCompany = [this](const QString& c) { chooseCompany(c); };
        actions.discover = [this] { showDiscover(); };
        actions.create = [this] { fireAndForget(createCompany(), QStringLiteral("CompanyWorkspace.create")); };
        // Without loaded access or without this permission, broadcast stays an empty function,
        // which is how the overview can tell that it is not offered.
        if (access_ && access_->allows(QString::fromLatin1(company_perm::kGroupBroadcast)))
            actions.broadcast = [this] {
                // selected_.id is read when the action runs, not when the pane is built.
                fireAndForget(runCompanyBroadcast(this, container_, selected_.id), QStringLiteral("CompanyWorkspace.broadcast"));
            };
        // While the list reloads or failed the overview shows none of it.
        const QList<CompanySummary> shown =
            companies_.isLoading() || companies_.hasError() ? QList<CompanySummary>() : loadedCompanies();
        return new CompanyOverviewPane(container_, id, shown, access_, std::move(actions), holder);
    }
    // This pane takes the whole company summary, while most of the others take only the id.
    if (is("contacts")) return new CompanyContactsPane(container_, selected_, holder);
    if (is("members")) return new CompanyMembersPane(container_, id, holder);
    if (is("approvals")) return new CompanyApprovalsPane(container_, id, holder);
    if (is("subsidiaries")) return new CompanySubsidiariesPane(container_, id, holder);
    if (is("invitations")) return new CompanyInvitesPane(container_, id, holder);
    // Takes no company id, yet it is still replaced on a change of company because the id is part
    // of the pane key.
    if (is("discover")) return new CompanyDiscoverPane(container_, holder);
    if (is("history")) return new CompanyMemberHistoryPane(container_, id, holder);
    if (is("fields")) return new CompanyFieldConfigPane(container_, id, holder);
    if (is("statistics")) return new CompanyStatisticsPane(container_, id, holder);
    if (is("audit")) return new CompanyAuditPane(container_, id, holder);
    if (is("settings")) return new CompanySettingsPane(container_, id, holder);
    if (is("workflows")) return new WorkflowTemplatesPane(container_, id, holder);
    if (is("departments")) return new CompanyDepartmentsPane(container_, id, holder);
    if (is("roles")) return new CompanyRolesPane(container_, id, holder);
    if (is("announcements")) return new CompanyAnnouncementsPane(container_, id, holder);
    // Every view has its pane; an unknown one shows its name.
    return placeholderPane(companyViewSpec(view_)->label, holder);
}

// Unknown names are ignored. Choosing the current view again skips the rebuild but still refreshes
// its data, so a click on the marked row acts as a reload.
void CompanyWorkspace::selectView(const QString& view) {
    if (!companyViewSpec(view)) return;
    if (view_ != view) {
        view_ = view;
        rebuild();
    }
    // Passes view_ and not the argument, because rebuild may have replaced an unavailable view
    // with the overview.
    refreshCompanySubmodule(container_, selected_.id, view_);
}

// Does not wait for the selection to be stored. If the provider still holds the old id at the
// rebuild below, that pass shows the old company, and the watch on the id rebuilds once it
// changes.
void CompanyWorkspace::chooseCompany(const QString& companyId) {
    auto controller = container_.holder(selectedCompanyIdProvider)->shared();
    fireAndForget(controller->select(companyId), QStringLiteral("CompanyWorkspace.select"));
    view_ = kOverview;
    rebuild();
    // Uses the given id, since selected_ may still be the former company at this point.
    refreshCompanySubmodule(container_, companyId, kOverview);
}

void CompanyWorkspace::refresh() {
    refreshAllCompanyProviders(container_);
    // The pane on show gets its own refresh in addition to the general one before it.
    refreshCompanySubmodule(container_, selected_.id, view_);
}

void CompanyWorkspace::showDiscover() {
    auto open = discoverDialog;
    // std::ref passes the container on as a reference through the forwarding call, as the dialog
    // function takes it by reference.
    fireAndForget(callHeld(open, static_cast<QWidget*>(this), std::ref(container_)),
                  QStringLiteral("CompanyWorkspace.discover"));
}

QCoro::Task<void> CompanyWorkspace::showSwitchCompany() {
    // The workspace can be destroyed during either wait below, so self is tested after each before
    // a member is touched.
    QPointer<CompanyWorkspace> self(this);
    const QList<CompanySummary> list = loadedCompanies();
    // Copied before the dialog opens: rebuild may change selected_ meanwhile, and the answer is
    // compared with the company that was offered as current.
    const QString current = selected_.id;
    auto asking = callHeld(switchDialog, static_cast<QWidget*>(this), list, current);
    const std::optional<QString> chosen = co_await asking;
    // A cancelled dialog, an empty id and the unchanged company all leave the view as it is.
    if (!self || !chosen || chosen->isEmpty() || *chosen == current) co_return;
    auto controller = container_.holder(selectedCompanyIdProvider)->shared();
    auto storing = controller->select(*chosen);
    co_await storing;
    // By now the new company is stored. If the workspace was hidden meanwhile, the selection
    // stands but the view is not reset here.
    if (!self || !isVisible()) co_return;
    view_ = kOverview;
    rebuild();
    refreshCompanySubmodule(container_, *chosen, kOverview);
}

// Works in four steps: the dialog creates the company, the session's rights are renewed, the new
// company is selected, and the list is reloaded.
QCoro::Task<void> CompanyWorkspace::createCompany() {
    QPointer<CompanyWorkspace> self(this);
    // The request runs inside the dialog, so a refusal leaves the form open as typed. Only the
    // creation runs there: once the company exists a retry would create a second one.
    auto created = std::make_shared<CompanyDetail>();
    // Writes its result through the shared pointer, because the function is moved into the dialog
    // while this coroutine reads created afterwards. The id in it is meaningful only once the
    // dialog has returned true.
    CompanyCreateDialog::Submit submit = [self, created](CompanyCreateInput input) -> QCoro::Task<void> {
        if (!self) co_return;
        auto repository = self->container_.read(companyRepositoryProvider);
        auto creating = repository->create(input.name, input.description, input.industry, input.scale,
                                           input.address, input.isPublic);
        *created = co_await creating;
        // Falls back to the typed name, so the closing notice does not show empty quotation marks.
        if (created->companyName.isEmpty()) created->companyName = input.name;
    };
    auto asking = callHeld(createDialog, static_cast<QWidget*>(this), std::move(submit));
    const bool done = co_await asking;
    if (!self || !done) co_return;
    // Kept for after the try block, because the reset and the list reload below are due in both
    // cases: the company exists even if the renewal or the selection failed.
    std::exception_ptr failure;
    try {
        // The creator's rights in the new company come with a renewed session: before it, the
        // workspace would offer him a plain member's views.
        const CompanyRightsRenewal renew = *container_.read(renewCompanyRightsProvider);
        // renew is a local copy, so the function object lives in the coroutine's frame for as long
        // as its task is suspended.
        auto renewing = renew();
        co_await renewing;
        if (!self || !isVisible()) co_return;
        auto controller = container_.holder(selectedCompanyIdProvider)->shared();
        // Selected before the list is reloaded, so when the new list arrives rebuild finds the
        // stored id in it and does not fall back to the first company.
        auto storing = controller->select(created->id);
        co_await storing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    view_ = kOverview;
    // No direct rebuild is needed: the watch on companiesProvider stores the new state and
    // rebuilds with the overview set above.
    container_.invalidate(companiesProvider);
    // An error replaces the success notice, though the company has been created and the reload is
    // already requested.
    if (failure) {
        showCompanyError(this, failure);
        co_return;
    }
    showCompanyNotice(this, QStringLiteral("公司“") + created->companyName + QStringLiteral("”已创建"));
}

}  // namespace orvane

#include "moc_company_workspace.cpp"
