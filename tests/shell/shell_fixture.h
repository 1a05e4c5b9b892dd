/*
 * Gives the shell tests a signed-in application with a real local database in a temporary folder,
 * fake chat and company repositories, and streams that the test feeds by hand. SetUp() creates the
 * services, make() builds the container around them with the overrides, and show() puts a shell in
 * a window, calling make() itself if the test has not. The fakes record what the shell asks of
 * them, and some answers are held back on a promise until the test releases them. TearDown() takes
 * everything apart in the opposite order.
 */
#pragma once

#include "app/composition/app_container.h"
#include "features/providers/state_providers.h"
#include "app/composition/sync_providers.h"
#include "app/desktop_sections.h"
#include "shell/application_rail.h"
#include "shell/conversation_pane.h"
#include "shell/desktop_shell.h"
#include "support/test_support.h"
#include "support/visible_top_level.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFuture>
#include <QHBoxLayout>
#include <QPromise>
#include <QTemporaryDir>

#include <QCoro/QCoroFuture>

#include <gtest/gtest.h>

namespace shell_test {

using namespace orvane;
using testing_support::await;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Records what the shell asks of the chat engine; actions fail on request.
class FakeChat : public ChatRepository {
public:
    using ChatRepository::ChatRepository;
    // Counts the sync requests and does no syncing, so a test can show that an action reloaded
    // nothing.
    int syncs = 0;
    // Pin, mute and delete requests in the order they came, as text: pinning the private
    // conversation with target "1" adds "pin:0:1=1", and unpinning it "pin:0:1=0".
    QStringList calls;
    // Makes setPinned() throw after it has recorded the call; muting and deleting do not look at
    // it.
    bool failActions = false;

    // Lets a test raise or clear the base class's storage notice from outside, with nullopt
    // standing for no notice.
    void raiseStorageNotice(const std::optional<QString>& notice) { setStorageNotice(notice); }

    QStringList opened;
    // With `realOpen`, the engine's own opening runs after the call is recorded.
    bool realOpen = false;
    // Records the key before anything else, so the request is visible even while the engine's own
    // opening is still running or if it fails.
    QCoro::Task<void> openConversation(Conversation c) override {
        opened << c.localKey();
        if (!realOpen) co_return;
        auto opening = ChatRepository::openConversation(c);
        co_await opening;
    }
    QCoro::Task<void> syncConversations() override {
        ++syncs;
        co_return;
    }
    QCoro::Task<void> setPinned(Conversation c, bool pinned) override {
        calls << QStringLiteral("pin:") + c.localKey() + (pinned ? "=1" : "=0");
        if (failActions) throw std::runtime_error("pin failed");
        co_return;
    }
    QCoro::Task<void> setMuted(Conversation c, bool muted) override {
        calls << QStringLiteral("mute:") + c.localKey() + (muted ? "=1" : "=0");
        co_return;
    }
    // With `realDelete`, the engine's own delete runs after the call is recorded.
    bool realDelete = false;
    QCoro::Task<void> deleteConversation(Conversation c) override {
        calls << QStringLiteral("delete:") + c.localKey();
        if (!realDelete) co_return;
        auto deleting = ChatRepository::deleteConversation(c);
        co_await deleting;
    }
};

// App-bot lookups that answer when the test says so.
class FakeCompany : public CompanyRepository {
public:
    using CompanyRepository::CompanyRepository;
    // Keyed by the bot alone: asking again for the same bot, even with another company, replaces
    // the stored promise, and answer() then reaches the newer lookup.
    std::map<QString, std::shared_ptr<QPromise<AppBotInstallationResolve>>> pending;
    QStringList asked;

