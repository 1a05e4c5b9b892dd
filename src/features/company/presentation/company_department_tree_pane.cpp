/*
 * Shows a company's departments as an indented list beside a detail pane and runs the menu actions
 * on them. The watched provider delivers the tree into tree_, redraw() flattens it into flat_, and
 * the list model, the sort dialog and the detail pane are all fed from that flat list. The
 * delegate reports clicks as row numbers, which the pane uses as indexes into flat_, so model and
 * flat_ must keep the same order. A successful change is not patched into the list: the action
 * invalidates the provider and the new tree arrives through the same subscription. Actions are
 * coroutines that may outlive the pane, so they hold a QPointer to it and test that before
 * touching members after a wait.
 */
#include "features/company/presentation/company_department_tree_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_department_detail_pane.h"
#include "features/company/presentation/company_guided_empty.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDeptIconSize = 16;
constexpr int kDeptAccentBar = 3;
constexpr int kDeptNameText = 14;
constexpr int kDeptSubText = 12;
// Used for both the width and the height of the sort dialog's list.
constexpr int kDeptSortSide = 520;
constexpr int kDeptNameDialogWidth = 420;

// The rule between the list and the detail, in the current theme's divider colour.
class DepartmentVerticalRule : public QWidget {
public:
    explicit DepartmentVerticalRule(QWidget* parent) : QWidget(parent) { setFixedWidth(1); }

protected:
    // The colour is looked up at each paint, so a theme change needs only a repaint and no stored
    // state.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), AppTheme::of(this).colors().divider);
    }
};

}  // namespace

// ---- list model and painter ----

void CompanyDepartmentListModel::setDepartments(QList<CompanyDepartmentRecord> flat, QString selectedId) {
    // Rows and selected id change inside one reset, so the view cannot read the new rows against
    // the old selection.
    beginResetModel();
    flat_ = std::move(flat);
    selected_ = std::move(selectedId);
    endResetModel();
}

// The highlight belongs to the model, not to the view's selection model. The row losing it and the
// row gaining it must both repaint, so the whole range is reported: for 5 rows that is 0 to 4. An
// empty list is left out because its last row would be -1.
void CompanyDepartmentListModel::setSelected(QString selectedId) {
    if (selectedId == selected_) return;
    selected_ = std::move(selectedId);
    if (!flat_.isEmpty()) emit dataChanged(index(0), index(int(flat_.size()) - 1));
}

// A valid parent is a department row, and rows have no children here: the hierarchy shows only as
// indentation.
int CompanyDepartmentListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(flat_.size());
}

// Only the name and the id are offered as roles. The delegate reads the other fields straight from
// the record in departments().
QVariant CompanyDepartmentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= flat_.size()) return {};
    const CompanyDepartmentRecord& d = flat_[index.row()];
    if (role == Qt::DisplayRole) return d.name;
    if (role == Qt::AccessibleDescriptionRole) return d.id;
    return {};
}

QSize CompanyDepartmentDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Rows take the list's width; a wider hint would scroll the narrowed list sideways.
    return QSize(CompanyDepartmentsPane::kListMinWidth, kRowHeight);
}

