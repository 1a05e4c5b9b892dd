/*
 * Lets a user read, search, publish, pin and delete a company's announcements and send one private
 * message to the other members. The pane keeps the last loaded list, the user's rights, the search
 * text and the id of the opened row; a change to one of these ends in redraw(), which rebuilds the
 * table from them. The pane's requests run as coroutines that hold a QPointer to it and test that
 * after each wait, before touching members. A successful change is not patched into the list: the
 * provider is invalidated and the reload comes back through the watch.
 */
#include "features/company/presentation/company_announcements_pane.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <QCheckBox>
#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kNoticeDialogWidth = 520;
constexpr int kNoticeMenuColumn = 40;
// An opened announcement shows this many lines before it scrolls inside its row.
constexpr int kNoticeContentLines = 14;
constexpr int kNoticeTextLines = 8;

// QPlainTextEdit has no maximum length of its own, so the limit is kept by cutting the text after
// each change. With max = 5000, pasting up to 5003 characters leaves the first 5000.
QPlainTextEdit* noticeTextArea(QWidget* parent, const QString& hint, int max) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setPlaceholderText(hint);
    edit->setFixedWidth(kNoticeDialogWidth);
    // Eight lines plus 12 pixels: a font with a line spacing of 17 gives 8 * 17 + 12 = 148.
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * kNoticeTextLines + 12);
    // The limit as a text field would keep it: what goes beyond is not taken.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, max] {
        const QString text = edit->toPlainText();
        if (text.size() <= max) return;
        // Without the blocker, setPlainText() would emit textChanged and enter this handler again
        // from inside itself.
        const QSignalBlocker block(edit);
        edit->setPlainText(text.left(max));
        // setPlainText() puts the cursor back at the start, so it is moved to the end for typing
        // to go on there.
        edit->moveCursor(QTextCursor::End);
    });
    return edit;
}

// Takes its arguments by value so that they live in the coroutine's own frame while the request
// runs, whatever becomes of the dialog or the lambda that started it. A failure passes through to
// the awaiting form.
QCoro::Task<void> publishNotice(std::shared_ptr<CompanyRepository> repository, QString companyId,
                                      QString title, QString content, bool pinned) {
    auto publishing = repository->publishAnnouncement(companyId, title, content, pinned);
    co_await publishing;
}

}  // namespace

// ---- publishing ----

CompanyPublishAnnouncementDialog::CompanyPublishAnnouncementDialog(Submit submit, QWidget* parent)
    : QDialog(parent), submit_(std::move(submit)) {
    setObjectName(QStringLiteral("companyPublishAnnouncementDialog"));
    setWindowTitle(QStringLiteral("发布公司公告"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("发布公司公告"), this));
    layout->addWidget(plainLabel(QStringLiteral("标题 *"), this));
    title_ = new QLineEdit(this);
    title_->setMaxLength(kTitleMax);
    title_->setFixedWidth(kNoticeDialogWidth);
    layout->addWidget(title_);
    layout->addWidget(plainLabel(QStringLiteral("内容 *"), this));
    content_ = noticeTextArea(this, {}, kContentMax);
    layout->addWidget(content_);
    pinned_ = new QCheckBox(QStringLiteral("置顶公告"), this);
    layout->addWidget(pinned_);
    error_ = companyFormError(this);
    layout->addWidget(error_);
    ok_ = addCompanyFormButtons(this, layout, QStringLiteral("发布"), &cancel_);
    // Texts are trimmed before the check, so a title of blanks counts as empty and the click does
    // nothing. The values are read here, at the click, and the request works on these copies.
    connect(ok_, &QPushButton::clicked, this, [this] {
        const QString title = title_->text().trimmed();
        const QString content = content_->toPlainText().trimmed();
        if (title.isEmpty() || content.isEmpty()) return;
        const bool pinned = pinned_->isChecked();
        // A copy of the callback goes into the closure, so running it does not reach back into the
        // dialog's members.
        auto run = submit_;
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_,
                                        [run, title, content, pinned] { return run(title, content, pinned); }),
                      QStringLiteral("CompanyPublishAnnouncement.submit"));
    });
    title_->setFocus();
}

// Asks for the label's own hidden flag, not for visibility on screen, so an error can be read even
// while the dialog itself is not shown.
QString CompanyPublishAnnouncementDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

// ---- broadcast ----

