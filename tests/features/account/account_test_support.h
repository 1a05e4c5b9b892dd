/*
 * Lets account panes run in a real container and window while their requests end in an in-memory
 * repository. A pane's action reaches the fake through the overridden provider; the fake logs the
 * call, may wait at a gate, may throw, and only then changes its lists or answers. Tests steer
 * this by setting the fake's public fields before acting and read the outcome from its log, its
 * stored data or the widgets. The fixture sets everything up before a pane is shown and takes the
 * widgets down before the container and database they depend on.
 */
#pragma once

// A gateway the tests answer by hand (every call recorded, any call can fail or be held),
// and a fixture that builds the application's container around it with a signed-in user,
// a temporary preferences file and a window for the panes.

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "core/state/state_test_helpers.h"
#include "features/account/data/account_repository.h"
#include "features/account/presentation/settings_kit.h"
#include "support/test_support.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

namespace account_test {

using namespace orvane;

// Each override logs its call first, so attempts that are later held or refused are counted too.
// Where a gate exists it comes before the failure check, which means a test can decide the outcome
// while the request is still held.
class FakeAccountRepository : public AccountRepository {
public:
    // The base class gets a null argument, so the answers have to come from the overrides below.
    FakeAccountRepository() : AccountRepository(nullptr) {}

    QCoro::Task<AccountSettings> fetchSettings() override {
        calls << QStringLiteral("fetchSettings");
        const AccountSettings copy = stored;  // QCoro moves from a returned member
        co_return copy;
    }
    QCoro::Task<void> updateSettings(AccountSettings settings) override {
        calls << QStringLiteral("updateSettings");
        // Recorded before the gate and the failure check, so a test can inspect what was sent even
        // if it never gets stored.
        sentSettings.append(settings);
        if (settingsGate) co_await settingsGate->wait();
        if (fail) throw ImApiException(*fail);
        // Reached only on success. After a refused update, fetchSettings() still returns the
        // earlier settings, as a server would.
        stored = settings;
    }
    QCoro::Task<QList<AccountDevice>> fetchDevices() override {
        calls << QStringLiteral("fetchDevices");
        const QList<AccountDevice> copy = devices;
        co_return copy;
    }
    QCoro::Task<void> kickDevice(QString key) override {
        calls << QStringLiteral("kickDevice ") + key;
        if (fail) throw ImApiException(*fail);
        // Runs after the failure check, so a refused call leaves the list whole. A key that
        // matches no device removes nothing and raises no error.
        devices.removeIf([&](const AccountDevice& d) { return d.deviceKey == key; });
        // With no co_await in the body, this statement is what makes the function a coroutine;
        // updateSettings() can do without it because it awaits its gate.
        co_return;
    }
    QCoro::Task<void> kickOtherDevices() override {
        calls << QStringLiteral("kickOtherDevices");
        if (fail) throw ImApiException(*fail);
        devices.removeIf([](const AccountDevice& d) { return !d.isCurrent; });
        co_return;
    }
    QCoro::Task<UserProfile> updateProfile(QString avatar, int gender, QString nickname, QString signature) override {
        // An empty avatar, gender 1, nickname "A" and signature "B" are logged as "updateProfile
        // |1|A|B".
        calls << QStringLiteral("updateProfile %1|%2|%3|%4").arg(avatar).arg(gender).arg(nickname, signature);
        if (formGate) co_await formGate->wait();
        if (fail) throw ImApiException(*fail);
        // The answer is a blank profile and nothing is stored. For a reload to show a new name,
        // the test has to change the fixture's profile_ itself.
        co_return UserProfile{};
    }
    QCoro::Task<void> setPresenceStatus(int status) override {
        calls << QStringLiteral("setPresenceStatus %1").arg(status);
        if (presenceGate) co_await presenceGate->wait();
        if (fail) throw ImApiException(*fail);
    }
    QCoro::Task<void> changePassword(QString current, QString next) override {
        calls << QStringLiteral("changePassword %1|%2").arg(current, next);
        if (fail) throw ImApiException(*fail);
        co_return;
    }
    QCoro::Task<void> changeEmail(QString email, QString code) override {
        calls << QStringLiteral("changeEmail %1|%2").arg(email, code);
        co_return;
    }
    QCoro::Task<void> changePhone(QString phone, QString code) override {
        calls << QStringLiteral("changePhone %1|%2").arg(phone, code);
        co_return;
    }
    QCoro::Task<void> deactivate(QString password, QString reason) override {
        calls << QStringLiteral("deactivate %1|%2").arg(password, reason);
        if (fail) throw ImApiException(*fail);
        co_return;
    }
    QCoro::Task<QList<UserFeedback>> fetchFeedback() override {
        calls << QStringLiteral("fetchFeedback");
        const QList<UserFeedback> copy = tickets;
        co_return copy;
    }
    QCoro::Task<UserFeedbackDetail> fetchFeedbackDetail(QString id) override {
        calls << QStringLiteral("fetchFeedbackDetail ") + id;
        if (detailFails) throw ImApiException(*detailFails);
        // An id without an entry in details gives a default-constructed detail, not an error; use
        // detailFails for a failure.
        co_return details.value(id);
    }
    QCoro::Task<QString> submitFeedback(QString contact, QString content, QString title, int type, QString device,
                                        QStringList images) override {
        // The fields are logged in parameter order, with the images joined by commas: images "a"
        // and "b" end the entry in "a,b".
        calls << QStringLiteral("submitFeedback %1|%2|%3|%4|%5|%6")
                     .arg(contact, content, title)
                     .arg(type)
                     .arg(device, images.join(u','));
        if (formGate) co_await formGate->wait();
        if (fail) throw ImApiException(*fail);
        // Only the id is returned; tickets stays as it was, so a test that expects the new ticket
        // in the list must add it.
        const QString id = newTicketId;
        co_return id;
    }
    QCoro::Task<UserFeedbackMessage> appendFeedbackMessage(QString id, QString content) override {
        calls << QStringLiteral("appendFeedbackMessage %1|%2").arg(id, content);
        if (appendGate) co_await appendGate->wait();
        // Checked before fail, so the lost connection wins when both are set. It throws a
        // different exception type from a refusal by the server, letting tests tell the two paths
        // apart.
        if (appendDropsConnection)
            throw HttpClientException(HttpClientException::Kind::ConnectionError, QStringLiteral("http://x/feedback"),
                                      QStringLiteral("connection refused"));
        if (fail) throw ImApiException(*fail);
        co_return UserFeedbackMessage{};
    }
    QCoro::Task<void> closeFeedback(QString id) override {
        // Only the call is logged; the ticket's status in tickets and details does not change.
        calls << QStringLiteral("closeFeedback ") + id;
        co_return;
    }
    QCoro::Task<AccountAbout> fetchAbout() override {
        calls << QStringLiteral("fetchAbout");
        if (aboutFails) throw ImApiException(QStringLiteral("关于信息不可用"));
        const AccountAbout copy = about;
        co_return copy;
    }

