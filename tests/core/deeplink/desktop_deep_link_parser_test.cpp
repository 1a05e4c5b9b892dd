#include "core/deeplink/desktop_deep_link_parser.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct ParserCase {
    const char* input;
    std::optional<const char*> code;
};

}  // namespace

TEST(DesktopDeepLinkParser, FindsShareShortCodes) {
    const QString thirtyTwo(32, QLatin1Char('a'));
    const QString thirtyThree(33, QLatin1Char('a'));
    const std::vector<ParserCase> cases = {
        // bare codes
        {"AB12cd", "AB12cd"},
        {"  AB12cd \n", "AB12cd"},
        {"AB1", std::nullopt},
        {"AB12-cd", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"ＡＢ１２", std::nullopt},  // full-width letters are not ASCII
        // web links
        {"https://im.example.com/s/share/Xy12Ab", "Xy12Ab"},
        {"https://im.example.com/s/Xy12Ab", "Xy12Ab"},
        {"http://im.example.com/s/Xy12Ab/", "Xy12Ab"},
        {"https://im.example.com/share/Xy12Ab/extra!", "Xy12Ab"},
        {"https://im.example.com/", std::nullopt},
        {"https://im.example.com//", std::nullopt},
        {"https://im.example.com/s/a-b", std::nullopt},
        {"https://im.example.com/s/%58y12Ab", "Xy12Ab"},
        // the application's schemes
        {"orvaneim://share/Xy12Ab", "Xy12Ab"},
        {"ORVANEIM://share/Xy12Ab", "Xy12Ab"},
        {"ov-im://share/Xy12Ab", "Xy12Ab"},
        {"orvaneim://open/share/Xy12Ab", "Xy12Ab"},
        {"orvaneim://share/Xy12Ab/y", "Xy12Ab"},
        {"orvaneim://open/Xy12Ab", std::nullopt},  // the scheme decides; no bare-code fallback
        {"orvaneim://open?pageKey=share_preview", std::nullopt},
        {"orvaneim://share", std::nullopt},
        // the first segment after the share host must still be a code
        {"orvaneim://share/x!/y", std::nullopt},
        {"orvaneim://share/%20/y", std::nullopt},
        // the shortCode parameter, found anywhere, case-insensitively
        {"orvaneim://open?pageKey=share&shortCode=Q9q9", "Q9q9"},
        {"anything?SHORTCODE=Q9q9", "Q9q9"},
        {"https://im.example.com/s/Zz99Zz#shortCode=Q9q9", "Q9q9"},
        {"?shortCode=%41%42cd", "ABcd"},
        {"?shortCode=%20Q9q9%20", "Q9q9"},
        // ...and a decoded value that is not a code gives none
        {"?shortCode=%20", std::nullopt},
        {"?shortCode=ab%2Fcd", std::nullopt},
        {"?shortCode=Q9q9%27%20OR%201", std::nullopt},
        {"?shortCode=%E4%BD%A0%E5%A5%BD%E4%BD%A0%E5%A5%BD", std::nullopt},
        {"?shortCode=%4", std::nullopt},      // malformed escape
        {"?shortCode=%zz12", std::nullopt},   // malformed escape
        {"?shortCode=%FF%FEabcd", std::nullopt},  // not UTF-8
        // an encoded parameter name is only seen by the URI reader (form rules)
        {"orvaneim://open?short%43ode=Q9q9", "Q9q9"},
        {"orvaneim://open?short%43ode=Q9+q9", std::nullopt},
        {"orvaneim://share/Xy12Ab?short%43ode=+", std::nullopt},  // a blank value decides, and is no code
    };
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.input);
        const auto code = DesktopDeepLinkParser::extractShareShortCode(QString::fromUtf8(c.input));
        if (c.code) {
            ASSERT_TRUE(code.has_value());
            EXPECT_EQ(*code, QString::fromUtf8(*c.code));
        } else {
            EXPECT_FALSE(code.has_value()) << qPrintable(code.value_or(QString()));
        }
    }
    EXPECT_EQ(DesktopDeepLinkParser::extractShareShortCode(thirtyTwo), thirtyTwo);
    EXPECT_FALSE(DesktopDeepLinkParser::extractShareShortCode(thirtyThree));
    EXPECT_FALSE(DesktopDeepLinkParser::extractShareShortCode(QStringLiteral("https://x.example/s/") + thirtyThree));
    EXPECT_FALSE(DesktopDeepLinkParser::extractShareShortCode(QStringLiteral("?shortCode=") + thirtyThree));
}
