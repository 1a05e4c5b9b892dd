/*
 * Lets the user choose who can see a group message: everyone, the members of certain companies, or
 * certain members. The ticks live in the dialog's two id lists, and the models ask for them
 * through a callback, so a selection survives searching and switching between the kinds.
 * Permission data arrives through a provider watch in onPermission(), while refresh() picks the
 * page to show and decides whether the apply button is enabled. submit() stores the result before
 * it accepts the dialog.
 */
#include "features/chat/presentation/workspace/group_message_visibility_dialog.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_row_delegate.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRowHeight = 56;
constexpr int kCheckSide = 18;
constexpr int kVisibilityRowInset = 16;
constexpr int kGap = 12;
const QString kSubtitleSeparator = QStringLiteral(" · ");

// Plain char pointers keep the table constexpr; the constructor decodes them with
// QString::fromUtf8().
struct TypeRow {
    GroupVisibilityType type;
    const char* title;
    const char* subtitle;
};
// The order here is the order of the radio buttons, and each type's enum value becomes its button
// id.
constexpr TypeRow kTypeRows[] = {
    {GroupVisibilityType::all, "所有群成员可见", "普通群消息"},
    {GroupVisibilityType::company, "指定公司可见", "仅所选公司在本群中的成员可见"},
    {GroupVisibilityType::user, "指定成员可见", "仅所选群成员可见"},
};

// removeOne() reports whether the id was there, so one call both tests and removes. Toggling "a"
// in [a, b] gives [b], and toggling it again gives [b, a]: the list keeps the order of the clicks.
void toggle(QStringList& ids, const QString& id) {
    if (!ids.removeOne(id)) ids.append(id);
}

QLabel* centredText(QWidget* parent) {
    auto* label = plainLabel({}, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

// A check row: the box, an avatar for members, the title and the subtitle.
class CheckRowDelegate : public AppRowDelegate {
public:
    // The fixed row height goes to the base class, and it is the same for all rows, as the uniform
    // item sizes in checkList() require.
    explicit CheckRowDelegate(QObject* parent) : AppRowDelegate(kRowHeight, parent) {}

protected:
    // Reads everything through model roles, so one delegate serves both the company list and the
    // member list. A running left edge moves past the box and, if there is one, the avatar, and
    // the text takes what remains.
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const AppTheme& theme) const override {
        const AppColors& c = theme.colors();
        const QRect row = option.rect;

        const bool checked = index.data(VisibilityCheckModel::CheckedRole).toBool();
        // In a row 56 high the box starts (56 - 18) / 2 = 19 below the top, and it spans x 16 to
        // 34 from the row's left edge.
        const QRectF box(row.left() + kVisibilityRowInset, row.top() + (row.height() - kCheckSide) / 2.0, kCheckSide,
                         kCheckSide);
        painter.setPen(checked ? QPen(Qt::NoPen) : QPen(c.outline, 1.5));
        painter.setBrush(checked ? c.primary : QColor(Qt::transparent));
        // The inset of 0.75 is half the 1.5 pen width, so the outline stays inside the 18 pixel
        // box.
        painter.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 3, 3);
        if (checked) AppIcon::paint(painter, box, AppIcons::kCheck, 14, c.onPrimary);

        // QRectF::right() is x plus width, so this is 34 + 12 = 46 from the row's left edge.
        // Company titles start there; member titles start after the avatar and another gap.
        qreal left = box.right() + kGap;
        const QString title = index.data(Qt::DisplayRole).toString();
        if (index.data(VisibilityCheckModel::HasAvatarRole).toBool()) {
            const QRectF avatar(
                left, row.top() + (row.height() - GroupMessageVisibilityDialog::kAvatarSize) / 2.0,
                GroupMessageVisibilityDialog::kAvatarSize, GroupMessageVisibilityDialog::kAvatarSize);
            const QImage image = index.data(VisibilityCheckModel::AvatarImageRole).value<QImage>();
            AppAvatar::paintImageOrTile(painter, avatar, image, title, c.primary, avatar.width() / 2);
            left = avatar.right() + kGap;
        }

        const QString subtitle = index.data(VisibilityCheckModel::SubtitleRole).toString();
        const QFont titleFont = theme.font(AppTextRole::BodyMedium);
        const QFont subFont = theme.font(AppTextRole::BodySmall);
        const QFontMetrics titleMetrics(titleFont);
        const QFontMetrics subMetrics(subFont);
        const int width = row.right() - int(left) - kVisibilityRowInset;
        // The text is centred as one block. With a title 20 high and a subtitle 16 high the block
        // is 36 and starts at 10 in a row of 56; without a subtitle the title alone starts at 18.
        const int total = titleMetrics.height() + (subtitle.isEmpty() ? 0 : subMetrics.height());
        const int top = row.top() + (row.height() - total) / 2;
        painter.setFont(titleFont);
        painter.setPen(c.onSurface);
        painter.drawText(QRect(int(left), top, width, titleMetrics.height()), Qt::AlignLeft,
                         elidedShownLine(titleMetrics, title, Qt::ElideRight, width));
        if (!subtitle.isEmpty()) {
            painter.setFont(subFont);
            painter.setPen(c.onSurfaceVariant);
            painter.drawText(QRect(int(left), top + titleMetrics.height(), width, subMetrics.height()),
                             Qt::AlignLeft, elidedShownLine(subMetrics, subtitle, Qt::ElideRight, width));
        }
    }
};

