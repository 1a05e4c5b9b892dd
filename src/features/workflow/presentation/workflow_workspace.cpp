/*
 * Renders one WorkflowWorkspaceState as a sidebar and a replaceable main pane. Handlers change
 * state_ first and then call rebuild(), which updates the sidebar in place and recreates the pane
 * when mainPaneKey() yields a different string; smaller changes such as search text or list width
 * just redraw the list area. An open draft outranks the tab, so code that wants a tab shown has to
 * reset the draft too. Company, to-do and permission data arrive through provider subscriptions,
 * set up after the widgets they touch. One-shot requests wait in their providers until
 * firstFrame() has run, and from then on the listeners take them.
 */
#include "features/workflow/presentation/workflow_workspace.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_transient_bar.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_perm.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_business_history_pane.h"
#include "features/workflow/presentation/workflow_launch_pane.h"
#include "features/workflow/presentation/workflow_start_form.h"
#include "features/workflow/presentation/workflow_templates_pane.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Permission that mayManage() asks for; it decides whether the "templates" entry is shown and its
// tab may be opened.
const QString kWorkspaceManage = QStringLiteral("WORKFLOW_MANAGE");

// The key serves as the value of state_.tab, as the suffix of the entry's object name and as the
// string the code below compares with, so changing one means changing them all. Keys are read as
// Latin-1, labels as UTF-8.
struct WorkspaceNavEntry {
    const char* key;
    const char* label;
    char32_t glyph;
};
// The array order is the order in the sidebar.
const WorkspaceNavEntry kWorkspaceNavEntries[] = {{"launch", "发起审批", AppIcons::kPlus},
                                {"todo", "待我处理", AppIcons::kBell},
                                {"initiated", "我发起的", AppIcons::kSend},
                                {"templates", "审批表单", AppIcons::kClipboardCheck},
                                {"history", "已办", AppIcons::kCircleCheck}};

// QLabel guesses the format by default and would render text that looks like markup as rich text.
// Plain text is therefore set before the text itself.
QLabel* workspaceLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

}  // namespace

QWidget* buildTemplatesTabBody(ProviderContainer& container, const QString& companyId, QWidget* parent) {
    return new WorkflowTemplatesPane(container, companyId, parent);
}

QWidget* buildHistoryTabBody(ProviderContainer& container, const QString& companyId, QWidget* parent) {
    return new WorkflowBusinessHistoryPane(container, companyId, parent);
}

// WA_Hover makes Qt repaint the entry when the pointer enters or leaves. paintEvent() depends on
// that, because it reads underMouse() and nothing else would trigger the repaint.
WorkflowNavItem::WorkflowNavItem(QString key, QString label, char32_t glyph, std::function<void()> onTap,
                                 QWidget* parent)
    : QWidget(parent), key_(std::move(key)), label_(std::move(label)), glyph_(glyph), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("workflowNav_") + key_);
    setFixedHeight(kHeight);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

// rebuildSidebar() calls this for every entry on each pass, so unchanged values return early and
// cost no repaint.
void WorkflowNavItem::set(bool current, int badge) {
    if (current == current_ && badge == badge_) return;
    current_ = current;
    badge_ = badge;
    update();
}

// An empty result means no badge; paintEvent() then stops before drawing the pill.
QString WorkflowNavItem::badgeText() const { return workflowBadgeText(badge_); }

