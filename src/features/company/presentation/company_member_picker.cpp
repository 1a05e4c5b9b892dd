/*
 * Lets the user pick one or several company members from a searchable list in a modal dialog. The
 * dialog owns the selection as member records, separate from the list on screen, so it survives
 * filtering and new searches. Typing narrows the rows already loaded, while Return or the search
 * button asks the repository with the keyword. Loads, filters and clicks end in refresh(), which
 * derives the labels, buttons and body from the current state. The model asks the dialog through a
 * callback whether a row is chosen, and the delegate paints the answer.
 */
#include "features/company/presentation/company_member_picker.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/app_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace orvane {

namespace {

constexpr int kPickerFieldHeight = 36;
constexpr int kPickerMark = 18;
constexpr int kPickerBar = 3;
constexpr int kPickerInset = 12;
constexpr int kPickerAvatarRadius = 8;
const QColor kPickerChosenFill(0xFFE8F1FF);
const QColor kPickerChosenFillDark(0xFF353535);
const QColor kPickerTile(0xFF0F62FE);

// The needle must already be lower case, because only the fields are lowered here. The name is
// matched in its displayed form, so a search for the placeholder text finds members without a
// nickname.
bool memberMatches(const CompanyMemberRecord& m, const QString& needle) {
    for (const QString& field : {companyMemberDisplayName(m), m.jobTitle, m.departmentName, m.roleName})
        if (field.toLower().contains(needle)) return true;
    return false;
}

}  // namespace

QString companyMemberDisplayName(const CompanyMemberRecord& member) {
    return member.nickname.isEmpty() ? QStringLiteral("未命名成员") : member.nickname;
}

// Empty parts are left out together with their separator: job title "Engineer", no department and
// role "Admin" give "Engineer · Admin". With all three empty the result is empty, and the delegate
// then centres the name alone.
QString companyMemberSubtitle(const CompanyMemberRecord& member) {
    QStringList parts;
    for (const QString& p : {member.jobTitle, member.departmentName, member.roleName})
        if (!p.isEmpty()) parts << p;
    return parts.join(QStringLiteral(" · "));
}

// ---- model ----

CompanyMemberListModel::CompanyMemberListModel(std::function<bool(const QString&)> isChosen, QObject* parent)
    : QAbstractListModel(parent), isChosen_(std::move(isChosen)) {}

void CompanyMemberListModel::setMembers(QList<CompanyMemberRecord> members) {
    beginResetModel();  // a narrowing or an answer replaces the whole list
    members_ = std::move(members);
    endResetModel();
}

// Tells the view that the marks may differ, without a reset. The check is needed because an empty
// model has no valid first or last index to report.
void CompanyMemberListModel::chosenChanged() {
    if (!members_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {ChosenRole});
}

// A flat list: a valid parent is a row, and rows have no children.
int CompanyMemberListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : members_.size();
}

QVariant CompanyMemberListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= members_.size()) return {};
    const CompanyMemberRecord& m = members_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return companyMemberDisplayName(m);
        case SubtitleRole:
            return companyMemberSubtitle(m);
        case AvatarRole:
            return m.avatar;
        case ChosenRole:
            // The mark isn't stored in the model; it is looked up by user id at each request.
            // Whoever changes the selection must therefore call chosenChanged(), or the view keeps
            // the old marks.
            return isChosen_(m.userId);
        default:
            return {};
    }
}

// ---- delegate ----

