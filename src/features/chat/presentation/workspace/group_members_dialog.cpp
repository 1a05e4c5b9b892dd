/*
 * Builds a dialog that lists the members of one group and lets a manager remove them. The provider
 * watch stores its latest value in members_, and redraw() turns that value, the search text, the
 * chosen source and the busy flag into what the model and the list stack show. The delegate paints
 * each row from the model and also catches clicks on the painted trash button, leaving a flag that
 * keeps the row's click handler from opening a profile. A removal runs as a coroutine that changes
 * no rows itself: on success it invalidates the providers, and the new list comes back through the
 * watch.
 */
#include "features/chat/presentation/workspace/group_members_dialog.h"

#include "core/utils/local_time.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"
#include "features/chat/presentation/workspace/list_state_stack.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "core/errors/api_error_text.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kProgressHeight = 2;
constexpr int kTagGap = 6;
const QColor kMembersAccent(0xFF0F62FE);
const QColor kTagOrange(0xFFFF832B);
const QColor kMembersGrey(0xFF6F6F6F);
// Translucent black: QColor(QRgb) would drop the alpha and draw them solid black.
const QColor kDivider = QColor::fromRgba(0x1F000000);
// The leading 0x0A is an alpha of 10 out of 255, about 4 percent, so the row's ground still shows
// through the hover tint.
const QColor kHoverFill = QColor::fromRgba(0x0A000000);
const QString kSeparator = QStringLiteral(" · ");

}  // namespace

const QList<MemberSource>& memberSources() {
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference. The order here is the order of the filter buttons.
    static const QList<MemberSource> sources = {
        {QString(), QStringLiteral("全部")},
        {QStringLiteral("register"), QStringLiteral("自助注册")},
        {QStringLiteral("open_platform"), QStringLiteral("开放平台")},
        {QStringLiteral("open_platform_bot"), QStringLiteral("机器人")},
        {QStringLiteral("admin"), QStringLiteral("后台")},
        {QStringLiteral("system"), QStringLiteral("系统")},
    };
    return sources;
}

// These labels are kept apart from the filter's because two differ: "admin" is 后台 on the button
// but 后台创建 in a row, and "system" is 系统 against 系统账号. A source added only to memberSources() would
// get a button but no text in the details line.
QString memberSourceLabel(const QString& createSource) {
    if (createSource == QLatin1String("register")) return QStringLiteral("自助注册");
    if (createSource == QLatin1String("open_platform")) return QStringLiteral("开放平台");
    if (createSource == QLatin1String("open_platform_bot")) return QStringLiteral("机器人");
    if (createSource == QLatin1String("admin")) return QStringLiteral("后台创建");
    if (createSource == QLatin1String("system")) return QStringLiteral("系统账号");
    return {};
}

QString memberMetadata(const GroupMemberContact& member) {
    QStringList parts;
    // This may append an empty string for an unknown source; the removeAll() below takes it out
    // again.
    parts << memberSourceLabel(member.createSource);
    if (member.mute == 1) parts << QStringLiteral("已禁言");
    if (!member.inviterNickname.isEmpty()) parts << QStringLiteral("邀请人：") + member.inviterNickname;
    if (member.joinTime) parts << localTimeOf(*member.joinTime).toString(QStringLiteral("yyyy-MM-dd"));
    // Without this an empty source would leave a separator at the start. An unknown source on a
    // muted member invited by Li gives "已禁言 · 邀请人：Li".
    parts.removeAll(QString());
    return parts.join(kSeparator);
}

// Both tests must pass: the source has to match exactly, while the search is a substring of either
// the display name or the inviter's nickname. Only the member's side is lower-cased here, so a
// search text that still held a capital letter such as "L" could not match.
bool memberPassesFilter(const GroupMemberContact& member, const QString& search, const QString& source) {
    if (!source.isEmpty() && member.createSource != source) return false;
    return search.isEmpty() || member.effectiveDisplayName().toLower().contains(search) ||
           member.inviterNickname.toLower().contains(search);
}

// The model serves this answer as RemovableRole, and painting, clicks and the tooltip all read
// that role, so the button reacts just where it is drawn. An administrator's row passes too, since
// only role 2 is held back.
bool memberRemovable(bool mayManage, const QString& viewerId, const GroupMemberContact& member) {
    return mayManage && member.userId != viewerId && member.role != 2;
}

QString memberRoleTag(qint64 role) {
    if (role == 2) return QStringLiteral("群主");
    if (role > 0) return QStringLiteral("管理员");
    return {};
}

// ---- model ----