// The cast requires the view to use CompanyDepartmentListModel directly. A proxy model in between
// would make it undefined behaviour and would also break the use of row numbers as indexes into
// flat_.
void CompanyDepartmentDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    const auto* model = static_cast<const CompanyDepartmentListModel*>(index.model());
    if (index.row() >= model->departments().size()) return;
    const CompanyDepartmentRecord& d = model->departments()[index.row()];
    const AppColors& colors = AppTheme::of(option.widget).colors();
    const QRect box = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Selection is tested before hover, so the selected row keeps its tint and accent bar while
    // the mouse is over it.
    if (d.id == model->selectedId()) {
        painter->fillRect(box, withAlpha(colors.primary, 0.1));
        painter->fillRect(QRect(box.left(), box.top(), kDeptAccentBar, box.height()), colors.primary);
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(box, colors.surfaceContainerHighest);
    }
    const int left = box.left() + indent(d.level);
    const QRectF icon(left, box.center().y() - kDeptIconSize / 2.0, kDeptIconSize, kDeptIconSize);
    AppIcon::paint(*painter, icon, AppIcons::kFolder, kDeptIconSize, colors.primary);
    const int textLeft = left + kDeptIconSize + 8;
    // The text ends where the menu strip begins. A deep level in a narrow list can push textLeft
    // past that point, so the width is held at 0 instead of going negative.
    const int textWidth = qMax(0, box.right() - kMenuWidth - textLeft);
    QFont name = option.font;
    name.setPixelSize(kDeptNameText);
    name.setWeight(QFont::DemiBold);
    painter->setFont(name);
    painter->setPen(colors.onSurface);
    // The name sits at the bottom of the upper half and the second line at the top of the lower
    // half, so the two stay together in the middle. In a row 64 high the name's box runs from 8 to
    // 32 and the other from 34 to 58.
    const QRect top(textLeft, box.top() + 8, textWidth, box.height() / 2 - 8);
    painter->drawText(top, Qt::AlignBottom | Qt::AlignLeft,
                      elidedShownLine(painter->fontMetrics(), d.name, Qt::ElideRight, textWidth));
    QFont sub = option.font;
    sub.setPixelSize(kDeptSubText);
    painter->setFont(sub);
    painter->setPen(colors.onSurfaceVariant);
    // A count of 12 with the leader "Li" reads "12 人 · Li"; without a leader the separator is
    // dropped too.
    QString line = QString::number(d.totalMemberCount) + QStringLiteral(" 人");
    if (!d.leaderNickname.isEmpty()) line += QStringLiteral(" · ") + d.leaderNickname;
    const QRect bottom(textLeft, box.top() + box.height() / 2 + 2, textWidth, box.height() / 2 - 8);
    painter->drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
                      elidedShownLine(painter->fontMetrics(), line, Qt::ElideRight, textWidth));
    // Centres the icon in the strip of kMenuWidth at the right edge: in a strip of 40 a 16-pixel
    // icon starts 12 in. editorEvent() tests the same strip, so the two must change together.
    const QRectF menu(box.right() - kMenuWidth + (kMenuWidth - kDeptIconSize) / 2.0, box.center().y() - kDeptIconSize / 2.0,
                      kDeptIconSize, kDeptIconSize);
    AppIcon::paint(*painter, menu, AppIcons::kEllipsis, kDeptIconSize, colors.onSurfaceVariant);
    painter->restore();
}

// Acts on the release of the left button and reports it as handled. Releases of other buttons are
// declined, and other event types go to the base class.
bool CompanyDepartmentDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                            const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease) return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    // The full height of the strip opens the menu, not just the icon. Everything left of it
    // selects, the indentation included.
    const bool atMenu = mouse->position().x() >= option.rect.right() - kMenuWidth;
    if (atMenu) {
        if (onMenu) onMenu(index.row());
    } else if (onSelect) {
        onSelect(index.row());
    }
    return true;
}

// ---- sort dialog ----

CompanyDepartmentSortDialog::CompanyDepartmentSortDialog(QList<CompanyDepartmentRecord> flat, Submit submit,
                                                         QWidget* parent)
    : QDialog(parent), flat_(std::move(flat)) {
    setObjectName(QStringLiteral("companyDepartmentSortDialog"));
    setWindowTitle(QStringLiteral("部门排序"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("部门排序"), this));
    list_ = new QListWidget(this);
    list_->setFixedSize(kDeptSortSide, kDeptSortSide);
    // Drops are limited to this list and, with the move action below, a dragged row leaves its old
    // place, so each department stays listed once.
    list_->setDragDropMode(QAbstractItemView::InternalMove);
    list_->setDefaultDropAction(Qt::MoveAction);
    const QIcon icon = AppIcon::icon(AppIcons::kFolder, kDeptIconSize, kCompanyBlue);
    for (const CompanyDepartmentRecord& d : flat_) {
        // The shown level is one higher than the stored one: a stored 0 reads "层级 1".
        auto* item = new QListWidgetItem(icon, d.name + QStringLiteral("\n层级 ") + QString::number(d.level + 1), list_);
        // The id travels with the item so that order() can find the record again after moves; the
        // text would not do, as two departments may share a name.
        item->setData(Qt::UserRole, d.id);
    }
    layout->addWidget(list_);
    error_ = plainLabel({}, this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    error_->hide();
    layout->addWidget(error_);
    auto* row = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("companyFormCancel"));
    // Push buttons in a QDialog are auto-default, so without this Enter could press cancel.
    cancel_->setAutoDefault(false);
    ok_ = companyFilledButton(QStringLiteral("保存"), this);
    ok_->setObjectName(QStringLiteral("companyFormOk"));
    styleDialogButtons(cancel_, ok_);
    row->addStretch();
    row->addWidget(cancel_);
    row->addWidget(ok_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The order is read at the click, so it includes every drag made until then, and that snapshot
    // is what gets submitted. The callback is copied for each attempt, not moved out, so a later
    // click still finds it.
    connect(ok_, &QPushButton::clicked, this, [this, run = std::move(submit)] {
        const QList<CompanyDepartmentRecord> sorted = order();
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_, [run, sorted] { return run(sorted); }),
                      QStringLiteral("CompanyDepartmentSort.save"));
    });
}