QSize CompanyMemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void CompanyMemberDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    const AppTheme& theme = AppTheme::of(option.widget);
    const bool chosen = index.data(CompanyMemberListModel::ChosenRole).toBool();
    const QRect row = option.rect;
    // The view uses the same painter for other rows, so the font, pen and render hint set here are
    // undone by the restore() at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (chosen) {
        painter->fillRect(row,
                          AppTheme::isDarkFor(option.widget) ? kPickerChosenFillDark : kPickerChosenFill);
        painter->fillRect(QRect(row.left(), row.top(), kPickerBar, row.height()), theme.colors().primary);
    }
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), 1), theme.colors().divider);
    const QString name = index.data(CompanyMemberListModel::NameRole).toString();
    const QString sub = index.data(CompanyMemberListModel::SubtitleRole).toString();
    const QRectF avatar(row.left() + kPickerInset, row.center().y() - kAvatarSize / 2.0, kAvatarSize,
                        kAvatarSize);
    // The cache is searched for below the view's parent, which is why the dialog creates it under
    // the state area. Without a cache or with a blank address the image stays null, and the name
    // and tile colour are passed along for the tile.
    auto* cache = option.widget ? option.widget->parent()->findChild<RowAvatarCache*>() : nullptr;
    const QString url = index.data(CompanyMemberListModel::AvatarRole).toString();
    const QImage image = cache && !url.trimmed().isEmpty() ? cache->image(url) : QImage();
    AppAvatar::paintImageOrTile(*painter, avatar, image, name, kPickerTile, kPickerAvatarRadius);
    const int textLeft = row.left() + kPickerInset + kAvatarSize + 10;
    // Leaves room for the mark and a gap of 10 on its left. In a row from x = 0 to 399 the mark
    // starts at 399 - 12 - 18 = 369, and the text ends at 359.
    const int textWidth = row.right() - kPickerInset - kPickerMark - 10 - textLeft;
    QFont font = option.font;
    font.setPixelSize(14);
    painter->setFont(font);
    painter->setPen(theme.colors().onSurface);
    const QFontMetrics m = painter->fontMetrics();
    // With a subtitle the name box ends at the row's middle and the subtitle starts 2 pixels below
    // it; without one the name box takes the full row height and is centred.
    const QRect nameBox(textLeft, sub.isEmpty() ? row.top() : row.center().y() - m.height(), textWidth,
                        sub.isEmpty() ? row.height() : m.height());
    painter->drawText(nameBox, (sub.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom) | Qt::AlignLeft,
                      elidedShownLine(m, name, Qt::ElideRight, textWidth));
    if (!sub.isEmpty()) {
        font.setPixelSize(12);
        painter->setFont(font);
        painter->setPen(theme.colors().onSurfaceVariant);
        const QFontMetrics sm = painter->fontMetrics();
        painter->drawText(QRect(textLeft, row.center().y() + 2, textWidth, sm.height()),
                          Qt::AlignTop | Qt::AlignLeft, elidedShownLine(sm, sub, Qt::ElideRight, textWidth));
    }
    const QRectF mark(row.right() - kPickerInset - kPickerMark, row.center().y() - kPickerMark / 2.0,
                      kPickerMark, kPickerMark);
    AppIcon::paint(*painter, mark, chosen ? AppIcons::kSquareCheck : AppIcons::kSquare, kPickerMark,
                   chosen ? theme.colors().primary : theme.iconColor());
    painter->restore();
}

// ---- dialog ----

