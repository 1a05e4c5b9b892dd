// The port of a timeline in the running client: links and "linkUrl" leave the application
// only as http(s) addresses; notices reach the timeline's bar.
#include "cards_test_support.h"

#include "features/chat/presentation/timeline/cards/card_environment.h"
#include "features/chat/presentation/timeline/kinds/kinds_test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

// An address without a scheme gets https, while one with a scheme other than http(s) is turned
// away with a notice on the window.
TEST(CardActionPort, OnlyWebAddressesLeaveTheApplication) {
    using namespace cards_test;
    QWidget window;
    window.resize(400, 300);
    window.show();
    auto services = std::make_shared<kinds_test::FakeServices>();
    CardActionPort port = makeCardActionPort({}, services, &window, {});
    // Two of the six addresses may open. The script, file and crm schemes and the empty string are
    // the four refusals counted below.
    for (const char* url : {"www.crm.example/c/7", "https://crm.example/x", "javascript:alert(1)", "file:///etc/passwd",
                            "crm://open", ""})
        port.openUrl(QString::fromUtf8(url));
    // Comparing the whole list also fixes the order and shows that no refused address reached the
    // services.
    EXPECT_EQ(services->openedUrls, QList<QUrl>({QUrl(QStringLiteral("https://www.crm.example/c/7")),
                                                 QUrl(QStringLiteral("https://crm.example/x"))}));
    QStringList bars;
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar"))) bars << label->text();
    EXPECT_EQ(bars.count(QStringLiteral("无法打开链接")), 4);

    // Copying goes to the real application clipboard, so this replaces what it held.
    port.copyText(QStringLiteral("HT-2026-031"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("HT-2026-031"));
}