    // Matches by prefix, so "fetchFeedback" also counts "fetchFeedbackDetail 7": one call of each
    // gives 2. Give a longer prefix, with the trailing space or arguments, to single out one call.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix);
        return n;
    }

    QStringList calls;
    AccountSettings stored;
    QList<AccountSettings> sentSettings;
    // A null gate lets the call pass straight through. To hold a request, set the gate before the
    // action that sends it.
    std::shared_ptr<Gate<bool>> settingsGate;
    std::shared_ptr<Gate<bool>> presenceGate;
    std::shared_ptr<Gate<bool>> appendGate;
    std::shared_ptr<Gate<bool>> formGate;  // holds a profile save and a feedback submit
    // Stays in force until reset and is shared by the calls that check it. The detail and about
    // requests have their own switches, so they can fail while others succeed, and the reverse.
    std::optional<QString> fail;
    QList<AccountDevice> devices;
    QList<UserFeedback> tickets;
    QHash<QString, UserFeedbackDetail> details;
    QString newTicketId = QStringLiteral("61009");
    AccountAbout about;
    bool aboutFails = false;
    std::optional<QString> detailFails;
    bool appendDropsConnection = false;
};

inline AccountDevice device(const char* key, const char* name, const char* platform, bool current, bool online = true) {
    AccountDevice d;
    d.deviceKey = QString::fromUtf8(key);
    d.deviceName = QString::fromUtf8(name);
    d.platform = QString::fromUtf8(platform);
    d.isCurrent = current;
    d.isOnline = online;
    return d;
}

inline UserFeedback ticket(const char* id, const char* title, qint64 status, qint64 replyRead = 1, qint64 type = 1) {
    UserFeedback t;
    t.id = QString::fromUtf8(id);
    t.title = QString::fromUtf8(title);
    t.status = status;
    t.replyRead = replyRead;
    t.feedbackType = type;
    // The content is derived from the id, so tickets can be told apart by their text: id "7" gives
    // "内容 7".
    t.content = QStringLiteral("内容 ") + t.id;
    return t;
}

// The shown dialog of type D below `root`, waited for; null when none shows.
template <typename D>
D* shownDialog(QWidget* root) {
    D* found = nullptr;
    // The result of the wait is not needed, since found stays null if no dialog appears in time.
    // Hidden dialogs are passed over, and with several visible ones the last in the list is
    // returned.
    testing_support::waitUntil([&] {
        for (auto* d : root->findChildren<D*>())
            if (d->isVisible()) found = d;
        return found != nullptr;
    });
    return found;
}