// takeItem() hands the item to this method and insertItem() gives it back to the list. The target
// counts positions after the removal: moving 0 to 2 in A, B, C gives B, C, A. A target beyond
// either end is clamped, while an invalid source does nothing.
void CompanyDepartmentSortDialog::moveEntry(int from, int to) {
    if (from < 0 || from >= list_->count()) return;
    QListWidgetItem* item = list_->takeItem(from);
    list_->insertItem(qBound(0, to, list_->count()), item);
}

// Walks the rows as they now stand and picks the matching record from flat_. The records come back
// unchanged, level included, so only their sequence carries the new order; an id without a record
// is skipped.
QList<CompanyDepartmentRecord> CompanyDepartmentSortDialog::order() const {
    QList<CompanyDepartmentRecord> out;
    for (int i = 0; i < list_->count(); ++i) {
        const QString id = list_->item(i)->data(Qt::UserRole).toString();
        for (const CompanyDepartmentRecord& d : flat_)
            if (d.id == id) {
                out.append(d);
                break;
            }
    }
    return out;
}

// ---- the pane ----

CompanyDepartmentsPane::CompanyDepartmentsPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("部门管理"), parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyDepartmentsPane"));
    // This hook and the two after it get the real dialogs as defaults and are called only when an
    // action runs, so they can be replaced after construction.
    pickMembers = [](QWidget* context, ProviderContainer& c, CompanyMemberPickerOptions options) {
        return showCompanyMemberPickerDialog(context, c, std::move(options));
    };
    showAssignees = [](QWidget* context, ProviderContainer& c, QString companyId, QString departmentId,
                       bool forAdmins) {
        return showDepartmentAssigneesDialog(context, c, std::move(companyId), std::move(departmentId), forAdmins);
    };
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    sort_ = new QPushButton(actions);
    sort_->setObjectName(QStringLiteral("companyDepartmentSort"));
    sort_->setToolTip(QStringLiteral("部门排序"));
    sort_->setIcon(AppIcon::icon(AppIcons::kFilter, 16, kCompanyGrey));
    sort_->setProperty("variant", "text");
    sort_->setAutoDefault(false);
    connect(sort_, &QPushButton::clicked, this, [this] { fireAndForget(sort(), QStringLiteral("CompanyDepartments.sort")); });
    create_ = companyFilledButton(QStringLiteral("新建部门"), actions);
    create_->setObjectName(QStringLiteral("companyDepartmentCreate"));
    connect(create_, &QPushButton::clicked, this,
            [this] { fireAndForget(edit(std::nullopt), QStringLiteral("CompanyDepartments.create")); });
    actionRow->addWidget(sort_);
    actionRow->addWidget(create_);
    setAction(actions);

    // Three layers decide what is visible: area_ switches between loading, error and content,
    // pages_ between the split view and the empty page, and right_ between the placeholder and the
    // detail. redraw() sets them together.
    area_ = new CompanyStateArea(this);
    pages_ = new QStackedWidget(area_);
    split_ = new QWidget(pages_);
    auto* splitRow = new QHBoxLayout(split_);
    splitRow->setContentsMargins(0, 0, 0, 0);
    splitRow->setSpacing(0);
    view_ = new QListView(split_);
    view_->setObjectName(QStringLiteral("companyDepartmentList"));
    view_->setMinimumWidth(kListMinWidth);
    view_->setMaximumWidth(kListWidth);
    view_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    setCompanyListGround(view_);
    // Holds because sizeHint() returns the same size for every row; the view may then measure one
    // row and reuse the result.
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    // The view's own selection is off because the highlight comes from selected_ through the
    // model; a second selection could disagree with it.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    model_ = new CompanyDepartmentListModel(view_);
    delegate_ = new CompanyDepartmentDelegate(view_);
    delegate_->onSelect = [this](int row) {
        if (row >= 0 && row < flat_.size()) select(flat_[row].id);
    };
    delegate_->onMenu = [this](int row) { openMenu(row); };
    view_->setModel(model_);
    view_->setItemDelegate(delegate_);
    // List and detail share the width 2 to 3 as long as that keeps the list between its minimum
    // and maximum; beyond that the detail takes the rest.
    splitRow->addWidget(view_, 2);
    splitRow->addWidget(new DepartmentVerticalRule(split_));
    right_ = new QStackedWidget(split_);
    placeholder_ = plainLabel(QStringLiteral("选择部门查看详情与成员"), right_);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    right_->addWidget(placeholder_);
    splitRow->addWidget(right_, 3);
    pages_->addWidget(split_);
    emptyPage_ = new QWidget(pages_);
    auto* emptyLayout = new QVBoxLayout(emptyPage_);
    emptyLayout->setAlignment(Qt::AlignCenter);
    pages_->addWidget(emptyPage_);
    area_->setContent(pages_);
    setBody(area_);

    // A value that takeCompanyLoad() turns down causes no redraw. For an accepted one the flag
    // must be set before redraw(), or the old flat_ and model rows would be kept.
    subscriptions_.push_back(container_.watch(companyDepartmentsProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyDepartmentRecord>>& v) {
                                                  if (!takeCompanyLoad(tree_, v)) return;
                                                  treeChanged_ = true;
                                                  redraw();
                                              }));
    // A change of access alters the buttons and the empty page but not the tree, so treeChanged_
    // stays as it is and the rows are not rebuilt.
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
    // Gives the pane a defined state at construction without relying on a callback having run.
    redraw();
}

