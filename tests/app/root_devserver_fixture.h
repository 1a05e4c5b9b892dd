#pragma once

// The whole client in a window against the development server in process: the composition
// root and its root view, shown as the window shows it, at the sign-in screen. The realtime
// endpoint points where nobody listens.
#include "app/composition/app_container.h"
#include "app/desktop_root_view.h"
#include "core/notifications/desktop_notification_service.h"
#include "core/platform/desktop_window_manager.h"
#include "core/platform/preferences_store.h"
#include "data/local/local_database.h"
#include "devserver/dev_server.h"
#include "features/providers/app_providers.h"
#include "support/offline_endpoints.h"
#include "support/test_support.h"

#include <QPromise>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace root_devserver_test {

using namespace orvane;

inline QFuture<void> frameDrawnAtOnce() {
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

class RootDevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start(0));
        qputenv("ORVANE_API_BASE_URL", server.baseUrl().toUtf8());
        qputenv("ORVANE_WS_URL", "ws://127.0.0.1:1/ws/chat");
        database = testing_support::await(LocalDatabase::openAt(dir.filePath("db.sqlite")));
        preferences = std::make_shared<PreferencesStore>(dir.filePath("prefs.ini"));
        toasts = std::make_shared<DesktopNotificationService>(nullptr);
        container = makeAppContainer({database, preferences, toasts, nullptr});
        window.resize(1180, 760);
        window.show();
        root = std::make_unique<RevovuZerizDesktopApp>(*container, &manager, &frameDrawnAtOnce, &window);
        // Shown as the window shows it: the screens act only while a user can see them.
        root->show();
        ASSERT_TRUE(testing_support::waitUntil(
            [&] { return root->screen() == RevovuZerizDesktopApp::Screen::Login; }));
    }
    void TearDown() override {
        root.reset();
        container->dispose();
        testing_support::drainEvents();
        testing_support::await(database->close());
        testing_support::useOfflineEndpoints();
    }
    AuthController& controller() { return *container->holder(authControllerProvider)->controller(); }

    QTemporaryDir dir;
    devserver::DevServer server;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<PreferencesStore> preferences;
    std::shared_ptr<DesktopNotificationService> toasts;
    std::unique_ptr<ProviderContainer> container;
    QWidget window;
    QtDesktopWindowManager manager{&window};
    std::unique_ptr<RevovuZerizDesktopApp> root;
};

}  // namespace root_devserver_test
