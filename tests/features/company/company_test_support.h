/*
 * Lets company screens run without a server. The fake repository writes each scripted request into
 * `calls` and then answers from fields the test fills, fails with a message the test sets, or
 * waits at a gate until the test opens it. `makeContainer` places that repository and a signed-in
 * session into an app container, and `PaneFixture` holds both together with a window and takes
 * them down in order. The remaining helpers look at the result from outside: transient bars,
 * dialogs, themed snapshots and the number of paints. Most helpers run the event loop, so state
 * may change while they are at work.
 */
#pragma once

// A company repository the test answers by hand, a container signed in with chosen company
// rights, and the helpers that read what a user sees (transient bars, open dialogs).

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "core/platform/preferences_store.h"
#include "core/state/state_test_helpers.h"
#include "core/widgets/ui_snapshot.h"
#include "features/company/data/company_repository.h"
#include "features/providers/state_providers.h"
#include "support/test_support.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace company_test {

using namespace orvane;

inline CompanyInvite invite(const QString& id, const QString& status,
                            const QString& company = QStringLiteral("星河科技")) {
    CompanyInvite i;
    i.id = id;
    i.companyName = company;
    i.inviterNickname = QStringLiteral("王经理");
    i.inviteeNickname = QStringLiteral("小李");
    i.status = status;
    return i;
}

// Only the id and the nickname are needed in most tests; the other texts stay empty, which also
// shows how a screen deals with missing details.
inline CompanyMemberRecord member(const QString& id, const QString& nickname, const QString& department = {},
                                  const QString& job = {}, const QString& role = {}) {
    CompanyMemberRecord m;
    m.userId = id;
    m.nickname = nickname;
    m.departmentName = department;
    m.jobTitle = job;
    m.roleName = role;
    return m;
}

// Methods record the call first and then wait or fail, so `calls` also shows attempts that were
// held or refused. Changing a field affects later calls without building the container again.
class FakeCompanyRepository : public CompanyRepository {
public:
    // The overrides here never use what the base was given. A base method that is not overridden
    // would run with this null pointer.
    FakeCompanyRepository() : CompanyRepository(nullptr) {}

