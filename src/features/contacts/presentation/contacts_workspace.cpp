/*
 * Shows the contacts screen: a fixed-width panel with header buttons, navigation rows, a search
 * field and a stack of lists, and beside it a detail pane. The view, the search text, the selected
 * friend or group and the pending count are the shared state; handlers change it first and then
 * draw. redraw() brings the left panel in line and can run at any time, while redrawDetail()
 * replaces the detail widget and so loses what that widget held. The header's dialogs run as
 * coroutines that check whether the workspace still exists after each wait.
 */
#include "features/contacts/presentation/contacts_workspace.h"

#include "features/contacts/presentation/contacts_kit.h"

#include "features/providers/desktop_section.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_transient_bar.h"
#include "features/contacts/presentation/contact_chat_opening.h"
#include "features/contacts/presentation/contact_lists.h"
#include "features/contacts/presentation/contact_search_dialogs.h"
#include "features/contacts/presentation/contacts_list_states.h"
#include "features/contacts/presentation/create_group_dialog.h"
#include "core/widgets/app_dialog_await.h"
#include "features/contacts/presentation/friend_detail.h"
#include "features/contacts/presentation/group_detail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kWorkspaceHeaderHeight = 52;
constexpr int kWorkspaceSearchHeight = 32;
constexpr int kNavIconBox = 32;
const QColor kMarked(0xFFE8F1FF);
const QColor kMarkedDark(0xFF353535);
// The light variant's pale tile of a row that is not the current one; the dark variant takes
// its tiles from the palette.
const QColor kNavTile(0xFFEDF5FF);

// The order matters: navigation rows are built from this array, while navigationRow() and the list
// stack are indexed by int(view). The array, the enum's values and the order in which the lists
// are added to the stack must agree.
constexpr ContactView kViews[] = {ContactView::friends, ContactView::groups, ContactView::requests,
                                  ContactView::sentRequests};

QString viewLabel(ContactView view) {
    switch (view) {
        case ContactView::friends:
            return QStringLiteral("好友");
        case ContactView::groups:
            return QStringLiteral("群聊");
        case ContactView::requests:
            return QStringLiteral("新的朋友");
        case ContactView::sentRequests:
            return QStringLiteral("我发出的申请");
    }
    // Reached only by a value outside the cases above.
    return {};
}

char32_t viewIcon(ContactView view) {
    switch (view) {
        case ContactView::friends:
            return AppIcons::kUser;
        case ContactView::groups:
            return AppIcons::kUsers;
        case ContactView::requests:
            return AppIcons::kUserPlus;
        case ContactView::sentRequests:
            return AppIcons::kSend;
    }
    return AppIcons::kUser;
}

}  // namespace

// The untranslated name of a view, which selectView() passes on when it asks for a refresh; unlike
// viewLabel() it is not shown in the navigation.
QString contactViewName(ContactView view) {
    switch (view) {
        case ContactView::friends:
            return QStringLiteral("friends");
        case ContactView::groups:
            return QStringLiteral("groups");
        case ContactView::requests:
            return QStringLiteral("requests");
        case ContactView::sentRequests:
            return QStringLiteral("sentRequests");
    }
    return {};
}