    // Records the question as "bot@company", stores a started promise and suspends on its future.
    // The caller stays in its loading state until answer() finishes that promise, which lets a
    // test act in between.
    QCoro::Task<AppBotInstallationResolve> resolveAppInstallationByBot(QString bot, QString company) override {
        asked << bot + QLatin1Char('@') + company;
        auto promise = std::make_shared<QPromise<AppBotInstallationResolve>>();
        promise->start();
        pending[bot] = promise;
        QFuture<AppBotInstallationResolve> future = promise->future();
        co_await future;
        co_return future.result();
    }
    // The lookup must have been made already, since at() throws for a bot nobody asked about. The
    // result goes in before finish(), because a finished promise takes no more results.
    void answer(const QString& bot, const QString& installation) {
        auto promise = pending.at(bot);
        promise->addResult(AppBotInstallationResolve{installation, QString()});
        promise->finish();
    }
};

// Builds a conversation from the few values a test cares about. Without a server id it derives one
// from the target, so target "1" gets "srv1".
inline Conversation conversation(const QString& target, const QString& title, qint64 unread = 0,
                                 ConversationType type = ConversationType::Private, const QString& serverId = {}) {
    ConversationFields f;
    f.targetId = target;
    f.serverId = serverId.isEmpty() ? QStringLiteral("srv") + target : serverId;
    f.type = type;
    f.title = title;
    f.preview = QStringLiteral("preview of ") + title;
    f.unreadCount = unread;
    // A fixed local time rather than the current one, so that what the rows are given does not
    // change from run to run.
    f.lastMessageAt = QDateTime(QDate(2026, 12, 13), QTime(9, 5), Qt::LocalTime);
    return Conversation(f);
}

// A signed-in container whose conversation list, realtime states and toast clicks the test
// feeds, and a shown shell in a window of the workspace size.
class ShellTest : public ::testing::Test {
protected:
    // Prepares the services but no container, which leaves each test free to pass its own
    // overrides to make() first. The database and the preferences live in the temporary folder and
    // vanish with it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        database = await(LocalDatabase::openAt(dir.filePath(QStringLiteral("db.sqlite"))));
        preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        auth = std::make_shared<AuthControllerHolder>(AuthState::signedIn(
            AuthSession("token", "refresh", "u1", "device", "pc", 0, {})));
    }
    void TearDown() override {
        // The shell is also a Qt child of the window. Resetting it first takes it out of the
        // window; the other way round, the window would delete it and this pointer would delete it
        // again.
        shell.reset();
        window.reset();
        // A test that never called make() or show() has no container. Disposal comes before the
        // database is closed because the repositories it holds were built on that database.
        if (container) container->dispose();
        drainEvents();
        await(database->close());
    }

    // Adds the fixture's overrides behind the test's own and builds the container. The stream
    // overrides only store their sink, so nothing arrives on those streams until the test adds it.
    void make(std::vector<Override> extra = {}) {
        extra.push_back(authControllerProvider.overrideWithValue(auth));
        extra.push_back(chatRepositoryProvider.overrideWith([this](ProviderRef& ref) {
            chat = std::make_shared<FakeChat>(ref.watch(localDatabaseProvider), ref.watch(apiClientProvider),
                                              ref.watch(realtimeClientProvider),
                                              ref.watch(desktopNotificationServiceProvider),
                                              ChatRepository::AccountSettingsLoader{});
            // Started, as the signed-in shell finds it.
            chat->applySession(auth->state().session.value());
            return std::static_pointer_cast<ChatRepository>(chat);
        }));
        extra.push_back(companyRepositoryProvider.overrideWith([this](ProviderRef& ref) {
            company = std::make_shared<FakeCompany>(ref.watch(apiClientProvider));
            return std::static_pointer_cast<CompanyRepository>(company);
        }));
        extra.push_back(conversationsProvider.overrideWith(
            [this](ProviderRef&, StreamSink<QList<Conversation>> sink) { conversationSink.emplace(sink); }));
        extra.push_back(realtimeStateProvider.overrideWith(
            [this](ProviderRef&, StreamSink<RealtimeState> sink) { realtimeSink.emplace(sink); }));
        extra.push_back(notificationConversationClicksProvider.overrideWith(
            [this](ProviderRef&, StreamSink<QString> sink) { clickSink.emplace(sink); }));
        container = makeAppContainer({database, preferences, toasts, nullptr}, std::move(extra));
        // Reading both providers builds the fakes at once, so `chat` and `company` are set as soon
        // as make() returns. The sinks are different: they are filled when something first uses
        // their provider.
        container->read(chatRepositoryProvider);
        container->read(companyRepositoryProvider);
    }

