/*
 * Shows a company's approval templates as cards in wrapping grids, either to start a request or to
 * edit and delete the template. Each tile carries the callback it was built with, and the two
 * grids only choose the tile type and the column limits and leave all geometry to
 * WorkflowTileGrid. WorkflowLaunchPane keeps the last template load and the search text, and every
 * change of either goes through redraw(), which picks one state and rebuilds the groups when there
 * is something to list. The company id is fixed at construction, and without one the pane neither
 * builds a search field nor subscribes to anything.
 */
#include "features/workflow/presentation/workflow_launch_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_perm.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_rules.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

const QColor kLaunchGlyphFill(0xFFE5F0FF);
const QColor kLaunchGlyphBlue(0xFF0F62FE);

// Shared by both tile types so that they look alike. The rectangle is pulled in by half a pixel
// because a one pixel pen is centred on its path: for a tile 100 wide the path runs from 0.5 to
// 99.5 and the border fills whole pixels instead of being cut off at the widget's edge. Colours
// are read on each paint, so a repaint picks up the current theme.
void paintLaunchCard(QPainter& painter, const QWidget* w, bool hovered) {
    const AppColors& c = AppTheme::of(w).colors();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(c.divider, 1));
    painter.setBrush(hovered ? c.surfaceContainerHighest : c.surface);
    painter.drawRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

}  // namespace

WorkflowGlyph::WorkflowGlyph(QString category, int side, QWidget* parent)
    : QWidget(parent), category_(std::move(category)), side_(side) {
    setFixedSize(side, side);
    // The glyph lets the mouse through, so a click on the icon is handled by the tile underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WorkflowGlyph::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool dark = AppTheme::of(this).isDark();
    painter.setPen(Qt::NoPen);
    painter.setBrush(dark ? QColor(0xFF2C2C2C) : kLaunchGlyphFill);
    painter.drawRoundedRect(rect(), 8, 8);
    const int icon = iconSize();
    // Centres the icon in the square: a side of 32 gives an icon of 16 at offset 8, and a side of
    // 36 gives an icon of 18 at offset 9. The division is by 2.0 so that an odd difference is not
    // rounded to one side.
    AppIcon::paint(painter, QRectF((side_ - icon) / 2.0, (side_ - icon) / 2.0, icon, icon),
                   workflowCategoryIcon(category_), icon, dark ? QColor(0xFF78A9FF) : kLaunchGlyphBlue);
}

WorkflowLaunchTile::WorkflowLaunchTile(WorkflowTemplate workflowTemplate, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), template_(std::move(workflowTemplate)), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    // With this attribute Qt repaints the tile when the pointer enters or leaves. paintEvent()
    // relies on that, since it asks underMouse() and nothing else here requests a repaint on
    // hover.
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(10);
    row->addWidget(new WorkflowGlyph(workflowGroupKey(template_.category), 32, this));
    auto* name = new QLabel(this);
    name->setTextFormat(Qt::PlainText);
    QFont font = AppTheme::of(this).font(AppTextRole::BodyMedium);
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    name->setFont(font);
    name->setAttribute(Qt::WA_TransparentForMouseEvents);
    name->setObjectName(QStringLiteral("workflowTileName"));
    name->setText(template_.name);
    name->setMinimumWidth(10);
    // The name's own width is ignored, so a long template name cannot push the tile wider than the
    // grid made it; the label simply takes what the row has left.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(name, 1);
}

void WorkflowLaunchTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLaunchCard(painter, this, underMouse());
}

// The tap counts on release and only inside the tile, so pressing and then dragging off the card
// cancels it. An empty callback is allowed and makes the tile inert.
void WorkflowLaunchTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

WorkflowManageTile::WorkflowManageTile(WorkflowTemplate workflowTemplate, std::function<void()> onEdit,
                                       std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent), template_(std::move(workflowTemplate)), onEdit_(std::move(onEdit)) {
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFixedHeight(kHeight);
    const AppTheme& theme = AppTheme::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(10);
    row->addWidget(new WorkflowGlyph(template_.category, 36, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Both lines end in an ellipsis where the tile ends, never cut through a character.
    auto* name = new AppElidedLabel({}, this);
    name->setObjectName(QStringLiteral("workflowManageName"));
    QFont bold = theme.font(AppTextRole::BodyMedium);
    bold.setPixelSize(13);
    bold.setWeight(QFont::DemiBold);
    name->setFont(bold);
    name->setFullText(template_.name);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* sub = new AppElidedLabel({}, this);
    sub->setObjectName(QStringLiteral("workflowManageSubtitle"));
    sub->setFont(theme.font(AppTextRole::BodySmall));
    sub->setFullText(subtitle());
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette grey = sub->palette();
    grey.setColor(QPalette::WindowText, kCompanyGrey);
    sub->setPalette(grey);
    // The texts are transparent to the mouse so that clicking them opens the editor like the rest
    // of the card. The two buttons are not: they take their own clicks, so pressing delete does
    // not also reach mouseReleaseEvent() and start an edit.
    for (QLabel* l : {name, sub}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    edit_ = makeAppIconButton(AppIcons::kPenLine, QStringLiteral("编辑"), this);
    delete_ = makeAppIconButton(AppIcons::kTrash, QStringLiteral("删除"), this);
    connect(edit_, &QToolButton::clicked, this, [this] { if (onEdit_) onEdit_(); });
    // The delete callback lives in this connection alone, while the edit callback is a member
    // because both the pen button and a click on the card use it.
    connect(delete_, &QToolButton::clicked, this, [onDelete = std::move(onDelete)] { if (onDelete) onDelete(); });
    row->addWidget(edit_);
    row->addWidget(delete_);
}

QString WorkflowManageTile::subtitle() const { return workflowManageTileSubtitle(template_); }

void WorkflowManageTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLaunchCard(painter, this, underMouse());
}

void WorkflowManageTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onEdit_) onEdit_();
}

