/*
 * Runs two search dialogs, one that sends friend requests and one that joins groups. Both keep
 * their state in members (results, error text, running flags) and have a redraw() that throws the
 * result rows away and builds them anew, so a change of state must be followed by a redraw.
 * Searches go through the shared searchInto, which writes straight into those members; a row's
 * button starts a coroutine that may first ask for a remark. The dialogs can be destroyed while a
 * coroutine waits, so after a wait a QPointer is tested before a member is touched.
 */
#include "features/contacts/presentation/contact_search_dialogs.h"

#include "features/contacts/presentation/contacts_kit.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_transient_bar.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDialogWidth = 480;
constexpr int kAddFriendHeight = 420;
constexpr int kFieldHeight = 36;
constexpr int kRequestRemarkMaxLength = 100;
constexpr int kJoinButtonWidth = 70;

QLabel* greyLabel(const QString& text, QWidget* parent, int pixelSize = 13) {
    auto* l = plainLabel(text, parent);
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    l->setFont(font);
    setThemedTextColor(l, &AppColors::outline);
    return l;
}

QLineEdit* searchField(QWidget* parent, const QString& hint) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setFixedHeight(kFieldHeight);
    makeCompactField(field);
    const AppTheme& theme = AppTheme::of(parent);
    field->addAction(AppIcon::icon(AppIcons::kSearch, 16, theme.colors().outline), QLineEdit::LeadingPosition);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: 1px solid #E5E5E5; border-radius: 6px; }")
            .arg(theme.fieldFill().name()));
    return field;
}

// Clears a results area for new content.
void clearArea(QVBoxLayout* layout) {
    // Taking an item out of the layout leaves its widget alive, so both are disposed of here; a
    // stretch has no widget. deleteLater is needed because a redraw can run inside the click of a
    // button in the very row being cleared, as when join() redraws for a group that needs no
    // remark.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

// One search of a search dialog: `*running` while it runs, the first `limit` results, or the
// error text; `redraw` before and after. Ends quietly when the dialog is gone meanwhile.
template <typename Result>
QCoro::Task<void> searchInto(QPointer<QWidget> dialog, QString keyword, int limit, bool* running,
                             QList<Result>* results, QString* error, std::function<void()> redraw,
                             std::function<QCoro::Task<QList<Result>>(QString)> search) {
    *running = true;
    // Only the error is cleared; the old results stay until new ones arrive. The add-friend dialog
    // therefore keeps its rows during a new search, while the join dialog draws a spinner in their
    // place.
    error->clear();
    redraw();
    try {
        QList<Result> found = co_await search(keyword);
        // mid() returns a shorter list whole, so fewer than `limit` results need no special case.
        // The pointer is tested first because `results` points into the dialog.
        if (dialog) *results = found.mid(0, limit);
    } catch (const std::exception& failure) {
        if (dialog) *error = actionErrorText(failure);
    }
    // `running` and the `this` captured by redraw are gone with the dialog, so nothing below may
    // run without it.
    if (!dialog) co_return;
    *running = false;
    redraw();
}

}  // namespace

// ---- add friend ----