bool CompanyDepartmentsPane::manages() const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(company_perm::kDepartmentManage));
}

// selected_ is only what was asked for. This resolves it against the current list with the same
// call redraw() uses, so both give the same answer.
std::optional<QString> CompanyDepartmentsPane::shownSelection() const {
    return resolveSelectedDepartment(flat_, selected_);
}

QString CompanyDepartmentsPane::placeholderText() const {
    return right_->currentWidget() == placeholder_ ? placeholder_->text() : QString();
}

QList<CompanyMenuEntry> CompanyDepartmentsPane::menuEntries(const CompanyDepartmentRecord& department) const {
    return companyDepartmentMenu(CompanyPermRefX(container_).companyAccess(companyId_), department);
}

// Stores the id without checking it; redraw() resolves it against flat_, so an id that is not
// listed does no harm here.
void CompanyDepartmentsPane::select(const QString& departmentId) {
    selected_ = departmentId;
    redraw();
}

// Derives all that is visible from tree_, flat_, selected_ and the current access, and can run at
// any time. The cases go from error to loading to empty to list, and the first three return early.
void CompanyDepartmentsPane::redraw() {
    const bool manage = manages();
    const bool listed = tree_.hasValue() && !tree_.value().isEmpty();
    create_->setVisible(manage);
    sort_->setVisible(manage && listed);
    // Tested before the value, so an error is shown even if tree_ should still hold departments.
    // flat_ and the model keep their contents meanwhile.
    if (tree_.hasError()) {
        area_->showError(companyErrorText(tree_.error()),
                         [this] { container_.invalidate(companyDepartmentsProvider(companyId_)); });
        return;
    }
    if (!tree_.hasValue()) {
        area_->showLoading();
        return;
    }
    // A redraw caused by a click or an access change reuses the flat list; only a new tree, or
    // having no rows yet, flattens again.
    if (treeChanged_ || flat_.isEmpty()) flat_ = flattenCompanyDepartments(tree_.value());
    if (flat_.isEmpty()) {
        // The last department is gone, so its detail must go too. Deletion is deferred because a
        // call from the detail may still be on the stack, and the pointer is cleared so that the
        // next non-empty list builds a new one.
        if (detail_) {
            right_->removeWidget(detail_);
            detail_->deleteLater();
            detail_ = nullptr;
        }
        // Built anew on each pass because its button exists only for those who may manage
        // departments, and that may have changed since.
        delete empty_;
        empty_ = new CompanyGuidedEmpty(
            AppIcons::kFolder, QStringLiteral("暂无部门"), QStringLiteral("创建根部门后即可搭建组织架构并添加成员"),
            manage ? std::optional<QString>(QStringLiteral("新建部门")) : std::nullopt,
            manage ? std::function<void()>([this] {
                fireAndForget(edit(std::nullopt), QStringLiteral("CompanyDepartments.create"));
            })
                   : std::function<void()>(),
            emptyPage_);
        emptyPage_->layout()->addWidget(empty_);
        pages_->setCurrentWidget(emptyPage_);
        area_->showContent();
        return;
    }
    const std::optional<QString> shown = resolveSelectedDepartment(flat_, selected_);
    // A new selection repaints the rows; only a new tree resets the list.
    if (treeChanged_ || model_->rowCount() != flat_.size())
        model_->setDepartments(flat_, shown.value_or(QString()));
    else
        model_->setSelected(shown.value_or(QString()));
    // Cleared only once the rows have reached the model. Passes that end in an error, loading or
    // empty state leave it set, so the next list still resets the model.
    treeChanged_ = false;
    pages_->setCurrentWidget(split_);
    // Points into flat_, so flat_ must not be changed before the last use below.
    const CompanyDepartmentRecord* current = nullptr;
    for (const CompanyDepartmentRecord& d : flat_)
        if (shown && d.id == *shown) current = &d;
    if (!current) {
        right_->setCurrentWidget(placeholder_);
    } else {
        const QString parent = companyDepartmentParentName(flat_, *current);
        // The detail follows the selection: another department starts it afresh (its members
        // reload, an older answer is dropped), the same one after a reload keeps its list.
        if (detail_) {
            detail_->setDepartment(*current, flat_, parent);
        } else {
            detail_ = new CompanyDepartmentDetailPane(
                container_, companyId_, *current, flat_, parent,
                [this] { container_.invalidate(companyDepartmentsProvider(companyId_)); }, right_);
            // Copied once, when the detail is created. Replacing the pane's pickMembers later
            // affects addMembers() but not an existing detail.
            detail_->pickMembers = pickMembers;
            right_->addWidget(detail_);
        }
        right_->setCurrentWidget(detail_);
    }
    // Comes after the inner pages are set, so the area does not reveal an outdated page.
    area_->showContent();
}