// The height depends on the width through the number of columns, so the policy announces
// height-for-width to the surrounding layout. The vertical policy is fixed because spare height
// must not stretch the grid.
WorkflowTileGrid::WorkflowTileGrid(int pitch, int minColumns, int maxColumns, int tileHeight, QWidget* parent)
    : QWidget(parent), pitch_(pitch), minColumns_(minColumns), maxColumns_(maxColumns), tileHeight_(tileHeight) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the tile over as a child and lays out the whole grid again, so tiles may be added before
// or after the grid is on screen. Tiles appear in the order in which they are added.
void WorkflowTileGrid::addTile(QWidget* tile) {
    tile->setParent(this);
    tiles_.append(tile);
    place();
}

int WorkflowTileGrid::columns() const { return workflowGridMetrics(width(), pitch_, minColumns_, maxColumns_).columns; }

// Rows are the tile count divided by the columns, rounded up: 7 tiles in 3 columns give (7 + 2) /
// 3 = 3 rows, hence three tile heights and two gaps. An empty grid returns 0 early, as the formula
// would otherwise yield minus one gap.
int WorkflowTileGrid::heightForWidth(int width) const {
    if (tiles_.isEmpty()) return 0;
    const int columns = workflowGridMetrics(width, pitch_, minColumns_, maxColumns_).columns;
    const int rows = int((tiles_.size() + columns - 1) / columns);
    return rows * tileHeight_ + (rows - 1) * kWorkflowGridGap;
}

// The hinted height is worked out for a width of at least 320, so that a grid not yet laid out and
// still very narrow does not ask for a needlessly tall column.
QSize WorkflowTileGrid::sizeHint() const { return QSize(pitch_ * minColumns_, heightForWidth(qMax(width(), 320))); }

void WorkflowTileGrid::resizeEvent(QResizeEvent*) { place(); }

// Index i goes to column i % columns and row i / columns: with 3 columns, tile 7 lands in row 2,
// column 1. Each x is computed from the column number rather than added up from the previous tile,
// so cutting it to whole pixels does not accumulate along the row.
void WorkflowTileGrid::place() {
    const WorkflowGridMetrics m = workflowGridMetrics(width(), pitch_, minColumns_, maxColumns_);
    for (int i = 0; i < tiles_.size(); ++i) {
        const int column = i % m.columns;
        const int row = i / m.columns;
        const double x = column * (m.tileWidth + kWorkflowGridGap);
        tiles_[i]->setGeometry(int(x), row * (tileHeight_ + kWorkflowGridGap), int(m.tileWidth), tileHeight_);
        // A child added to a parent that is already visible stays hidden until it is shown, so
        // every placement shows its tiles.
        tiles_[i]->show();
    }
    // Changing the height sends another resize event, which calls place() again. The comparison
    // ends that loop: the second pass finds the wanted height already set.
    const int wanted = heightForWidth(width());
    if (height() != wanted) setFixedHeight(wanted);
}

// Tiles of at least this pitch setting are spread over 2 to 6 columns as the metrics decide. Each
// handler holds its own copy of the template, so it stays valid after the list passed in is gone.
WorkflowLaunchGrid::WorkflowLaunchGrid(const QList<WorkflowTemplate>& templates,
                                       std::function<void(WorkflowTemplate)> onLaunch, QWidget* parent)
    : WorkflowTileGrid(160, 2, 6, WorkflowLaunchTile::kHeight, parent) {
    setObjectName(QStringLiteral("workflowLaunchGrid"));
    for (const WorkflowTemplate& t : templates)
        addTile(new WorkflowLaunchTile(t, [onLaunch, t] { if (onLaunch) onLaunch(t); }, this));
}

