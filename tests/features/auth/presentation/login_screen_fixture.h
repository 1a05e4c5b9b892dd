#pragma once

// A login screen over the real sign-in stack against the in-process development server; the
// chat engine is a stand-in and the manual clock times the QR polls.

#include "core/theme/app_theme.h"
#include "features/auth/data/auth_devserver_fixture.h"
#include "features/auth/presentation/login_screen.h"
#include "features/auth/presentation/qr_login_flow.h"
#include "features/auth/state/auth_chat_engine.h"
#include "features/auth/state/auth_controller.h"

#include <QLineEdit>

namespace login_test {

class NullChatEngine : public orvane::AuthChatEngine {
public:
    QCoro::Task<void> start(orvane::AuthSession) override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    void applySession(const orvane::AuthSession&) override {}
};

class LoginScreenTest : public auth_test::AuthDevServerTest {
protected:
    void SetUp() override {
        AuthDevServerTest::SetUp();
        if (HasFatalFailure()) return;
        controller = std::make_unique<orvane::AuthController>(*repo, engine, clock);
        ASSERT_TRUE(testing_support::waitUntil([&] { return !controller->state().isLoading; }));
    }
    void TearDown() override {
        // A status request still under way would be left waiting with the REST client gone.
        if (screen) {
            EXPECT_TRUE(testing_support::waitUntil([&] { return !screen->qrFlow()->pollInFlight(); }));
        }
        screen.reset();
        controller.reset();
    }

    // A shown screen whose remembered login and login sources have arrived.
    orvane::LoginScreen& open(const AppTheme& theme = AppTheme::light()) {
        screen = std::make_unique<orvane::LoginScreen>(*controller, *repo, clock);
        // As the application root does for every screen: the theme, and the login sources
        // as they load.
        theme.applyTo(screen.get());
        handLoginSources();
        screen->resize(450, 720);
        screen->show();
        EXPECT_TRUE(testing_support::waitUntil([&] { return screen->savedLoginLoaded(); }));
        testing_support::drainEvents();
        return *screen;
    }

    void handLoginSources() {
        using Status = orvane::LoginScreen::SourcesStatus;
        try {
            const QList<orvane::LoginSource> sources = testing_support::await(repo->fetchLoginSources());
            screen->setLoginSources(Status::Loaded, orvane::LoginSource::withDefault(sources));
        } catch (...) {
            screen->setLoginSources(Status::Failed);
        }
    }

    // Typing that also works for text QTest::keyClicks cannot send.
    static void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        emit field->textEdited(text);
    }

    bool waitSettled() {
        return testing_support::waitUntil([&] { return !controller->state().isLoading; });
    }

    NullChatEngine engine;
    std::unique_ptr<orvane::AuthController> controller;
    std::unique_ptr<orvane::LoginScreen> screen;
};

}  // namespace login_test