AddFriendDialog::AddFriendDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container) {
    setWindowTitle(QStringLiteral("添加好友"));
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    content->setFixedSize(kDialogWidth, kAddFriendHeight);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* fieldRow = new QHBoxLayout;
    field_ = searchField(content, QStringLiteral("用户名、昵称、手机号或邮箱"));
    fieldRow->addWidget(field_, 1);
    clearButton_ = new QToolButton(content);
    clearButton_->setToolTip(QStringLiteral("清除"));
    clearButton_->setIcon(AppIcon::icon(AppIcons::kX, 16, AppTheme::of(this).colors().outline));
    searchButton_ = new QToolButton(content);
    searchButton_->setToolTip(QStringLiteral("搜索"));
    searchButton_->setIcon(AppIcon::icon(AppIcons::kSearch, 16, kContactsAccent));
    fieldRow->addWidget(clearButton_);
    fieldRow->addWidget(searchButton_);
    layout->addLayout(fieldRow);
    error_label_ = plainLabel({}, content);
    setThemedTextColor(error_label_, &AppColors::error);
    error_label_->setWordWrap(true);
    layout->addWidget(error_label_);
    caption_ = greyLabel(QString(), content);
    layout->addWidget(caption_);
    auto* scroll = new QScrollArea(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    area_ = new QWidget(scroll);
    areaLayout_ = new QVBoxLayout(area_);
    scroll->setWidget(area_);
    layout->addWidget(scroll, 1);
    outer->addWidget(content);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // An auto-default button could be pressed by Enter in the search field and close the dialog
    // instead of just searching.
    cancel->setAutoDefault(false);
    styleDialogCancel(cancel);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(cancel, 0, Qt::AlignHCenter);

    const QString where = QStringLiteral("AddFriendDialog.search");
    // Typing doesn't search; the redraw updates the clear button and the hint, which both depend
    // on the text.
    connect(field_, &QLineEdit::textChanged, this, [this] { redraw(); });
    connect(field_, &QLineEdit::returnPressed, this, [this, where] { fireAndForget(runSearch(), where); });
    connect(searchButton_, &QToolButton::clicked, this, [this, where] { fireAndForget(runSearch(), where); });
    // Clearing the field redraws once through textChanged, still with the old results, so a second
    // redraw has to follow results_.clear().
    connect(clearButton_, &QToolButton::clicked, this, [this] {
        field_->clear();
        results_.clear();
        redraw();
    });
    field_->setFocus();
    redraw();
}

// Brings the widgets in line with the field's text, busy_, error_ and results_. The error label
// sits outside the rebuilt area, so an error and earlier results can show together.
void AddFriendDialog::redraw() {
    // The search button stays beside the clear button so that a typed keyword can be searched
    // with a click as well as with Enter.
    clearButton_->setVisible(!field_->text().isEmpty());
    searchButton_->setEnabled(!busy_);
    error_label_->setText(error_);
    error_label_->setVisible(!error_.isEmpty());
    caption_->setText(QStringLiteral("搜索结果 (%1)").arg(results_.size()));
    caption_->setVisible(!results_.isEmpty());
    clearArea(areaLayout_);
    // These point at widgets that clearArea has just scheduled for deletion, so they are dropped
    // before anything can read them.
    relationWidgets_.clear();
    hint_ = nullptr;
    if (results_.isEmpty()) {
        if (busy_) {
            areaLayout_->addWidget(new AppProgressSpinner(28, 2, std::nullopt, area_), 0, Qt::AlignCenter);
        } else {
            hint_ = greyLabel(field_->text().trimmed().isEmpty() ? QStringLiteral("输入关键词搜索用户")
                                                                 : QStringLiteral("未找到相关用户"),
                              area_);
            areaLayout_->addWidget(hint_, 0, Qt::AlignCenter);
        }
        return;
    }
    QPointer<AddFriendDialog> self(this);
    for (const UserSearchResult& user : results_) {
        auto* row = new QWidget(area_);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->addWidget(new AppAvatar(user.displayName(), user.avatar, 40, kContactsAccent, true, {}, row));
        auto* texts = new QVBoxLayout;
        auto* title = plainLabel(user.displayName(), row);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        texts->addWidget(title);
        texts->addWidget(greyLabel(
            user.username.isEmpty() ? QStringLiteral("—") : QStringLiteral("账号: ") + user.username, row,
            12));
        rowLayout->addLayout(texts, 1);
        // One relation widget is made per result, in order, so an index into relationWidgets_ is
        // also an index into results_. Friendship is tested first: a user with friendStatus 1 and
        // isBlacked 1 reads "已是好友".
        QWidget* relation = nullptr;
        if (user.friendStatus == 1) {
            relation = greyLabel(QStringLiteral("已是好友"), row);
        } else if (user.isBlacked == 1 || user.isBlacklist == 1) {
            relation = greyLabel(QStringLiteral("已拉黑"), row);
        } else {
            auto* button = new QPushButton(QStringLiteral("加好友"), row);
            button->setAutoDefault(false);
            // HexArgb keeps the 0.08 alpha in the hover colour; the plain name() form has no alpha
            // and would paint it solid.
            button->setStyleSheet(
                QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                               "border-radius: 6px;"
                               " padding: 4px 12px; }"
                               " QPushButton:hover { background: %2; }")
                    .arg(kContactsAccent.name(), withAlpha(kContactsAccent, 0.08).name(QColor::HexArgb)));
            button->setEnabled(!busy_);
            // A copy, because results_ may be replaced after this row is built and a reference
            // into it would dangle.
            const UserSearchResult target = user;
            connect(button, &QPushButton::clicked, this, [self, target] {
                if (self) fireAndForget(self->apply(target), QStringLiteral("AddFriendDialog.apply"));
            });
            relation = button;
        }
        rowLayout->addWidget(relation);
        relationWidgets_.append(relation);
        areaLayout_->addWidget(row);
    }
    areaLayout_->addStretch();
}