GroupMemberRowsModel::GroupMemberRowsModel(bool mayManage, QString viewerId, QObject* parent)
    : QAbstractListModel(parent),
      mayManage_(mayManage),
      viewerId_(std::move(viewerId)),
      avatars_(new RowAvatarCache(GroupMemberRowDelegate::kAvatarSize, this)) {
    // The handler takes no account of which image arrived, so it marks the avatar of every row as
    // changed. The empty check matters because with no rows the last index would be -1, which is
    // not a valid range.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!members_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(members_.size()) - 1), {AvatarImageRole});
    });
}

void GroupMemberRowsModel::setMembers(QList<GroupMemberContact> members) {
    // redraw() calls this after every change, also when only the busy flag moved. Skipping an
    // equal list avoids a model reset, which would make the view drop its current index and its
    // layout.
    if (members == members_) return;
    beginResetModel();
    members_ = std::move(members);
    endResetModel();
}

void GroupMemberRowsModel::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    // Only the trash icon depends on this flag, so the rows are repainted in place and not reset.
    if (!members_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(members_.size()) - 1), {BusyRole});
}

int GroupMemberRowsModel::rowCount(const QModelIndex& parent) const {
    // A flat list has no children, so a valid parent must report zero rows.
    return parent.isValid() ? 0 : int(members_.size());
}

QVariant GroupMemberRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= members_.size()) return {};
    const GroupMemberContact& m = members_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return m.effectiveDisplayName();
        case MemberRole:
            // Gives the row number and not the contact; the contact itself is read through
            // members().
            return QVariant::fromValue(index.row());
        case RemovableRole:
            return memberRemovable(mayManage_, viewerId_, m);
        case BusyRole:
            return busy_;
        case MetadataRole:
            return memberMetadata(m);
        case AvatarImageRole:
            // A blank avatar yields an invalid variant, which paint() reads as a null image and
            // replaces with the name tile. The cache is not asked in that case.
            return m.avatar.trimmed().isEmpty() ? QVariant() : QVariant::fromValue(avatars_->image(m.avatar));
        default:
            return {};
    }
}

// ---- delegate ----

QRect GroupMemberRowDelegate::removeRect(const QRect& rowRect) {
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. In a row covering x 0
    // to 619 the button starts at 619 - 16 - 32 + 1 = 572 and ends at 603, leaving 16 pixels free.
    // With the row's top at 0 and a height of 64, center().y() is 31, so the button starts at y
    // 15.
    return QRect(rowRect.right() - kPadding - kRemoveSize + 1, rowRect.center().y() - kRemoveSize / 2, kRemoveSize,
                 kRemoveSize);
}

QSize GroupMemberRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The height is the same for every row, which is what setUniformItemSizes(true) on the view
    // relies on.
    return QSize(option.rect.width(), kRowHeight);
}

void GroupMemberRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    // The cast holds only while the view is attached directly to a GroupMemberRowsModel. A proxy
    // model in between would make it undefined behaviour.
    const auto* model = static_cast<const GroupMemberRowsModel*>(index.model());
    const GroupMemberContact& m = model->members()[index.row()];
    const QRect r = option.rect;
    // The view uses one painter for many rows, so font, pen and render hints are put back by the
    // restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (option.state & QStyle::State_MouseOver) painter->fillRect(r, kHoverFill);
    const QString name = m.effectiveDisplayName();
    // For a row 64 high at top 0, center().y() rounds down to 31; the extra half pixel puts the
    // avatar from 11.5 to 51.5.
    const QRectF avatar(r.left() + kPadding, r.center().y() - kAvatarSize / 2.0 + 0.5, kAvatarSize, kAvatarSize);
    const QImage image = index.data(GroupMemberRowsModel::AvatarImageRole).value<QImage>();
    if (image.isNull())
        AppAvatar::paintTile(*painter, avatar, name, kMembersAccent, kAvatarSize / 2.0);
    else
        AppAvatar::paintCover(*painter, avatar, image, kAvatarSize / 2.0);

    // The right limit for all text in the row. In a row covering x 0 to 619 it is 603, or 572 - 6
    // = 566 once the trash button takes its place.
    int right = r.right() - kPadding;
    if (index.data(GroupMemberRowsModel::RemovableRole).toBool()) {
        const QRect button = removeRect(r);
        const bool busy = index.data(GroupMemberRowsModel::BusyRole).toBool();
        const QIcon icon = AppIcon::icon(AppIcons::kTrash, 18, busy ? kMembersGrey : AppTheme::of(option.widget).colors().error);
        // An inset of 7 on each side of the 32 pixel button leaves 18 by 18, the size the icon was
        // made for.
        icon.paint(painter, button.adjusted(7, 7, -7, -7));
        right = button.left() - kTagGap;
    }

    const int textLeft = int(avatar.right()) + 12;
    QFont title = option.font;
    title.setPixelSize(14);
    title.setWeight(QFont::Medium);
    QFont small = option.font;
    small.setPixelSize(11);
    const QFontMetrics titleMetrics(title);
    const QFontMetrics smallMetrics(small);
    const int titleTop = r.top() + 12;
    // Tags first, so the name takes what is left and is cut with an ellipsis.
    QList<QPair<QString, QColor>> tags;
    // The accent of the variant in force: the light variant's deep blue is lost on the dark page.
    if (const QString tag = memberRoleTag(m.role); !tag.isEmpty())
        tags.append({tag, AppTheme::of(option.widget).colors().primary});
    if (m.mute == 1) tags.append({QStringLiteral("禁言"), kTagOrange});
    int tagsWidth = 0;
    for (const auto& tag : tags) tagsWidth += kTagGap + smallMetrics.horizontalAdvance(tag.first);
    // Clamped at zero because the tags may need more than a narrow row has. With a right limit of
    // 566, text starting at 68 and one tag 22 wide plus its gap of 6, the name gets 566 - 68 - 28
    // = 470.
    const int nameWidth = std::max(0, right - textLeft - tagsWidth);
    const QString shownName = elidedShownLine(titleMetrics, name, Qt::ElideRight, nameWidth);
    painter->setFont(title);
    painter->setPen(option.palette.color(QPalette::Text));
    const QRect nameRect(textLeft, titleTop, nameWidth, titleMetrics.height());
    painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, shownName);
    // Tags follow the width of the text really drawn, not nameWidth, so they sit beside a short
    // name and not at the far right.
    int x = textLeft + titleMetrics.horizontalAdvance(shownName);
    painter->setFont(small);
    for (const auto& tag : tags) {
        x += kTagGap;
        const int w = smallMetrics.horizontalAdvance(tag.first);
        painter->setPen(tag.second);
        painter->drawText(QRect(x, titleTop, w, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, tag.first);
        x += w;
    }
    const QString details = index.data(GroupMemberRowsModel::MetadataRole).toString();
    painter->setPen(kMembersGrey);
    painter->drawText(
        QRect(textLeft, titleTop + titleMetrics.height() + 4, right - textLeft, smallMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        elidedShownLine(smallMetrics, details, Qt::ElideRight, std::max(0, right - textLeft)));
    // The last row gets no divider, and the others start theirs at the text so that it does not
    // run under the avatar.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(kDivider);
        painter->drawLine(textLeft, r.bottom(), r.right(), r.bottom());
    }
    painter->restore();
}