ContactsWorkspace::ContactsWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* panel = new QWidget(this);
    panel->setFixedWidth(kPanelWidth);
    // On the surface colour, as the conversation list: the filled search field and the lists'
    // letter bands stand out from it.
    panel->setObjectName(QStringLiteral("contactsPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    setThemedStyleSheet(panel, [](const AppTheme& theme) {
        return QStringLiteral("QWidget#contactsPanel { background: %1; }").arg(theme.colors().surface.name());
    });
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);

    auto* header = new QWidget(panel);
    header->setFixedHeight(kWorkspaceHeaderHeight);
    auto* headerLayout = new QHBoxLayout(header);
    auto* title = plainLabel(QStringLiteral("通讯录"), header);
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    headerLayout->addWidget(title);
    headerLayout->addStretch();
    // The positions are used as indexes: the connections below and the visibility rules in
    // redraw() address the buttons by number. Moving or inserting an entry means changing both.
    const QList<std::pair<QString, char32_t>> buttons = {{QStringLiteral("搜索加群"), AppIcons::kSearch},
                                                         {QStringLiteral("创建群聊"), AppIcons::kPlus},
                                                         {QStringLiteral("添加好友"), AppIcons::kUserPlus},
                                                         {QStringLiteral("刷新"), AppIcons::kRefreshCw}};
    for (const auto& [tip, icon] : buttons) {
        auto* button = new QToolButton(header);
        button->setToolTip(tip);
        AppIcon::setThemedIcon(button, icon, 18, [](const AppTheme& theme) { return theme.iconColor(); });
        button->setAutoRaise(true);
        headerButtons_.append(button);
        headerLayout->addWidget(button);
    }
    // Callbacks given to the rows, the lists and the detail panels capture this guarded pointer
    // and check it, so a late call does nothing once the workspace is gone.
    QPointer<ContactsWorkspace> self(this);
    const QString where = QStringLiteral("ContactsWorkspace.dialog");
    connect(headerButtons_[0], &QToolButton::clicked, this,
            [this, where] { fireAndForget(showJoinGroup(), where); });
    connect(headerButtons_[1], &QToolButton::clicked, this,
            [this, where] { fireAndForget(showCreateGroup(), where); });
    connect(headerButtons_[2], &QToolButton::clicked, this,
            [this, where] { fireAndForget(showAddFriend(), where); });
    connect(headerButtons_[3], &QToolButton::clicked, this, [this] { refresh(); });
    panelLayout->addWidget(header);
    auto* headerLine = new QFrame(panel);
    headerLine->setFrameShape(QFrame::HLine);
    panelLayout->addWidget(headerLine);

    // Labels and rows are appended in step with kViews, so index i in redraw() means the same view
    // in all three.
    for (ContactView view : kViews) {
        auto* content = new QWidget;
        auto* navLayout = new QHBoxLayout(content);
        auto* iconBox = plainLabel({}, content);
        iconBox->setFixedSize(kNavIconBox, kNavIconBox);
        iconBox->setAlignment(Qt::AlignCenter);
        // redraw() finds the icon label inside its row by this name.
        iconBox->setObjectName(QStringLiteral("navIcon"));
        navLayout->addWidget(iconBox);
        auto* label = plainLabel(viewLabel(view), content);
        navLayout->addWidget(label, 1);
        navLabels_.append(label);
        // Only the requests row carries the badge, so badge_ is set exactly once here; it stays
        // hidden until a positive count arrives.
        if (view == ContactView::requests) {
            badge_ = new CountBadge(0, content);
            badge_->hide();
            navLayout->addWidget(badge_);
        }
        auto* well = new AppInkWell(
            content,
            [self, view] {
                if (self) self->selectView(view);
            },
            panel);
        well->setObjectName(QStringLiteral("navRow"));
        // A plain widget paints a style sheet background only with this attribute; without it the
        // mark of the current row would not show.
        well->setAttribute(Qt::WA_StyledBackground);
        navRows_.append(well);
        panelLayout->addWidget(well);
    }

    searchField_ = new QLineEdit(panel);
    searchField_->setFixedHeight(kWorkspaceSearchHeight);
    QAction* searchIcon = searchField_->addAction(QIcon(), QLineEdit::LeadingPosition);
    followTheme(searchField_, QByteArrayLiteral("searchIcon"), [searchIcon](const AppTheme& theme) {
        searchIcon->setIcon(AppIcon::icon(AppIcons::kSearch, 16, theme.iconColor()));
    });
    // The forms' padding (and their focus border) would leave no room for a line in 32 pixels.
    setThemedStyleSheet(searchField_, [](const AppTheme& theme) {
        return QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 6px; "
                              "padding: 0 8px; }"
                              " QLineEdit:focus { border: none; padding: 0 8px; }")
            .arg(theme.fieldFill().name(), theme.colors().onSurface.name());
    });
    // Typing " Li " stores "li". The lists receive the text through redraw(), not straight from
    // the field.
    connect(searchField_, &QLineEdit::textChanged, this, [this](const QString& text) {
        search_ = text.trimmed().toLower();
        redraw();
    });
    // Inset by the row's margins, so the field's own box (and its icon) starts inside them.
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 0, 12, 0);
    searchRow->addWidget(searchField_);
    panelLayout->addLayout(searchRow);
    auto* listLine = new QFrame(panel);
    listLine->setFrameShape(QFrame::HLine);
    panelLayout->addWidget(listLine);

    auto* listHost = new QWidget(panel);
    listStack_ = new QStackedLayout(listHost);
    friendsList_ = new FriendsList(
        container_,
        [self](const FriendContact& f) {
            if (self) self->selectFriend(f);
        },
        listHost);
    groupsList_ = new GroupsList(
        container_,
        [self](const GroupContact& g) {
            if (self) self->selectGroup(g);
        },
        listHost);
    requestsList_ = new FriendRequestsList(container_, listHost);
    sentList_ = new SentFriendRequestsList(container_, listHost);
    // Added in the order of kViews, because redraw() picks the page with int(view_).
    listStack_->addWidget(friendsList_);
    listStack_->addWidget(groupsList_);
    listStack_->addWidget(requestsList_);
    listStack_->addWidget(sentList_);
    panelLayout->addWidget(listHost, 1);
    row->addWidget(panel);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    row->addWidget(divider);
    auto* detailHost = new QWidget(this);
    detailLayout_ = new QVBoxLayout(detailHost);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detailHost, 1);

    // Subscribed after the widgets are built, since the callback ends in redraw(), which touches
    // the buttons, rows, badge and lists.
    requestsSubscription_ = std::make_unique<Subscription>(
        container_.watch(friendRequestsProvider, this, [this](const AsyncValue<QList<FriendRequest>>& value) {
            // The badge follows the list as last loaded and goes while it has no value.
            const QList<FriendRequest>* list = value.valueOrNull();
            // An error drops the count even when an earlier list is still carried along with it.
            // "No count" and a count of 0 are kept apart here, but both hide the badge.
            pendingRequests_ =
                list && !value.hasError() ? std::optional<qint64>(pendingRequestCount(*list)) : std::nullopt;
            // Loading that is not a reload clears the count as well; during a reload the number
            // stays, so the badge does not flicker.
            if (value.isLoading() && !value.isReloading()) pendingRequests_.reset();
            redraw();
        }));
    // The marked row and the icon tiles are drawn again in the colours of a new theme.
    followTheme(this, QByteArrayLiteral("navigation"), [this](const AppTheme&) { redraw(); });
    redrawDetail();
}

