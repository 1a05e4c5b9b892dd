/*
 * Shows one tab of the viewer's approval requests as a table with the chosen request's detail
 * beside it, separated by a draggable divider. WorkflowListArea subscribes to the tab's list,
 * keeps the last good rows and the last error, and lets redraw() turn these and the workspace
 * state into one of four pages. The row delegate and the table header both take their cells from
 * listTableColumns(), which keeps captions and values in line. Taps, drags and changed instances
 * are passed out through hooks; the area does not alter the workspace state in answer to them.
 */
#include "features/workflow/presentation/workflow_list_pane.h"
#include "core/widgets/app_plain_text.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"
#include "features/workflow/presentation/workflow_instance_detail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Width of the status cell, which is set aside before the other columns share the rest; it is also
// the upper limit for a status tag.
constexpr int kListStatusCell = 72;
constexpr int kListRowInset = 16;
const QColor kListTagFill(0xFFD0E2FF);
const QColor kListTagInk(0xFF0F62FE);

// The title needs this much before a row gives room to its other columns.
constexpr int kListTitleRoom = 120;

// The title, type, applicant and time cells and the fixed status cell of a row. The flexible
// columns share the width 3 : 2 : 2 : 2; where that leaves the title less than its room, the
// time goes first, then the type, then the applicant (a left-out column has an empty cell), so
// that a narrow list still names each request.
QList<QRect> listTableColumns(const QRect& row) {
    // The insets and the status cell take 2 * 16 + 72 = 104. A row of 600 leaves 496, a unit of
    // 496 / 9 = 55 and a title of 3 * 55 - 8 = 157, so all columns stay. A row of 400 leaves 296:
    // the title would get 88 with three other columns and 118 with two, both under 120, but 169
    // with one, so only the applicant remains beside it.
    const int inner = qMax(0, row.width() - 2 * kListRowInset - kListStatusCell);
    // Columns kept besides the title, in the order they go: time, type, applicant.
    int kept = 3;
    while (kept > 0 && inner / (3 + 2 * kept) * 3 - 8 < kListTitleRoom) --kept;
    const int unit = inner / (3 + 2 * kept);
    // Indexed in drawing order (title, type, applicant, time), while the columns drop out in a
    // different order. That is why the time needs all three kept, the type two and the applicant
    // just one.
    const bool shown[] = {true, kept >= 2, kept >= 1, kept >= 3};
    QList<QRect> cells;
    int x = row.left() + kListRowInset;
    for (int i = 0; i < 4; ++i) {
        const int flex = i == 0 ? 3 : 2;
        // A dropped column still adds a cell of zero width and does not move x. The result thus
        // has five cells at fixed positions, and callers can use cells[4] for the status and
        // isEmpty() to skip a column.
        if (!shown[i]) {
            cells.append(QRect(x, row.top(), 0, row.height()));
            continue;
        }
        cells.append(QRect(x, row.top(), unit * flex - 8, row.height()));
        x += unit * flex;
    }
    // Anchored to the right edge, so pixels lost in the integer division end up before the status.
    // QRect::right() is the last pixel inside, hence the + 1: in a row from 0 to 599 the cell
    // starts at 512 and ends at 583, which leaves the inset of 16.
    cells.append(QRect(row.right() - kListRowInset - kListStatusCell + 1, row.top(), kListStatusCell, row.height()));
    return cells;
}

// Same order as the first four cells of listTableColumns(); the two are matched by index.
QStringList listRowTexts(const WorkflowInstance& item) {
    return {workflowRowTitle(item), workflowRowType(item), workflowRowApplicant(item), workflowRowTime(item)};
}

}  // namespace