// A radio row that takes a click anywhere across its width, not only on its label.
class RowRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

QListView* checkList(QAbstractItemModel* model, QWidget* parent) {
    auto* list = new QListView(parent);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    // Selection is off because the ticks are the dialog's own state; a click only reports the row
    // through clicked().
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setUniformItemSizes(true);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    list->setModel(model);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted along with it.
    list->setItemDelegate(new CheckRowDelegate(list));
    return list;
}

}  // namespace

// The query must already be lower-cased, since only the member's texts are lowered here. The
// company name counts as well as the display name, but the department shown in the row is not
// searched.
bool visibilityMemberMatches(const GroupCompanyMemberContact& member, const QString& query) {
    return query.isEmpty() || member.effectiveDisplayName().toLower().contains(query) ||
           member.companyName.toLower().contains(query);
}

// The model keeps no check state and calls isChecked whenever a row is read. Whoever changes that
// state must call checkChanged() afterwards, or the view goes on showing the old tick.
VisibilityCheckModel::VisibilityCheckModel(std::function<bool(const QString&)> isChecked,
                                           RowAvatarCache* avatars, QObject* parent)
    : QAbstractListModel(parent), isChecked_(std::move(isChecked)), avatars_(avatars) {
    // The cache may be null, as it is for the company list. When an image arrives all rows are
    // marked, and the inner empty check avoids an invalid range ending at -1.
    if (avatars_) {
        connect(avatars_, &RowAvatarCache::loaded, this, [this] {
            if (!rows_.isEmpty())
                Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {AvatarImageRole});
        });
    }
}

// Resets without comparing, so a caller that wants to keep the view's state has to check first, as
// refresh() does for the members.
void VisibilityCheckModel::setRows(QList<Row> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

int VisibilityCheckModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant VisibilityCheckModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case IdRole:
            return row.id;
        case SubtitleRole:
            return row.subtitle;
        case CheckedRole:
            return isChecked_(row.id);
        case Qt::CheckStateRole:
            // Gives the same answer as CheckedRole in the form that Qt's own views and tools
            // understand.
            return isChecked_(row.id) ? Qt::Checked : Qt::Unchecked;
        case HasAvatarRole:
            return row.hasAvatar;
        case AvatarImageRole:
            // Rows without an avatar, or a model without a cache, get a null image and no image is
            // requested.
            return row.hasAvatar && avatars_ ? avatars_->image(row.avatarUrl) : QImage();
        default:
            return {};
    }
}

// Call it after the id list has changed, because the view reads the tick back through the
// callback. An id hidden by the search has no row, so nothing is emitted; its tick shows up when
// the row returns.
void VisibilityCheckModel::checkChanged(const QString& id) {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).id == id) Q_EMIT dataChanged(index(i), index(i), {CheckedRole, Qt::CheckStateRole});
}