// Draws everything by hand from the theme at paint time, so no colours or fonts are cached here.
// The current entry's tint takes precedence over the hover fill. At the sidebar width of 220 the
// glyph box spans 14 to 40, and the label starts at 50 and gets 220 - 50 - 48 = 122 pixels, ending
// at 172.
void WorkflowNavItem::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    if (current_) {
        painter.fillRect(rect(), withAlpha(c.primary, 0.10));
        painter.fillRect(QRect(0, 0, 3, height()), c.primary);
    } else if (underMouse()) {
        painter.fillRect(rect(), c.surfaceContainerHighest);
    }
    const QColor accent = current_ ? c.primary : c.onSurfaceVariant;
    const QRectF box(14, (height() - 26) / 2.0, 26, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(accent, 0.12));
    painter.drawRoundedRect(box, 6, 6);
    AppIcon::paint(painter, box, glyph_, 14, accent);
    QFont font = theme.font(AppTextRole::BodyMedium);
    font.setWeight(current_ ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    painter.setPen(c.onSurface);
    const int left = int(box.right()) + 10;
    painter.drawText(QRect(left, 0, width() - left - 48, height()), Qt::AlignLeft | Qt::AlignVCenter, label_);
    const QString badge = badgeText();
    if (badge.isEmpty()) return;
    QFont small = theme.font(AppTextRole::BodySmall);
    small.setWeight(QFont::DemiBold);
    painter.setFont(small);
    // At least 18 wide, so a single digit gives a circle, and text width plus 10 beyond that. The
    // right edge stays 14 from the border: in a 220 wide entry an 18 wide pill starts at 188.
    // Above a width of 34 it would reach into the label's area, which ends at 172.
    const int w = qMax(18, painter.fontMetrics().horizontalAdvance(badge) + 10);
    const QRectF pill(width() - 14 - w, (height() - 18) / 2.0, w, 18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors().error);
    painter.drawRoundedRect(pill, 9, 9);
    painter.setPen(Qt::white);
    painter.drawText(pill, Qt::AlignCenter, badge);
}

// The tap counts on release and only inside the entry, so dragging off before letting go cancels
// it. An empty callback is tolerated.
void WorkflowNavItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

// The two callbacks are optional in different ways: without onStart the start button is not
// created at all, while without onRefresh the refresh button stays in place but disabled. Callers
// use the latter when there is no company to reload for.
WorkflowSectionHeader::WorkflowSectionHeader(const QString& title, std::function<void()> onStart,
                                             std::function<void()> onRefresh, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workflowSectionHeader"));
    setFixedHeight(52);
    const AppTheme& theme = AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 12, 0);
    auto* caption = workspaceLabel(title, this);
    caption->setFont(theme.font(AppTextRole::TitleMedium));
    row->addWidget(caption);
    row->addStretch();
    if (onStart) {
        auto* start = new QPushButton(QStringLiteral("发起审批"), this);
        start->setProperty("variant", "text");
        AppIcon::setThemedIcon(start, AppIcons::kPlus, 14, [](const AppTheme& t) { return t.colors().primary; });
        // Keeps Enter from pressing this button if the header ever sits inside a dialog.
        start->setAutoDefault(false);
        connect(start, &QPushButton::clicked, this, [onStart] { onStart(); });
        row->addWidget(start);
    }
    refresh_ = makeAppIconButton(AppIcons::kRefreshCw, QStringLiteral("刷新"), this);
    refresh_->setObjectName(QStringLiteral("workflowSectionRefresh"));
    refresh_->setEnabled(bool(onRefresh));
    connect(refresh_, &QToolButton::clicked, this, [onRefresh] { if (onRefresh) onRefresh(); });
    row->addWidget(refresh_);
    column->addLayout(row, 1);
    column->addWidget(companyDivider(this));
}