// isVisibleTo() asks whether the label would show if the dialog did, so the text can be read
// before the dialog is on screen.
QString AddFriendDialog::errorText() const {
    return error_label_->isVisibleTo(this) ? error_label_->text() : QString();
}
QString AddFriendDialog::caption() const {
    return caption_->isVisibleTo(this) ? caption_->text() : QString();
}
QString AddFriendDialog::hint() const {
    return hint_ ? hint_->text() : QString();
}

QStringList AddFriendDialog::relationTexts() const {
    QStringList texts;
    for (QWidget* w : relationWidgets_) {
        if (auto* b = qobject_cast<QPushButton*>(w))
            texts.append(b->text());
        else if (auto* l = qobject_cast<QLabel*>(w))
            texts.append(l->text());
    }
    return texts;
}

// Null for a row outside the list and for one whose relation is a label, meaning a friend or a
// blacklisted user.
QAbstractButton* AddFriendDialog::applyButton(int row) const {
    return row >= 0 && row < relationWidgets_.size() ? qobject_cast<QAbstractButton*>(relationWidgets_[row])
                                                     : nullptr;
}

QCoro::Task<void> AddFriendDialog::runSearch() {
    const QString keyword = field_->text().trimmed();
    if (keyword.isEmpty() || busy_) co_return;
    auto repository = container_.read(contactsRepositoryProvider);
    auto searching = searchInto<UserSearchResult>(
        this, keyword, kMaxResults, &busy_, &results_, &error_, [this] { redraw(); },
        [repository](QString text) { return repository->searchUsers(std::move(text)); });
    co_await searching;
}

// Takes the user by value: the row that holds the other copy may be rebuilt while this coroutine
// waits. On success the dialog closes as accepted, on failure it stays open with the error shown.
QCoro::Task<void> AddFriendDialog::apply(UserSearchResult user) {
    if (busy_) co_return;
    QPointer<AddFriendDialog> self(this);
    TextPrompt prompt{QStringLiteral("添加 ") + user.displayName(),
                      QString(),
                      kRequestRemarkMaxLength,
                      QStringLiteral("申请备注"),
                      QString(),
                      QStringLiteral("发送申请"),
                      true,
                      0};
    const auto remark = co_await askContactText(this, prompt, &prompt_);
    // The order matters: `self` comes first because busy_ is a member. A missing remark means the
    // prompt was cancelled. busy_ is tested again since it isn't set while the prompt is open.
    if (!self || !remark || busy_) co_return;
    busy_ = true;
    redraw();
    try {
        auto repository = container_.read(contactsRepositoryProvider);
        co_await repository->applyFriend(user.userId, *remark);
        if (self) {
            busy_ = false;
            accept();
            co_return;
        }
    } catch (const std::exception& error) {
        if (self) error_ = actionErrorText(error);
    }
    if (!self) co_return;
    busy_ = false;
    redraw();
}

// ---- join group ----

JoinGroupDialog::JoinGroupDialog(ProviderContainer& container, QWidget* parent)
    : QDialog(parent), container_(container) {
    setWindowTitle(QStringLiteral("搜索加群"));
    auto* outer = new QVBoxLayout(this);
    auto* content = new QWidget(this);
    // Only the width is fixed; the height follows the results through adjustSize() in redraw().
    content->setFixedWidth(kDialogWidth);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    field_ = searchField(content, QStringLiteral("输入群名称搜索"));
    row->addWidget(field_, 1);
    row->addSpacing(8);
    const QString where = QStringLiteral("JoinGroupDialog.search");
    QPointer<JoinGroupDialog> self(this);
    searchButton_ = new AppPrimaryButton(
        QStringLiteral("搜索"),
        [self, where] {
            if (self) fireAndForget(self->runSearch(), where);
        },
        AppIcons::kSearch, 90, content);
    row->addWidget(searchButton_);
    layout->addLayout(row);
    area_ = new QWidget(content);
    areaLayout_ = new QVBoxLayout(area_);
    areaLayout_->setContentsMargins(0, 8, 0, 0);
    layout->addWidget(area_);
    outer->addWidget(content);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setFlat(true);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    outer->addWidget(close, 0, Qt::AlignRight);
    connect(field_, &QLineEdit::returnPressed, this, [this, where] { fireAndForget(runSearch(), where); });
    field_->setFocus();
    redraw();
}

