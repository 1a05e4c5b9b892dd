/*
 * Lets the user name a new group, tick friends as members and send the creation request. The model
 * holds the filtered rows and, apart from them, the ticked ids; the dialog holds the loaded
 * friends, the error text and the busy flag. Changes to the search text, the ticks or the watched
 * friends all lead to redraw(), which derives the whole visible state from those fields. create()
 * checks the input, sets the busy flag, awaits the repository and then either stores the group and
 * accepts or shows an error and stays open.
 */
#include "features/contacts/presentation/create_group_dialog.h"

#include "features/contacts/presentation/contacts_kit.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/contacts/presentation/contacts_list_states.h"
#include "features/contacts/presentation/friendly_contact_error.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCreateGroupAvatarSize = 34;
constexpr int kCreateGroupSearchHeight = 32;
const QString kActionFallback = QStringLiteral("操作失败");

// One Chinese sentence for a failed creation: the server's refusal in its own words, a failure
// of the connection, the status or the answer in the application's words, never the HTTP
// layer's English.
QString createGroupErrorText(const std::exception& error) {
    // The server's message is wrapped in a plain runtime_error so that the formatter receives only
    // that text as what(), not the ImApiException itself. Every other exception goes to the
    // formatter unchanged.
    if (auto* api = dynamic_cast<const ImApiException*>(&error)) {
        const std::runtime_error refusal(api->message().toStdString());
        return formatDesktopApiError(refusal, kActionFallback);
    }
    return formatDesktopApiError(error, kActionFallback);
}

}  // namespace

// ---- model ----

FriendChoiceModel::FriendChoiceModel(QObject* parent) : QAbstractListModel(parent) {}

// Replaces the rows but leaves selection_ alone, because the rows are only the current search
// result. With Ann ticked, a search that shows only Bob still counts one member, and Ann is ticked
// again once her row returns.
void FriendChoiceModel::setFriends(QList<FriendContact> friends) {
    beginResetModel();
    friends_ = std::move(friends);
    endResetModel();
}

void FriendChoiceModel::setEnabled(bool enabled) {
    // redraw() calls this on every pass, so an unchanged value must not trigger a repaint of the
    // rows.
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    // flags() depends on enabled_, and the view only learns of that through dataChanged. An empty
    // list has no last row to name: its index would be -1.
    if (!friends_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(friends_.size()) - 1));
}

int FriendChoiceModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: only the invisible root has children, so a valid parent reports none.
    return parent.isValid() ? 0 : int(friends_.size());
}

QVariant FriendChoiceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= friends_.size()) return {};
    const FriendContact& f = friends_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return f.displayName();
        case Qt::CheckStateRole:
            return selection_.contains(f.friendId) ? Qt::Checked : Qt::Unchecked;
        case Qt::DecorationRole: {
            QPixmap tile(kCreateGroupAvatarSize, kCreateGroupAvatarSize);
            // A new QPixmap has undefined content; without this fill, the pixels the avatar leaves
            // uncovered could show garbage.
            tile.fill(Qt::transparent);
            QPainter p(&tile);
            p.setRenderHint(QPainter::Antialiasing);
            AppAvatar::paintTile(p, QRectF(0, 0, kCreateGroupAvatarSize, kCreateGroupAvatarSize), f.displayName(), kContactsAccent,
                                 kCreateGroupAvatarSize / 2.0);
            return tile;
        }
        default:
            return {};
    }
}

// The view's checkboxes and CreateGroupDialog::setChecked() both end up here. While the model is
// disabled nothing changes, so the members cannot be altered during a running request.
bool FriendChoiceModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!enabled_ || role != Qt::CheckStateRole || !index.isValid() || index.row() >= friends_.size())
        return false;
    const QString id = friends_[index.row()].friendId;
    // Removing before appending keeps each id at most once, even if Checked is set twice. It also
    // makes the list follow the order of ticking: with [a, b], checking a again gives [b, a].
    selection_.removeAll(id);
    if (value.toInt() == Qt::Checked) selection_.append(id);
    Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
    Q_EMIT selectionChanged();
    return true;
}

Qt::ItemFlags FriendChoiceModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    // A disabled row keeps its checkable flag and loses only ItemIsEnabled, so its tick stays
    // visible but cannot be clicked.
    return enabled_ ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable : Qt::ItemIsUserCheckable;
}

// ---- dialog ----

