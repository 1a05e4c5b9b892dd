/*
 * Builds a company's invitation pane: two buttons to invite a user or share a link, and two tabs
 * with tables of sent and received invitations. Two loads drive it: mine_ decides whether the tabs
 * show at all, and sentValue_ is watched only while the user may invite. Each load's callback
 * stores its value and calls redraw(), which draws the current tab from the stored state. invite()
 * and handle() mark themselves busy, send the request, then invalidate or renew so that the lists
 * load again. After a wait they check a QPointer before touching the pane.
 */
#include "features/company/presentation/company_invites_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/contacts/presentation/user_picker_dialog.h"
#include "features/providers/state_providers.h"
#include "features/share/presentation/share_link_dialog.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kInvitesRowHeight = 56;
constexpr int kInvitesTabGap = 8;

}  // namespace

// The widgets are made before anything is watched, because the callbacks and applyPermission()
// reach into the tabs, tables and areas. The areas nest: body_ holds the tabs and lists_, lists_
// holds the stack tables_, and the stack holds sent_ and received_.
CompanyInvitesPane::CompanyInvitesPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("公司邀请"), parent),
      container_(container),
      companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyInvitesPane"));
    // invite() and shareLink() look these callables up at each call, so a replacement set after
    // construction takes effect.
    pickUser = [](QWidget* context, ProviderContainer& c) {
        return showUserPickerDialog(context, c, QStringLiteral("邀请成员"), false);
    };
    openShareLink = [](QWidget* context, ProviderContainer& c, QString id) {
        return showShareLinkDialog(
            context, shareOpenerOptions(ShareOpener::companyCard, c.read(shareRepositoryProvider),
                                        c.read(contactsRepositoryProvider), {}, std::move(id)));
    };

    actions_ = new QWidget(this);
    auto* actionLayout = new QHBoxLayout(actions_);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->setSpacing(8);
    shareButton_ = companyOutlinedButton(QStringLiteral("分享链接"), actions_);
    inviteButton_ = companyFilledButton(QStringLiteral("邀请成员"), actions_);
    actionLayout->addWidget(shareButton_);
    actionLayout->addWidget(inviteButton_);
    connect(inviteButton_, &QPushButton::clicked, this,
            [this] { fireAndForget(invite(), QStringLiteral("CompanyInvitesPane.invite")); });
    connect(shareButton_, &QPushButton::clicked, this,
            [this] { fireAndForget(shareLink(), QStringLiteral("CompanyInvitesPane.share")); });
    setAction(actions_);

    body_ = new CompanyStateArea(this);
    listsBox_ = new QWidget(body_);
    auto* listsLayout = new QVBoxLayout(listsBox_);
    listsLayout->setContentsMargins(0, 0, 0, 0);
    listsLayout->setSpacing(0);
    auto* tabs = new QHBoxLayout;
    tabs->setContentsMargins(CompanyTable::kInset, 4, CompanyTable::kInset, 0);
    tabs->setSpacing(kInvitesTabGap);
    sentTab_ = addCompanyTab(
        tabs, QStringLiteral("发出的"), [this] { chooseTab(QStringLiteral("sent")); }, listsBox_);
    receivedTab_ = addCompanyTab(
        tabs, QStringLiteral("收到的"), [this] { chooseTab(QStringLiteral("received")); }, listsBox_);
    tabs->addStretch();
    listsLayout->addLayout(tabs);
    listsLayout->addWidget(companyDivider(listsBox_));
    lists_ = new CompanyStateArea(listsBox_);
    tables_ = new QStackedWidget(lists_);
    // The rows built in redraw() carry four cells in the order of these titles; the last column is
    // untitled and gets an empty cell.
    sent_ = new CompanyTable({{QStringLiteral("成员"), 3},
                              {QStringLiteral("状态"), 2},
                              {QStringLiteral("时间"), 2},
                              {QString(), 1}},
                             kInvitesRowHeight, 40, tables_);
    received_ = new CompanyTable({{QStringLiteral("公司"), 3},
                                  {QStringLiteral("邀请人"), 2},
                                  {QStringLiteral("状态"), 2},
                                  {QStringLiteral("操作"), 2, 0, true}},
                                 kInvitesRowHeight, 40, tables_);
    // The row number doubles as an index into mine_, since redraw() appends one row per invitation
    // in list order. The size check drops a click on a row that the current list no longer
    // reaches.
    received_->setOnButton([this](int row, const QString& key) {
        const QList<CompanyInvite>* mine = mine_.valueOrNull();
        if (mine && row < mine->size())
            fireAndForget(handle((*mine)[row], key == QLatin1String("accept")),
                          QStringLiteral("CompanyInvitesPane.handle"));
    });
    tables_->addWidget(sent_);
    tables_->addWidget(received_);
    lists_->setContent(tables_);
    listsLayout->addWidget(lists_, 1);
    body_->setContent(listsBox_);
    setBody(body_);

    subscriptions_.push_back(container_.watch(myCompanyInvitesProvider, this,
                                              [this](const AsyncValue<QList<CompanyInvite>>& value) {
                                                  mine_ = value;
                                                  redraw();
                                              }));
    subscriptions_.push_back(
        CompanyPermRefX(container_)
            .watchCompanyAccess(companyId_, this,
                                [this](const std::optional<CompanyRoleAccess>&) { applyPermission(); }));
    // tab_ starts as "sent", so for a user who may not invite this first call moves it to
    // "received".
    applyPermission();
}