ContactsWorkspace::~ContactsWorkspace() = default;

// Applies the current state to everything in the left panel and leaves the detail pane alone, so a
// theme change, a keystroke or a new request count cannot disturb an open panel. Every property is
// set anew, whichever view was shown before.
void ContactsWorkspace::redraw() {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& colors = theme.colors();
    const bool searchable = view_ == ContactView::friends || view_ == ContactView::groups;
    // The fourth button, refresh, is not listed here and so stays visible in every view. In the
    // view of sent requests it is the only one.
    headerButtons_[0]->setVisible(view_ == ContactView::groups);
    headerButtons_[1]->setVisible(view_ == ContactView::groups);
    headerButtons_[2]->setVisible(view_ == ContactView::friends || view_ == ContactView::requests);
    searchField_->setVisible(searchable);
    searchField_->setPlaceholderText(view_ == ContactView::groups ? QStringLiteral("搜索群聊")
                                                                  : QStringLiteral("搜索联系人"));
    for (int i = 0; i < navRows_.size(); ++i) {
        const bool current = kViews[i] == view_;
        QFont font = navLabels_[i]->font();
        font.setWeight(current ? QFont::DemiBold : QFont::Medium);
        navLabels_[i]->setFont(font);
        // The other rows get an empty sheet, which removes the mark from the row that was current
        // before.
        navRows_[i]->setStyleSheet(
            current ? QStringLiteral("QWidget#navRow { background: %1; border-left: 3px solid %2; }")
                          .arg((theme.isDark() ? kMarkedDark : kMarked).name(), colors.primary.name())
                    : QString());
        auto* icon = navRows_[i]->findChild<QLabel*>(QStringLiteral("navIcon"));
        // The pixel ratio keeps the icon sharp on scaled screens.
        icon->setPixmap(AppIcon::pixmap(viewIcon(kViews[i]), 18, current ? colors.primary : colors.onSurfaceVariant,
                                        devicePixelRatioF()));
        const QColor tile = current          ? colors.primaryContainer
                            : theme.isDark() ? colors.surfaceContainerHighest
                                             : kNavTile;
        icon->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px; border: none;").arg(tile.name()));
    }
    // At 0 the badge is hidden without being given the number, so it never displays "0".
    const qint64 pending = pendingRequests_.value_or(0);
    badge_->setVisible(pending > 0);
    if (pending > 0) badge_->setCount(pending);

    listStack_->setCurrentIndex(int(view_));
    // Only the list on view is filtered; the other gets an empty search, so text typed for friends
    // never narrows the groups.
    friendsList_->setSearch(view_ == ContactView::friends ? search_ : QString());
    groupsList_->setSearch(view_ == ContactView::groups ? search_ : QString());
    // An empty id stands for no selection and clears the mark in the list.
    friendsList_->setSelectedId(selectedFriend_ ? selectedFriend_->friendId : QString());
    groupsList_->setSelectedId(selectedGroup_ ? selectedGroup_->id : QString());
}