void CompanyDepartmentsPane::openMenu(int row) {
    if (row < 0 || row >= flat_.size()) return;
    // A copy, because a reload may replace flat_ while the menu is open; the chosen action must
    // still apply to the department that was clicked.
    const CompanyDepartmentRecord department = flat_[row];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyDepartmentMenu"));
    // popup() returns at once, so the menu has to outlive this method and frees itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CompanyMenuEntry& entry : menuEntries(department)) {
        const QString value = entry.value;
        menu->addAction(plainActionText(entry.label), this, [this, department, value] {
            fireAndForget(runAction(department, value), QStringLiteral("CompanyDepartments.menu"));
        });
    }
    menu->popup(QCursor::pos());
}

// A failure that arrives while the pane is hidden is dropped without a message.
void CompanyDepartmentsPane::showFailure(std::exception_ptr failure, const QString& fallback) {
    if (isVisible()) showCompanyErrorText(this, formatDesktopApiError(failure, fallback));
}

// Takes its arguments by value because the coroutine goes on after the menu's lambda has returned.
// A value that matches no branch does nothing.
QCoro::Task<void> CompanyDepartmentsPane::runAction(CompanyDepartmentRecord department, QString value) {
    QPointer<CompanyDepartmentsPane> self(this);
    if (value == QLatin1String("child")) {
        auto editing = edit(std::nullopt, department.id);
        co_await editing;
    } else if (value == QLatin1String("edit")) {
        auto editing = edit(department);
        co_await editing;
    } else if (value == QLatin1String("members")) {
        select(department.id);
    } else if (value == QLatin1String("member")) {
        auto adding = addMembers(department);
        co_await adding;
    } else if (value == QLatin1String("delete")) {
        auto deleting = deleteDepartment(department);
        co_await deleting;
    } else if (value == QLatin1String("leaders") || value == QLatin1String("admins")) {
        std::optional<DepartmentAssigneesResult> result;
        std::exception_ptr failure;
        try {
            // Leaders and administrators share one dialog, told apart by the last argument. The
            // container is wrapped in std::ref so that it is passed on by reference, not copied.
            auto showing = callHeld(showAssignees, static_cast<QWidget*>(this), std::ref(container_), companyId_,
                                    department.id, value == QLatin1String("admins"));
            result = co_await showing;
        } catch (...) {
            // The exception is only stored here, so that success and failure both pass the self
            // check below before a member is used.
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            showFailure(failure, QStringLiteral("操作失败"));
        } else if (result) {
            // A result exists only after a successful save, so closing the dialog without one does
            // not reload.
            container_.invalidate(companyDepartmentsProvider(companyId_));
        }
    } else if (value == QLatin1String("status")) {
        // busy_ admits one status change, member addition or deletion per department at a time. A
        // second request for the same id is dropped silently, while other departments are not held
        // up.
        if (busy_.contains(department.id)) co_return;
        busy_.insert(department.id);
        std::exception_ptr failure;
        try {
            auto repository = container_.read(companyRepositoryProvider);
            // Flips the status: 1 is sent as 0, and any other value as 1.
            auto setting = repository->setDepartmentStatus(department.id, department.status == 1 ? 0 : 1);
            co_await setting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        busy_.remove(department.id);
        if (failure)
            showFailure(failure, QStringLiteral("操作失败"));
        else
            container_.invalidate(companyDepartmentsProvider(companyId_));
    }
}

// Creates when item is absent, which leaves the id empty, and renames otherwise. The parent id is
// passed on in both cases.
QCoro::Task<void> CompanyDepartmentsPane::edit(std::optional<CompanyDepartmentRecord> item, QString parentId) {
    QPointer<CompanyDepartmentsPane> self(this);
    // The form's callback captures the repository and plain strings instead of the pane, so a save
    // does not depend on the pane still existing.
    auto repository = container_.read(companyRepositoryProvider);
    const QString companyId = companyId_;
    const QString id = item ? item->id : QString();
    const QString parent = parentId;
    auto asking = runCompanyForm(this, item ? QStringLiteral("编辑部门") : QStringLiteral("新建部门"),
                                 {CompanyFormField(QStringLiteral("部门名称"), item ? item->name : QString())},
                                 QStringLiteral("确定"), kDeptNameDialogWidth,
                                 [repository, companyId, id, parent](QStringList values) {
                                     // value(0) yields an empty string for an empty list. The name
                                     // is trimmed before it is sent, so " Sales " is saved as
                                     // "Sales".
                                     return saveDepartmentName(repository, companyId, id, values.value(0).trimmed(),
                                                               parent);
                                 });
    const bool saved = co_await asking;
    if (!self || !saved) co_return;
    container_.invalidate(companyDepartmentsProvider(companyId_));
}

// Holds the repository pointer and the strings as by-value parameters, which keeps them alive in
// the coroutine frame until the request ends.
QCoro::Task<void> CompanyDepartmentsPane::saveDepartmentName(std::shared_ptr<CompanyRepository> repository,
                                                             QString companyId, QString id, QString name,
                                                             QString parentId) {
    auto saving = repository->saveDepartment(companyId, id, name, parentId);
    co_await saving;
}

QCoro::Task<void> CompanyDepartmentsPane::sort() {
    QPointer<CompanyDepartmentsPane> self(this);
    if (flat_.isEmpty()) co_return;
    auto repository = container_.read(companyRepositoryProvider);
    // The dialog is a child of the pane and is destroyed with it, possibly during the wait below,
    // hence the QPointer and the check before deleteLater().
    QPointer<CompanyDepartmentSortDialog> dialog = new CompanyDepartmentSortDialog(
        flat_, [repository](QList<CompanyDepartmentRecord> order) { return repository->sortDepartments(order); },
        this);
    const int answer = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self || answer != QDialog::Accepted) co_return;
    container_.invalidate(companyDepartmentsProvider(companyId_));
}