// Presses, double clicks and releases on the trash button are consumed here, and only the release
// asks for a removal. Everything else goes to the base class, and the view then reports an
// ordinary row click.
bool GroupMemberRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) {
    const bool press = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (press || event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (index.data(GroupMemberRowsModel::RemovableRole).toBool() &&
            removeRect(option.rect).contains(mouse->position().toPoint())) {
            // The button eats its own clicks, so they never open the profile.
            if (event->type() == QEvent::MouseButtonRelease) {
                // Set before the busy check, so a click on the greyed button is also kept from
                // opening the profile. The view calls this method before it emits clicked(), so
                // the flag is ready when the dialog's handler takes it.
                buttonClick_ = true;
                if (!index.data(GroupMemberRowsModel::BusyRole).toBool()) Q_EMIT removeClicked(index);
            }
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool GroupMemberRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    // BusyRole is not asked, so the tooltip also appears while a removal is running.
    if (index.data(GroupMemberRowsModel::RemovableRole).toBool() && removeRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), QStringLiteral("移除成员"), view);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---- dialog ----

GroupMembersDialog::GroupMembersDialog(ProviderContainer& container, QString groupId, QString userId, bool mayManage,
                                       QWidget* parent)
    : QDialog(parent),
      container_(container),
      groupId_(std::move(groupId)),
      userId_(std::move(userId)),
      mayManage_(mayManage) {
    setWindowTitle(QStringLiteral("群成员"));
    resize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 12, 8);
    auto* title = plainLabel(QStringLiteral("群成员"), this);
    QFont bold = title->font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    header->addWidget(title);
    header->addStretch();
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("membersClose"));
    close->setIcon(AppIcon::icon(AppIcons::kX, 18, AppTheme::of(this).iconColor()));
    close->setToolTip(QStringLiteral("关闭"));
    close->setAutoRaise(true);
    header->addWidget(close);
    layout->addLayout(header);

    auto* controls = new QVBoxLayout;
    controls->setContentsMargins(20, 0, 20, 8);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索成员、群昵称或邀请人"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    // The field takes focus by a click only, so it is left out of the Tab order and does not grab
    // focus when the dialog opens.
    search_->setFocusPolicy(Qt::ClickFocus);
    controls->addWidget(search_);
    auto* segmentsScroll = new QScrollArea(this);
    segmentsScroll->setFrameShape(QFrame::NoFrame);
    segmentsScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    segmentsScroll->setWidgetResizable(true);
    auto* segments = new QWidget(segmentsScroll);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 4, 0, 4);
    sources_ = new QButtonGroup(this);
    sources_->setExclusive(true);
    for (const MemberSource& source : memberSources()) {
        auto* segment = new QPushButton(source.filterLabel, segments);
        segment->setCheckable(true);
        // Push buttons in a QDialog are auto-default, so without this Enter in the search field
        // could press a filter segment.
        segment->setAutoDefault(false);
        segment->setProperty("variant", "segment");  // filled only while chosen
        segment->setChecked(source.value.isEmpty());
        // setSource() finds the button to check through this property, since the button's text is
        // only a label.
        segment->setProperty("sourceValue", source.value);
        sources_->addButton(segment);
        segmentRow->addWidget(segment);
        connect(segment, &QPushButton::clicked, this, [this, value = source.value] { setSource(value); });
    }
    segmentRow->addStretch();
    segmentsScroll->setWidget(segments);
    // The segments lie on the dialog's own ground, so only the chosen one stands out.
    segmentsScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    segmentsScroll->viewport()->setAutoFillBackground(false);
    segments->setAutoFillBackground(false);
    // Measured after the buttons have been added, because the size hint depends on them.
    segmentsScroll->setFixedHeight(segments->sizeHint().height() + 4);
    controls->addWidget(segmentsScroll);
    layout->addLayout(controls);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    layout->addWidget(divider);

    view_ = new QListView;
    view_->setFrameShape(QFrame::NoFrame);
    view_->setUniformItemSizes(true);
    view_->setMouseTracking(true);
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    model_ = new GroupMemberRowsModel(mayManage_, userId_, this);
    auto* delegate = new GroupMemberRowDelegate(view_);
    view_->setModel(model_);
    view_->setItemDelegate(delegate);
    list_ = new ListStateStack(view_, this);
    layout->addWidget(list_, 1);
    progress_ = new QProgressBar(this);
    // An equal minimum and maximum of 0 makes Qt show a moving busy bar, as a removal has no
    // measurable progress.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(kProgressHeight);
    layout->addWidget(progress_);

    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
    connect(delegate, &GroupMemberRowDelegate::removeClicked, this, [this](const QModelIndex& index) {
        if (index.row() < model_->members().size())
            fireAndForget(remove(model_->members()[index.row()]), QStringLiteral("GroupMembersDialog.remove"));
    });
    connect(view_, &QListView::clicked, this, [this, delegate](const QModelIndex& index) {
        // takeButtonClick() stands first so that each click reads and clears the flag; behind the
        // row check it could be skipped and then swallow a later click.
        if (delegate->takeButtonClick() || index.row() >= model_->members().size()) return;
        const QString member = model_->members()[index.row()].userId;
        fireAndForget(showUserProfileDialog(this, container_, member, groupId_),
                      QStringLiteral("GroupMembersDialog.profile"));
    });
    // Comes after all widgets exist, because the callback runs redraw(), which touches the search
    // field, the model, the list and the progress bar. The subscription is a member, so it is
    // released together with the dialog.
    subscription_ = std::make_unique<Subscription>(container_.watch(
        groupManagementMembersProvider(groupId_), this, [this](const AsyncValue<QList<GroupMemberContact>>& value) {
            members_ = value;
            redraw();
        }));
    // Draws the starting state whether or not the watch has already called back.
    redraw();
}

// Defined here because the header only forward-declares Subscription, and unique_ptr needs the
// complete type to delete it.
GroupMembersDialog::~GroupMembersDialog() = default;

// Serves both button clicks and calls from code, so it checks the matching button itself.
// setChecked() does not emit clicked(), so this does not call itself again. For a source without a
// button the old one stays checked while the filter still uses the new value.
void GroupMembersDialog::setSource(const QString& source) {
    source_ = source;
    for (QAbstractButton* b : sources_->buttons())
        if (b->property("sourceValue").toString() == source) b->setChecked(true);
    redraw();
}