// Replaces the detail widget with the one that fits the view and its selection, or with a hint
// when nothing is selected. Both typed pointers are cleared first, so that at most one of them is
// set afterwards and selectFriend() and selectGroup() can tell which panel is open.
void ContactsWorkspace::redrawDetail() {
    friendDetail_ = nullptr;
    groupDetail_ = nullptr;
    if (detail_) {
        // The old panel may be the caller, as when onRemoved leads here through selectFriend(), so
        // it is deleted later rather than under its own running code. Hiding it frees its place in
        // the layout at once.
        detail_->hide();
        detail_->deleteLater();
    }
    QPointer<ContactsWorkspace> self(this);
    if (view_ == ContactView::friends && selectedFriend_) {
        FriendDetail::Actions actions;
        // Reads the selection at the moment of the click instead of capturing the contact, so
        // changes made since the panel was built are included.
        actions.onSendMessage = [self] {
            if (self && self->selectedFriend_) self->openFriend(*self->selectedFriend_);
        };
        // A changed contact keeps its id, so selectFriend() updates the list's state and hands the
        // new data to this same panel.
        actions.onChanged = [self](const FriendContact& changed) {
            if (self) self->selectFriend(changed);
        };
        actions.onRemoved = [self] {
            if (self) self->selectFriend(std::nullopt);
        };
        friendDetail_ = new FriendDetail(container_, *selectedFriend_, std::move(actions), this);
        detail_ = friendDetail_;
    } else if (view_ == ContactView::groups && selectedGroup_) {
        GroupDetail::Actions actions;
        actions.onOpenChat = [self] {
            if (self && self->selectedGroup_) self->openGroup(*self->selectedGroup_);
        };
        actions.onGone = [self](const QString& notice) {
            if (!self) return;
            // Clearing the selection replaces the panel, so the notice is shown on the workspace,
            // which stays.
            self->selectGroup(std::nullopt);
            showTransientBar(self, notice, AppTheme::of(self).colors().notice);
        };
        groupDetail_ = new GroupDetail(container_, *selectedGroup_, std::move(actions), this);
        detail_ = groupDetail_;
    } else {
        QString text;
        switch (view_) {
            case ContactView::friends:
                text = QStringLiteral("选择联系人查看资料");
                break;
            case ContactView::groups:
                text = QStringLiteral("选择群聊查看资料");
                break;
            case ContactView::requests:
                text = QStringLiteral("在左侧处理好友申请");
                break;
            case ContactView::sentRequests:
                text = QStringLiteral("在左侧查看申请状态");
                break;
        }
        // Views of requests always end here, as their work is done in the list itself.
        detail_ = new EmptyState(text, this);
    }
    detailLayout_->addWidget(detail_);
}

void ContactsWorkspace::selectFriend(const std::optional<FriendContact>& contact) {
    // The same friend keeps its panel (and its busy state); another one gets a fresh panel.
    const bool sameKey = contact && selectedFriend_ && contact->friendId == selectedFriend_->friendId;
    selectedFriend_ = contact;
    redraw();
    if (sameKey && friendDetail_) {
        friendDetail_->setContact(*contact);
        return;
    }
    redrawDetail();
}

void ContactsWorkspace::selectGroup(const std::optional<GroupContact>& group) {
    // The group counterpart of selectFriend(). For the same id the open panel is left untouched;
    // only selectedGroup_ takes the new record, which onOpenChat reads on its next click.
    const bool sameKey = group && selectedGroup_ && group->id == selectedGroup_->id;
    selectedGroup_ = group;
    redraw();
    if (sameKey && groupDetail_) return;
    redrawDetail();
}

// Switches the view and refreshes its data. Choosing the current view again skips the switch, so
// search and selection survive, but the refresh still runs.
void ContactsWorkspace::selectView(ContactView view) {
    if (view != view_) {
        // Without the block, clear() would fire textChanged and run redraw() while view_ is still
        // the old one. As the handler is skipped, search_ has to be cleared by hand below.
        searchField_->blockSignals(true);
        searchField_->clear();
        searchField_->blockSignals(false);
        view_ = view;
        search_.clear();
        // A selection lives only in its own view: going from friends to requests drops both, so
        // coming back starts with the hint.
        if (view != ContactView::friends) selectedFriend_.reset();
        if (view != ContactView::groups) selectedGroup_.reset();
        redraw();
        redrawDetail();
    }
    refreshContactsSubmodule(container_, contactViewName(view));
}