// The order matters: the subscription callbacks run rebuildSidebar() or rebuild(), which use
// companyRow_, companySelect_, nav_ and mainLayout_. Those pointers have no default value, so the
// widgets must exist before the first watch is set up.
WorkflowWorkspace::WorkflowWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("workflowWorkspace"));
    const AppTheme& theme = AppTheme::of(this);
    setAutoFillBackground(true);  // the theme's page background

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    companyRow_ = new QWidget(this);
    auto* companyLayout = new QHBoxLayout(companyRow_);
    companyLayout->setContentsMargins(16, 10, 16, 10);
    companyLayout->addWidget(workspaceLabel(QStringLiteral("公司"), companyRow_));
    companySelect_ = new AppSelect(QVariant(), {}, [this](const QVariant& v) { chooseCompany(v.toString()); },
                                   QStringLiteral("请选择"), true, 36, std::nullopt, std::nullopt, companyRow_);
    companySelect_->setObjectName(QStringLiteral("workflowCompanySelect"));
    companySelect_->setMinimumWidth(240);
    companyLayout->addWidget(companySelect_);
    companyLayout->addStretch();
    // Stays hidden until rebuildSidebar() finds at least one company.
    companyRow_->hide();
    column->addWidget(companyRow_);

    auto* row = new QHBoxLayout;
    row->setSpacing(0);
    auto* sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("workflowSidebar"));
    sidebar->setFixedWidth(kSidebarWidth);
    auto* side = new QVBoxLayout(sidebar);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(0);
    auto* title = workspaceLabel(QStringLiteral("我的审批"), sidebar);
    title->setFont(theme.font(AppTextRole::TitleMedium));
    title->setContentsMargins(16, 16, 16, 10);
    side->addWidget(title);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 10);
    searchRow->setSpacing(8);
    search_ = new QLineEdit(sidebar);
    search_->setObjectName(QStringLiteral("workflowSearch"));
    search_->setFixedHeight(32);
    makeCompactField(search_);
    search_->setPlaceholderText(QStringLiteral("搜索审批"));
    QAction* searchIcon = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    followTheme(search_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& t) {
        searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 16, t.colors().onSurfaceVariant));
    });
    // The text is kept in state_ even while no list is shown, where listArea() is null, so a list
    // opened later starts with it. A redraw is enough because the search text is not part of the
    // pane key.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        state_.listSearch = text;
        if (WorkflowListArea* area = listArea()) area->redraw();
    });
    searchRow->addWidget(search_, 1);
    launchButton_ = new QToolButton(sidebar);
    launchButton_->setObjectName(QStringLiteral("workflowLaunchButton"));
    launchButton_->setFixedSize(32, 32);
    launchButton_->setToolTip(QStringLiteral("发起审批"));
    launchButton_->setIcon(AppIcon::icon(AppIcons::kPlus, 16, Qt::white));
    setThemedStyleSheet(launchButton_, [](const AppTheme& t) {
        return QStringLiteral("QToolButton { background: %1; border: none; border-radius: 6px; }").arg(t.colors().primary.name());
    });
    // Resets draft, selection and wanted id, so the launch pane appears even from within an open
    // start form. Unlike chooseNav() it does not refresh the providers.
    connect(launchButton_, &QToolButton::clicked, this, [this] {
        state_.tab = QStringLiteral("launch");
        state_.selected.reset();
        state_.draft.reset();
        state_.wantedId.clear();
        rebuild();
    });
    searchRow->addWidget(launchButton_);
    side->addLayout(searchRow);
    // The entries are created once and live as long as the sidebar; later passes only change their
    // visibility, highlight and badge. The tap handler captures its own copy of the key.
    for (const WorkspaceNavEntry& entry : kWorkspaceNavEntries) {
        const QString key = QString::fromLatin1(entry.key);
        auto* item = new WorkflowNavItem(key, QString::fromUtf8(entry.label), entry.glyph, [this, key] { chooseNav(key); },
                                         sidebar);
        nav_.append(item);
        side->addWidget(item);
    }
    side->addStretch();
    row->addWidget(sidebar);
    auto* rule = new QWidget(this);
    rule->setFixedWidth(1);
    rule->setAutoFillBackground(true);
    setThemedPaletteColor(rule, QPalette::Window, [](const AppTheme& t) { return t.colors().divider; });
    row->addWidget(rule);
    auto* mainHost = new QWidget(this);
    mainLayout_ = new QVBoxLayout(mainHost);
    mainLayout_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(mainHost, 1);
    column->addLayout(row, 1);

    // The shell keeps the realtime listener that reloads the lists on "workflow_update".
    subscriptions_.push_back(container_.watch(selectedCompanySyncProvider, this, [](const NoValue&) {}));
    // Takes a start draft handed over while the workspace is already open. The outer optional of
    // the first argument is the previous value, which may be missing.
    subscriptions_.push_back(container_.listen(
        workflowStartDraftProvider,
        [this](const std::optional<std::optional<WorkflowStartDraft>>&, const std::optional<WorkflowStartDraft>& next) {
            // Before the first frame the draft is left in the provider, where firstFrame() reads
            // it. The empty value written below comes back through this check and ends here.
            if (!next || !firstFrameDone_) return;
            // Copied before the provider is cleared, since next is only a reference and must not
            // be relied on once the value behind it is replaced.
            const WorkflowStartDraft draft = *next;
            container_.set(workflowStartDraftProvider, std::optional<WorkflowStartDraft>());
            applyStartDraft(draft);
        },
        ListenOptions{this, false}));
    // Takes a request to open one instance. Unlike the draft, it stays in the provider until
    // runResolve() has its answer, so it is not lost if the workspace closes in the meantime.
    subscriptions_.push_back(container_.listen(
        workflowFocusInstanceIdProvider,
        [this](const std::optional<OneShotText>& previous, const OneShotText& next) {
            if (!firstFrameDone_ || !isPending(next)) return;
            // The same pending request reported again must not start a second fetch.
            if (previous && *previous == next) return;
            // The draft goes first because mainPaneKey() prefers it to any tab; otherwise the form
            // would stay in front of the list.
            state_.draft.reset();
            state_.tab = QStringLiteral("todo");
            state_.wantedId = *next;
            state_.selected.reset();
            rebuild();
            resolveFocusedInstance(*next);
        },
        ListenOptions{this, false}));
    subscriptions_.push_back(
        container_.watch(workflowListProvider(QStringLiteral("todo")), this, [this](const AsyncValue<Json>& value) {
            // A failed or running reload keeps the last count rather than showing none.
            if (const Json* json = value.valueOrNull(); json && !value.hasError() && !value.isLoading())
                todoCount_ = int(workflowInstancesOf(*json).size());
            // The count appears only in the sidebar, so the main pane is left alone.
            rebuildSidebar();
        }));
    subscriptions_.push_back(
        container_.watch(companiesProvider, this, [this](const AsyncValue<QList<CompanySummary>>& value) {
            // A failed load keeps the previous companies, so the selector does not vanish on an
            // error.
            if (const auto* list = value.valueOrNull(); list && !value.hasError()) companies_ = *list;
            rebuild();
        }));
    // selected_ mirrors the provider and is written only here. Both a missing value and an empty
    // string count as no selection.
    subscriptions_.push_back(
        container_.watch(selectedCompanyIdProvider, this, [this](const std::optional<QString>& selected) {
            selected_ = selected;
            rebuild();
        }));
    rebuild();
    // Deferred to the event loop, so pending requests are handled after construction has finished.
    // With this as context the timer is dropped if the workspace is destroyed first.
    QTimer::singleShot(0, this, [this] { firstFrame(); });
}