// Shows one state at a time, and the order of the tests decides which: an error, a running search,
// an empty result, no search yet, then the rows. searchInto clears error_ before its first redraw,
// so a new search shows the spinner rather than the last error.
void JoinGroupDialog::redraw() {
    searchButton_->setEnabled(!searching_);
    clearArea(areaLayout_);
    joinWidgets_.clear();
    subtitles_.clear();
    state_ = nullptr;
    if (!error_.isEmpty()) {
        state_ = plainLabel(error_, area_);
        setThemedTextColor(state_, &AppColors::error);
        state_->setWordWrap(true);
        areaLayout_->addWidget(state_);
    } else if (searching_) {
        areaLayout_->addWidget(new AppProgressSpinner(28, 2, std::nullopt, area_), 0, Qt::AlignCenter);
    } else if (searched_ && results_.isEmpty()) {
        state_ = greyLabel(QStringLiteral("未找到相关群聊"), area_);
        areaLayout_->addWidget(state_, 0, Qt::AlignCenter);
    } else if (!searched_) {
        state_ = greyLabel(QStringLiteral("输入群名称开始搜索"), area_);
        areaLayout_->addWidget(state_, 0, Qt::AlignCenter);
    } else {
        QPointer<JoinGroupDialog> self(this);
        for (const DiscoverableGroup& g : results_) {
            auto* row = new QWidget(area_);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->addWidget(new AppAvatar(g.name, g.avatar, 42, kContactsGroupColor, true, {}, row));
            auto* texts = new QVBoxLayout;
            texts->addWidget(plainLabel(g.name, row));
            // For example, 12 members and joinType 2 give "12人 · 需审核".
            QString subtitle = QString::number(g.memberCount) + QStringLiteral("人");
            if (g.joinType == 2) subtitle += QStringLiteral(" · 需审核");
            if (g.joinType == 3) subtitle += QStringLiteral(" · 不允许加入");
            subtitles_.append(subtitle);
            texts->addWidget(greyLabel(subtitle, row, 12));
            rowLayout->addLayout(texts, 1);
            QWidget* action = nullptr;
            const DiscoverableGroup target = g;
            auto joinIt = [self, target] {
                if (self) fireAndForget(self->join(target), QStringLiteral("JoinGroupDialog.join"));
            };
            // A closed group is tested first, then an application already sent, then a join in
            // progress; only a group that passes all three gets a button. Both sets are keyed by
            // group id, so the marks carry over to a new search that finds the group again.
            const bool applied = applied_.contains(g.id);
            if (g.joinType == 3) {
                action = greyLabel(QStringLiteral("不可加入"), row);
            } else if (applied) {
                action = greyLabel(QStringLiteral("已申请"), row);
            } else if (joining_.contains(g.id)) {
                action = new AppProgressSpinner(20, 2, std::nullopt, row);
            } else {
                action =
                    new AppPrimaryButton(g.joinType == 1 ? QStringLiteral("加入") : QStringLiteral("申请"),
                                         joinIt, AppPrimaryButton::kNoIcon, kJoinButtonWidth, row);
            }
            rowLayout->addWidget(action);
            joinWidgets_.append(action);
            // Rows that can still be joined are clickable as a whole and share joinIt with the
            // button. A row with a spinner is wrapped too, but join() returns at once while its id
            // is in joining_.
            if (g.joinType == 3 || applied) {
                areaLayout_->addWidget(row);
            } else {
                auto* well = new AppInkWell(row, joinIt, area_);
                areaLayout_->addWidget(well);
            }
        }
    }
    adjustSize();
}

QString JoinGroupDialog::stateText() const {
    return state_ ? state_->text() : QString();
}