// The visible texts of the labels named `objectName` below `root`, in creation order.
// A form dialog whose request is held: "取消", Escape and the confirming button do nothing,
// and the dialog stays open for the answer.
inline void expectHeldForm(QDialog* dialog, QPushButton* confirm) {
    QPushButton* cancel = nullptr;
    for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("取消")) cancel = b;
    // A fatal assertion leaves only this helper; the calling test carries on after it.
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(confirm->isEnabled());
    // Input is sent despite the disabled buttons, so the effect is tested as well as the flag.
    // Escape needs its own check because QDialog handles it without any button.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::mouseClick(confirm, Qt::LeftButton);
    QTest::keyClick(dialog, Qt::Key_Escape);
    testing_support::drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    // Zero is both a dialog's initial result and QDialog::Rejected, so this line rules out an
    // accept, while the visibility check above rules out a close.
    EXPECT_EQ(dialog->result(), 0);
}

inline QStringList texts(QWidget* root, const QString& objectName) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>(objectName))
        if (label->isVisibleTo(root)) out << label->text();
    return out;
}

// Tests prepare repository_ and profile_ after SetUp() and before show(), because a pane may load
// its data as soon as it is shown.
class PaneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        preferences_ = std::make_shared<PreferencesStore>(dir_.filePath(QStringLiteral("preferences.ini")));
        repository_ = std::make_shared<FakeAccountRepository>();
        UserProfile profile;
        profile.userId = QStringLiteral("10001");
        profile.username = QStringLiteral("demo");
        profile.nickname = QStringLiteral("陈晓明");
        profile.signature = QStringLiteral("专注桌面端");
        profile.gender = 1;
        profile_ = profile;
        std::vector<Override> overrides{
            accountRepositoryProvider.overrideWithValue(std::static_pointer_cast<AccountRepository>(repository_)),
            authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(
                AuthSession(QStringLiteral("tok"), QStringLiteral("r"), QStringLiteral("10001"), QStringLiteral("dev"))))),
            currentUserProfileProvider.overrideWith([this](ProviderRef&) -> QCoro::Task<std::optional<UserProfile>> {
                // Counts the loads and reads profile_ at the time of each one, so a test can
                // change the profile, trigger a reload and see both the new data and the extra
                // load.
                ++profileLoads_;
                const std::optional<UserProfile> copy = profile_;
                co_return copy;
            })};
        // Added after the fixture's own overrides. The virtual call reaches a derived fixture's
        // version because it is made here and not in the constructor.
        for (Override& extra : extraOverrides()) overrides.push_back(std::move(extra));
        database_ = testing_support::await(LocalDatabase::openAt(dir_.filePath(QStringLiteral("orvane_im.sqlite"))));
        container_ = makeAppContainer({database_, preferences_, nullptr, nullptr}, std::move(overrides));
        window_.resize(900, 640);
        window_.show();
        // Answers confirmations in place of the user: the title is kept in confirmations_ and
        // confirmAnswer_ is returned, true unless a test sets it to false.
        paneConfirmOverride() = [this](const QString& title, const QString&) {
            confirmations_ << title;
            return confirmAnswer_;
        };
    }
    void TearDown() override {
        // The hook lives outside the fixture and its lambda captures this, so it has to be cleared
        // before the fixture is destroyed.
        paneConfirmOverride() = {};
        for (auto* d : window_.findChildren<QDialog*>()) delete d;
        // window_ is a member and outlives this method, so its children are deleted by hand while
        // the container they refer to still works. Only direct children are listed, because
        // deleting a widget also deletes its descendants.
        qDeleteAll(window_.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        container_->dispose();
        // Closed after the container is disposed, since the container was given this database.
        testing_support::await(database_->close());
        testing_support::drainEvents();
    }

    // Further providers a fixture puts in.
    virtual std::vector<Override> extraOverrides() { return {}; }

    template <typename P>
    P* show() {
        // The pane belongs to window_ and stays valid until TearDown(), so tests must not delete
        // it through a smart pointer of their own.
        auto* pane = new P(*container_, &window_);
        pane->resize(window_.size());
        pane->show();
        testing_support::drainEvents();
        return pane;
    }
    template <typename D>
    D* dialogOf() {
        return shownDialog<D>(&window_);
    }

    QTemporaryDir dir_;
    std::shared_ptr<PreferencesStore> preferences_;
    std::shared_ptr<LocalDatabase> database_;
    std::shared_ptr<FakeAccountRepository> repository_;
    std::optional<UserProfile> profile_;
    int profileLoads_ = 0;
    std::unique_ptr<ProviderContainer> container_;
    QWidget window_;
    QStringList confirmations_;
    bool confirmAnswer_ = true;
};

}  // namespace account_test