WorkflowWorkspace::~WorkflowWorkspace() = default;

// Picks up requests made before the workspace existed. A start draft wins over a focus request,
// and the two are never applied together.
void WorkflowWorkspace::firstFrame() {
    // Set before anything is read, so from here on the listeners accept new requests themselves.
    firstFrameDone_ = true;
    if (const auto draft = container_.read(workflowStartDraftProvider)) {
        const WorkflowStartDraft pending = *draft;
        container_.set(workflowStartDraftProvider, std::optional<WorkflowStartDraft>());
        applyStartDraft(pending);
        return;  // a pending focus request waits
    }
    const OneShotText focus = container_.read(workflowFocusInstanceIdProvider);
    if (isPending(focus)) {
        state_.tab = QStringLiteral("todo");
        state_.wantedId = *focus;
        rebuild();
        resolveFocusedInstance(*focus);
    }
}

// Only the explicit choice, without a fallback. The main pane is built for this id, whereas the
// sidebar's permission check uses effectiveCompanyId(). With companies A and B and nothing
// selected, this gives "" and the other gives A.
QString WorkflowWorkspace::selectedCompanyId() const { return selected_ ? *selected_ : QString(); }

// Falls back to the first company when none is selected, and to "" when there are no companies
// either.
QString WorkflowWorkspace::effectiveCompanyId() const {
    if (selected_ && !selected_->isEmpty()) return *selected_;
    return companies_.isEmpty() ? QString() : companies_.first().id;
}

// An empty id never grants anything, so callers need not check for it first.
bool WorkflowWorkspace::mayManage(const QString& companyId) const {
    return !companyId.isEmpty() && CompanyPermRefX(container_).companyAllows(companyId, kWorkspaceManage);
}

// Starts the change without waiting for it. selected_ follows through the watch on
// selectedCompanyIdProvider, so right after this call it may still hold the old id.
void WorkflowWorkspace::selectCompany(const QString& companyId) {
    auto controller = container_.holder(selectedCompanyIdProvider)->shared();
    fireAndForget(controller->select(companyId), QStringLiteral("WorkflowWorkspace.selectCompany"));
}

void WorkflowWorkspace::chooseCompany(const QString& companyId) {
    if (companyId.isEmpty()) return;
    selectCompany(companyId);
    // Asks about the new id directly, because selected_ may not have caught up with the choice
    // yet.
    const bool allowed = mayManage(companyId);
    state_.selected.reset();
    // Corrected before rebuild() and the refresh, so both already work with the tab that will
    // really be shown.
    if (state_.tab == u"templates" && !allowed) state_.tab = QStringLiteral("launch");
    rebuild();
    refreshWorkflowSubmodule(container_, state_.tab);
}

