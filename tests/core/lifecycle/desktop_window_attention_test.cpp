/*
 * Checks that window attention goes to the host over the message channel and falls back to the
 * window manager when the host gives no usable answer. The host fake records what arrived on the
 * channel, the window fake what was done locally; comparing both shows which side did the work.
 */
#include "core/lifecycle/fake_desktop_window_manager.h"
#include "core/lifecycle/fake_window_attention_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::await;

TEST(DesktopWindowAttention, SendsEachMethodToTheHostAndLeavesTheWindowAloneOnSuccess) {
    LocalBinaryMessenger messenger;
    FakeWindowAttentionHost host(messenger);
    FakeDesktopWindowManager window;
    // Even a minimized window is left alone here, since a successful answer means the host has
    // dealt with it.
    window.minimizedState = true;
    DesktopWindowAttention attention(&messenger, &window);

    await(attention.flash());
    await(attention.stop());
    await(attention.activate());

    EXPECT_EQ(host.methods, (QStringList{"flash", "stop", "activate"}));
    EXPECT_TRUE(window.calls.isEmpty());
}

// An error answer, a not-implemented answer and a channel without handler all end the same
// way: flash and stop complete quietly, activate falls back to the window manager.
TEST(DesktopWindowAttention, WithoutAWorkingHostFlashIsSilentAndActivateUsesTheWindowManager) {
    struct Case {
        const char* name;
        std::optional<FakeWindowAttentionHost::Answer> answer;  // none: no handler at all
        bool minimized;
        QStringList windowCalls;
    };
    const QList<Case> cases = {
        {"error, minimised", FakeWindowAttentionHost::Answer::Error, true, {"restore", "show", "focus"}},
        {"not implemented", FakeWindowAttentionHost::Answer::NotImplemented, false, {"show", "focus"}},
        {"no handler, minimised", std::nullopt, true, {"restore", "show", "focus"}},
        {"no handler", std::nullopt, false, {"show", "focus"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalBinaryMessenger messenger;
        // Left empty for the cases without a handler. It is built in place because the host
        // registers a handler that points back to itself.
        std::optional<FakeWindowAttentionHost> host;
        if (c.answer) {
            host.emplace(messenger);
            host->answerWith = *c.answer;
        }
        FakeDesktopWindowManager window;
        window.minimizedState = c.minimized;
        DesktopWindowAttention attention(&messenger, &window);

        EXPECT_NO_THROW(await(attention.flash()));
        EXPECT_NO_THROW(await(attention.stop()));
        // Checked before activate(), so the calls compared afterwards come from activate() alone.
        EXPECT_TRUE(window.calls.isEmpty());
        await(attention.activate());
        EXPECT_EQ(window.calls, c.windowCalls);
        EXPECT_FALSE(window.minimizedState);
    }
}

TEST(DesktopWindowAttention, FallsBackToTheProcessWindowManagerWhenNoneWasGiven) {
    LocalBinaryMessenger messenger;
    FakeDesktopWindowManager window;
    // The manager is shared by the whole process, so the previous one is put back before `window`
    // goes out of scope and leaves a dangling pointer.
    DesktopWindowManager* previous = desktopWindowManager();
    setDesktopWindowManager(&window);
    DesktopWindowAttention attention(&messenger);
    await(attention.activate());
    setDesktopWindowManager(previous);
    EXPECT_EQ(window.calls, (QStringList{"show", "focus"}));
}

TEST(DesktopWindowAttention, ACallOutlivesTheObjectThatStartedIt) {
    LocalBinaryMessenger messenger;
    FakeWindowAttentionHost host(messenger);
    host.deferReplies = true;
    std::optional<QCoro::Task<void>> task;
    {
        DesktopWindowAttention attention(&messenger);
        // The reply is held, so flash() is still waiting when the scope destroys `attention`. The
        // task must then finish without using that object.
        task.emplace(attention.flash());
    }
    host.releaseAll();
    EXPECT_NO_THROW(await(std::move(*task)));
    EXPECT_EQ(host.methods, QStringList{"flash"});
}
