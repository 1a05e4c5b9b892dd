/*
 * Stands in for the real window in tests: commands the tests care about append a word to one list
 * and update a field, and the getters read those fields back. Size, title, full-screen and similar
 * members do nothing or return fixed values. Two extra methods emit the signals a real window
 * would send.
 */
#pragma once

#include "core/platform/desktop_window_manager.h"

#include <QStringList>

// A window manager that records what was asked of it; its state is plain fields.
class FakeDesktopWindowManager : public DesktopWindowManager {
public:
    QStringList calls;
    bool minimizedState = false;
    bool visibleState = true;
    bool focusedState = false;
    bool preventCloseState = false;
    bool destroyed = false;

    QCoro::Task<void> ensureInitialized() override { co_return; }
    // Calls `ready` before returning, with no wait and no regard to the options.
    QCoro::Task<void> waitUntilReadyToShow(DesktopWindowOptions, std::function<void()> ready) override {
        if (ready) ready();
        co_return;
    }
    bool isFullScreen() const override { return false; }
    void setFullScreen(bool) override {}
    bool isMaximized() const override { return false; }
    void maximize() override {}
    void unmaximize() override {}
    bool isMinimized() const override { return minimizedState; }
    // Changes the state without an entry in `calls`, unlike restore().
    void minimize() override { minimizedState = true; }
    void restore() override {
        calls << QStringLiteral("restore");
        minimizedState = false;
    }
    bool isVisible() const override { return visibleState; }
    bool isFocused() const override { return focusedState; }
    QSize size() const override { return {}; }
    QSize minimumSize() const override { return {}; }
    void setSize(const QSize&) override {}
    void center() override {}
    void setMinimumSize(const QSize&) override {}
    void setBackgroundColor(const QColor&) override {}
    void setTitle(const QString&) override {}
    QString title() const override { return {}; }
    void setResizable(bool) override {}
    bool isResizable() const override { return true; }
    void setMaximizable(bool) override {}
    bool isMaximizable() const override { return true; }
    void show() override {
        calls << QStringLiteral("show");
        visibleState = true;
    }
    void hide() override {
        calls << QStringLiteral("hide");
        visibleState = false;
    }
    void focus() override {
        calls << QStringLiteral("focus");
        focusedState = true;
    }
    // Just sets a flag; the fake stays usable, so a test can go on sending signals after the
    // window was destroyed.
    void destroy() override {
        calls << QStringLiteral("destroy");
        destroyed = true;
    }
    void setPreventClose(bool on) override {
        calls << (on ? QStringLiteral("preventClose:on") : QStringLiteral("preventClose:off"));
        preventCloseState = on;
    }
    bool isPreventClose() const override { return preventCloseState; }

    // Emits whatever preventCloseState says, so a test can also send a close after prevention was
    // lifted.
    void requestClose() { Q_EMIT closeRequested(); }
    void gainFocus() {
        // Set before the signal, so a listener that asks isFocused() gets true. focus(), by
        // contrast, emits nothing.
        focusedState = true;
        Q_EMIT focusGained();
    }
};
