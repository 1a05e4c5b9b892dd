/*
 * Searches the server for users and lets the user pick one or several from a list painted by its
 * own delegate. Enter in the field starts runSearch, which puts its rows into the model, and a
 * click on a row goes to toggle, which changes selection_. Both end in refresh, which derives what
 * is visible and enabled from selection_, searching_, error_ and the model's rows. The model holds
 * no selection itself but asks the dialog through a callback, so a user found again by a later
 * search shows as already chosen. showUserPickerDialog owns the dialog's life and hands back a
 * copy of the selection.
 */
#include "features/contacts/presentation/user_picker_dialog.h"

#include "features/contacts/presentation/contacts_kit.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/providers/app_providers.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPickerSearchHeight = 36;
constexpr int kPickerHeaderHeight = 36;
// Reserved for the mark in a row and left blank in the header, so both must use the same width for
// the captions to stand over their columns.
constexpr int kLeadingWidth = 36;
constexpr int kPickerAvatarSize = 32;
constexpr int kMarkSize = 18;
constexpr int kBarWidth = 3;
constexpr int kBarInset = 8;
const QColor kSelectedFill(0xFFE8F1FF);
const QColor kSelectedFillDark(0xFF353535);
const QColor kHeaderFill(0xFFF4F4F4);
const QColor kUsernameGrey(0xFF525252);

}  // namespace

// ---- model ----

UserResultsModel::UserResultsModel(std::function<bool(const QString&)> isSelected, QObject* parent)
    : QAbstractListModel(parent), isSelected_(std::move(isSelected)) {}

void UserResultsModel::setResults(QList<UserSearchResult> results) {
    beginResetModel();  // a new search replaces every row
    results_ = std::move(results);
    endResetModel();
}

void UserResultsModel::selectionChanged() {
    // With no rows the last index would be row -1, and dataChanged needs a valid range. Only
    // SelectedRole is named because the names and avatars stay the same.
    if (!results_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {SelectedRole});
}

// The list is flat: a valid parent asks for the children of a row, and there are none.
int UserResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : results_.size(); }

QVariant UserResultsModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the current list, so an index left over from a longer result
    // yields an empty value instead of reading past the end.
    if (!index.isValid() || index.row() >= results_.size()) return {};
    const UserSearchResult& r = results_[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return r.displayName();
    case UsernameRole: return r.username;
    case AvatarRole: return r.avatar;
    // Asked by user id and not by row, since row numbers mean nothing once another search has
    // replaced the list.
    case SelectedRole: return isSelected_(r.userId);
    default: return {};
    }
}

// ---- delegate ----

QSize UserResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Draws the whole row without the base class. The chosen state comes from SelectedRole and not
// from option.state, because the view runs with Qt's own selection switched off.
void UserResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const bool dark = AppTheme::isDarkFor(option.widget);
    const AppTheme& theme = AppTheme::of(option.widget);
    const bool selected = index.data(UserResultsModel::SelectedRole).toBool();
    const QRect row = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter->fillRect(row, dark ? kSelectedFillDark : kSelectedFill);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.colors().primary);
        // In a row of 52 pixels the bar is 52 - 2 * 8 = 36 high and 3 wide; the radius of 1.5
        // rounds its ends fully.
        const QRectF bar(row.left(), row.top() + kBarInset, kBarWidth, row.height() - 2 * kBarInset);
        painter->drawRoundedRect(bar, kBarWidth / 2.0, kBarWidth / 2.0);
    }
    const QRectF lead(row.left(), row.top(), kLeadingWidth, row.height());
    // Squares stand for a choice of several and circles for a choice of one, as with check boxes
    // and radio buttons.
    const char32_t mark = multiple_ ? (selected ? AppIcons::kSquareCheck : AppIcons::kSquare)
                                    : (selected ? AppIcons::kCircleCheck : AppIcons::kCircle);
    AppIcon::paint(*painter, lead, mark, kMarkSize, selected ? kContactsAccent : theme.iconColor());

    // What is left of the mark is split 3:2, like the stretch factors in the header. A row of 540
    // leaves 504: the user column gets 302 and the username column starts at 338 with 201, as
    // integer division drops the fractions.
    const int rest = row.width() - kLeadingWidth;
    const QRect user(row.left() + kLeadingWidth, row.top(), rest * 3 / 5, row.height());
    const QRect name(row.left() + kLeadingWidth + rest * 3 / 5, row.top(), rest * 2 / 5, row.height());
    const QString display = index.data(UserResultsModel::NameRole).toString();
    const QRectF avatar(user.left(), user.center().y() - kPickerAvatarSize / 2.0, kPickerAvatarSize, kPickerAvatarSize);
    AppAvatar::paintTile(*painter, avatar, display, kContactsAccent, 10);
    painter->setPen(theme.colors().onSurface);
    // Text begins 10 pixels after the avatar and stops 8 before the next column. It is elided to
    // this same width, so a long name cannot run into the username.
    const QRect text = user.adjusted(kPickerAvatarSize + 10, 0, -8, 0);
    painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                      elidedShownLine(painter->fontMetrics(), display, Qt::ElideRight, text.width()));
    // The smaller font is set before the username is measured, so that the elision uses the
    // metrics of the font it is drawn with.
    QFont small = painter->font();
    small.setPixelSize(13);
    painter->setFont(small);
    painter->setPen(kUsernameGrey);
    const QString username = index.data(UserResultsModel::UsernameRole).toString();
    painter->drawText(name.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                      elidedShownLine(painter->fontMetrics(), username, Qt::ElideRight, name.width() - 8));
    // Gives back the pen, brush, font and render hint, as the view goes on painting other rows
    // with the same painter.
    painter->restore();
}