QCoro::Task<void> CompanyDepartmentsPane::addMembers(CompanyDepartmentRecord department) {
    if (busy_.contains(department.id)) co_return;
    QPointer<CompanyDepartmentsPane> self(this);
    // Selecting first brings up the department that is about to gain members.
    select(department.id);
    // Marked before the first wait; otherwise a second call could pass the check above while the
    // members are being fetched.
    busy_.insert(department.id);
    auto repository = container_.read(companyRepositoryProvider);
    // Lives outside the try block so that the count survives a failure. If the second of three
    // picked members fails, added is 1, the third is not sent, and both the error and the reload
    // below follow.
    int added = 0;
    std::exception_ptr failure;
    try {
        auto fetching = repository->fetchDepartmentMembers(department.id);
        const QList<DepartmentMemberRecord> members = co_await fetching;
        if (!self) co_return;
        CompanyMemberPickerOptions options;
        options.companyId = companyId_;
        options.title = QStringLiteral("添加部门成员");
        // Leaves those who already belong to the department out of the picker.
        for (const DepartmentMemberRecord& m : members) options.excludeIds.insert(m.userId);
        options.emptyHint = QStringLiteral("没有可添加的公司成员（本部门成员已全部加入）");
        auto picking = callHeld(pickMembers, static_cast<QWidget*>(this), std::ref(container_), options);
        const std::optional<QList<CompanyMemberRecord>> picked = co_await picking;
        if (!self) co_return;
        if (picked)
            for (const CompanyMemberRecord& m : *picked) {
                // Members are added one after another, each awaited before the next, so added is
                // exact when a request fails.
                auto adding = repository->addDepartmentMember(department.id, m.userId);
                co_await adding;
                // If the pane is destroyed midway, the remaining members are not sent. busy_ needs
                // no cleanup, as it is destroyed with the pane.
                if (!self) co_return;
                ++added;
            }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    busy_.remove(department.id);
    if (failure) showAddFailure(failure, added);
    // Runs even after a failure, since members added before it have already changed the counts.
    if (added > 0) container_.invalidate(companyDepartmentsProvider(companyId_));
}

void CompanyDepartmentsPane::showAddFailure(std::exception_ptr failure, int added) {
    if (isVisible()) showCompanyErrorText(this, companyPartialAddText(failure, added));
}

QCoro::Task<void> CompanyDepartmentsPane::deleteDepartment(CompanyDepartmentRecord department) {
    if (busy_.contains(department.id)) co_return;
    QPointer<CompanyDepartmentsPane> self(this);
    // Marked before the question, so the department also counts as busy while the confirmation is
    // open.
    busy_.insert(department.id);
    // The message shown and the strategy and target sent come from the same plan, so the request
    // matches what was confirmed.
    const CompanyDepartmentDeletion plan = companyDepartmentDeletion(department);
    auto asking = callHeld(confirm, static_cast<QWidget*>(this), QStringLiteral("删除"), true, plan.message,
                           QStringLiteral("删除部门"));
    const bool sure = co_await asking;
    if (!self) co_return;
    std::exception_ptr failure;
    if (sure) {
        try {
            auto repository = container_.read(companyRepositoryProvider);
            auto deleting = repository->deleteDepartmentWithStrategy(department.id, plan.strategy, plan.migrateTo);
            co_await deleting;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
    }
    // Released at one point for a refusal, a failure and a success alike, before their paths part.
    busy_.remove(department.id);
    if (!sure) co_return;
    if (failure) {
        showFailure(failure, QStringLiteral("删除部门失败"));
        co_return;
    }
    // The user may have selected another department during the request; that choice is kept, and
    // only a selection of the deleted one is cleared.
    if (selected_ && *selected_ == department.id) selected_.reset();
    container_.invalidate(companyDepartmentsProvider(companyId_));
}

}  // namespace orvane

#include "moc_company_department_tree_pane.cpp"