WorkflowListHeader::WorkflowListHeader(const QString& currentTab, std::function<void(QString)> onTab,
                                       std::function<void()> onRefresh, std::function<void()> onStart,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("workflowListHeader"));
    setFixedHeight(52);
    const AppTheme& theme = AppTheme::of(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(20, 0, 12, 0);
    row->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("我的审批"), this);
    title->setFont(theme.font(AppTextRole::TitleMedium));
    row->addWidget(title);
    row->addSpacing(8);
    const QList<QPair<QString, QString>> tabs{{QStringLiteral("todo"), QStringLiteral("待办")},
                                              {QStringLiteral("history"), QStringLiteral("已办")},
                                              {QStringLiteral("initiated"), QStringLiteral("我发起的")}};
    // The marked tab is set here from currentTab, and a click only reports its key through onTab.
    // The key is copied into the handler because the list of tabs ends with the constructor.
    for (const auto& [key, label] : tabs) {
        auto* tab = addCompanyTab(row, label, [onTab, key = key] { if (onTab) onTab(key); }, this);
        markCompanyTab(tab, key == currentTab, true);
        tabs_.append({key, tab});
    }
    row->addStretch();
    start_ = new QPushButton(QStringLiteral("发起审批"), this);
    start_->setObjectName(QStringLiteral("workflowHeaderStart"));
    start_->setProperty("variant", "text");
    AppIcon::setThemedIcon(start_, AppIcons::kPlus, 14, [](const AppTheme& t) { return t.colors().primary; });
    start_->setAutoDefault(false);
    connect(start_, &QPushButton::clicked, this, [onStart] { if (onStart) onStart(); });
    row->addWidget(start_);
    refresh_ = makeAppIconButton(AppIcons::kRefreshCw, QStringLiteral("刷新"), this);
    refresh_->setObjectName(QStringLiteral("workflowHeaderRefresh"));
    // Without a refresh callback the button is shown but disabled.
    refresh_->setEnabled(bool(onRefresh));
    connect(refresh_, &QToolButton::clicked, this, [onRefresh] { if (onRefresh) onRefresh(); });
    row->addWidget(refresh_);
    column->addLayout(row, 1);
    column->addWidget(companyDivider(this));
}

// Returns null for a key that is not among the tabs.
QPushButton* WorkflowListHeader::tab(const QString& key) const {
    for (const auto& [k, b] : tabs_)
        if (k == key) return b;
    return nullptr;
}

// Rows and shown id are exchanged inside one reset, so the view cannot paint new rows with the old
// highlight. A reset discards the view's indexes, which is acceptable because the highlight
// depends on the id and not on a selection.
void WorkflowInstanceListModel::setRows(QList<WorkflowInstance> rows, QString shownId) {
    beginResetModel();
    rows_ = std::move(rows);
    shownId_ = std::move(shownId);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int WorkflowInstanceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant WorkflowInstanceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    if (role == Qt::DisplayRole) return workflowRowTitle(rows_[index.row()]);
    // Tells whether this row is the one in the detail. The delegate compares the ids itself and
    // does not use this role.
    if (role == Qt::UserRole) return rows_[index.row()].id == shownId_;
    return {};
}

void WorkflowInstanceRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    // The cast is unchecked, so this delegate may only serve a view whose model is a
    // WorkflowInstanceListModel itself; a proxy model in between would break it.
    const auto* model = static_cast<const WorkflowInstanceListModel*>(index.model());
    const WorkflowInstance& item = model->rows()[index.row()];
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& c = theme.colors();
    painter->save();
    // The last pixel line of the item is kept for the divider drawn below, so neither highlight
    // nor hover covers it.
    const QRect row = option.rect.adjusted(0, 0, 0, -1);
    const bool shown = item.id == model->shownId();
    // The shown row keeps its tint and its bar 3 pixels wide under the pointer as well; hover
    // colours only the other rows.
    if (shown) {
        painter->fillRect(row, withAlpha(c.primary, 0.10));
        painter->fillRect(QRect(row.left(), row.top(), 3, row.height()), c.primary);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(row, c.surfaceContainerHighest);
    }
    painter->fillRect(QRect(row.left(), row.bottom() + 1, row.width(), 1), c.divider);
    const QList<QRect> cells = listTableColumns(row);
    QFont body = theme.font(AppTextRole::BodyMedium);
    QFont strong = body;
    strong.setWeight(QFont::DemiBold);
    // The texts come back already shortened for the same width the cells were computed from, so
    // they can be drawn by index without measuring again.
    const QStringList texts = shownTexts(item, row.width(), strong, body);
    for (int i = 0; i < texts.size(); ++i) {
        if (cells[i].isEmpty()) continue;
        painter->setFont(i == 0 ? strong : body);
        painter->setPen(i == 0 ? c.onSurface : c.onSurfaceVariant);
        painter->drawText(cells[i], Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
    }
    QFont tagFont = theme.font(AppTextRole::BodySmall);
    tagFont.setWeight(QFont::DemiBold);
    painter->setFont(tagFont);
    const QString status = workflowRowStatus(item);
    // The tag is its text plus 14 pixels, at most the status cell: a status 40 wide gets a tag of
    // 54, one 70 wide stops at 72 and is elided to 68. Its right edge stays on the cell's, so tags
    // of different widths line up.
    const int tagWidth = qMin(kListStatusCell, painter->fontMetrics().horizontalAdvance(status) + 14);
    const QRect tag(cells[4].right() - tagWidth + 1, row.center().y() - 10, tagWidth, 20);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(theme.isDark() ? withAlpha(kListTagInk, 0.25) : kListTagFill);
    painter->drawRoundedRect(tag, 4, 4);
    painter->setPen(theme.isDark() ? QColor(0xFF78A9FF) : kListTagInk);
    painter->drawText(tag, Qt::AlignCenter,
                      elidedShownLine(painter->fontMetrics(), status, Qt::ElideRight, tagWidth - 4));
    painter->restore();
}