    QCoro::Task<QList<CompanySummary>> fetchMine() override {
        calls << QStringLiteral("fetchMine");
        // Kept as an exception pointer and not as a message, so a test can choose the type of the
        // error as well as its text.
        if (mineFailure) std::rethrow_exception(mineFailure);
        QList<CompanySummary> copy = companies;
        co_return copy;
    }
    QCoro::Task<QList<CompanyMemberRecord>> fetchMembers(QString companyId, QString keyword) override {
        calls << QStringLiteral("members %1 %2").arg(companyId, keyword);
        if (holdMembers) {
            // Each held call gets a gate of its own, queued in call order, so a test can answer a
            // later search before an earlier one. The coroutine shares ownership, so the gate
            // survives being taken out of the queue.
            auto gate = std::make_shared<Gate<QList<CompanyMemberRecord>>>();
            heldMembers.push_back(gate);
            co_return co_await gate->wait();
        }
        QList<CompanyMemberRecord> copy = members;
        co_return copy;
    }
    QCoro::Task<QList<CompanyInvite>> fetchMyInvites() override {
        calls << QStringLiteral("myInvites");
        if (myInvitesFailure) throw ImApiException(*myInvitesFailure);
        QList<CompanyInvite> copy = myInvites;
        co_return copy;
    }
    QCoro::Task<QList<CompanyInvite>> fetchCompanyInvites(QString companyId) override {
        calls << QStringLiteral("companyInvites ") + companyId;
        if (companyInvitesFailure) throw ImApiException(*companyInvitesFailure);
        QList<CompanyInvite> copy = sentInvites;
        co_return copy;
    }
    QCoro::Task<void> inviteUser(QString companyId, QString userId) override {
        calls << QStringLiteral("invite %1 %2").arg(companyId, userId);
        if (actionGate) co_await actionGate->wait();
        // Checked after the gate, so the outcome can still be chosen while the call is held.
        // Invitations ignore `actionFailure`; this field makes a single person fail while the
        // others succeed.
        if (failInviteOf == userId) throw ImApiException(QStringLiteral("对方已在其他公司"));
    }
    QCoro::Task<void> handleMyInvite(QString inviteId, bool accept) override {
        // Records which of the two answers was given. `myInvites` stays as it is, so a test that
        // expects a shorter list afterwards has to change it.
        calls << QStringLiteral("%1 %2").arg(accept ? "accept" : "reject", inviteId);
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
    }
    QCoro::Task<CompanyDetail> fetchDetail(QString companyId) override {
        calls << QStringLiteral("detail ") + companyId;
        // The public profile further down fails with the same field, so setting it affects both
        // kinds of detail.
        if (detailFailure) throw ImApiException(*detailFailure);
        CompanyDetail copy = detail;
        co_return copy;
    }
    QCoro::Task<CompanyDetail> update(CompanyDetail current, QString name, QString description,
                                      QString industry, QString scale, QString address, QString contactPhone,
                                      bool isPublic) override {
        // The flag is written as 1 or 0, and empty texts stay as empty parts between the bars, so
        // a test can compare the whole request as one string.
        calls << QStringLiteral("update %1 %2|%3|%4|%5|%6|%7|%8")
                     .arg(current.id, name, description, industry, scale, address, contactPhone)
                     .arg(isPublic);
        if (actionFailure) throw ImApiException(*actionFailure);
        // Returns the detail it was given, without the new values, and leaves `detail` alone.
        // Tests check an edit through the recorded call and not through what is loaded afterwards.
        co_return current;
    }
    QCoro::Task<void> transfer(QString companyId, QString userId) override {
        calls << QStringLiteral("transfer %1 %2").arg(companyId, userId);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> leave(QString companyId) override {
        calls << QStringLiteral("leave ") + companyId;
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> deleteCompany(QString companyId) override {
        calls << QStringLiteral("delete ") + companyId;
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }

    QCoro::Task<QList<PublicCompany>> discover(QString keyword) override {
        calls << QStringLiteral("discover ") + keyword;
        auto gate = std::make_shared<Gate<QList<PublicCompany>>>();
        // Holding comes before failing: a held search waits for its gate and never looks at
        // `discoverFailure`.
        if (holdDiscover) {
            heldDiscover.push_back(gate);
            co_return co_await gate->wait();
        }
        if (discoverFailure) throw ImApiException(*discoverFailure);
        QList<PublicCompany> copy = publicCompanies;
        co_return copy;
    }
    QCoro::Task<PublicCompanyDetail> fetchPublicProfile(QString companyId) override {
        calls << QStringLiteral("profile ") + companyId;
        if (detailFailure) throw ImApiException(*detailFailure);
        PublicCompanyDetail copy = publicDetail;
        co_return copy;
    }
    QCoro::Task<void> apply(QString companyId, QString remark) override {
        // The brackets make an empty remark visible, as in "apply c1 []".
        calls << QStringLiteral("apply %1 [%2]").arg(companyId, remark);
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<QList<CompanySubsidiary>> fetchSubsidiaries(QString companyId) override {
        calls << QStringLiteral("subsidiaries ") + companyId;
        QList<CompanySubsidiary> copy = subsidiaries;
        co_return copy;
    }
    QCoro::Task<void> deleteSubsidiary(QString id) override {
        // Only records the request; the subsidiary stays in the list until the test removes it.
        calls << QStringLiteral("deleteSubsidiary ") + id;
        co_return;
    }
    QCoro::Task<QList<CompanyFieldConfig>> fetchFieldConfig(QString companyId) override {
        calls << QStringLiteral("fields ") + companyId;
        QList<CompanyFieldConfig> copy = fields;
        co_return copy;
    }
    QCoro::Task<void> saveFieldConfig(QString companyId, QList<CompanyFieldConfig> configs) override {
        QStringList parts;
        // Each row becomes code, visibility and the required flag as 1 or 0, for example
        // "phone:ALL:1", joined by commas in the order they were sent.
        for (const auto& f : configs)
            parts << QStringLiteral("%1:%2:%3").arg(f.fieldCode, f.visibility).arg(f.required);
        calls << QStringLiteral("saveFields %1 %2").arg(companyId, parts.join(","));
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
        // Stored only after the gate and the failure check. A held or failed save thus leaves the
        // old rows in place, while a successful one is seen by the next `fetchFieldConfig`.
        fields = configs;
    }
    QCoro::Task<void> setVisibility(QString companyId, QString range) override {
        calls << QStringLiteral("visibility %1 %2").arg(companyId, range);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    // The organisation views' lists: empty unless a test scripts them.
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString companyId) override {
        calls << QStringLiteral("departments ") + companyId;
        co_return QList<CompanyDepartmentRecord>{};
    }
    QCoro::Task<QList<CompanyRoleRecord>> fetchRoles(QString companyId) override {
        calls << QStringLiteral("roles ") + companyId;
        co_return QList<CompanyRoleRecord>{};
    }
    // The one fetch here that is not recorded, so `calls` cannot tell whether it ran.
    QCoro::Task<QList<CompanyPermission>> fetchPermissions() override { co_return QList<CompanyPermission>{}; }
    QCoro::Task<QList<CompanyAnnouncement>> fetchAnnouncements(QString companyId) override {
        calls << QStringLiteral("announcements ") + companyId;
        co_return QList<CompanyAnnouncement>{};
    }
    QCoro::Task<QList<CompanyMemberHistory>> fetchMemberHistory(QString companyId) override {
        calls << QStringLiteral("history ") + companyId;
        QList<CompanyMemberHistory> copy = history;
        co_return copy;
    }

    // In call order, each entry starting with a short name followed by the arguments. These names
    // are what `count` and the tests' filters go by.
    QStringList calls;
    QList<PublicCompany> publicCompanies;
    bool holdDiscover = false;
    std::deque<std::shared_ptr<Gate<QList<PublicCompany>>>> heldDiscover;
    std::optional<QString> discoverFailure;
    std::exception_ptr mineFailure;  // the company list's load fails with it
    PublicCompanyDetail publicDetail;
    QList<CompanySubsidiary> subsidiaries;
    QList<CompanyFieldConfig> fields;
    QList<CompanyMemberHistory> history;
    QList<CompanySummary> companies;
    QList<CompanyMemberRecord> members;
    bool holdMembers = false;
    std::deque<std::shared_ptr<Gate<QList<CompanyMemberRecord>>>> heldMembers;
    QList<CompanyInvite> myInvites;
    QList<CompanyInvite> sentInvites;
    std::optional<QString> myInvitesFailure;
    std::optional<QString> companyInvitesFailure;
    // While set, invitations, answers to invitations, applications and field saves wait here. Null
    // lets them through at once; the other actions never wait.
    std::shared_ptr<Gate<bool>> actionGate;
    // The message thrown by the actions that check it, until it is reset. Inviting a user and
    // deleting a subsidiary do not look at it.
    std::optional<QString> actionFailure;
    QString failInviteOf;
    CompanyDetail detail;
    std::optional<QString> detailFailure;

    // Matches by prefix, so a short name can take in more than one kind of call: "delete" counts
    // both "delete c1" and "deleteSubsidiary s1". Give a longer prefix, or the whole call, to be
    // exact.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }
};

// The rights of the signed-in user "100" in company "c1".
inline CompanyRoleAccess access(bool boss, QStringList permissions) {
    return CompanyRoleAccess(QStringLiteral("c1"), QStringLiteral("星河科技"), boss, {},
                             QStringLiteral("COMPANY"), std::move(permissions));
}

// `extra` lets a test replace further providers. The repository and the session are added here, so
// a test should not put its own overrides for those two in it.
inline std::unique_ptr<ProviderContainer> makeContainer(std::shared_ptr<FakeCompanyRepository> repo,
                                                        QList<CompanyRoleAccess> roles,
                                                        std::vector<Override> extra = {}) {
    extra.push_back(
        companyRepositoryProvider.overrideWithValue(std::static_pointer_cast<CompanyRepository>(repo)));
    // The user is signed in as "100" with the given role entries, which is why tests use that id
    // for the member who is the user.
    extra.push_back(authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
        AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, std::move(roles))))));
    // One folder for the whole test process, removed when the process ends. The growing number
    // gives each container a file of its own, prefs-1.ini, then prefs-2.ini, so a choice saved in
    // one test is not read by the next.
    static QTemporaryDir dir;
    static int made = 0;
    AppFixedValues values;
    values.preferences =
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs-%1.ini").arg(++made)));
    return makeAppContainer(values, std::move(extra));
}