CreateGroupDialog::CreateGroupDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container) {
    setWindowTitle(QStringLiteral("创建群聊"));
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(QStringLiteral("群名称"), content));
    name_ = new QLineEdit(content);
    name_->setPlaceholderText(QStringLiteral("输入群聊名称"));
    name_->setMaxLength(kNameMaxLength);
    layout->addWidget(name_);
    auto* heading = new QHBoxLayout;
    auto* choose = plainLabel(QStringLiteral("选择成员"), content);
    QFont bold = choose->font();
    bold.setWeight(QFont::DemiBold);
    choose->setFont(bold);
    heading->addWidget(choose);
    heading->addStretch();
    count_ = plainLabel({}, content);
    count_->setFont(bold);
    count_->setStyleSheet(QStringLiteral("color: %1;").arg(kContactsAccent.name()));
    heading->addWidget(count_);
    layout->addLayout(heading);
    search_ = new QLineEdit(content);
    search_->setPlaceholderText(QStringLiteral("搜索好友"));
    search_->setFixedHeight(kCreateGroupSearchHeight);
    makeCompactField(search_);
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    search_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 6px; }")
                               .arg(AppTheme::of(this).fieldFill().name()));
    layout->addWidget(search_);
    auto* listHost = new QWidget(content);
    listStack_ = new QStackedLayout(listHost);
    spinner_ = new QWidget(listHost);
    (new QVBoxLayout(spinner_))
        ->addWidget(new AppProgressSpinner(28, 2, std::nullopt, spinner_), 0, Qt::AlignCenter);
    stateHolder_ = new QWidget(listHost);
    // redraw() reaches this layout through stateHolder_->layout() to insert the empty or error
    // widget, so it has to exist before the first redraw.
    new QVBoxLayout(stateHolder_);
    view_ = new QListView(listHost);
    view_->setIconSize(QSize(kCreateGroupAvatarSize, kCreateGroupAvatarSize));
    view_->setFrameShape(QFrame::NoFrame);
    model_ = new FriendChoiceModel(this);
    view_->setModel(model_);
    listStack_->addWidget(spinner_);
    listStack_->addWidget(stateHolder_);
    listStack_->addWidget(view_);
    layout->addWidget(listHost, 1);
    error_label_ = plainLabel({}, content);
    setThemedTextColor(error_label_, &AppColors::error);
    layout->addWidget(error_label_);
    outer->addWidget(content);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    create_ = new QPushButton(QStringLiteral("创建"), this);
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let Enter
    // press one of them. keyPressEvent() covers the rest of that rule.
    cancel_->setAutoDefault(false);
    create_->setAutoDefault(false);
    styleDialogButtons(cancel_, create_);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    outer->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &CreateGroupDialog::reject);
    connect(create_, &QPushButton::clicked, this,
            [this] { fireAndForget(create(), QStringLiteral("CreateGroupDialog.create")); });
    connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
    connect(model_, &FriendChoiceModel::selectionChanged, this, [this] { redraw(); });
    // Watching starts only after the widgets and the model exist, because the callback goes
    // straight to redraw(), which uses them all.
    subscription_ = std::make_unique<Subscription>(
        container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
            friends_ = value;
            redraw();
        }));
    name_->setFocus();
    redraw();
}

CreateGroupDialog::~CreateGroupDialog() = default;

// Brings every widget in line with busy_, error_, the ticks, the query and friends_, and picks one
// of three pages: list, message or spinner. It may run at any time after construction and any
// number of times, so code that changes one of those fields just calls it afterwards.
void CreateGroupDialog::redraw() {
    count_->setText(QStringLiteral("已选 %1 人").arg(model_->selection().size()));
    error_label_->setText(error_);
    error_label_->setVisible(!error_.isEmpty());
    cancel_->setEnabled(!busy_);
    create_->setEnabled(!busy_);
    model_->setEnabled(!busy_);
    const QString query = search_->text().trimmed().toLower();
    // The message widget is rebuilt on each pass, so no pointer to it may be kept across a redraw.
    // Resetting state_ to null is what tells listText() that no message is shown.
    delete state_;
    state_ = nullptr;
    // A list, once available, is used without looking at the error. The spinner is left for the
    // case with neither a value nor an error.
    if (const QList<FriendContact>* all = friends_.valueOrNull()) {
        QList<FriendContact> shown;
        for (const FriendContact& f : *all)
            if (query.isEmpty() || f.displayName().toLower().contains(query)) shown.append(f);
        // The model is reset only when the shown ids or their order differ, since a reset drops
        // the view's scroll position and current row. A tick also arrives here through
        // selectionChanged and must not cause one. Sizes are compared first because std::equal
        // reads as many model rows as shown has: three rows filtered down to one differ at once,
        // without comparing ids.
        if (shown.size() != model_->friends().size() ||
            !std::equal(
                shown.begin(), shown.end(), model_->friends().begin(),
                [](const FriendContact& a, const FriendContact& b) { return a.friendId == b.friendId; }))
            model_->setFriends(shown);
        // An empty result has two causes with different texts: the user has no friends at all, or
        // the query matches none of them.
        if (shown.isEmpty()) {
            state_ = new EmptyState(
                all->isEmpty() ? QStringLiteral("暂无好友可邀请") : QStringLiteral("没有匹配的好友"),
                stateHolder_);
            stateHolder_->layout()->addWidget(state_);
            listStack_->setCurrentWidget(stateHolder_);
        } else {
            listStack_->setCurrentWidget(view_);
        }
    } else if (friends_.hasError()) {
        // Retrying does not change the dialog directly. It invalidates the provider, and a new
        // state comes back through the subscription and redraw().
        ProviderContainer* container = &container_;
        state_ = new ErrorState(
            friendlyContactError(friends_.error()), [container] { container->invalidate(friendsProvider); },
            stateHolder_);
        stateHolder_->layout()->addWidget(state_);
        listStack_->setCurrentWidget(stateHolder_);
    } else {
        listStack_->setCurrentWidget(spinner_);
    }
}