// Lays out a row of this width at the origin, since only cell widths matter here. Each text is
// measured in the font it is drawn with, because the bolder title would otherwise be cut at the
// wrong place. A dropped column yields an empty string, so the indexes still match the cells.
QStringList WorkflowInstanceRowDelegate::shownTexts(const WorkflowInstance& item, int width, const QFont& titleFont,
                                                    const QFont& bodyFont) {
    const QList<QRect> cells = listTableColumns(QRect(0, 0, width, kRowHeight - 1));
    const QStringList texts = listRowTexts(item);
    QStringList shown;
    for (int i = 0; i < texts.size(); ++i) {
        shown << (cells[i].isEmpty() ? QString()
                                     : elidedShownLine(QFontMetrics(i == 0 ? titleFont : bodyFont), texts[i],
                                                       Qt::ElideRight, cells[i].width()));
    }
    return shown;
}

// Every row reports the same size, and the list's uniform item sizes setting depends on that.
QSize WorkflowInstanceRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(200, kRowHeight);
}

WorkflowTableHeader::WorkflowTableHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }

void WorkflowTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    painter.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
    QFont font = theme.font(AppTextRole::BodySmall);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(c.onSurfaceVariant);
    // One pixel is taken off the bottom for the header's own line, as in the rows, and a column
    // dropped at this width loses its caption too.
    const QList<QRect> cells = listTableColumns(rect().adjusted(0, 0, 0, -1));
    const QStringList captions{QStringLiteral("标题"), QStringLiteral("类型"), QStringLiteral("申请人"),
                               QStringLiteral("时间")};
    for (int i = 0; i < captions.size(); ++i)
        if (!cells[i].isEmpty()) painter.drawText(cells[i], Qt::AlignLeft | Qt::AlignVCenter, captions[i]);
    painter.drawText(cells[4], Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("状态"));
}

WorkflowListDivider::WorkflowListDivider(std::function<void(double)> onResize, QWidget* parent)
    : QWidget(parent), onResize_(std::move(onResize)), animation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("workflowListDivider"));
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
    animation_->setDuration(120);
    // accent_ runs between 0 for the resting line and 1 for the highlighted one; every animation
    // step stores it and repaints.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        accent_ = v.toDouble();
        update();
    });
}

// Blends each colour channel in proportion to accent_: a channel at 214 at rest and 100 when
// highlighted is 157 halfway through.
QColor WorkflowListDivider::lineColour() const {
    const AppTheme& theme = AppTheme::of(this);
    const QColor rest = theme.isDark() ? QColor(0xFF3A3A3A) : QColor(0xFFD6D6D6);
    const QColor accent = theme.colors().primary;
    const auto mix = [&](int a, int b) { return int(a + (b - a) * accent_); };
    return QColor(mix(rest.red(), accent.red()), mix(rest.green(), accent.green()), mix(rest.blue(), accent.blue()));
}

// Starts from the current accent_ rather than from an end value, so a pointer that leaves halfway
// through the fade reverses it without a jump.
void WorkflowListDivider::animateTo(bool accent) {
    animation_->stop();
    animation_->setStartValue(accent_);
    animation_->setEndValue(accent ? 1.0 : 0.0);
    animation_->start();
}

void WorkflowListDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), AppTheme::of(this).colors().divider);
    painter.fillRect(QRect(width() - 1, 0, 1, height()), lineColour());
}

void WorkflowListDivider::enterEvent(QEnterEvent*) {
    hovered_ = true;
    animateTo(true);
}

// During a drag the pointer may run ahead of the divider and leave it. The highlight then stays,
// and mouseReleaseEvent() fades it once the drag is over.
void WorkflowListDivider::leaveEvent(QEvent*) {
    hovered_ = false;
    if (!dragging_) animateTo(false);
}