// Builds every page once and afterwards only switches between them. The starting type and both id
// lists come from the initial visibility, so reopening with an earlier choice shows its ticks.
GroupMessageVisibilityDialog::GroupMessageVisibilityDialog(ProviderContainer& container, QString groupId,
                                                           GroupMessageVisibility initial, QWidget* parent)
    : QDialog(parent),
      container_(container),
      groupId_(std::move(groupId)),
      type_(initial.type()),
      companyIds_(initial.companyIds()),
      userIds_(initial.userIds()) {
    setWindowTitle(QStringLiteral("群消息可见范围"));
    setModal(true);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(12);
    auto* title = plainLabel(QStringLiteral("群消息可见范围"), this);
    title->setProperty("role", "dialogTitle");
    root->addWidget(title);

    auto* content = new QWidget(this);
    // A fixed size keeps the dialog from jumping when pages of different height replace each
    // other.
    content->setFixedSize(kContentSide, kContentSide);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    types_ = new QButtonGroup(this);
    for (const TypeRow& row : kTypeRows) {
        auto* button = new RowRadioButton(QString::fromUtf8(row.title), content);
        auto* subtitle = plainLabel(QString::fromUtf8(row.subtitle), content);
        subtitle->setContentsMargins(26, 0, 0, 4);
        subtitle->setProperty("role", "dialogBody");
        subtitle->setStyleSheet(QStringLiteral("font-size: 12px;"));
        // Using the enum value as the id lets the click handler cast it back, and lets setType()
        // and typeButton() find the button again.
        types_->addButton(button, int(row.type));
        column->addWidget(button);
        column->addWidget(subtitle);
    }
    // idClicked comes from user clicks and not from setChecked(), so the check made inside
    // setType() does not start another round.
    connect(types_, &QButtonGroup::idClicked, this,
            [this](int id) { setType(static_cast<GroupVisibilityType>(id)); });
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    panel_ = new QStackedWidget(content);
    column->addWidget(panel_, 1);

    loadingPage_ = new QWidget(panel_);
    auto* loadingLayout = new QVBoxLayout(loadingPage_);
    loadingLayout->addWidget(new AppProgressSpinner(36, 2, std::nullopt, loadingPage_), 0, Qt::AlignCenter);
    panel_->addWidget(loadingPage_);

    failedPage_ = new QWidget(panel_);
    auto* failedLayout = new QVBoxLayout(failedPage_);
    failedLayout->addStretch(1);
    failedText_ = centredText(failedPage_);
    failedText_->setText(QStringLiteral("群权限数据加载失败"));
    failedLayout->addWidget(failedText_);
    retry_ = new QPushButton(QStringLiteral("重试"), failedPage_);
    retry_->setProperty("variant", "text");
    retry_->setIcon(AppIcon::icon(AppIcons::kRefreshCw, 16, AppTheme::of(this).colors().primary));
    connect(retry_, &QPushButton::clicked, this, &GroupMessageVisibilityDialog::retry);
    failedLayout->addWidget(retry_, 0, Qt::AlignCenter);
    failedLayout->addStretch(1);
    panel_->addWidget(failedPage_);

    allText_ = centredText(panel_);
    allText_->setText(QStringLiteral("这条消息对当前群内所有成员可见"));
    panel_->addWidget(allText_);

    avatars_ = new RowAvatarCache(kAvatarSize, this);
    // The callback reads companyIds_ at the time of each call, so the model needs no copy of the
    // selection. Company rows have no pictures, hence the null cache.
    companyModel_ = new VisibilityCheckModel([this](const QString& id) { return companyIds_.contains(id); },
                                             nullptr, this);
    memberModel_ =
        new VisibilityCheckModel([this](const QString& id) { return userIds_.contains(id); }, avatars_, this);

    // A stack within the panel, holding either the empty text or the list. refresh() casts
    // companyPage_ back to QStackedWidget, so it has to remain one.
    companyPage_ = new QStackedWidget(panel_);
    auto* companyStack = static_cast<QStackedWidget*>(companyPage_);
    noCompanies_ = centredText(companyStack);
    noCompanies_->setText(QStringLiteral("本群暂无可选择的公司"));
    companyStack->addWidget(noCompanies_);
    companyList_ = checkList(companyModel_, companyStack);
    companyStack->addWidget(companyList_);
    panel_->addWidget(companyPage_);
    connect(companyList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggleCompany(index.data(VisibilityCheckModel::IdRole).toString());
    });

    memberPage_ = new QWidget(panel_);
    auto* memberLayout = new QVBoxLayout(memberPage_);
    memberLayout->setContentsMargins(0, 8, 0, 0);
    search_ = new QLineEdit(memberPage_);
    search_->setPlaceholderText(QStringLiteral("搜索群成员或公司"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    memberLayout->addWidget(search_);
    // Not kept in a member: refresh() reaches it as the parent of memberList_, so the list must
    // stay a direct page of this stack.
    auto* memberStack = new QStackedWidget(memberPage_);
    noMembers_ = centredText(memberStack);
    noMembers_->setText(QStringLiteral("没有匹配的群成员"));
    memberStack->addWidget(noMembers_);
    memberList_ = checkList(memberModel_, memberStack);
    memberStack->addWidget(memberList_);
    memberLayout->addWidget(memberStack, 1);
    panel_->addWidget(memberPage_);
    connect(memberList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        toggleUser(index.data(VisibilityCheckModel::IdRole).toString());
    });
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Normalised here once, in the form visibilityMemberMatches() expects, so spaces around
        // the text do not count.
        query_ = text.trimmed().toLower();
        refresh();
    });
    root->addWidget(content);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel_);
    apply_ = new QPushButton(QStringLiteral("应用"), this);
    // Makes Enter in the search field press this button, as long as it is enabled.
    apply_->setDefault(true);
    styleDialogButtons(cancel_, apply_);
    connect(apply_, &QPushButton::clicked, this, &GroupMessageVisibilityDialog::submit);
    actions->addWidget(apply_);
    root->addLayout(actions);

    // button() returns null for a type without a radio button, and then none is checked.
    if (QAbstractButton* button = types_->button(int(type_))) button->setChecked(true);
    // No permission value has been stored yet, so this puts the loading page in front and sets the
    // apply button from the initial choice.
    refresh();
    // Started last because its callback goes through onPermission() to the models and pages, which
    // must all exist by then.
    subscription_ =
        container_.watch(groupPermissionProvider(groupId_), this,
                         [this](const AsyncValue<GroupPermissionInfo>& value) { onPermission(value); });
}