WorkflowManageGrid::WorkflowManageGrid(const QList<WorkflowTemplate>& templates,
                                       std::function<void(WorkflowTemplate)> onEdit,
                                       std::function<void(WorkflowTemplate)> onDelete, QWidget* parent)
    : WorkflowTileGrid(272, 2, 4, WorkflowManageTile::kHeight, parent) {
    setObjectName(QStringLiteral("workflowManageGrid"));
    for (const WorkflowTemplate& t : templates)
        addTile(new WorkflowManageTile(
            t, [onEdit, t] { if (onEdit) onEdit(t); }, [onDelete, t] { if (onDelete) onDelete(t); }, this));
}

// Asks the repository what it noted about the last load and starts no request itself. Reading the
// provider can throw, and that case counts as nothing to report, so callers need no handler of
// their own.
QString workflowPartialTemplatesText(ProviderContainer& container, const QString& companyId) {
    std::exception_ptr partial;
    try {
        partial = container.read(workflowRepositoryProvider)->partialTemplatesFailure(companyId);
    } catch (...) {
        return {};  // signed out: nothing to say
    }
    if (!partial) return {};
    return QStringLiteral("部分审批表单未能加载：") +
           formatDesktopApiError(partial, QStringLiteral("加载失败"));
}

WorkflowLaunchPane::WorkflowLaunchPane(ProviderContainer& container, QString companyId, QString search,
                                       std::function<void(QString)> onSearch,
                                       std::function<void(WorkflowTemplate)> onLaunch, QWidget* parent)
    : QWidget(parent),
      container_(container),
      companyId_(std::move(companyId)),
      searchText_(std::move(search)),
      onSearch_(std::move(onSearch)),
      onLaunch_(std::move(onLaunch)) {
    setObjectName(QStringLiteral("workflowLaunchPane"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 16, 20, 0);
    outer->setSpacing(12);
    // Without a company there is nothing to search, so search_ stays null and searchField()
    // returns null. Code that uses the field has to allow for that.
    if (!companyId_.isEmpty()) {
        search_ = new QLineEdit(this);
        search_->setObjectName(QStringLiteral("workflowLaunchSearch"));
        search_->setFixedHeight(36);
        makeCompactField(search_);
        search_->setPlaceholderText(QStringLiteral("请输入审批单名称"));
        QAction* searchIcon = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
        followTheme(search_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& t) {
            searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 16, t.colors().onSurfaceVariant));
        });
        // The earlier search text is put in before textChanged is connected. The other way round,
        // restoring it would call onSearch_ and redraw() in the middle of construction, before the
        // widgets below exist.
        search_->setText(searchText_);
        connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
            searchText_ = text;
            if (onSearch_) onSearch_(text);
            redraw();
        });
        outer->addWidget(search_);
    }
    partial_ = new QWidget(this);
    auto* partialRow = new QHBoxLayout(partial_);
    partialRow->setContentsMargins(0, 0, 0, 0);
    partialText_ = new QLabel(partial_);
    partialText_->setTextFormat(Qt::PlainText);
    partialText_->setWordWrap(true);
    // The application's sheet colours every label: the tint goes into the label's own sheet.
    setThemedTextColor(partialText_, &AppColors::error);
    partialRetry_ = new QPushButton(QStringLiteral("重试"), partial_);
    partialRetry_->setProperty("variant", "text");
    partialRetry_->setAutoDefault(false);
    // Drops the cached list of templates, so the whole merged list is loaded again and not just
    // the half that failed.
    connect(partialRetry_, &QPushButton::clicked, this,
            [this] { container_.invalidate(companyScopeWorkflowTemplatesProvider(companyId_)); });
    partialRow->addWidget(partialText_, 1);
    partialRow->addWidget(partialRetry_);
    partial_->hide();
    outer->addWidget(partial_);
    // The order of the pages matters, because showState() selects them by number: the message is
    // 0, the spinner 1 and the scrolling groups 2.
    stack_ = new QStackedWidget(this);
    message_ = new QLabel(stack_);
    message_->setTextFormat(Qt::PlainText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    stack_->addWidget(message_);
    auto* loading = new QWidget(stack_);
    (new QVBoxLayout(loading))->addWidget(new AppProgressSpinner(24, 2, std::nullopt, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);
    auto* scroll = new QScrollArea(stack_);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    groups_ = new QVBoxLayout(body);
    groups_->setContentsMargins(0, 0, 0, 16);
    groups_->setSpacing(0);
    scroll->setWidget(body);
    stack_->addWidget(scroll);
    outer->addWidget(stack_, 1);

    if (companyId_.isEmpty()) {
        redraw();
        return;
    }
    // The list stays while its retry runs; the button shows that it is working.
    subscriptions_.push_back(container_.watch(companyScopeWorkflowTemplatesProvider(companyId_), this,
                                              [this](const AsyncValue<QList<WorkflowTemplate>>& value) {
                                                  // The button is updated before the early return
                                                  // below; after it, a loading value that
                                                  // takeCompanyLoad() turns down would leave the
                                                  // button enabled during the retry. When that helper
                                                  // returns false, the page on screen stays as it is.
                                                  partialRetry_->setEnabled(!value.isLoading());
                                                  if (!takeCompanyLoad(value_, value)) return;
                                                  redraw();
                                              }));
}

// Five states share three pages: no company, error and empty all use the message label and differ
// in its text and colour, which redraw() sets beforehand.
void WorkflowLaunchPane::showState(Shown state) {
    shown_ = state;
    stack_->setCurrentIndex(state == Shown::Loading ? 1 : state == Shown::Groups ? 2 : 0);
}

// The message label keeps its last text while another page is in front, so the state is checked
// first and stale text is not reported.
QString WorkflowLaunchPane::stateText() const { return shown_ == Shown::Groups || shown_ == Shown::Loading ? QString() : message_->text(); }

QStringList WorkflowLaunchPane::headings() const {
    QStringList texts;
    for (QLabel* l : headings_) texts << l->text();
    return texts;
}

// isHidden() tells whether the row itself was hidden, regardless of its parents. isVisible() would
// be false for as long as the pane is not on screen, even with a failure to report.
QString WorkflowLaunchPane::partialFailureText() const {
    return partial_->isHidden() ? QString() : partialText_->text();
}

// The checks run in a fixed order: no company, error, nothing loaded yet, nothing matching, and
// finally the groups. An error comes before the value because a value can still be held next to
// it. The partial failure row is settled first, since it accompanies whichever page follows.
void WorkflowLaunchPane::redraw() {
    // One of the two lists failed while the other answered: say so beside what it brought.
    const QString partial = !companyId_.isEmpty() && value_.hasValue() && !value_.hasError()
                                ? workflowPartialTemplatesText(container_, companyId_)
                                : QString();
    partial_->setVisible(!partial.isEmpty());
    partialText_->setText(partial);
    if (companyId_.isEmpty()) {
        message_->setText(QStringLiteral("请先选择公司"));
        setThemedTextColor(message_, &AppColors::onSurfaceVariant);
        showState(Shown::NoCompany);
        return;
    }
    if (value_.hasError()) {
        message_->setText(formatDesktopApiError(value_.error(), QStringLiteral("审批表单加载失败")));
        setThemedTextColor(message_, &AppColors::error);
        showState(Shown::Error);
        return;
    }
    const QList<WorkflowTemplate>* all = value_.valueOrNull();
    if (!all) {
        showState(Shown::Loading);
        return;
    }
    const QList<WorkflowTemplate> filtered = filterLaunchTemplates(*all, searchText_);
    if (filtered.isEmpty()) {
        // The text for an empty result depends on whether the unfiltered list had entries, which
        // separates a search without a match from a company without templates, and on whether the
        // viewer may manage templates.
        const bool mayManage = CompanyPermRefX(container_).companyAllows(companyId_, QStringLiteral("WORKFLOW_MANAGE"));
        message_->setText(workflowLaunchEmptyText(!all->isEmpty(), mayManage));
        setThemedTextColor(message_, &AppColors::onSurfaceVariant);
        showState(Shown::Empty);
        return;
    }
    // The remembered headings and grids are dropped together with the layout's contents; otherwise
    // headings() would go on reading labels that have been discarded.
    clearCompanyLayout(groups_);
    headings_.clear();
    grids_.clear();
    QWidget* body = groups_->parentWidget();
    // Each key takes a pass over the filtered list, so templates keep their relative order within
    // a group. The comparison uses workflowGroupKey(), not the raw category, because the keys are
    // group keys.
    for (const QString& key : groupWorkflowCategories(filtered)) {
        QList<WorkflowTemplate> members;
        for (const WorkflowTemplate& t : filtered)
            if (workflowGroupKey(t.category) == key) members.append(t);
        auto* heading = new QLabel(body);
        heading->setTextFormat(Qt::PlainText);
        heading->setText(workflowCategoryLabel(key));
        heading->setFont(AppTheme::of(this).font(AppTextRole::TitleMedium));
        heading->setContentsMargins(0, 4, 0, 8);
        groups_->addWidget(heading);
        headings_.append(heading);
        auto* grid = new WorkflowLaunchGrid(members, onLaunch_, body);
        groups_->addWidget(grid);
        grids_.append(grid);
        groups_->addSpacing(12);
    }
    // The stretch takes the spare height, so a few groups stay at the top of the scroll area
    // instead of spreading out.
    groups_->addStretch();
    showState(Shown::Groups);
}

}  // namespace orvane

#include "moc_workflow_launch_pane.cpp"