// ---- dialog ----

UserPickerDialog::UserPickerDialog(ContactsRepository& repository, const QString& title, bool multiple,
                                   QWidget* parent)
    : QDialog(parent), repository_(repository), multiple_(multiple) {
    setModal(true);
    setWindowTitle(title.isEmpty() ? QStringLiteral("选择成员") : title);
    // Reads the window title back, so the fallback for an empty title applies to the label too.
    title_ = plainLabel(windowTitle(), this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    count_ = plainLabel({}, this);
    count_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600; font-size: 12px;").arg(kContactsAccent.name()));

    search_ = new QLineEdit(this);
    search_->setFixedHeight(kPickerSearchHeight);
    makeCompactField(search_);
    search_->setPlaceholderText(QStringLiteral("搜索姓名、邮箱或用户名"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()), QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::returnPressed, this,
            [this] { fireAndForget(runSearch(), QStringLiteral("UserPickerDialog.search")); });

    errorLabel_ = plainLabel({}, this);
    errorLabel_->setWordWrap(true);
    setThemedTextColor(errorLabel_, &AppColors::error);

    header_ = new QWidget(this);
    header_->setFixedHeight(kPickerHeaderHeight);
    header_->setAutoFillBackground(true);
    header_->setStyleSheet(QStringLiteral("background: %1; color: #6f6f6f; font-size: 12px; font-weight: 600;")
                               .arg(kHeaderFill.name()));
    auto* headerLayout = new QHBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addSpacing(kLeadingWidth);
    headerLayout->addWidget(plainLabel(QStringLiteral("成员"), header_), 3);
    headerLayout->addWidget(plainLabel(QStringLiteral("用户名"), header_), 2);

    area_ = new QStackedWidget(this);
    spinner_ = new AppProgressSpinner(28, 2, std::nullopt, area_);
    auto* spinnerBox = new QWidget(area_);
    (new QVBoxLayout(spinnerBox))->addWidget(spinner_, 0, Qt::AlignCenter);
    empty_ = plainLabel(QStringLiteral("搜索用户后选择"), area_);
    empty_->setAlignment(Qt::AlignCenter);
    // The callback scans selection_ once for each row asked about, and answers false while nothing
    // is chosen. The dialog is the model's parent and owns it.
    model_ = new UserResultsModel(
        [this](const QString& id) {
            return std::any_of(selection_.begin(), selection_.end(), [&](const auto& s) { return s.userId == id; });
        },
        this);
    view_ = new QListView(area_);
    view_->setModel(model_);
    view_->setItemDelegate(new UserResultDelegate(multiple_, view_));
    // The choice lives in selection_ alone; a selection kept by the view would be a second one to
    // hold in step.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setUniformItemSizes(true);
    view_->setSpacing(0);
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // toggle gets a reference into the model's list. That holds because toggle and refresh
        // never replace the results, and selection_ stores a copy.
        if (index.isValid() && index.row() < model_->results().size()) toggle(model_->results()[index.row()]);
    });
    // The order fixes the page numbers that refresh() uses: 0 spinner, 1 hint, 2 list.
    area_->addWidget(spinnerBox);
    area_->addWidget(empty_);
    area_->addWidget(view_);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    // In a QDialog, Enter presses a default or auto-default button. That would close the dialog
    // when the user only wants to start a search, so both buttons opt out.
    ok_->setDefault(false);
    ok_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    styleDialogButtons(cancel_, ok_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* content = new QWidget(this);
    // The fixed size keeps the dialog from jumping when the error line or the header comes and
    // goes; the list area takes up the difference.
    content->setFixedSize(kContentWidth, kContentHeight);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(search_);
    contentLayout->addWidget(errorLabel_);
    contentLayout->addWidget(header_);
    contentLayout->addWidget(area_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(count_);
    layout->addWidget(content);
    layout->addLayout(buttons);
    search_->setFocus();
    refresh();
}

// Must run after every change to selection_, searching_, error_ or the results, since no widget
// follows these by itself.
void UserPickerDialog::refresh() {
    count_->setVisible(multiple_ && !selection_.isEmpty());
    count_->setText(QStringLiteral("已选择 %1 人").arg(selection_.size()));
    errorLabel_->setVisible(!error_.isEmpty());
    errorLabel_->setText(error_);
    const bool hasResults = !model_->results().isEmpty();
    header_->setVisible(hasResults && !searching_);
    // A running search wins over old rows. With five rows shown, a new search gives page 0, then
    // page 2 if it finds users or fails, as a failure leaves the old rows in place, and page 1 if
    // it finds none.
    area_->setCurrentIndex(searching_ ? 0 : hasResults ? 2 : 1);
    // An accepted dialog therefore holds at least one user. The button stays usable during a
    // search, because the selection does not depend on it.
    ok_->setEnabled(!selection_.isEmpty());
    model_->selectionChanged();
}

// Users are matched by id, so the same person from two searches counts once. Clicking A, B, A
// leaves only B when several may be chosen; clicking A, B leaves only B in single mode.
void UserPickerDialog::toggle(const UserSearchResult& result) {
    if (!multiple_) {
        selection_.clear();
        selection_.append(result);  // a second click on the same user keeps it chosen
    } else {
        const auto found = std::find_if(selection_.begin(), selection_.end(),
                                        [&](const UserSearchResult& s) { return s.userId == result.userId; });
        if (found != selection_.end()) {
            selection_.erase(found);
        } else {
            selection_.append(result);
        }
    }
    refresh();
}

QCoro::Task<void> UserPickerDialog::runSearch() {
    const QString query = search_->text().trimmed();
    // A second Enter during a search is dropped, so two answers can never arrive in the wrong
    // order.
    if (query.isEmpty() || searching_) co_return;
    QPointer<UserPickerDialog> self(this);
    searching_ = true;
    error_.clear();
    refresh();
    // The failure is only stored in the handler, so that success and failure both pass the check
    // below before any member is touched.
    std::exception_ptr failure;
    QList<UserSearchResult> found;
    try {
        found = co_await repository_.searchUsers(query);
    } catch (...) {
        failure = std::current_exception();
    }
    // The dialog may have been deleted during the wait; from here on its members may be used only
    // if it still exists.
    if (!self) co_return;
    if (failure) {
        error_ = actionErrorText(failure);
    } else {
        model_->setResults(std::move(found));
    }
    // Reset on both paths; left set, it would block every later search and keep the spinner up.
    searching_ = false;
    refresh();
}

QString UserPickerDialog::titleText() const { return title_->text(); }
// isVisibleTo asks whether the label would show if the dialog did, so the answer also holds before
// the dialog itself is on screen.
QString UserPickerDialog::selectionCountText() const { return count_->isVisibleTo(this) ? count_->text() : QString(); }
QString UserPickerDialog::errorText() const { return errorLabel_->isVisibleTo(this) ? errorLabel_->text() : QString(); }
bool UserPickerDialog::headerShown() const { return header_->isVisibleTo(this); }
QString UserPickerDialog::listAreaText() const { return area_->currentWidget() == empty_ ? empty_->text() : QString(); }

QCoro::Task<std::optional<QList<UserSearchResult>>> showUserPickerDialog(QWidget* context,
                                                                         ProviderContainer& container,
                                                                         QString title, bool multiple) {
    // The dialog keeps only a reference to the repository, so the repository has to outlive it.
    auto repository = container.read(contactsRepositoryProvider);
    QPointer<UserPickerDialog> dialog = new UserPickerDialog(*repository, title, multiple, context);
    const int result = co_await awaitDialog(dialog);
    // The parent may have deleted the dialog during the wait; that counts as no choice.
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, so the selection can still be read and copied below.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    const QList<UserSearchResult> chosen = dialog->selection();
    co_return chosen;
}

}  // namespace orvane

#include "moc_user_picker_dialog.cpp"