    // Builds a new window and shell and returns once the first events have run. A globalSearch
    // hook passed in is kept, while openShareDialog is replaced unless realShareDialogs is set.
    // Reset `shell` and then `window` before calling it a second time.
    DesktopShell& show(DesktopShellHooks hooks = {}) {
        if (!container) make();
        window = std::make_unique<QWidget>();
        window->resize(1180, 760);
        // Stands in for the share dialog: it records the code and then suspends, so to the shell
        // the dialog stays open until closeShare() finishes the gate.
        if (!realShareDialogs) hooks.openShareDialog = [this](QWidget*, QString code) -> QCoro::Task<void> {
            shared << code;
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            shareGate = gate;
            QFuture<void> done = gate->future();
            co_await done;
        };
        if (!hooks.globalSearch) hooks.globalSearch = [this](QWidget*) -> QCoro::Task<void> {
            ++globalSearches;
            co_return;
        };
        shell = std::make_unique<DesktopShell>(*container, sections, std::move(hooks), window.get());
        auto* layout = new QHBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(shell.get());
        window->show();
        drainEvents();
        return *shell;
    }

    // Replaces the whole list and lets the shell react. The sink exists only once something uses
    // the conversations provider, so call it after show().
    void feed(std::vector<Conversation> list) {
        ASSERT_TRUE(conversationSink.has_value());
        conversationSink->add(QList<Conversation>(list.begin(), list.end()));
        drainEvents();
    }
    std::optional<Conversation> open() { return container->read(selectedConversationProvider); }
    // The key of the selected conversation, or an empty string when none is selected, which lets
    // tests wait for a selection with a plain text check.
    QString openKey() {
        auto c = open();
        return c ? c->localKey() : QString();
    }
    // Lets the suspended share hook return, as if the user had closed the dialog. With no share
    // open it only drains events.
    void closeShare() {
        if (shareGate) shareGate->finish();
        shareGate.reset();
        drainEvents();
    }

    QTemporaryDir dir;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::shared_ptr<AuthControllerHolder> auth;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<FakeChat> chat;
    std::shared_ptr<FakeCompany> company;
    // Empty until their provider is first used, so check or show the shell before adding to them.
    std::optional<StreamSink<QList<Conversation>>> conversationSink;
    std::optional<StreamSink<RealtimeState>> realtimeSink;
    std::optional<StreamSink<QString>> clickSink;
    // The sections the shell is built with; a test may add its own before show().
    std::vector<ShellSection> sections = desktopSections();
    // Declared before the shell, so that the shell is destroyed first even without TearDown().
    std::unique_ptr<QWidget> window;
    std::unique_ptr<DesktopShell> shell;
    QStringList shared;
    // The shell's own share dialogs instead of the recording stand-in.
    bool realShareDialogs = false;
    std::shared_ptr<QPromise<void>> shareGate;
    int globalSearches = 0;
};

// The visible modal dialog, if any.
inline QDialog* visibleDialog() { return testing_support::visibleTopLevel<QDialog>(); }

// Clicks the button labelled `text` in the visible dialog; false without one.
inline bool clickDialogButton(const QString& text) {
    // Waits for a dialog to appear but not for the label: once one is visible, a missing button
    // gives false straight away.
    if (!waitUntil([] { return visibleDialog() != nullptr; })) return false;
    for (auto* button : visibleDialog()->findChildren<QAbstractButton*>()) {
        if (button->text() == text) {
            button->click();
            drainEvents();
            // Leaves the loop at once, since the click may have closed the dialog and deleted the
            // remaining buttons in the list.
            return true;
        }
    }
    return false;
}

}  // namespace shell_test