// Asked afresh at each use instead of being cached, so chooseTab(), invite() and shareLink() go by
// the rights held at that moment and not by which buttons happen to be visible.
bool CompanyInvitesPane::mayInvite() const {
    return CompanyPermRefX(container_)
        .companyAllows(companyId_, QString::fromLatin1(company_perm::kMemberInvite));
}

// Brings buttons, sent tab and sent subscription in line with the current right and with
// inviting_. It runs on every access change and on both sides of an invitation request, so it must
// be repeatable: the active() tests keep it from subscribing or cancelling twice.
void CompanyInvitesPane::applyPermission() {
    const bool may = mayInvite();
    actions_->setVisible(may);
    inviteButton_->setEnabled(!inviting_);
    // The sent invitations are the company's, for those who may invite: the server refuses
    // them to a plain member, who still answers the invitations he received.
    sentTab_->setVisible(may);
    if (may && !sentSubscription_.active()) {
        sentSubscription_ = container_.watch(companyInvitesProvider(companyId_), this,
                                             [this](const AsyncValue<QList<CompanyInvite>>& value) {
                                                 sentValue_ = value;
                                                 redraw();
                                             });
    } else if (!may && sentSubscription_.active()) {
        sentSubscription_.cancel();
        // Going back to loading drops the old rows, so if the right returns they are not shown
        // before the new watch delivers.
        sentValue_ = AsyncValue<QList<CompanyInvite>>::loading();
    }
    // A user standing on the sent tab when the right is lost would be left on a hidden tab. If the
    // right comes back he stays on "received" until he chooses otherwise.
    if (!may && tab_ == QLatin1String("sent")) {
        tab_ = QStringLiteral("received");
        redraw();
    }
}

QPushButton* CompanyInvitesPane::tabButton(const QString& tab) const {
    // Any text other than "received" yields the sent tab's button.
    return tab == QLatin1String("received") ? receivedTab_ : sentTab_;
}

void CompanyInvitesPane::chooseTab(const QString& tab) {
    // Without the right sentValue_ is not being loaded, so the tab would sit in its loading state.
    if (tab == QLatin1String("sent") && !mayInvite()) return;
    tab_ = tab;
    redraw();
}

bool CompanyInvitesPane::tabsShown() const {
    return body_->shown() == CompanyStateArea::Shown::Content;
}

// Reads the state from the level that is showing one: the inner area once the tabs are up,
// otherwise the outer one.
QString CompanyInvitesPane::bodyText() const {
    return tabsShown() ? lists_->stateText() : body_->stateText();
}

namespace {

// Shows a list's loading or error state in `area`; true when there is a list to draw.
bool showListState(CompanyStateArea* area, const AsyncValue<QList<CompanyInvite>>& list) {
    // redraw() calls value() on a list only after this function returned true, that is, when the
    // list is neither loading nor failed.
    if (list.isLoading()) {
        area->showLoading();
        return false;
    }
    if (list.hasError()) {
        area->showError(companyErrorText(list.error()));
        return false;
    }
    return true;
}

}  // namespace