CompanyBroadcastDialog::CompanyBroadcastDialog(Submit submit, QWidget* parent)
    : QDialog(parent), submit_(std::move(submit)) {
    setObjectName(QStringLiteral("companyBroadcastDialog"));
    setWindowTitle(QStringLiteral("全员群发"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("全员群发"), this));
    auto* hint = plainLabel(QStringLiteral("将以私信发给公司内除你以外的所有成员。"), this);
    hint->setStyleSheet(QStringLiteral("font-size: 12px;"));
    layout->addWidget(hint);
    layout->addWidget(plainLabel(QStringLiteral("正文 *"), this));
    text_ = noticeTextArea(this, {}, kTextMax);
    layout->addWidget(text_);
    error_ = companyFormError(this);
    layout->addWidget(error_);
    ok_ = addCompanyFormButtons(this, layout, QStringLiteral("发送"), &cancel_);
    connect(ok_, &QPushButton::clicked, this, [this] {
        const QString text = text_->toPlainText().trimmed();
        if (text.isEmpty()) return;
        auto run = submit_;
        // The request can outlast the dialog; the QPointer turns null in that case, and
        // broadcastInto() then has nowhere to store the result.
        QPointer<CompanyBroadcastDialog> self(this);
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_,
                                        [run, text, self] { return broadcastInto(run, text, self); }),
                      QStringLiteral("CompanyBroadcast.submit"));
    });
    text_->setFocus();
}

// Bridges two signatures: the callback yields a result, while the form helper is given a task
// without one. The result is stored before this task ends, so whoever awaits it can already read
// result(). If the callback throws, result_ stays as it was and the exception goes on to the form.
// Static, because the dialog may be gone when the wait is over.
QCoro::Task<void> CompanyBroadcastDialog::broadcastInto(Submit run, QString text,
                                                       QPointer<CompanyBroadcastDialog> self) {
    auto sending = run(text);
    const CompanyBroadcastResult result = co_await sending;
    if (self) self->result_ = result;
}

QString CompanyBroadcastDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

// The container comes by reference and is used again after the wait, so it must live as long as
// `context` does. The company id is copied into the lambda and needs no such care.
QCoro::Task<void> runCompanyBroadcast(QWidget* context, ProviderContainer& container, QString companyId) {
    QPointer<QWidget> guard(context);
    auto repository = container.read(companyRepositoryProvider);
    QPointer<CompanyBroadcastDialog> dialog = new CompanyBroadcastDialog(
        [repository, companyId](QString text) { return repository->broadcastToMembers(companyId, text); }, context);
    const int answer = co_await awaitDialog(dialog);
    CompanyBroadcastResult result;
    // The dialog is a child of `context` and may have been destroyed with it during the wait. The
    // result has to be copied out before the dialog is given up for deletion.
    if (dialog) {
        result = dialog->result();
        dialog->deleteLater();
    }
    if (!guard || answer != QDialog::Accepted) co_return;
    // The messages went out as private messages, so the conversation list is stale even if
    // `context` is hidden by now. That is why this comes before the visibility test, which only
    // holds back the bar.
    container.invalidate(conversationsProvider);
    const CompanyBroadcastOutcome outcome = companyBroadcastOutcome(result);
    if (!context->isVisible()) co_return;
    if (outcome.failed)
        showCompanyErrorText(context, outcome.text);
    else
        showCompanyNotice(context, outcome.text);
}

// Turns permission codes into what the pane offers. Someone with only the delete permission gets
// mayManage but not mayPublish, so runMenu() lets them delete and refuses to pin; the publish
// permission alone allows both.
CompanyAnnouncementRights companyAnnouncementRights(const std::optional<CompanyRoleAccess>& access) {
    using namespace company_perm;
    const auto has = [&](const char* c) { return companyPermAllows(access, QString::fromLatin1(c)); };
    CompanyAnnouncementRights rights;
    rights.mayPublish = has(kAnnouncementPublish);
    rights.mayBroadcast = has(kGroupBroadcast);
    rights.mayManage = has(kAnnouncementDelete) || has(kAnnouncementPublish);
    return rights;
}

// ---- the pane ----