GroupMessageVisibilityDialog::~GroupMessageVisibilityDialog() = default;

// Passes both id lists whatever the type is, so the result may carry ticks of a kind that is not
// chosen; submit() runs it through narrowed() before storing it.
GroupMessageVisibility GroupMessageVisibilityDialog::current() const {
    return GroupMessageVisibility(type_, companyIds_, userIds_);
}

// Leaves both id lists alone, so going from companies to members and back finds the earlier ticks
// again. It checks the radio button itself because it can also be called from code.
void GroupMessageVisibilityDialog::setType(GroupVisibilityType type) {
    type_ = type;
    if (QAbstractButton* button = types_->button(int(type))) button->setChecked(true);
    refresh();
}

// The order matters: the id list changes first, then the row is repainted from it, and then
// refresh() works out anew whether the choice can be applied.
void GroupMessageVisibilityDialog::toggleCompany(const QString& companyId) {
    toggle(companyIds_, companyId);
    companyModel_->checkChanged(companyId);
    refresh();
}

void GroupMessageVisibilityDialog::toggleUser(const QString& userId) {
    toggle(userIds_, userId);
    memberModel_->checkChanged(userId);
    refresh();
}

// Changes nothing on screen itself; the new loading, error or value state comes back through the
// watch.
void GroupMessageVisibilityDialog::retry() {
    container_.invalidate(groupPermissionProvider(groupId_));
}

// The cast holds because the group contains only the radio buttons made in the constructor. The
// result is null for a type that has no button.
QRadioButton* GroupMessageVisibilityDialog::typeButton(GroupVisibilityType type) const {
    return static_cast<QRadioButton*>(types_->button(int(type)));
}

// Derived from the page in front and the models' row counts, so there is no separate state to keep
// in step. The last return stands for the member page, the only one left by then.
QString GroupMessageVisibilityDialog::panelState() const {
    QWidget* page = panel_->currentWidget();
    if (page == loadingPage_) return QStringLiteral("loading");
    if (page == failedPage_) return QStringLiteral("failed");
    if (page == allText_) return QStringLiteral("all");
    if (page == companyPage_)
        return companyModel_->rowCount() == 0 ? QStringLiteral("noCompanies") : QStringLiteral("companies");
    return memberModel_->rowCount() == 0 ? QStringLiteral("noMembers") : QStringLiteral("members");
}