// A refused "templates" request shows a notice and leaves the state untouched. Choosing the entry
// that is already current reloads its data without resetting the selection.
void WorkflowWorkspace::chooseNav(const QString& key) {
    if (key == u"templates" && !mayManage(effectiveCompanyId())) {
        showTransientBar(this, QStringLiteral("仅管理员可管理审批表单"), AppTheme::of(this).colors().notice);
        return;
    }
    // With a draft open the tab may already equal the key, yet the form covers it; the second
    // condition lets a click on that entry close the form.
    if (key != state_.tab || state_.draft) {
        state_.tab = key;
        state_.selected.reset();
        state_.wantedId.clear();
        state_.draft.reset();
        rebuild();
    }
    refreshWorkflowSubmodule(container_, key);
}

// Reached from the tabs of the list header. It does not touch the draft, as rebuildMainPane()
// builds that header only when none is open.
void WorkflowWorkspace::chooseListTab(const QString& key) {
    state_.tab = key;
    state_.selected.reset();
    state_.wantedId.clear();
    rebuild();
    refreshWorkflowSubmodule(container_, key);
}

// Changes nothing but the tab: selection, wanted id and draft are kept and no data is refreshed.
// Callers that need more do it themselves.
void WorkflowWorkspace::setTab(const QString& tab) {
    state_.tab = tab;
    rebuild();
}

// Opens the start form for a chosen template. It reads the company list afresh and treats a failed
// load like an empty one, which ends in a notice.
void WorkflowWorkspace::startWithTemplate(const WorkflowTemplate& workflowTemplate) {
    const AsyncValue<QList<CompanySummary>> loaded = container_.read(companiesProvider);
    const QList<CompanySummary> companies =
        loaded.valueOrNull() && !loaded.hasError() ? *loaded.valueOrNull() : QList<CompanySummary>();
    if (companies.isEmpty()) {
        showTransientBar(this, QStringLiteral("请先加入公司后再发起审批"), AppTheme::of(this).colors().notice);
        return;
    }
    // The selected company if the list contains it, otherwise the first. With A and B listed, a
    // selection of B gives B and a selection of C gives A.
    CompanySummary company = companies.first();
    for (const CompanySummary& candidate : companies)
        if (selected_ && candidate.id == *selected_) company = candidate;
    selectCompany(company.id);
    // The tab is left as it is, so cancelling the form returns to the pane the template was picked
    // from.
    state_.draft = WorkflowStartDraft{company.id, company.name, workflowTemplate, QString(), {}};
    rebuild();
}

// Also moves the tab to "launch", so cancelling the form leads to the launch pane whatever was
// open before the request.
void WorkflowWorkspace::applyStartDraft(const WorkflowStartDraft& draft) {
    selectCompany(draft.companyId);
    state_.draft = draft;
    state_.tab = QStringLiteral("launch");
    state_.selected.reset();
    state_.wantedId.clear();
    rebuild();
}

// Leads from the form to the new instance in the initiated list. The draft has to go before
// rebuild(), or the form would keep its place. Both lists are then invalidated, since the new
// instance may belong in either.
void WorkflowWorkspace::onStartSubmitted(const WorkflowInstance& instance) {
    state_.draft.reset();
    state_.tab = QStringLiteral("initiated");
    state_.selected = instance;
    state_.wantedId = instance.id;
    rebuild();
    container_.invalidate(workflowListProvider(QStringLiteral("todo")));
    container_.invalidate(workflowListProvider(QStringLiteral("initiated")));
}

// Dropping the draft uncovers whatever state_.tab names, because the tab was kept while the form
// was open.
void WorkflowWorkspace::clearStartDraft() {
    state_.draft.reset();
    rebuild();
}

// The sum is clamped before it is stored, so a long drag cannot leave a width in the state that
// must first be dragged back.
void WorkflowWorkspace::resizeList(double delta) {
    state_.listWidth = clampWorkflowListWidth(state_.listWidth + delta);
    if (WorkflowListArea* area = listArea()) area->redraw();
}