CompanyAnnouncementsPane::CompanyAnnouncementsPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyAnnouncementsPane"));
    // Deletion asks through this member instead of calling the helper directly, so a caller can
    // put another question in its place. It must yield true for the deletion to go ahead.
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* actions = new QWidget(this);
    auto* actionRow = new QHBoxLayout(actions);
    actionRow->setContentsMargins(0, 0, 0, 0);
    actionRow->setSpacing(8);
    broadcast_ = companyOutlinedButton(QStringLiteral("全员群发"), actions);
    broadcast_->setObjectName(QStringLiteral("companyBroadcast"));
    broadcast_->setIcon(AppIcon::icon(AppIcons::kSend, 14, kCompanyBlue));
    connect(broadcast_, &QPushButton::clicked, this,
            [this] { fireAndForget(broadcast(), QStringLiteral("CompanyAnnouncements.broadcast")); });
    publish_ = companyFilledButton(QStringLiteral("发布公告"), actions);
    publish_->setObjectName(QStringLiteral("companyPublishAnnouncement"));
    publish_->setIcon(AppIcon::icon(AppIcons::kMegaphone, 14, Qt::white));
    connect(publish_, &QPushButton::clicked, this,
            [this] { fireAndForget(publish(), QStringLiteral("CompanyAnnouncements.publish")); });
    actionRow->addWidget(broadcast_);
    actionRow->addWidget(publish_);
    toolbar_ = new PaneToolbar(QStringLiteral("公司公告"), QStringLiteral("搜索公告标题或内容"),
                               [this](const QString& text) { setQuery(text); }, actions, this);
    layout->addWidget(toolbar_);
    area_ = new CompanyStateArea(this);
    auto* content = new QWidget(area_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    table_ = new CompanyTable({{QStringLiteral("公告标题"), 4},
                               {QStringLiteral("发布人"), 2},
                               {QStringLiteral("发布时间"), 2},
                               {QString(), 0, kNoticeMenuColumn, true}},
                              kRowHeight, 40, content);
    // A click on the row and a click on its arrow do the same thing; only the "menu" key leads
    // elsewhere. Both handlers pass the row index on, and toggleRow() and openMenu() check it
    // against shown_.
    table_->setOnRow([this](int row) { toggleRow(row); });
    table_->setOnButton([this](int row, const QString& key) {
        if (key == QLatin1String("menu"))
            openMenu(row);
        else
            toggleRow(row);
    });
    contentLayout->addWidget(table_, 1);
    // The opened announcement's text is drawn under its own row, inside the list.
    content_ = new AppFullText({}, table_, kNoticeContentLines);
    content_->setObjectName(QStringLiteral("companyAnnouncementContent"));
    content_->setTextMargins(QMargins(CompanyTable::kInset, 10, CompanyTable::kInset, 12));
    content_->hide();
    area_->setContent(content);
    layout->addWidget(area_, 1);

    // The watches are set up after the widgets because their callbacks end in redraw(), which uses
    // the buttons, the area, the table and the content widget.
    subscriptions_.push_back(container_.watch(companyAnnouncementsProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyAnnouncement>>& v) {
                                                  // When takeCompanyLoad() returns false the table
                                                  // stays as drawn.
                                                  if (!takeCompanyLoad(list_, v)) return;
                                                  redraw();
                                              }));
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>& access) {
            rights_ = companyAnnouncementRights(access);
            redraw();
        }));
    // The current rights are read directly, so the first redraw() shows the buttons that fit them
    // without waiting for a change of access.
    rights_ = companyAnnouncementRights(CompanyPermRefX(container_).companyAccess(companyId_));
    redraw();
}

QLineEdit* CompanyAnnouncementsPane::searchField() const {
    return toolbar_->searchField();
}

QString CompanyAnnouncementsPane::expandedText() const {
    return content_->isHidden() ? QString() : content_->fullText();
}

void CompanyAnnouncementsPane::setQuery(const QString& text) {
    // The query is kept trimmed and in lower case: "  Holiday " becomes "holiday". The filter
    // receives it in this form.
    query_ = text.trimmed().toLower();
    redraw();
}

QList<CompanyMenuEntry> CompanyAnnouncementsPane::menuEntries(const CompanyAnnouncement& a) const {
    return companyAnnouncementMenu(a.pinned, rights_.mayPublish, rights_.mayManage);
}