// Every change of state ends here, and calling it repeatedly is harmless. A value is looked for
// first, so whenever valueOrNull() yields one the rows are shown and neither the error nor the
// loading state is considered.
void GroupMembersDialog::redraw() {
    progress_->setVisible(busy_);
    model_->setBusy(busy_);
    if (const QList<GroupMemberContact>* all = members_.valueOrNull()) {
        // Trimmed and lower-cased once here, as memberPassesFilter() expects.
        const QString search = search_->text().trimmed().toLower();
        QList<GroupMemberContact> shown;
        for (const GroupMemberContact& m : *all)
            if (memberPassesFilter(m, search, source_)) shown.append(m);
        model_->setMembers(shown);
        // The same text covers a group without members and a filter that matches none of them.
        if (shown.isEmpty())
            list_->showText(QStringLiteral("没有匹配的群成员"));
        else
            list_->showRows();
    } else if (members_.hasError()) {
        list_->showText(actionErrorText(members_.error()));
    } else {
        list_->showLoading();
    }
}

QString GroupMembersDialog::listText() const {
    return list_->text();
}

bool GroupMembersDialog::spinnerShown() const {
    return list_->isLoading();
}

bool GroupMembersDialog::progressShown() const {
    // Asks relative to the dialog, so the answer is right even before the dialog itself is on
    // screen.
    return progress_->isVisibleTo(this);
}

QStringList GroupMembersDialog::shownMembers() const {
    QStringList names;
    // The model keeps its old rows while an error text or the spinner is shown, so they count only
    // when the list page is in front.
    if (list_->showsRows())
        for (const GroupMemberContact& m : model_->members()) names.append(m.effectiveDisplayName());
    return names;
}

QStringList GroupMembersDialog::sourceLabels() const {
    QStringList labels;
    for (QAbstractButton* b : sources_->buttons()) labels.append(b->text());
    return labels;
}

// Takes the member by value: the coroutine outlives the click handler, and the model's list may be
// replaced while it waits.
QCoro::Task<void> GroupMembersDialog::remove(GroupMemberContact member) {
    if (busy_) co_return;
    // The dialog can be destroyed during either wait, so members may be touched after one only
    // once this pointer has been checked.
    QPointer<GroupMembersDialog> self(this);
    const QString text = QStringLiteral("确定将\"") + member.effectiveDisplayName() + QStringLiteral("\"移出群聊？");
    auto asking = confirmContactAction(this, QStringLiteral("移除"), text, QStringLiteral("移除群成员"), &prompt_);
    const bool yes = co_await std::move(asking);
    // busy_ is tested again because it is not set while the question is open, so another removal
    // may have started meanwhile. The pointer check must come first, as busy_ is a member.
    if (!self || !yes || busy_) co_return;
    busy_ = true;
    redraw();
    // Copied into locals so that the invalidations after the wait still work when the dialog is
    // gone. The container itself has to outlive the coroutine.
    ProviderContainer* container = &container_;
    const QString groupId = groupId_;
    try {
        auto repository = container->read(contactsRepositoryProvider);
        auto removing = repository->removeGroupMember(groupId, member.id);
        co_await std::move(removing);
        // Reached only when the removal succeeded. This first provider is the one the dialog
        // watches, so the row disappears through its callback; the other four refresh views of the
        // same group and the group list.
        container->invalidate(groupManagementMembersProvider(groupId));
        container->invalidate(groupMembersProvider(groupId));
        container->invalidate(groupPermissionProvider(groupId));
        container->invalidate(groupDetailProvider(groupId));
        container->invalidate(groupsProvider);
    } catch (const std::exception& error) {
        if (self) showTransientBar(self, actionErrorText(error), AppTheme::of(self).colors().error);
    }
    // Success and failure both arrive here, so the busy state is cleared either way as long as the
    // dialog exists.
    if (!self) co_return;
    busy_ = false;
    redraw();
}

QCoro::Task<void> showGroupMembersDialog(QWidget* context, ProviderContainer& container, QString groupId,
                                         QString userId, bool mayManage) {
    // The dialog is a child of the context widget and may be destroyed with it while open, so the
    // pointer is tested before the deletion is scheduled.
    QPointer<GroupMembersDialog> dialog =
        new GroupMembersDialog(container, std::move(groupId), std::move(userId), mayManage, context);
    co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
}

}  // namespace orvane

#include "moc_group_members_dialog.cpp"