void WorkflowWorkspace::resolveFocusedInstance(QString id) {
    fireAndForget(runResolve(QPointer<WorkflowWorkspace>(this), std::move(id)),
                  QStringLiteral("WorkflowWorkspace.resolveFocusedInstance"));
}

// Static with a QPointer, because the workspace may be destroyed while the fetch is suspended. The
// id is taken by value so that it lives in the coroutine frame. Up to the co_await self is still
// alive; after it self must be checked before use.
QCoro::Task<void> WorkflowWorkspace::runResolve(QPointer<WorkflowWorkspace> self, QString id) {
    auto repository = self->container_.read(workflowRepositoryProvider);
    std::optional<WorkflowInstance> found;
    // Any failure simply leaves found empty, which is reported below as one message.
    try {
        auto fetch = repository->fetchDetail(id);
        found = co_await std::move(fetch);
    } catch (...) {
    }
    if (!self) co_return;  // the request stays for the next visit
    // Cleared on failure as well, so an instance that cannot be opened is not tried again on every
    // visit. The listener ignores the empty value.
    self->container_.set(workflowFocusInstanceIdProvider, OneShotText());
    if (!found) {
        showTransientBar(self, QStringLiteral("无法打开该审批详情"), AppTheme::of(self).colors().error);
        co_return;
    }
    self->state_.selected = *found;
    self->state_.tab = found->canApprove ? QStringLiteral("todo") : QStringLiteral("initiated");
    self->rebuild();
    self->container_.invalidate(workflowListProvider(self->state_.tab));
}

// isHidden() reflects the explicit setVisible() from rebuildSidebar(), so the result is right even
// while the workspace itself is not on screen; isVisible() would then be false for every entry.
QStringList WorkflowWorkspace::navLabels() const {
    QStringList labels;
    for (WorkflowNavItem* item : nav_)
        if (!item->isHidden()) labels << item->label();
    return labels;
}

// Finds hidden entries too; an unknown key gives null.
WorkflowNavItem* WorkflowWorkspace::navItem(const QString& key) const {
    for (WorkflowNavItem* item : nav_)
        if (item->key() == key) return item;
    return nullptr;
}

// Meant to be called after any change of state_: an unchanged pane key costs only a redraw.
void WorkflowWorkspace::rebuild() {
    rebuildSidebar();
    rebuildMainPane();
}

void WorkflowWorkspace::rebuildSidebar() {
    companyRow_->setVisible(!companies_.isEmpty());
    QList<AppSelectOption> options;
    for (const CompanySummary& company : companies_) options.append({company.id, company.name});
    // The options are replaced only when an id or name differs. The size check has to come first,
    // because this form of std::equal reads as many elements from the second range as the first
    // one has.
    if (companySelect_->options().size() != options.size() ||
        !std::equal(options.cbegin(), options.cend(), companySelect_->options().cbegin(),
                    [](const AppSelectOption& a, const AppSelectOption& b) {
                        return a.value == b.value && a.label == b.label;
                    }))
        companySelect_->setOptions(options);
    // A selection missing from the list is shown as the first company: with A and B listed and C
    // selected, the selector shows A.
    QString shownCompany;
    for (const CompanySummary& company : companies_)
        if (selected_ && company.id == *selected_) shownCompany = company.id;
    if (shownCompany.isEmpty() && !companies_.isEmpty()) shownCompany = companies_.first().id;
    companySelect_->setValue(shownCompany.isEmpty() ? QVariant() : QVariant(shownCompany));

    const QString effective = effectiveCompanyId();
    // This runs on every rebuild, so the permission watch is renewed only when the company
    // changes. The id is stored before the new watch starts, so a rebuild it causes does not come
    // through here again.
    if (effective != accessCompany_) {
        accessCompany_ = effective;
        accessSubscription_ = Subscription();
        if (!effective.isEmpty())
            accessSubscription_ = CompanyPermRefX(container_).watchCompanyAccess(
                effective, this, [this](const std::optional<CompanyRoleAccess>&) {
                    // Delayed to the event loop because rebuild() may replace accessSubscription_,
                    // which must not happen inside that subscription's own callback.
                    QTimer::singleShot(0, this, [this] { rebuild(); });
                });
    }
    const bool manage = mayManage(effective);
    for (WorkflowNavItem* item : nav_) {
        item->setVisible(item->key() != u"templates" || manage);
        // No entry is highlighted while a draft is open, since the form belongs to none of them.
        // Only the to-dos pass a count.
        item->set(!state_.draft && item->key() == state_.tab, item->key() == u"todo" ? todoCount_ : 0);
    }
}