void CompanyAnnouncementsPane::toggleRow(int row) {
    if (row < 0 || row >= shown_.size()) return;
    // A copy, because redraw() below assigns shown_ anew and a reference into it would dangle.
    const CompanyAnnouncement a = shown_[row];
    // The opened row is remembered by id, not by index, so it stays open when a reload or a search
    // moves it. With A open, a click on B opens B and closes A; a second click on B leaves the id
    // empty and nothing open.
    const bool opening = expanded_ != a.id;
    expanded_ = opening ? a.id : QString();
    redraw();
    // One read mark per announcement: opening it again sends nothing more.
    if (opening && !a.read && !readSent_.contains(a.id))
        fireAndForget(markRead(a.id), QStringLiteral("CompanyAnnouncements.read"));
}

QCoro::Task<void> CompanyAnnouncementsPane::markRead(QString id) {
    QPointer<CompanyAnnouncementsPane> self(this);
    // Noted before the request is sent, so closing and reopening the row while it runs does not
    // send a second one.
    readSent_.insert(id);
    std::exception_ptr failure;
    try {
        auto repository = container_.read(companyRepositoryProvider);
        auto marking = repository->markAnnouncementRead(id);
        co_await marking;
    } catch (...) {
        // The exception is kept until after the check on `self`, since handling it touches the
        // pane's members.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        readSent_.remove(id);  // a later opening tries again
        if (isVisible()) showCompanyError(this, failure);
        co_return;
    }
    // The reload brings the announcement back with its read state; until then readSent_ stands in
    // for the old `read` flag in the list.
    container_.invalidate(companyAnnouncementsProvider(companyId_));
}

void CompanyAnnouncementsPane::openMenu(int row) {
    if (row < 0 || row >= shown_.size()) return;
    // The actions carry their own copy of the announcement, so a reload while the menu is open
    // cannot make them act on whatever has moved into this row.
    const CompanyAnnouncement a = shown_[row];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyAnnouncementMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CompanyMenuEntry& entry : menuEntries(a)) {
        const QString value = entry.value;
        menu->addAction(plainActionText(entry.label), this, [this, a, value] {
            fireAndForget(runMenu(a, value), QStringLiteral("CompanyAnnouncements.menu"));
        });
    }
    // popup() returns at once, unlike exec(), so the menu frees itself through WA_DeleteOnClose.
    menu->popup(QCursor::pos());
}

