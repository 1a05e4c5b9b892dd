/*
 * Turns three inputs, the watched friends list, the search text and the ticks held by the model,
 * into one picture of the dialog. Each of them ends in redraw(), which filters the latest friends,
 * hands changed rows to the model and sets the count and the confirming button. The coroutine at
 * the end opens the dialog, waits for it to close and reads the ticks before it lets the dialog
 * go.
 */
#include "features/chat/presentation/workspace/friend_selection_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/chat/presentation/workspace/list_state_stack.h"
#include "features/contacts/presentation/create_group_dialog.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kFriendAvatarSize = 34;
constexpr int kFriendSearchHeight = 32;
constexpr int kFriendSystemAccount = 1;

}  // namespace

// Only the names are lower-cased here, so the caller must pass `search` lower-cased already: "an"
// finds "Anna", "AN" would not.
QList<FriendContact> selectableFriends(const QList<FriendContact>& friends, const QSet<QString>& leftOut,
                                       const QString& search) {
    QList<FriendContact> shown;
    for (const FriendContact& f : friends) {
        if (f.systemAccount == kFriendSystemAccount || leftOut.contains(f.friendId)) continue;
        if (!search.isEmpty() && !f.displayName().toLower().contains(search) &&
            !f.friendUsername.toLower().contains(search))
            continue;
        shown.append(f);
    }
    return shown;
}

// The title is compared whole with the dialog's constants, so callers must pass those very strings
// to get their button text.
QString friendSelectionConfirmText(const QString& title) {
    if (title == FriendSelectionDialog::kAddMembersTitle) return QStringLiteral("添加");
    if (title == FriendSelectionDialog::kInviteFriendsTitle) return QStringLiteral("邀请");
    return QStringLiteral("创建");
}

// The peer is in the list before the loop starts, so ticking the peer as well adds nothing: peer
// "a" with "b", "a", "b" gives "a", "b".
QStringList groupMemberIdsFromPrivate(const QString& peerId, const QStringList& chosen) {
    QStringList ids{peerId};
    for (const QString& id : chosen)
        if (!ids.contains(id)) ids.append(id);
    return ids;
}

// The widgets and the model are made before the watch starts, because its callback runs redraw(),
// which uses them. The redraw() at the end draws the first state without relying on a callback.
FriendSelectionDialog::FriendSelectionDialog(ProviderContainer& container, QString title, QSet<QString> leftOut,
                                             QWidget* parent)
    : QDialog(parent), container_(container), leftOut_(std::move(leftOut)) {
    setWindowTitle(title);
    auto* outer = new QVBoxLayout(this);
    auto* heading = plainLabel(title, this);
    QFont bold = heading->font();
    bold.setPixelSize(16);
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
    outer->addWidget(heading);

    auto* content = new QWidget(this);
    content->setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(content);
    search_->setPlaceholderText(QStringLiteral("搜索通讯录好友"));
    search_->setFixedHeight(kFriendSearchHeight);
    makeCompactField(search_);
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    layout->addWidget(search_);
    count_ = plainLabel({}, content);
    layout->addWidget(count_);

    view_ = new QListView;
    view_->setIconSize(QSize(kFriendAvatarSize, kFriendAvatarSize));
    view_->setFrameShape(QFrame::NoFrame);
    // Lets the view measure one row for the whole list, which holds only while all rows have the
    // same height.
    view_->setUniformItemSizes(true);
    model_ = new FriendChoiceModel(this);
    view_->setModel(model_);
    list_ = new ListStateStack(view_, content);
    layout->addWidget(list_, 1);
    outer->addWidget(content);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    confirm_ = new QPushButton(friendSelectionConfirmText(title), this);
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in the search field
    // would then press one of them.
    cancel_->setAutoDefault(false);
    confirm_->setAutoDefault(false);
    styleDialogButtons(cancel_, confirm_);
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    outer->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, [this] {
        // Checked here too, so that accepting does not depend on the button having been disabled
        // in time.
        if (!model_->selection().isEmpty()) accept();
    });
    connect(search_, &QLineEdit::textChanged, this, [this] { redraw(); });
    connect(model_, &FriendChoiceModel::selectionChanged, this, [this] { redraw(); });
    // A click anywhere on a row ticks it, not only on its check box.
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model_->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    });
    // The latest value is kept in friends_, since typing and ticking filter it again without a new
    // one arriving.
    subscription_ = std::make_unique<Subscription>(
        container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
            friends_ = value;
            redraw();
        }));
    search_->setFocus();
    redraw();
}

// Defined here because the header only declares Subscription, and the unique_ptr needs the full
// type to delete it.
FriendSelectionDialog::~FriendSelectionDialog() = default;

QStringList FriendSelectionDialog::selection() const {
    return model_->selection();
}

// Safe to call at any time after construction, as it derives everything from the current state. A
// list that is there wins over an error: the error text appears only when there are no friends to
// filter.
void FriendSelectionDialog::redraw() {
    count_->setText(QStringLiteral("已选择 %1 人").arg(model_->selection().size()));
    confirm_->setEnabled(!model_->selection().isEmpty());
    if (const QList<FriendContact>* all = friends_.valueOrNull()) {
        // Brings the typed text into the form selectableFriends() expects: " Li " becomes "li".
        const QList<FriendContact> shown = selectableFriends(*all, leftOut_, search_->text().trimmed().toLower());
        // A tick also comes through here with the same friends, and the model keeps its rows then.
        // The sizes are compared first because std::equal with one end iterator would read past
        // the end of a shorter model list.
        const bool same = shown.size() == model_->friends().size() &&
                          std::equal(shown.begin(), shown.end(), model_->friends().begin(),
                                     [](const FriendContact& a, const FriendContact& b) { return a == b; });
        if (!same) model_->setFriends(shown);
        // Reached both when nobody can be chosen and when the search matches nobody.
        if (shown.isEmpty())
            list_->showText(QStringLiteral("没有可添加的好友"));
        else
            list_->showRows();
    } else if (friends_.hasError()) {
        list_->showText(actionErrorText(friends_.error()));
    } else {
        list_->showLoading();
    }
}

QString FriendSelectionDialog::countText() const {
    return count_->text();
}

QString FriendSelectionDialog::listText() const {
    return list_->text();
}

bool FriendSelectionDialog::spinnerShown() const {
    return list_->isLoading();
}

// Asks the stack first, since the model can still hold earlier rows while a text or the spinner is
// shown.
QStringList FriendSelectionDialog::shownFriends() const {
    QStringList names;
    if (list_->showsRows())
        for (const FriendContact& f : model_->friends()) names.append(f.displayName());
    return names;
}

// Searches the rows the model holds now, so an id that is filtered out or unknown changes nothing.
void FriendSelectionDialog::setChecked(const QString& friendId, bool checked) {
    for (int i = 0; i < model_->rowCount(); ++i)
        if (model_->friends()[i].friendId == friendId)
            model_->setData(model_->index(i), checked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
}

// The dialog belongs to `context` and can be destroyed with it during the wait; the QPointer is
// null then and the answer is none. An accepted but empty selection is none as well, so a returned
// list has at least one id.
QCoro::Task<std::optional<QStringList>> showFriendSelectionDialog(QWidget* context, ProviderContainer& container,
                                                                  QString title, QSet<QString> leftOut) {
    QPointer<FriendSelectionDialog> dialog =
        new FriendSelectionDialog(container, std::move(title), std::move(leftOut), context);
    const int result = co_await awaitDialog(dialog);
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selection();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen;
}

}  // namespace orvane

#include "moc_friend_selection_dialog.cpp"