// Gives text only for the pages that consist of a message; for loading and for both filled lists
// it is empty.
QString GroupMessageVisibilityDialog::panelText() const {
    const QString state = panelState();
    if (state == QLatin1String("failed")) return failedText_->text();
    if (state == QLatin1String("all")) return allText_->text();
    if (state == QLatin1String("noCompanies")) return noCompanies_->text();
    if (state == QLatin1String("noMembers")) return noMembers_->text();
    return {};
}

// Each state is stored, but info_ and the company rows are replaced only by a value that has
// finished loading, so a reload or an error leaves them as they were. Member rows are built in
// refresh() instead, because they also depend on the search.
void GroupMessageVisibilityDialog::onPermission(const AsyncValue<GroupPermissionInfo>& value) {
    permission_ = value;
    if (value.hasValue() && !value.isLoading()) {
        info_ = value.value();
        QList<VisibilityCheckModel::Row> companies;
        // A company with 12 members in the group gets the subtitle "12 名群成员". The empty picture
        // and the false flag make the delegate put the title right after the box.
        for (const GroupCompanyContact& company : info_.companies)
            companies.append({company.companyId, company.companyName,
                              QString::number(company.memberCount) + QStringLiteral(" 名群成员"), QString(),
                              false});
        companyModel_->setRows(companies);
    }
    refresh();
}

void GroupMessageVisibilityDialog::refresh() {
    // Done before the early returns below, so the button follows the selection on the loading and
    // failed pages as well.
    apply_->setEnabled(current().isValid());
    // A value that is being reloaded does not count as loaded, so the spinner replaces the lists
    // until the reload ends. The same holds for an error, which is why a retry can leave the
    // failed page.
    const bool loaded = permission_ && !permission_->isLoading() && permission_->hasValue();
    const bool failed = permission_ && !permission_->isLoading() && permission_->hasError();
    if (failed) {
        panel_->setCurrentWidget(failedPage_);
        return;
    }
    if (!loaded) {
        panel_->setCurrentWidget(loadingPage_);
        return;
    }
    switch (type_) {
        case GroupVisibilityType::all:
            panel_->setCurrentWidget(allText_);
            break;
        case GroupVisibilityType::company: {
            panel_->setCurrentWidget(companyPage_);
            auto* stack = static_cast<QStackedWidget*>(companyPage_);
            // The two branches have unrelated pointer types, so one is cast to the common base
            // QWidget to let the conditional compile.
            stack->setCurrentWidget(companyModel_->rowCount() == 0 ? static_cast<QWidget*>(noCompanies_)
                                                                   : companyList_);
            break;
        }
        case GroupVisibilityType::user: {
            panel_->setCurrentWidget(memberPage_);
            QList<VisibilityCheckModel::Row> rows;
            for (const GroupCompanyMemberContact& member : info_.allMembers) {
                if (!visibilityMemberMatches(member, query_)) continue;
                QStringList parts;
                // Empty parts are left out, so a member with a company but no department shows
                // just the company name, without a trailing separator.
                for (const QString& part : {member.companyName, member.departmentName})
                    if (!part.isEmpty()) parts.append(part);
                rows.append({member.userId, member.effectiveDisplayName(), parts.join(kSubtitleSeparator),
                             member.avatar, true});
            }
            // Each tick also ends up here with the same ids in the same order, and skipping the
            // reset then keeps the view's state. The size is compared first because this form of
            // std::equal reads as many rows from the second list as the first one has.
            if (rows.size() != memberModel_->rows().size() ||
                !std::equal(rows.cbegin(), rows.cend(), memberModel_->rows().cbegin(),
                            [](const auto& a, const auto& b) { return a.id == b.id; }))
                memberModel_->setRows(rows);
            auto* stack = static_cast<QStackedWidget*>(memberList_->parentWidget());
            // Shown also when the search is empty but the group data lists no members.
            stack->setCurrentWidget(rows.isEmpty() ? static_cast<QWidget*>(noMembers_) : memberList_);
            break;
        }
    }
}

// Checks again because the method can be called without the button, whose enabled state is the
// other guard. chosen_ is set before accept(), since accept() emits the dialog's finishing signals
// and a receiver may read the choice at once.
void GroupMessageVisibilityDialog::submit() {
    const GroupMessageVisibility visibility = current();
    if (!visibility.isValid()) return;
    chosen_ = visibility.narrowed();
    accept();
}

}  // namespace orvane

#include "moc_group_message_visibility_dialog.cpp"