// Covers all four sources whatever the view, so the hidden lists and the badge do not keep old
// data.
void ContactsWorkspace::refresh() {
    container_.invalidate(friendsProvider);
    container_.invalidate(groupsProvider);
    container_.invalidate(friendRequestsProvider);
    container_.invalidate(sentFriendRequestsProvider);
}

// The dialog is a child of the workspace, and either can be destroyed during the wait. Both are
// therefore held by guarded pointers and checked before use afterwards.
QCoro::Task<void> ContactsWorkspace::showAddFriend() {
    QPointer<ContactsWorkspace> self(this);
    QPointer<AddFriendDialog> dialog = new AddFriendDialog(container_, this);
    // Remembers the open dialog in the workspace, as the other two header dialogs do.
    dialog_ = dialog.data();
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (self && result == QDialog::Accepted)
        showTransientBar(self, QStringLiteral("好友申请已发送"), AppTheme::of(self).colors().notice);
}

QCoro::Task<void> ContactsWorkspace::showCreateGroup() {
    QPointer<ContactsWorkspace> self(this);
    QPointer<CreateGroupDialog> dialog = new CreateGroupDialog(container_, this);
    dialog_ = dialog.data();
    const int result = co_await awaitDialog(dialog);
    // Read before the dialog is released, because the created group is held by it; a dialog
    // already gone counts as no group.
    std::optional<GroupContact> group = dialog ? dialog->created() : std::nullopt;
    if (dialog) dialog->deleteLater();
    // Past this line the workspace is known to exist, so the members below may be used directly.
    if (!self || result != QDialog::Accepted || !group) co_return;
    container_.invalidate(groupsProvider);
    view_ = ContactView::groups;
    selectedFriend_.reset();
    selectedGroup_ = group;
    redraw();
    // Called directly instead of through selectGroup(), so the new group gets a fresh panel in any
    // case. The state is complete by then, and the chat is opened last.
    redrawDetail();
    openGroup(*group);
}

QCoro::Task<void> ContactsWorkspace::showJoinGroup() {
    QPointer<ContactsWorkspace> self(this);
    ProviderContainer& container = container_;
    const bool joined = co_await showJoinGroupDialog(container, this, &dialog_);
    // Only joining at once changes the list of groups; a mere application returns false and
    // reloads nothing.
    if (self && joined) container.invalidate(groupsProvider);
}

// Turns the contact into a conversation first, so friends and groups open through the same call.
void ContactsWorkspace::openFriend(const FriendContact& contact) {
    openContactConversation(container_, friendConversation(contact), this);
}

void ContactsWorkspace::openGroup(const GroupContact& group) {
    openContactConversation(container_, groupConversation(group), this);
}

// ---- what a user sees ----

QStringList ContactsWorkspace::headerButtons() const {
    // isVisibleTo() asks whether a button would show if the workspace did, so the answer is right
    // even before the window is on screen.
    QStringList tips;
    for (QToolButton* b : headerButtons_)
        if (b->isVisibleTo(this)) tips.append(b->toolTip());
    return tips;
}

// A button hidden in the current view counts as absent and gives nullptr, just like an unknown
// tooltip.
QToolButton* ContactsWorkspace::headerButton(const QString& tooltip) const {
    for (QToolButton* b : headerButtons_)
        if (b->toolTip() == tooltip && b->isVisibleTo(this)) return b;
    return nullptr;
}

// The hidden badge may still hold an earlier number, so visibility is checked before its text is
// used.
QString ContactsWorkspace::requestsBadge() const {
    return badge_->isVisibleTo(this) ? badge_->text() : QString();
}

QWidget* ContactsWorkspace::navigationRow(ContactView view) const {
    return navRows_[int(view)];
}

QString ContactsWorkspace::emptyDetailText() const {
    // The cast yields null while a friend or group panel is open, and the result is then an empty
    // string.
    auto* empty = qobject_cast<EmptyState*>(detail_);
    return empty ? empty->text() : QString();
}

}  // namespace orvane

#include "moc_contacts_workspace.cpp"