void WorkflowListDivider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Screen coordinates are needed because the divider moves while it is dragged: a position
    // relative to the widget would shift with each resize and make the reported deltas wrong.
    lastX_ = event->globalPosition().x();
    animateTo(true);
}

// Reports the step since the last move, not the distance from the press: from 300 to 304 to 303
// the callback gets +4 and then -1. The receiver has to add the steps up.
void WorkflowListDivider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return;
    const double x = event->globalPosition().x();
    const double delta = x - lastX_;
    lastX_ = x;
    if (delta != 0 && onResize_) onResize_(delta);
}

void WorkflowListDivider::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
    if (!hovered_) animateTo(false);
}

WorkflowListArea::WorkflowListArea(ProviderContainer& container, QString tab, const WorkflowWorkspaceState& state,
                                   Hooks hooks, QWidget* parent)
    : QWidget(parent), container_(container), tab_(std::move(tab)), state_(state), hooks_(std::move(hooks)) {
    setObjectName(QStringLiteral("workflowListArea"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // showState() uses the numeric value of the state as the page index, so the pages must be
    // added in the order of the Shown values: loading, error, empty, data.
    stack_ = new QStackedWidget(this);
    outer->addWidget(stack_);

    auto* loading = new QWidget(stack_);
    (new QVBoxLayout(loading))->addWidget(new AppProgressSpinner(24, 2, std::nullopt, loading), 0, Qt::AlignCenter);
    stack_->addWidget(loading);

    auto* error = new QWidget(stack_);
    auto* errorLayout = new QVBoxLayout(error);
    errorLayout->addStretch();
    errorText_ = new QLabel(error);
    errorText_->setTextFormat(Qt::PlainText);
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    QPalette red = errorText_->palette();
    red.setColor(QPalette::WindowText, companyRed());
    errorText_->setPalette(red);
    errorLayout->addWidget(errorText_);
    retry_ = new QPushButton(QStringLiteral("重试"), error);
    retry_->setProperty("variant", "text");
    retry_->setAutoDefault(false);
    // Invalidates this tab's list only. The reload then arrives through the subscription below,
    // which redraws the area.
    connect(retry_, &QPushButton::clicked, this, [this] { container_.invalidate(workflowListProvider(tab_)); });
    errorLayout->addWidget(retry_, 0, Qt::AlignHCenter);
    errorLayout->addStretch();
    stack_->addWidget(error);

    auto* empty = new QWidget(stack_);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch();
    auto* emptyIcon = new QLabel(empty);
    emptyIcon->setAlignment(Qt::AlignCenter);
    AppIcon::setThemedPixmap(
        emptyIcon, AppIcons::kClipboardCheck, 48,
        [](const AppTheme& t) { return withAlpha(t.colors().onSurfaceVariant, 0.5); }, devicePixelRatioF());
    emptyLayout->addWidget(emptyIcon);
    emptyText_ = new QLabel(empty);
    emptyText_->setAlignment(Qt::AlignCenter);
    setThemedPaletteColor(emptyText_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    emptyLayout->addWidget(emptyText_);
    emptyLayout->addStretch();
    stack_->addWidget(empty);

    auto* data = new QWidget(stack_);
    auto* row = new QHBoxLayout(data);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The list column gets a fixed width from fitListColumn(), and the detail host has the
    // stretch, so the detail takes up whatever width changes.
    listColumn_ = new QWidget(data);
    listColumn_->setObjectName(QStringLiteral("workflowListColumn"));
    auto* listLayout = new QVBoxLayout(listColumn_);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(new WorkflowTableHeader(listColumn_));
    model_ = new WorkflowInstanceListModel(this);
    list_ = new QListView(listColumn_);
    list_->setObjectName(QStringLiteral("workflowInstanceList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setModel(model_);
    list_->setItemDelegate(new WorkflowInstanceRowDelegate(list_));
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    // Selection is off because the highlighted row comes from the model's shown id. A click just
    // passes the instance to the hook, and the highlight moves when redraw() sets a new id.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.row() < model_->rows().size() && hooks_.onRowTap)
            hooks_.onRowTap(model_->rows()[index.row()]);
    });
    listLayout->addWidget(list_, 1);
    row->addWidget(listColumn_);
    divider_ = new WorkflowListDivider([this](double delta) { if (hooks_.onResize) hooks_.onResize(delta); }, data);
    row->addWidget(divider_);
    detailHost_ = new QWidget(data);
    auto* hostLayout = new QVBoxLayout(detailHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailHost_, 1);
    stack_->addWidget(data);

    subscriptions_.push_back(container_.watch(workflowListProvider(tab_), this, [this](const AsyncValue<Json>& v) {
        // A reload keeps the list on screen; after an error, "重试" shows the loading state.
        if (v.isLoading() && hasLoaded_ && !loadError_) return;
        hasLoaded_ = v.hasValue();
        loadError_ = v.error();
        const Json* json = v.valueOrNull();
        // Only a settled answer may show that an instance is gone. While loading or after an
        // error, the value at hand can be an older one.
        const bool fresh = json && !v.hasError() && !v.isLoading();
        // After an error loaded_ keeps the previous rows; redraw() puts the error page in front of
        // them.
        if (json && !v.hasError()) loaded_ = workflowInstancesOf(*json);
        // Redrawing comes before the check below because it may replace detail_; the check then
        // looks at the detail that belongs to the new rows.
        redraw();
        // A pending instance shown that the reloaded list no longer holds was decided or handed
        // on: its pinned copy is stale, so the detail asks the server for it.
        if (fresh && detail_ && state_.selected && detail_->instance().status == u"PENDING" &&
            std::none_of(loaded_.cbegin(), loaded_.cend(),
                         [id = detail_->instance().id](const WorkflowInstance& row) { return row.id == id; }))
            detail_->refresh();
    }));
    // Puts the area into a defined state at the end of construction, whatever the subscription has
    // delivered by then.
    redraw();
}

WorkflowListArea::~WorkflowListArea() = default;

void WorkflowListArea::showState(Shown state) {
    shown_ = state;
    stack_->setCurrentIndex(int(state));
}

QString WorkflowListArea::stateText() const {
    if (shown_ == Shown::Error) return errorText_->text();
    if (shown_ == Shown::Empty) return emptyText_->text();
    return {};
}

// Fits the wanted list width to the space available and leaves state_.listWidth untouched, so the
// wanted width returns when the window grows again.
void WorkflowListArea::fitListColumn() { listColumn_->setFixedWidth(workflowShownListWidth(state_.listWidth, width())); }

void WorkflowListArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitListColumn();
}

void WorkflowListArea::redraw() {
    // The error is checked first because hasLoaded_ can be true at the same time when a failed
    // reload still carries its old value.
    if (loadError_) {
        errorText_->setText(formatDesktopApiError(loadError_, QStringLiteral("待办加载失败")));
        showState(Shown::Error);
        return;
    }
    if (!hasLoaded_) {
        showState(Shown::Loading);
        return;
    }
    const WorkflowListView view = workflowListView(loaded_, state_.listSearch, state_.selected, state_.wantedId);
    // Nothing to show means no instance for the detail either. The rows are cleared, but detail_
    // is kept on its hidden page and can be used again if the same instance comes back.
    if (!view.shown) {
        emptyText_->setText(workflowEmptyText(tab_));
        model_->setRows({}, {});
        showState(Shown::Empty);
        return;
    }
    fitListColumn();
    model_->setRows(view.rows, view.shown->id);
    // The detail is rebuilt only if its instance differs from the one to show. A reload that
    // brings the same content leaves it alone, and with it a running request and the text kept
    // from a failed one, which live in that widget.
    if (!detail_ || !(detail_->instance() == *view.shown)) {
        if (detail_) {
            // The old detail may be the caller here, as its own callback can lead to this redraw,
            // so it is deleted later from the event loop. Hiding it at once takes it out of the
            // layout, and the two details do not share the space meanwhile.
            detail_->hide();
            detail_->deleteLater();
        }
        detail_ = new WorkflowInstanceDetail(container_, *view.shown, [this](WorkflowInstance updated) {
            if (hooks_.onDetailChanged) hooks_.onDetailChanged(std::move(updated));
        }, detailHost_);
        // Kept apart from the constructor's callback, so the owner can tell an instance changed by
        // the viewer's action from one fetched by refresh().
        detail_->onReloaded = [this](WorkflowInstance updated) {
            if (hooks_.onDetailReloaded) hooks_.onDetailReloaded(std::move(updated));
        };
        detailHost_->layout()->addWidget(detail_);
    }
    showState(Shown::Data);
}

}  // namespace orvane

#include "moc_workflow_list_pane.cpp"
