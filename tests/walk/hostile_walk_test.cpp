// The whole client signed in against the development server with hostile texts on: every human
// text it gets is a megabyte of mixed scripts and line breaks. The walk visits every section,
// the views inside them, an opened row of each list and the dialogs they lead to, at the
// smallest window in the light theme and at the default window in the dark one, and names, per
// place, what a person would meet:
//   - an event of the loop longer than kEventBoundMs (times the sanitizer tree's wait scale),
//   - a widget past the window's edge or a text cut through a character (layout_guard::faults),
//   - a label or button laying out a whole long text, a text shown in full that neither holds
//     its last characters nor offers the rest, a wrapped label lower than its text,
//   - anything repainting while the place is at rest (loading indicators and a caret aside).
// The server answers from a thread of its own, so the time it spends making the texts is not
// counted against the client.
#include "app/composition/app_container.h"
#include "app/desktop_root_view.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/desktop_window_manager.h"
#include "core/platform/preferences_store.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/ui_snapshot.h"
#include "data/local/local_database.h"
#include "devserver/dev_server.h"
#include "devserver/realtime/dev_chat_link.h"
#include "devserver/realtime/dev_realtime_server.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/company/presentation/company_announcements_pane.h"
#include "features/company/presentation/company_workspace.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/workflow/presentation/workflow_workspace.h"
#include "support/layout_guard.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPromise>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>

using namespace orvane;
using testing_support::await;
using testing_support::waitUntil;

namespace {

// The longest a single event may take: long enough for a loaded two-core machine, far below
// the freezes a long text causes when it is laid out whole.
constexpr int kEventBoundMs = 2000;
// The walk on a sound client takes a few minutes; one that freezes everywhere stops here.
constexpr int kWalkLimitMs = 600'000;
// A fragment from the first line of every hostile text, and the last characters of every one.
const QString kFragment = QStringLiteral("这是一段很长的中文文本");
const QString kEnd = QString::fromUtf16(devserver::kHostileEnd);

QFuture<void> frameDrawnAtOnce() {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

void pause(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
}

QList<QWidget*> shownWindows() {
    QList<QWidget*> shown;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !w->inherits("QMenu") && !w->inherits("QTipLabel")) shown << w;
    return shown;
}

bool loading() {
    for (QWidget* window : shownWindows())
        for (auto* spinner : window->findChildren<AppProgressSpinner*>())
            if (spinner->isVisibleTo(window)) return true;
    return false;
}

class HostileWalkTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        serverThread.start();
        anchor = new QObject;
        anchor->moveToThread(&serverThread);
        QMetaObject::invokeMethod(
            anchor,
            [this] {
                server = new devserver::DevServer;
                server->setHostileTexts(devserver::HostileTexts{});
                realtime = new devserver::DevRealtimeServer(
                    [this](const QString& token) { return server->userForAccessToken(token); });
                started = server->start(0) && realtime->listen(0);
                if (started) devserver::linkChat(*server, *realtime);
            },
            Qt::BlockingQueuedConnection);
        ASSERT_TRUE(started);
        qputenv("ORVANE_API_BASE_URL", server->baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", realtime->url().toUtf8());
        database = await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        window.resize(920, 640);
        window.show();
        root = std::make_unique<RevovuZerizDesktopApp>(*container, &manager, &frameDrawnAtOnce, &window);
        // The window's whole area, as the client's main window gives it.
        auto* layout = new QHBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(root.get());
        root->show();
        ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    }
    void TearDown() override {
        for (QWidget* w : shownWindows())
            if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
        root.reset();
        if (container) container->dispose();
        testing_support::drainEvents();
        if (database) await(database->close());
        testing_support::useOfflineEndpoints();
        if (anchor) {
            QMetaObject::invokeMethod(
                anchor,
                [this] {
                    delete realtime;
                    delete server;
                },
                Qt::BlockingQueuedConnection);
            anchor->deleteLater();
        }
        serverThread.quit();
        serverThread.wait();
    }