QString CreateGroupDialog::countText() const {
    return count_->text();
}
QString CreateGroupDialog::errorText() const {
    return error_;
}

QString CreateGroupDialog::listText() const {
    // qobject_cast accepts null, so with the list or the spinner on screen both casts fail and the
    // result is an empty string.
    if (auto* empty = qobject_cast<EmptyState*>(state_)) return empty->text();
    if (auto* error = qobject_cast<ErrorState*>(state_)) return error->message();
    return {};
}

QStringList CreateGroupDialog::shownFriends() const {
    QStringList names;
    // The model can still hold earlier rows while the spinner or a message is in front, so names
    // are reported only when the list page is the current one.
    if (listStack_->currentWidget() == view_)
        for (const FriendContact& f : model_->friends()) names.append(f.displayName());
    return names;
}

// Searches only the rows now in the model, so a friend hidden by the search is left as is. The
// change passes through setData() and therefore has the same effects as a click, including being
// refused while busy.
void CreateGroupDialog::setChecked(const QString& friendId, bool checked) {
    for (int i = 0; i < model_->rowCount(); ++i)
        if (model_->friends()[i].friendId == friendId)
            model_->setData(model_->index(i), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

QCoro::Task<void> CreateGroupDialog::create() {
    // At most one request runs at a time; a second call during the wait ends here without touching
    // the error or the input.
    if (busy_) co_return;
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        error_ = QStringLiteral("请输入群名称");
        redraw();
        co_return;
    }
    if (model_->selection().isEmpty()) {
        error_ = QStringLiteral("至少选择一位好友");
        redraw();
        co_return;
    }
    // The dialog can be destroyed while the request is pending. After the co_await, members may be
    // touched only once this pointer has been checked, in the success path and the error path
    // alike.
    QPointer<CreateGroupDialog> self(this);
    busy_ = true;
    error_.clear();
    redraw();
    // The name and the ids are held as locals of the coroutine, so they do not depend on the
    // dialog's widgets during the wait.
    const QStringList members = model_->selection();
    try {
        auto repository = container_.read(contactsRepositoryProvider);
        GroupContact group = co_await repository->createGroup(name, members);
        if (self) {
            // The group is stored before accept(), so whoever reacts to the accepted dialog
            // already finds it.
            created_ = group;
            busy_ = false;
            accept();
            co_return;
        }
    } catch (const std::exception& error) {
        // co_await is not needed in the handler, so the failure is only recorded here; the shared
        // ending below clears busy_ and redraws. The name and the ticks stay, and the user can try
        // again.
        if (self) error_ = createGroupErrorText(error);
    }
    if (!self) co_return;
    busy_ = false;
    redraw();
}

// While a create request runs, the dialog stays: closing it then would lose the new group.
void CreateGroupDialog::reject() {
    // QDialog also routes Escape and the window's close button through reject(), so this check
    // covers them as well as the cancel button.
    if (busy_) return;
    QDialog::reject();
}

// A QLineEdit lets Return travel on to its dialog, where the base class would look for a default
// button to click. Accepting the event stops it here; other keys, Escape among them, keep the base
// behaviour.
void CreateGroupDialog::keyPressEvent(QKeyEvent* event) {
    // Enter in the name field does not start the creation.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) return event->accept();
    QDialog::keyPressEvent(event);
}

}  // namespace orvane

#include "moc_create_group_dialog.cpp"