void CompanyInvitesPane::redraw() {
    // The received list decides for the whole pane: while it loads or has failed, the tabs are
    // hidden too and the sent list is not looked at.
    if (!showListState(body_, mine_)) return;
    body_->showContent();
    markCompanyTab(sentTab_, tab_ == QLatin1String("sent"), false);
    markCompanyTab(receivedTab_, tab_ == QLatin1String("received"), false);
    if (tab_ == QLatin1String("sent")) {
        // The sent list's own state stays in its tab: a refusal there leaves the received one.
        if (!showListState(lists_, sentValue_)) return;
        const QList<CompanyInvite>& sent = sentValue_.value();
        if (sent.isEmpty()) {
            lists_->showMessage(QStringLiteral("暂无发出的邀请"));
            return;
        }
        QList<CompanyTableRow> rows;
        for (const CompanyInvite& invite : sent) {
            // An invitee without a nickname is shown by the invitation's id, so the row still has
            // something to tell it apart.
            const QString name = invite.inviteeNickname.isEmpty() ? invite.id : invite.inviteeNickname;
            const CompanyLabel status = companySentInviteStatus(invite.status);
            const QString time =
                invite.createTime ? formatCompanyDateTime(invite.createTime) : QStringLiteral("—");
            rows.append(CompanyTableRow{CompanyTableCell::identity(name, name, {}, invite.remark),
                                        CompanyTableCell::dot(status.text, status.color),
                                        CompanyTableCell::plain(time, true, true), CompanyTableCell()});
        }
        sent_->setRows(std::move(rows));
        tables_->setCurrentWidget(sent_);
    } else {
        const QList<CompanyInvite>& mine = mine_.value();
        if (mine.isEmpty()) {
            lists_->showMessage(QStringLiteral("暂无收到的邀请"));
            return;
        }
        QList<CompanyTableRow> rows;
        for (const CompanyInvite& invite : mine) {
            CompanyTableCell action;
            // Only a pending invitation gets buttons; for any other status the action cell stays
            // empty.
            if (invite.status == QLatin1String("pending")) {
                // answering_ holds the id of the one invitation being answered. While it is set,
                // the buttons of every pending row are drawn disabled, not just those of that row.
                const bool free = answering_.isEmpty();
                action = CompanyTableCell::actions(
                    {{QStringLiteral("reject"), QStringLiteral("拒绝"), false, free},
                     {QStringLiteral("accept"), QStringLiteral("接受"), true, free}});
            }
            rows.append(CompanyTableRow{
                CompanyTableCell::identity(invite.companyName, invite.companyName, invite.companyAvatar),
                CompanyTableCell::plain(invite.inviterNickname.isEmpty() ? QStringLiteral("—")
                                                                         : invite.inviterNickname),
                CompanyTableCell::plain(companyInviteStatusLabel(invite.status)), action});
        }
        received_->setRows(std::move(rows));
        tables_->setCurrentWidget(received_);
    }
    // Reached only with rows in place; loading, error and empty lists return earlier and leave
    // their own text in lists_.
    lists_->showContent();
}

QCoro::Task<void> CompanyInvitesPane::invite() {
    if (inviting_) co_return;
    QPointer<CompanyInvitesPane> self(this);
    if (!mayInvite()) {
        showCompanyNotice(this, QStringLiteral("无权限邀请成员"));
        co_return;
    }
    // The local copy lives in the coroutine frame, so the callable outlasts the wait even if the
    // pane or its pickUser field goes away.
    auto picker = pickUser;
    const std::optional<QList<UserSearchResult>> chosen =
        co_await callHeld(picker, static_cast<QWidget*>(this), std::ref(container_));
    // A cancelled picker and an empty choice both end here without a request. Of several chosen
    // users only the first is invited.
    if (!self || !chosen || chosen->isEmpty()) co_return;
    inviting_ = true;
    // Disables the invite button through inviting_; the second call below enables it again whether
    // the request succeeded or not.
    applyPermission();
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto inviteUserCall = repository->inviteUser(companyId_, chosen->first().userId);
        co_await inviteUserCall;
    } catch (...) {
        // The error is kept and shown later, so success and failure share the same check of self
        // and the same reset of inviting_.
        failure = std::current_exception();
    }
    if (!self) co_return;
    inviting_ = false;
    applyPermission();
    if (failure) {
        showCompanyError(this, failure);
        co_return;
    }
    // The sent list is loaded again instead of being patched here, so the new row comes from the
    // server.
    container_.invalidate(companyInvitesProvider(companyId_));
}

QCoro::Task<void> CompanyInvitesPane::shareLink() {
    if (!mayInvite()) co_return;
    auto opener = openShareLink;
    co_await callHeld(opener, static_cast<QWidget*>(this), std::ref(container_), companyId_);
}

// The invitation is taken by value because mine_, where it came from, may be replaced while the
// answer is under way.
QCoro::Task<void> CompanyInvitesPane::handle(CompanyInvite invite, bool accept) {
    if (!answering_.isEmpty()) co_return;  // one answer at a time: no double accept
    QPointer<CompanyInvitesPane> self(this);
    // Must be set before redraw(), which derives the disabled buttons from it.
    answering_ = invite.id;
    redraw();
    auto answer = answerCompanyInvite(container_, invite.id, accept);
    const CompanyInviteAnswer outcome = co_await answer;
    // A failed answer arrives as a field of the outcome and not as an exception, hence no try
    // block here.
    const std::exception_ptr failure = outcome.failure;
    if (!self) co_return;
    if (failure) {
        // Cleared before redraw(), so the buttons can be pressed again for another try.
        answering_.clear();
        showCompanyError(this, failure);
        redraw();
        co_return;
    }
    if (accept) {
        // A new member's rights come with a renewed session, which then reloads the lists.
        const CompanyRightsRenewal renew = *container_.read(renewCompanyRightsProvider);
        auto renewing = renew();
        co_await renewing;
        if (!self) co_return;
    } else {
        // A rejection needs no renewed session, so both lists are simply invalidated here.
        container_.invalidate(myCompanyInvitesProvider);
        container_.invalidate(companiesProvider);
    }
    answering_.clear();
    redraw();
}

}  // namespace orvane

#include "moc_company_invites_pane.cpp"