QString WorkflowWorkspace::mainPaneKey() const {
    if (state_.draft) {
        const WorkflowStartDraft& d = *state_.draft;
        return QStringLiteral("draft:") + d.companyId + u'_' + (d.workflowTemplate ? d.workflowTemplate->id : QString()) +
               u'_' + d.title;
    }
    const QString company = selectedCompanyId();
    // The company is left out, so switching companies redraws the list instead of recreating it.
    if (state_.tab == u"todo" || state_.tab == u"initiated") return QStringLiteral("list:") + state_.tab;
    // The permission is part of the key, so gaining or losing it recreates the pane, and the build
    // step below can react.
    if (state_.tab == u"templates")
        return QStringLiteral("templates:") + company + (mayManage(company) ? QStringLiteral(":1") : QStringLiteral(":0"));
    return state_.tab + u':' + company;
}

// Keeps the current pane if the key is unchanged, otherwise replaces it. The draft is checked
// before the tabs, in the same order as in mainPaneKey(); the two must stay in step.
void WorkflowWorkspace::rebuildMainPane() {
    const QString key = mainPaneKey();
    if (key == mainKey_ && main_) {
        if (WorkflowListArea* area = listArea()) area->redraw();
        if (WorkflowListHeader* header = listHeader())
            for (const char* tab : {"todo", "history", "initiated"})
                if (QPushButton* b = header->tab(QLatin1String(tab))) markCompanyTab(b, state_.tab == QLatin1String(tab), true);
        return;
    }
    mainKey_ = key;
    // A rebuild is often started by a callback from inside the old pane, such as a submit or a tab
    // click, so deleting it at once would destroy the widget whose code is still running. Hiding
    // it takes it out of the layout immediately.
    if (main_) {
        main_->hide();
        main_->deleteLater();
    }
    main_ = new QWidget(mainLayout_->parentWidget());
    main_->setObjectName(QStringLiteral("workflowMainPane"));
    auto* layout = new QVBoxLayout(main_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    mainLayout_->addWidget(main_);
    const QString company = selectedCompanyId();
    const auto toLaunch = [this] { setTab(QStringLiteral("launch")); };

    if (state_.draft) {
        StartCompanyWorkflowForm::Callbacks callbacks;
        callbacks.onSubmitted = [this](WorkflowInstance instance) { onStartSubmitted(instance); };
        callbacks.onCancel = [this] { clearStartDraft(); };
        // Always ends at the launch pane to pick another template, whereas cancelling returns to
        // the tab underneath.
        callbacks.onChangeTemplate = [this] {
            state_.draft.reset();
            setTab(QStringLiteral("launch"));
        };
        layout->addWidget(new StartCompanyWorkflowForm(container_, *state_.draft, std::move(callbacks), main_));
        return;
    }
    if (state_.tab == u"launch") {
        // Stays empty without a company, which disables the header's refresh button.
        std::function<void()> refresh;
        if (!company.isEmpty())
            refresh = [this, company] { container_.invalidate(companyScopeWorkflowTemplatesProvider(company)); };
        layout->addWidget(new WorkflowSectionHeader(QStringLiteral("发起审批"), {}, refresh, main_));
        // The pane's search text is written back to state_, so it is still there when the pane is
        // recreated, for example after a company change.
        layout->addWidget(new WorkflowLaunchPane(
                              container_, company, state_.launchSearch,
                              [this](QString text) { state_.launchSearch = std::move(text); },
                              [this](WorkflowTemplate t) { startWithTemplate(t); }, main_),
                          1);
        return;
    }
    if (state_.tab == u"templates") {
        const bool allowed = mayManage(company);
        // Moving to "launch" directly would re-enter this function halfway through building. The
        // timer postpones it, and the tab is checked again because the user may have moved on by
        // then. Without a company the tab stays.
        if (!allowed && !company.isEmpty())
            QTimer::singleShot(0, this, [self = QPointer<WorkflowWorkspace>(this)] {
                if (self && self->state_.tab == u"templates") self->setTab(QStringLiteral("launch"));
            });
        layout->addWidget(buildTemplatesTab(main_, allowed), 1);
        return;
    }
    const auto onTab = [this](QString tab) { chooseListTab(tab); };
    if (state_.tab == u"history") {
        // No company becomes nullopt rather than an empty id.
        const std::optional<QString> key = company.isEmpty() ? std::nullopt : std::optional<QString>(company);
        layout->addWidget(new WorkflowListHeader(
            state_.tab, onTab, [this, key] { container_.invalidate(workflowBusinessHistoryProvider(key)); }, toLaunch,
            main_));
        layout->addWidget(buildHistoryTab(main_), 1);
        return;
    }
    // Copied so that the header's refresh always reloads the list it was built for.
    const QString tab = state_.tab;
    layout->addWidget(new WorkflowListHeader(
        tab, onTab, [this, tab] { container_.invalidate(workflowListProvider(tab)); }, toLaunch, main_));
    layout->addWidget(buildListTab(main_), 1);
}

// Connects the list area to state_. These hooks redraw the area rather than rebuild, as neither
// the selection nor the width is part of the pane key. Picking an instance clears wantedId, so an
// earlier focus request no longer decides what is shown.
QWidget* WorkflowWorkspace::buildListTab(QWidget* parent) {
    WorkflowListArea::Hooks hooks;
    hooks.onRowTap = [this](WorkflowInstance instance) {
        state_.selected = std::move(instance);
        state_.wantedId.clear();
        if (WorkflowListArea* area = listArea()) area->redraw();
    };
    // The instance itself has changed, so the list it came from is reloaded as well.
    hooks.onDetailChanged = [this](WorkflowInstance instance) {
        state_.selected = std::move(instance);
        state_.wantedId.clear();
        if (WorkflowListArea* area = listArea()) area->redraw();
        container_.invalidate(workflowListProvider(state_.tab));
    };
    // A late answer must not bring back an earlier selection: if 7 is selected by now, a reload of
    // 5 is dropped.
    hooks.onDetailReloaded = [this](WorkflowInstance instance) {
        if (!state_.selected || state_.selected->id != instance.id) return;
        state_.selected = std::move(instance);
        if (WorkflowListArea* area = listArea()) area->redraw();
    };
    hooks.onResize = [this](double delta) { resizeList(delta); };
    return new WorkflowListArea(container_, state_.tab, state_, std::move(hooks), parent);
}

QWidget* WorkflowWorkspace::buildHistoryTab(QWidget* parent) {
    return buildHistoryTabBody(container_, selectedCompanyId(), parent);
}

// The permission decides only whether the header can refresh; the body is built either way, and
// rebuildMainPane() handles moving away.
QWidget* WorkflowWorkspace::buildTemplatesTab(QWidget* parent, bool allowed) {
    const QString company = selectedCompanyId();
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    std::function<void()> refresh;
    if (allowed) refresh = [this, company] { container_.invalidate(companyWorkflowTemplatesProvider(company)); };
    layout->addWidget(new WorkflowSectionHeader(QStringLiteral("审批表单"),
                                                [this] { setTab(QStringLiteral("launch")); }, refresh, box));
    layout->addWidget(buildTemplatesTabBody(container_, company, box), 1);
    return box;
}

// Searches below main_ and not the whole workspace, because a replaced pane exists until its
// deferred deletion and its list could be found instead. Null while a draft, launch, templates or
// history pane is shown, so callers must check.
WorkflowListArea* WorkflowWorkspace::listArea() const {
    return main_ ? main_->findChild<WorkflowListArea*>() : nullptr;
}

WorkflowListHeader* WorkflowWorkspace::listHeader() const {
    return main_ ? main_->findChild<WorkflowListHeader*>() : nullptr;
}

WorkflowLaunchPane* WorkflowWorkspace::launchPane() const {
    return main_ ? main_->findChild<WorkflowLaunchPane*>() : nullptr;
}

StartCompanyWorkflowForm* WorkflowWorkspace::startForm() const {
    return main_ ? main_->findChild<StartCompanyWorkflowForm*>() : nullptr;
}

// Present only on the launch and templates tabs; the other tabs have a WorkflowListHeader and the
// start form gets neither.
WorkflowSectionHeader* WorkflowWorkspace::sectionHeader() const {
    return main_ ? main_->findChild<WorkflowSectionHeader*>() : nullptr;
}

}  // namespace orvane

#include "moc_workflow_workspace.cpp"