CompanyMemberPickerDialog::CompanyMemberPickerDialog(std::shared_ptr<CompanyRepository> repository,
                                                     CompanyMemberPickerOptions options, QWidget* parent)
    : QDialog(parent), repository_(std::move(repository)), options_(std::move(options)) {
    setModal(true);
    setWindowTitle(options_.title);
    title_ = companyDialogTitle(options_.title, this);

    search_ = new QLineEdit(this);
    search_->setFixedHeight(kPickerFieldHeight);
    makeCompactField(search_);
    search_->setPlaceholderText(QStringLiteral("搜索公司成员昵称、职务、部门"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    searchButton_ = companyFilledButton(QStringLiteral("搜索"), this);
    // Narrowing at each keystroke works on the loaded rows and sends no request; the two
    // connections below are the ones that do.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { filterLocal(text); });
    const auto searchNow = [this] {
        fireAndForget(load(search_->text()), QStringLiteral("CompanyMemberPicker.load"));
    };
    connect(search_, &QLineEdit::returnPressed, this, searchNow);
    connect(searchButton_, &QPushButton::clicked, this, searchNow);

    chosenLine_ = plainLabel({}, this);
    chosenLine_->setWordWrap(true);
    chosenLine_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    errorLabel_ = plainLabel({}, this);
    errorLabel_->setWordWrap(true);
    setThemedTextColor(errorLabel_, &AppColors::error);

    body_ = new CompanyStateArea(this);
    model_ = new CompanyMemberListModel(
        [this](const QString& id) {
            // Compares ids, because a record chosen from an earlier answer is a different object
            // from the one now listed.
            return std::any_of(selection_.begin(), selection_.end(),
                               [&](const auto& s) { return s.userId == id; });
        },
        this);
    view_ = new QListView(body_);
    view_->setModel(model_);
    view_->setItemDelegate(new CompanyMemberDelegate(view_));
    // The view's own selection is off: it would be lost when the model resets, whereas selection_
    // is kept by the dialog.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setUniformItemSizes(true);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    auto* cache = new RowAvatarCache(CompanyMemberDelegate::kAvatarSize, body_);
    // An avatar that arrives late has no row attached here, so the visible part of the list is
    // painted again and looks it up in the cache.
    connect(cache, &RowAvatarCache::loaded, view_->viewport(), [this] { view_->viewport()->update(); });
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The row number refers to the list as currently narrowed, so it is resolved against the
        // model's members and not against loaded_.
        if (index.isValid() && index.row() < model_->members().size()) toggle(model_->members()[index.row()]);
    });
    body_->setContent(view_);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // Return in the search field starts a search; an auto-default button in a QDialog could be
    // pressed by the same key and close the dialog.
    cancel_->setAutoDefault(false);
    ok_ = companyFilledButton(QStringLiteral("确认"), this);
    styleDialogButtons(cancel_, ok_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    auto* content = new QWidget(this);
    content->setFixedSize(kContentWidth, kContentHeight);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(searchButton_);
    contentLayout->addLayout(searchRow);
    contentLayout->addWidget(chosenLine_);
    contentLayout->addWidget(errorLabel_);
    contentLayout->addWidget(body_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title_);
    layout->addWidget(content);
    layout->addLayout(buttons);
    search_->setFocus();
    // Comes last because it touches widgets created throughout the constructor. No load starts
    // here; that is left to the caller.
    refresh();
}

// Fetches the members for a keyword and replaces the loaded list. Chosen members missing from the
// new answer stay chosen, since selection_ isn't cleared.
QCoro::Task<void> CompanyMemberPickerDialog::load(QString keyword) {
    QPointer<CompanyMemberPickerDialog> self(this);
    // Return can start a second load while the button is disabled. If load 1 answers after load 2
    // began, 1 no longer equals loadSerial_ and its rows or its error are ignored; loading_ is
    // left for load 2 to clear.
    const quint64 serial = ++loadSerial_;
    loading_ = true;
    error_.clear();
    refresh();
    // The local shared pointer keeps the repository alive through the await even if the dialog is
    // destroyed.
    auto repository = repository_;
    std::exception_ptr failure;
    QList<CompanyMemberRecord> answer;
    try {
        auto fetchMembersCall = repository->fetchMembers(options_.companyId, keyword);
        answer = co_await fetchMembersCall;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest load counts: an older answer that arrives later is dropped.
    if (!self || serial != loadSerial_) co_return;
    loading_ = false;
    if (failure) {
        error_ = companyErrorText(failure);
        refresh();
        co_return;
    }
    loaded_.clear();
    // Excluded members are dropped before filtering and preselection, so an id that is both
    // excluded and preselected doesn't get chosen.
    for (const CompanyMemberRecord& m : answer)
        if (!options_.excludeIds.contains(m.userId)) loaded_.append(m);
    if (!preselectionApplied_) {
        // Once, with the first list: a selection the user cleared later stays cleared.
        preselectionApplied_ = true;
        if (selection_.isEmpty())
            for (const CompanyMemberRecord& m : loaded_)
                if (options_.selectedIds.contains(m.userId)) selection_.append(m);
    }
    // The model is filled before refresh(), which reads its members to choose between rows and a
    // message.
    model_->setMembers(loaded_);
    refresh();
}

// Filters from loaded_, which stays untouched, so deleting text brings rows back without a
// request. The text is trimmed and lowered first, as memberMatches() needs: " Li " searches for
// "li".
void CompanyMemberPickerDialog::filterLocal(const QString& text) {
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty()) {
        model_->setMembers(loaded_);
    } else {
        QList<CompanyMemberRecord> visible;
        for (const CompanyMemberRecord& m : loaded_)
            if (memberMatches(m, needle)) visible.append(m);
        model_->setMembers(visible);
    }
    refresh();
}

void CompanyMemberPickerDialog::toggle(const CompanyMemberRecord& member) {
    // In single choice the selection is emptied before the lookup, so a click always ends with
    // exactly that member chosen, even if it was chosen before. In multiple choice a second click
    // removes it.
    if (!options_.multiple) selection_.clear();
    const auto found = std::find_if(selection_.begin(), selection_.end(),
                                    [&](const CompanyMemberRecord& s) { return s.userId == member.userId; });
    if (found != selection_.end()) {
        selection_.erase(found);
    } else {
        selection_.append(member);
    }
    refresh();
}

// Brings the dialog in line with its state and changes neither the selection nor the loaded rows,
// so it can be called after any change.
void CompanyMemberPickerDialog::refresh() {
    QStringList names;
    for (const CompanyMemberRecord& m : selection_) names << companyMemberDisplayName(m);
    chosenLine_->setVisible(!selection_.isEmpty());
    chosenLine_->setText(QStringLiteral("已选择 %1 人：").arg(selection_.size()) +
                         names.join(QStringLiteral("、")));
    // If a load fails while rows are still listed, the error stands above them and they remain
    // usable; with no rows the body shows the error instead and this label is hidden again below.
    errorLabel_->setVisible(!error_.isEmpty());
    errorLabel_->setText(error_);
    searchButton_->setEnabled(!loading_);
    ok_->setText(options_.multiple ? QStringLiteral("确认 (%1)").arg(selection_.size())
                                   : QStringLiteral("确认"));
    // Confirming with nobody chosen is possible only when the options allow an empty result.
    ok_->setEnabled(!selection_.isEmpty() || options_.allowEmpty);
    // Loading is tested first, so during a new search the body shows loading even if earlier rows
    // are still in the model.
    if (loading_) {
        body_->showLoading();
    } else if (!error_.isEmpty() && model_->members().isEmpty()) {
        // A failed load with nothing to show is that failure, never "no members".
        errorLabel_->hide();
        body_->showError(error_, [this] {
            fireAndForget(load(search_->text()), QStringLiteral("CompanyMemberPicker.retry"));
        });
    } else if (model_->members().isEmpty()) {
        // With a blank search box the list itself is empty, so the caller's hint or the "no
        // members" text fits; with text in the box the message says that nothing matched.
        const bool blank = search_->text().trimmed().isEmpty();
        if (!options_.emptyHint.isEmpty() && blank && loaded_.isEmpty())
            body_->showMessage(options_.emptyHint);
        else
            body_->showMessage(blank ? QStringLiteral("该公司暂无成员") : QStringLiteral("未找到匹配成员"));
    } else {
        body_->showContent();
    }
    model_->chosenChanged();
}

QString CompanyMemberPickerDialog::titleText() const {
    return title_->text();
}
QString CompanyMemberPickerDialog::selectionLine() const {
    // isVisibleTo() ignores whether the dialog itself is on screen, so the line can be read before
    // it is shown, while a hidden label still gives an empty string.
    return chosenLine_->isVisibleTo(this) ? chosenLine_->text() : QString();
}
QString CompanyMemberPickerDialog::errorText() const {
    return errorLabel_->isVisibleTo(this) ? errorLabel_->text() : QString();
}
QString CompanyMemberPickerDialog::bodyText() const {
    return body_->stateText();
}

// Separates cancelling from choosing nobody: a dismissed or destroyed dialog gives nullopt, while
// confirming with allowEmpty and no choice gives an empty list.
QCoro::Task<std::optional<QList<CompanyMemberRecord>>> showCompanyMemberPickerDialog(
    QWidget* context, ProviderContainer& container, CompanyMemberPickerOptions options) {
    auto repository = container.read(companyRepositoryProvider);
    QPointer<CompanyMemberPickerDialog> dialog =
        new CompanyMemberPickerDialog(repository, std::move(options), context);
    // Not awaited, so the dialog can open in its loading state while the members are fetched.
    fireAndForget(dialog->load(), QStringLiteral("CompanyMemberPicker.load"));
    const int result = co_await awaitDialog(dialog);
    if (!dialog) co_return std::nullopt;
    // Deletion waits for the event loop, and nothing is awaited after this line, so the dialog
    // still exists when its selection is copied below.
    dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    const QList<CompanyMemberRecord> chosen = dialog->selection();
    co_return chosen;
}

}  // namespace orvane

#include "moc_company_member_picker.cpp"