inline QStringList barTexts(const QWidget& window) {
    QStringList texts;
    // Searches the whole tree below the window and does not ask whether a bar is visible, so older
    // bars that still exist are returned too.
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar")))
        texts.append(label->text());
    return texts;
}

// The visible dialog with this object name, once it shows.
template <typename D = QDialog>
D* openDialog(const QString& name) {
    // Stays null if no such dialog appears before the wait gives up, so callers have to check the
    // result before using it.
    D* found = nullptr;
    testing_support::waitUntil([&] {
        // Looks through the widgets of the whole application, because a dialog is a window of its
        // own and a test may not know its parent. If several match, the last one found is
        // returned.
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<D*>(w); d && d->objectName() == name && d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

// Presses a button of an open dialog by its object name.
inline bool pressIn(const QString& dialogName, const QString& buttonName) {
    QDialog* d = openDialog(dialogName);
    if (!d) return false;
    auto* button = d->findChild<QPushButton*>(buttonName);
    if (!button) return false;
    // A disabled button ignores the click, yet the result is still true: it says that the button
    // was found and not that something happened.
    button->click();
    return true;
}

// A window that holds the screen under test, the scripted repository and the container; the
// screens go before the container.
class PaneFixture : public ::testing::Test {
protected:
    void TearDown() override {
        // Takes direct children only, since deleting a widget deletes everything below it. A list
        // of all descendants would hold pointers already gone by the time the loop reached them.
        for (auto* child : window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
        // Lets work left over from the screens finish while the container is still usable.
        testing_support::drainEvents();
        // Null when a test never built a container.
        if (container) container->dispose();
    }
    std::shared_ptr<FakeCompanyRepository> repo = std::make_shared<FakeCompanyRepository>();
    std::unique_ptr<ProviderContainer> container;
    // Declared last and so destroyed first, before the container and the repository.
    QWidget window;
};

// Renders `widget` in both themes into the build tree's snapshot folder as <name>-light.png
// and <name>-dark.png; returns the light one's path.
inline QString saveThemed(QWidget* widget, const QString& name) {
    // A folder set from outside wins; otherwise the one fixed at build time is used, and stays set
    // for the rest of the process.
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR"))
        qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
    QString first;
    // As in the running client, the application carries the variant and the screen, built
    // before, follows its switch; the application's theme is put back afterwards.
    ui_test::ApplicationThemeScope application;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        application.apply(*theme);
        theme->applyTo(widget);
        // Gives the screen a chance to react to the new theme before it is captured.
        testing_support::drainEvents(2);
        const QString path =
            ui_test::snapshotDir() + QLatin1Char('/') + name + (theme->isDark() ? "-dark.png" : "-light.png");
        widget->grab().save(path);
        // The light theme comes first in the loop, so this keeps its path and passes over the dark
        // one.
        if (first.isEmpty()) first = path;
    }
    // The loop ends on the dark theme. The scope above takes care of the application only, so the
    // widget itself is set back to light here, ready for the rest of the test.
    AppTheme::light().applyTo(widget);
    return first;
}

// The paint events of a widget and of everything in it, counted from now on.
class PaintCounter : public QObject {
public:
    // Covers the widgets that exist now; those created later are not counted.
    explicit PaintCounter(QWidget* root) {
        root->installEventFilter(this);
        for (QWidget* child : root->findChildren<QWidget*>()) child->installEventFilter(this);
        // Started here so that the quiet time can be measured even if nothing ever paints.
        sinceLast.start();
    }
    int paints = 0;
    QStringList painted;  // the classes painted, for the message of a failure
    QElapsedTimer sinceLast;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Keeps the first twenty names, enough for a readable message, while `paints` goes on
            // counting.
            if (painted.size() < 20) painted << QString::fromLatin1(watched->metaObject()->className());
            sinceLast.restart();
        }
        return false;
    }
};

// The paints of `root` during a second after it has settled: the event loop runs until nothing
// has painted for a while (some seconds at most), then counts. A screen at rest paints nothing.
inline int paintsAtRest(QWidget* root, QStringList* painted = nullptr) {
    PaintCounter counter(root);
    QElapsedTimer settling;
    settling.start();
    // Settled means 300 ms without a paint. A paint after 280 ms starts the wait over, so the
    // earliest end is then 580 ms. A screen that paints every 100 ms never gets there; the loop
    // gives up after 8 seconds, and such a screen is then counted at about ten paints.
    while (counter.sinceLast.elapsed() < 300 && settling.elapsed() < 8000) {
        // Short turns of 25 ms let events and timers run while the two limits are checked again in
        // between.
        QEventLoop turn;
        QTimer::singleShot(25, &turn, &QEventLoop::quit);
        turn.exec();
    }
    // Drops what was painted while settling, so only the following second is reported.
    counter.paints = 0;
    counter.painted.clear();
    // A running event loop is needed here, because timers and animations would stand still in a
    // plain sleep and hide the very paints being looked for.
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    if (painted) *painted = counter.painted;
    return counter.paints;
}

}  // namespace company_test