// The value "pin" switches the pinned state; any other value is taken as deletion. The rights are
// tested again here, as they may have changed since the menu was opened.
QCoro::Task<void> CompanyAnnouncementsPane::runMenu(CompanyAnnouncement announcement, QString value) {
    const bool pin = value == QLatin1String("pin");
    if (pin ? !rights_.mayPublish : !rights_.mayManage) co_return;
    // The lock is per announcement: two different ones can be worked on at once, but a second
    // command for the same one is dropped, also while its confirmation is open.
    if (busy_.contains(announcement.id)) co_return;
    QPointer<CompanyAnnouncementsPane> self(this);
    busy_.insert(announcement.id);
    bool sure = true;
    if (!pin) {
        auto asking = callHeld(confirm, static_cast<QWidget*>(this), QStringLiteral("删除"), true,
                               QStringLiteral("确定删除公告「") + announcement.title + QStringLiteral("」？"),
                               QStringLiteral("删除公告"));
        sure = co_await asking;
        if (!self) co_return;
    }
    std::exception_ptr failure;
    if (sure) {
        try {
            auto repository = container_.read(companyRepositoryProvider);
            if (pin) {
                // The wanted state is the opposite of the one in the copied announcement: a pinned
                // one sends false, an unpinned one true.
                auto pinning = repository->pinAnnouncement(announcement.id, !announcement.pinned);
                co_await pinning;
            } else {
                auto deleting = repository->deleteAnnouncement(announcement.id);
                co_await deleting;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
    }
    // Reached after success, failure and a declined confirmation alike; without it the
    // announcement would take no further menu command.
    busy_.remove(announcement.id);
    if (failure) {
        if (isVisible()) showCompanyError(this, failure);
        co_return;
    }
    // A declined deletion changed nothing, so nothing is reloaded.
    if (sure) container_.invalidate(companyAnnouncementsProvider(companyId_));
}

QCoro::Task<void> CompanyAnnouncementsPane::publish() {
    // The method is public and can be called without the button, so the flag guards against a
    // second dialog as well as the disabled button does.
    if (publishing_) co_return;
    QPointer<CompanyAnnouncementsPane> self(this);
    publishing_ = true;
    publish_->setEnabled(false);
    auto repository = container_.read(companyRepositoryProvider);
    const QString companyId = companyId_;
    QPointer<CompanyPublishAnnouncementDialog> dialog = new CompanyPublishAnnouncementDialog(
        [repository, companyId](QString title, QString content, bool pinned) {
            return publishNotice(repository, companyId, title, content, pinned);
        },
        this);
    const int answer = co_await awaitDialog(dialog);
    // The dialog is a child of the pane, so it may already be null here if the pane was destroyed
    // during the wait.
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    publishing_ = false;
    publish_->setEnabled(true);
    if (answer != QDialog::Accepted) co_return;
    // Only an accepted dialog means something was published; then both the list and the company's
    // statistics are out of date.
    container_.invalidate(companyAnnouncementsProvider(companyId_));
    container_.invalidate(companyStatisticsProvider(companyId_));
}

QCoro::Task<void> CompanyAnnouncementsPane::broadcast() {
    if (broadcasting_) co_return;
    QPointer<CompanyAnnouncementsPane> self(this);
    broadcasting_ = true;
    broadcast_->setEnabled(false);
    // The flow reloads conversations and reports its outcome itself, so only the button's state is
    // left to restore here.
    auto running = runCompanyBroadcast(this, container_, companyId_);
    co_await running;
    if (!self) co_return;
    broadcasting_ = false;
    broadcast_->setEnabled(true);
}

void CompanyAnnouncementsPane::redraw() {
    // Set before the early returns, so the buttons follow the rights even while the list is
    // loading or has failed.
    broadcast_->setVisible(rights_.mayBroadcast);
    publish_->setVisible(rights_.mayPublish);
    // The error is tested before the value, so a failed load shows its message and a way to retry,
    // whatever else list_ holds.
    if (list_.hasError()) {
        area_->showError(companyErrorText(list_.error()),
                         [this] { container_.invalidate(companyAnnouncementsProvider(companyId_)); });
        return;
    }
    if (!list_.hasValue()) {
        area_->showLoading();
        return;
    }
    shown_ = filterCompanyAnnouncements(list_.value(), query_);
    if (shown_.isEmpty()) {
        // Tells a company without announcements from a search without hits: three announcements
        // and a query matching none give the second text, an empty list gives the first whatever
        // the query.
        area_->showMessage(list_.value().isEmpty() ? QStringLiteral("暂无公告") : QStringLiteral("没有匹配的公告"));
        return;
    }
    const bool menu = rights_.mayPublish || rights_.mayManage;
    QList<CompanyTableRow> rows;
    // Points into shown_, so it is good only until that list is next assigned; it is not kept
    // beyond this call.
    const CompanyAnnouncement* open = nullptr;
    for (const CompanyAnnouncement& a : shown_) {
        if (a.id == expanded_) open = &a;
        CompanyTableCell title = CompanyTableCell::plain(a.title);
        title.bold = true;
        if (a.pinned) {
            title.icon = AppIcons::kPin;
            title.color = QColor();
        }
        // A user with rights gets the menu button in the last column and opens the text by
        // clicking the row; without rights the column holds an arrow showing whether the row is
        // open.
        CompanyTableCell end =
            menu ? CompanyTableCell::actions({{QStringLiteral("menu"), QStringLiteral("···"), false, true, true}})
                 : CompanyTableCell::actions({{QStringLiteral("expand"), a.id == expanded_ ? QStringLiteral("▴")
                                                                                            : QStringLiteral("▾"),
                                               false, true, true}});
        rows.append(CompanyTableRow{
            title,
            CompanyTableCell::plain(a.publisherNickname.isEmpty() ? QStringLiteral("—") : a.publisherNickname, true),
            CompanyTableCell::plain(formatCompanyDate(a.publishTime), true, true), end});
    }
    // Turns the pointer into a row index: the third of five rows gives 2. It stays -1 when nothing
    // is open or the search has filtered the open announcement out; expanded_ keeps the id, so
    // clearing the search opens it again.
    int openRow = -1;
    for (int i = 0; i < shown_.size(); ++i)
        if (&shown_[i] == open) openRow = i;
    if (open) content_->setFullText(open->content);
    // Rows go in before the detail, since openRow is an index into these new rows.
    table_->setRows(std::move(rows));
    table_->setDetail(openRow, open ? content_ : nullptr);
    content_->setVisible(open != nullptr);
    area_->showContent();
}

}  // namespace orvane

#include "moc_company_announcements_pane.cpp"