// Uses the same conditions as the last branch of redraw(), so titles are reported only while rows
// are drawn, not when results_ merely holds some from before.
QStringList JoinGroupDialog::rowTitles() const {
    QStringList titles;
    for (const DiscoverableGroup& g : results_) titles.append(g.name);
    return error_.isEmpty() && searched_ && !searching_ ? titles : QStringList();
}

QStringList JoinGroupDialog::rowSubtitles() const {
    return subtitles_;
}

// A row out of range gives an empty text, and so does one whose widget is neither a button nor a
// label.
QString JoinGroupDialog::joinText(int row) const {
    if (row < 0 || row >= joinWidgets_.size()) return {};
    QWidget* w = joinWidgets_[row];
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    return {};
}

QAbstractButton* JoinGroupDialog::joinButton(int row) const {
    return row >= 0 && row < joinWidgets_.size() ? qobject_cast<QAbstractButton*>(joinWidgets_[row])
                                                 : nullptr;
}

QCoro::Task<void> JoinGroupDialog::runSearch() {
    const QString keyword = field_->text().trimmed();
    if (keyword.isEmpty() || searching_) co_return;
    searched_ = true;
    auto repository = container_.read(contactsRepositoryProvider);
    auto searching = searchInto<DiscoverableGroup>(
        this, keyword, kMaxResults, &searching_, &results_, &error_, [this] { redraw(); },
        [repository](QString text) { return repository->discoverGroups(std::move(text)); });
    co_await searching;
}

// Joins or applies for one group. Only joinType 2 asks for a remark; the others pass no remark at
// all, which differs from the empty string of a confirmed blank prompt. Groups are tracked by id,
// so joins of different groups can overlap while a second one for the same group is ignored.
QCoro::Task<void> JoinGroupDialog::join(DiscoverableGroup group) {
    if (joining_.contains(group.id) || applied_.contains(group.id) || group.joinType == 3) co_return;
    QPointer<JoinGroupDialog> self(this);
    std::optional<QString> remark;
    if (group.joinType == 2) {
        TextPrompt prompt{QStringLiteral("申请加入 ") + group.name,
                          QString(),
                          kRequestRemarkMaxLength,
                          QStringLiteral("申请备注"),
                          QString(),
                          QStringLiteral("发送申请"),
                          true,
                          0};
        const auto text = co_await askContactText(this, prompt, &prompt_);
        if (!self || !text) co_return;
        // joining_ isn't marked while the prompt is open, so another call for the same group may
        // have got ahead.
        if (joining_.contains(group.id)) co_return;
        remark = text->trimmed();
    }
    joining_.insert(group.id);
    redraw();
    try {
        auto repository = container_.read(contactsRepositoryProvider);
        const QString answer = co_await repository->joinGroup(group.id, remark);
        if (!self) co_return;
        // Only the exact answer "joined" counts as membership; any other text is treated as an
        // application sent.
        const bool joined = answer == QStringLiteral("joined");
        // After a join this dialog closes, so the message goes on the parent, which stays; with no
        // parent it falls back to the dialog.
        showTransientBar(joined && parentWidget() ? parentWidget() : this,
                         joined ? QStringLiteral("已加入群聊") : QStringLiteral("加群申请已发送"), AppTheme::of(this).colors().notice);
        if (joined) {
            joining_.remove(group.id);
            accept();
            co_return;
        }
        // The row stays, marked as applied: an emptied list would read "未找到相关群聊", as if
        // the group had gone.
        applied_.insert(group.id);
    } catch (const std::exception& error) {
        // Failures go to a bar and not into error_, since redraw() would then replace all the rows
        // with the error text.
        if (self) showTransientBar(this, actionErrorText(error), AppTheme::of(this).colors().notice);
    }
    if (!self) co_return;
    // The next redraw shows "已申请" if the id went into applied_, and the join button again after a
    // failure.
    joining_.remove(group.id);
    redraw();
}

// Yields true only when a group was joined outright, because join() calls accept() in that case
// alone. After an application that awaits approval the dialog stays open, and closing it yields
// false.
QCoro::Task<bool> showJoinGroupDialog(ProviderContainer& container, QWidget* parent, QPointer<QWidget>* open) {
    QPointer<JoinGroupDialog> dialog = new JoinGroupDialog(container, parent);
    if (open) *open = dialog.data();
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace orvane

#include "moc_contact_search_dialogs.cpp"