    // Runs `action` as an event of the loop, as a click would, so that its time is measured.
    void act(const std::function<void()>& action) {
        bool ran = false;
        QTimer::singleShot(0, qApp, [&] {
            action();
            ran = true;
        });
        waitUntil([&] { return ran; }, 120'000);
    }
    // Loads answered and shown: no loading indicator, also a moment after the last one went.
    void settle() {
        waitUntil([] { return !loading(); }, 30'000);
        pause(testing_support::scaledMs(400));
        waitUntil([] { return !loading(); }, 30'000);
    }
    QWidget* screen() const { return root->currentScreen(); }
    template <typename T>
    T* find() const {
        return screen()->findChild<T*>();
    }

    // Everything wrong with what shows now, each line naming the place and the widget.
    void check(const QString& place) {
        QStringList found = events->take();
        for (QWidget* shown : shownWindows()) {
            const QString where = shown == &window ? QString()
                                                   : QStringLiteral("window %1: ").arg(layout_guard::detail::nameOf(shown));
            QStringList faults = layout_guard::faults(shown);
            // Long texts rightly make pages scroll down.
            faults.removeIf([](const QString& f) { return f.contains(QLatin1String("without the screen saying so")); });
            faults << layout_guard::fullTextFaults(shown, kFragment, kEnd);
            if (shown != &window && shown->screen() &&
                !shown->screen()->availableGeometry().contains(shown->frameGeometry()))
                faults << QStringLiteral("%1 is larger than the screen").arg(layout_guard::detail::nameOf(shown));
            for (const QString& fault : faults) found << where + fault;
        }
        for (const QString& painted : layout_guard::repaintsAtRest(1000))
            found << painted + QStringLiteral(" repaints while nothing happens");
        found << events->take();
        found.removeDuplicates();
        for (const QString& fault : found) report << QStringLiteral("%1 › %2: %3").arg(pass, place, fault);
        visited << place;
        // Progress, for a person watching a slow run.
        std::printf("%6.1f s  %s › %s: %lld faults\n", double(clock.elapsed()) / 1000, qPrintable(pass),
                    qPrintable(place), static_cast<long long>(found.size()));
        for (const QString& fault : found) std::printf("          %s\n", qPrintable(fault));
        std::fflush(stdout);
    }
    void visit(const QString& place, const std::function<void()>& action) {
        // A client that freezes at every place would hold the walk for hours: it stops, and
        // says where.
        if (clock.elapsed() > testing_support::scaledMs(kWalkLimitMs)) {
            if (!stopped) report << QStringLiteral("%1 › %2: the walk stopped here after %3 s")
                                        .arg(pass, place)
                                        .arg(clock.elapsed() / 1000);
            stopped = true;
            return;
        }
        act(action);
        settle();
        check(place);
    }

    // Clicks the first row of the largest list showing rows inside `area`.
    void openFirstRow(const QString& place, QWidget* area) {
        QAbstractItemView* best = nullptr;
        for (auto* view : area->findChildren<QAbstractItemView*>()) {
            if (!view->isVisibleTo(area) || !view->model() || view->model()->rowCount() == 0) continue;
            if (!best || view->width() * view->height() > best->width() * best->height()) best = view;
        }
        if (!best) {
            report << QStringLiteral("%1 › %2: no list with rows to open").arg(pass, place);
            return;
        }
        QPointer<QAbstractItemView> view(best);
        visit(place, [view] {
            if (!view) return;
            const QRect row = view->visualRect(view->model()->index(0, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, row.center());
        });
    }

    // A link made by `user`, as the server answers it to him.
    QString shareCode(const QString& path, const QString& user) {
        QString token;
        QMetaObject::invokeMethod(
            anchor, [&] { token = QString::fromStdString(server->issueSession(user)["accessToken"].get<std::string>()); },
            Qt::BlockingQueuedConnection);
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(server->baseUrl() + path));
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply* reply = network.post(request, QByteArray());
        waitUntil([&] { return reply->isFinished(); });
        const auto answer = devserver::Json::parse(reply->readAll().toStdString(), nullptr, false);
        reply->deleteLater();
        if (answer.is_discarded() || !answer.contains("data") || !answer["data"].contains("shortCode")) return {};
        return QString::fromStdString(answer["data"]["shortCode"].get<std::string>());
    }

    void visitShareDialog(const QString& place, const QString& code) {
        if (code.isEmpty()) {
            report << QStringLiteral("%1 › %2: no share link").arg(pass, place);
            return;
        }
        std::shared_ptr<testing_support::Pending<void>> dialog;
        act([&] { dialog = testing_support::startTask(showOpenShareDialogFor(*container, screen(), code)); });
        waitUntil([] { return shownWindows().size() > 1; }, 30'000);
        settle();
        check(place);
        act([] {
            for (QWidget* w : shownWindows())
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
        });
        waitUntil([&] { return dialog->done; }, 30'000);
    }

    void walk() {
        // The places a freezing client would never reach when they came last go first.
        // Share links opened by the person they were sent to: a group's, a company's.
        visitShareDialog(QStringLiteral("分享链接 › 群聊"), groupCode);
        visitShareDialog(QStringLiteral("分享链接 › 公司"), companyCode);
        // 公司: every view the demo account may open, and an opened announcement.
        visit(QStringLiteral("公司"), [&] { container->set(desktopSectionProvider, DesktopSection::company); });
        QPointer<CompanyWorkspace> company = find<CompanyWorkspace>();
        waitUntil([&] { return company && company->shown() == CompanyWorkspace::Shown::Workspace; }, 30'000);
        if (company) {
            const QStringList views = company->availableViews();
            const QStringList labels = company->navigationLabels();
            for (qsizetype i = 0; i < views.size() && company; ++i) {
                const QString place = QStringLiteral("公司 › ") + labels.value(i, views[i]);
                const QString view = views[i];
                visit(place, [company, view] {
                    if (company) company->selectView(view);
                });
                if (view != QLatin1String("announcements") || !company) continue;
                QPointer<CompanyAnnouncementsPane> pane = qobject_cast<CompanyAnnouncementsPane*>(company->pane());
                waitUntil([&] { return !pane || !pane->shown().isEmpty(); }, 30'000);
                if (!pane || pane->shown().isEmpty()) {
                    report << QStringLiteral("%1 › %2: no announcement to open").arg(pass, place);
                    continue;
                }
                visit(place + QStringLiteral(" › 展开第一条"), [pane] {
                    if (pane) pane->toggleRow(0);
                });
                act([pane] {
                    if (pane) pane->toggleRow(0);
                });
            }
        }

        // 通知, 收藏: the list and its first row.
        for (const auto& [name, section] : {std::pair{QStringLiteral("通知"), DesktopSection::notifications},
                                            std::pair{QStringLiteral("收藏"), DesktopSection::favorites}}) {
            visit(name, [&, section] { container->set(desktopSectionProvider, section); });
            openFirstRow(name + QStringLiteral(" › 第一行"), screen());
        }

        // 审批: every entry, and an opened instance of each list.
        visit(QStringLiteral("审批"), [&] { container->set(desktopSectionProvider, DesktopSection::workflow); });
        if (QPointer<WorkflowWorkspace> workflow = find<WorkflowWorkspace>()) {
            for (const QString key : {"launch", "todo", "initiated", "templates", "history"}) {
                const QString place = QStringLiteral("审批 › ") + key;
                visit(place, [workflow, key] {
                    if (workflow) workflow->chooseNav(key);
                });
                if (workflow && (key == QLatin1String("todo") || key == QLatin1String("initiated")))
                    openFirstRow(place + QStringLiteral(" › 第一行"), workflow->mainPane());
            }
        }

        // 我的: every page.
        visit(QStringLiteral("我的"), [&] { container->set(desktopSectionProvider, DesktopSection::profile); });
        for (int i = 0; i <= int(ProfilePage::about); ++i) {
            const auto page = ProfilePage(i);
            visit(QStringLiteral("我的 › ") + profilePageName(page), [&, page] { container->set(profilePageProvider, page); });
        }

        // 通讯录: each list and the first row of each.
        visit(QStringLiteral("通讯录"), [&] { container->set(desktopSectionProvider, DesktopSection::contacts); });
        if (QPointer<ContactsWorkspace> contacts = find<ContactsWorkspace>()) {
            for (ContactView view : {ContactView::friends, ContactView::groups, ContactView::requests,
                                     ContactView::sentRequests}) {
                const QString place = QStringLiteral("通讯录 › ") + contactViewName(view);
                visit(place, [contacts, view] {
                    if (contacts) contacts->selectView(view);
                });
                if (contacts) openFirstRow(place + QStringLiteral(" › 第一行"), contacts);
            }
        }

        // 消息: a group chat, its settings, a private chat.
        const auto conversation = [&](const QString& target) -> std::optional<Conversation> {
            if (const auto* list = container->read(conversationsProvider).valueOrNull())
                for (const Conversation& c : *list)
                    if (c.targetId() == target) return c;
            return std::nullopt;
        };
        visit(QStringLiteral("消息"), [&] { container->set(desktopSectionProvider, DesktopSection::chats); });
        waitUntil([&] { return conversation(QStringLiteral("30001")).has_value(); }, 30'000);
        for (const QString& target : {QStringLiteral("30001"), QStringLiteral("10002")}) {
            const auto c = conversation(target);
            if (!c) {
                report << QStringLiteral("%1 › 消息: no conversation with %2").arg(pass, target);
                continue;
            }
            visit(QStringLiteral("消息 › 会话 %1").arg(target),
                  [&] { container->set(selectedConversationProvider, std::optional<Conversation>(*c)); });
            const QString settingsTip = c->type() == ConversationType::Group ? QStringLiteral("群聊设置")
                                                                             : QStringLiteral("聊天设置");
            QPointer<QAbstractButton> settings;
            for (auto* button : screen()->findChildren<QAbstractButton*>())
                if (button->toolTip() == settingsTip && button->isVisible()) settings = button;
            if (!settings) {
                report << QStringLiteral("%1 › 消息 › 会话 %2: no %3 button").arg(pass, target, settingsTip);
                continue;
            }
            visit(QStringLiteral("消息 › 会话 %1 › %2").arg(target, settingsTip), [settings] {
                if (settings) settings->click();
            });
            act([] {
                for (QWidget* w : QApplication::allWidgets())
                    if (auto* sheet = qobject_cast<ConversationSettingsDialog*>(w); sheet && !sheet->isClosed())
                        sheet->closeSheet();
            });
            settle();
        }

    }

    QTemporaryDir dir;
    QThread serverThread;
    QObject* anchor = nullptr;
    devserver::DevServer* server = nullptr;
    devserver::DevRealtimeServer* realtime = nullptr;
    bool started = false;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    QtDesktopWindowManager manager{&window};
    std::unique_ptr<RevovuZerizDesktopApp> root;

    std::unique_ptr<layout_guard::LongEvents> events;
    QElapsedTimer clock;
    bool stopped = false;
    QString pass;
    QString groupCode, companyCode;
    QStringList visited;
    QStringList report;
};

}  // namespace

TEST_F(HostileWalkTest, EveryPlaceStaysReadableResponsiveAndQuietOverHostileTexts) {
    clock.start();
    const int bound = testing_support::scaledMs(kEventBoundMs);
    events = std::make_unique<layout_guard::LongEvents>(bound);
    pass = QStringLiteral("登录");
    act([&] {
        testing_support::startTask(container->holder(authControllerProvider)->controller()->login(
            QStringLiteral("demo"), QStringLiteral("demo123"), false, false, std::nullopt));
    });
    ASSERT_TRUE(waitUntil([&] { return root->screen() == RevovuZerizDesktopApp::Screen::Shell; }, 60'000));
    settle();
    check(QStringLiteral("登录后"));
    // Links lina sent demo: the dialog shows her name and the group's or the company's.
    groupCode = shareCode(QStringLiteral("/share/group/invite?groupId=30001"), QStringLiteral("lina"));
    companyCode = shareCode(QStringLiteral("/share/company/invite?companyId=20001&inviteType=0"), QStringLiteral("lina"));

    ui_test::ApplicationThemeScope theme;
    const std::vector<std::pair<QSize, const AppTheme*>> passes{{QSize(920, 640), &AppTheme::light()},
                                                                {QSize(1180, 760), &AppTheme::dark()}};
    for (const auto& [size, look] : passes) {
        pass = QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(look->isDark() ? "dark" : "light");
        visit(QStringLiteral("主题和窗口大小"), [&, size = size, look = look] {
            theme.apply(*look);
            window.resize(size);
        });
        walk();
    }
    events.reset();
    std::printf("hostile walk: %lld places in %lld s (event bound %d ms)\n", static_cast<long long>(visited.size()),
                static_cast<long long>(clock.elapsed() / 1000), bound);
    EXPECT_TRUE(report.isEmpty()) << report.size() << " faults:\n" << report.join(QLatin1Char('\n')).toStdString();
}
