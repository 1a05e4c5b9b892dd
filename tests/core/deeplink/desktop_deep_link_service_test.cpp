/*
 * Exercises the deep link service over an in-process messenger, with a fake host on the same
 * channel name. Links come in as startup arguments or as "onUri" calls, and the codes found in
 * them leave as queued signals. Tests therefore attach a spy, trigger the input and drain the
 * event loop before they count anything. They also pin down which service owns the channel when
 * several share one messenger.
 */
#include "core/channel/method_channel.h"
#include "core/deeplink/desktop_deep_link_service.h"
#include "support/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::drainEvents;

namespace {

// The host's side: calls "onUri" like the host does for a second instance's link.
struct FakeHost {
    explicit FakeHost(LocalBinaryMessenger& messenger) : channel(DesktopDeepLinkService::kChannelName, &messenger) {}
    QVariant call(const QString& method, const QVariant& argument) {
        return await(channel.invokeMethod(method, argument));
    }
    QString callError(const QString& method, const QVariant& argument) {
        // The lambda captures nothing and takes its arguments by value, so they live in the
        // coroutine frame and stay valid across the co_await.
        auto wrapper = [](MethodChannel ch, QString m, QVariant a) -> QCoro::Task<QString> {
            try {
                co_await ch.invokeMethod(m, a);
            } catch (const PlatformException& e) {
                // Code and message are joined so that one comparison checks both; a call that
                // succeeds gives an empty string instead.
                co_return e.code() + QLatin1Char('|') + e.message();
            }
            co_return QString();
        };
        return await(wrapper(channel, method, argument));
    }
    MethodChannel channel;
};

QStringList codes(const QSignalSpy& spy) {
    QStringList out;
    for (const auto& args : spy) out << args.at(0).toString();
    return out;
}

}  // namespace

TEST(DesktopDeepLinkService, PublishesStartupCodesInArgumentOrderAfterTheCall) {
    LocalBinaryMessenger messenger;
    DesktopDeepLinkService service(&messenger, {QStringLiteral("--flag"), QStringLiteral("orvaneim://share/Aa11Bb"),
                                                QStringLiteral("x"), QStringLiteral("https://h.example/s/Cc22Dd")});
    QSignalSpy spy(&service, &DesktopDeepLinkService::shareShortCode);
    // The spy is attached first, as a signal sent without a listener would be lost. "--flag" and
    // "x" hold no code and are skipped.
    service.emitInitial();
    EXPECT_EQ(spy.count(), 0);  // delivered asynchronously
    drainEvents();
    EXPECT_EQ(codes(spy), (QStringList{"Aa11Bb", "Cc22Dd"}));
}

TEST(DesktopDeepLinkService, AnswersOnUriAndRejectsOtherMethods) {
    LocalBinaryMessenger messenger;
    FakeHost host(messenger);
    DesktopDeepLinkService service(&messenger, {});
    QSignalSpy spy(&service, &DesktopDeepLinkService::shareShortCode);

    // An invalid QVariant is the empty success reply. A link without a code, a null argument and a
    // malformed escape get the same reply, so the host cannot tell them from a hit.
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QStringLiteral("orvaneim://share/Xy12Ab")).isValid());
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QStringLiteral("no code here")).isValid());
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QVariant()).isValid());
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QStringLiteral("?shortCode=%zz")).isValid());
    EXPECT_EQ(host.callError(QStringLiteral("open"), QStringLiteral("Q9q9Q9")), QStringLiteral("unimplemented|open"));
    // The rejected call before this must not disturb the handler: the next link is still
    // published.
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QStringLiteral("Q9q9Q9")).isValid());
    drainEvents();
    EXPECT_EQ(codes(spy), (QStringList{"Xy12Ab", "Q9q9Q9"}));
}

TEST(DesktopDeepLinkService, ANewServiceTakesTheChannelOverAndDisposeClosesTheStream) {
    LocalBinaryMessenger messenger;
    FakeHost host(messenger);
    auto first = std::make_unique<DesktopDeepLinkService>(&messenger, QStringList{});
    // Created later on the same messenger, this one replaces the first one's handler, although the
    // first is still alive.
    DesktopDeepLinkService second(&messenger, {});
    QSignalSpy firstSpy(first.get(), &DesktopDeepLinkService::shareShortCode);
    QSignalSpy secondSpy(&second, &DesktopDeepLinkService::shareShortCode);
    QSignalSpy closed(&second, &DesktopDeepLinkService::shareShortCodesClosed);

    host.call(QStringLiteral("onUri"), QStringLiteral("Aa11Bb"));
    second.dispose();  // the code published before still arrives, then the end
    host.call(QStringLiteral("onUri"), QStringLiteral("Cc22Dd"));
    drainEvents();
    EXPECT_EQ(firstSpy.count(), 0);
    EXPECT_EQ(codes(secondSpy), QStringList{"Aa11Bb"});
    EXPECT_EQ(closed.count(), 1);

    // A service that is gone leaves a handler that answers without publishing.
    first.reset();
    { DesktopDeepLinkService third(&messenger, {}); }
    // The third service was the last to take the channel and is already destroyed, so this call
    // would touch a dead object if the handler did not check for that.
    EXPECT_FALSE(host.call(QStringLiteral("onUri"), QStringLiteral("Ee33Ff")).isValid());
}
