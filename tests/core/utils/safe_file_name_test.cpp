#include "core/utils/safe_file_name.h"

#include <gtest/gtest.h>

using orvane::kMaxSafeFileNameBytes;
using orvane::safeFileName;

TEST(SafeFileName, NeutralisesWhatWindowsTreatsSpecially) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"a<b>.txt", "a_b_.txt"},
        {"x:/\\|?*\".doc", "x_______.doc"},
        {"CON", "_CON"},
        {"nul.txt", "_nul.txt"},
        {"Com1.log", "_Com1.log"},
        {"LPT9", "_LPT9"},
        {"com0", "_com0"},
        {"console.txt", "console.txt"},
        {"COM10", "COM10"},
        {"CONIN$", "_CONIN$"},
        {"conout$.txt", "_conout$.txt"},
        {"CLOCK$", "_CLOCK$"},
        {"COM\u00B9", "_COM\u00B9"},
        {"lpt\u00B3.txt", "_lpt\u00B3.txt"},
        {"COM\u2074", "COM\u2074"},  // only ¹ ² ³ count as digits there
        {"CON .txt", "_CON .txt"},
        {"report. . ", "report"},
        {"tab\tbell\a.txt", "tab_bell_.txt"},
        {".", ""},
        {"..", ""},
        {" ", ""},
        {".hidden", ".hidden"},
        {"报告 2024.pdf", "报告 2024.pdf"},
        {"😀.png", "😀.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;
}

TEST(SafeFileName, ReplacesInvisibleFormatCharacters) {
    // Right-to-left override: shown as "invoiceexe.pdf", it is an .exe.
    EXPECT_EQ(safeFileName(QString::fromUtf8("invoice\u202Efdp.exe")), QStringLiteral("invoice_fdp.exe"));
    for (const char16_t format : {u'\u200B', u'\u200E', u'\u2066', u'\uFEFF', u'\u00AD'}) {
        const QString name = QStringLiteral("a") + QChar(format) + QStringLiteral("b.txt");
        EXPECT_EQ(safeFileName(name), QStringLiteral("a_b.txt")) << int(format);
    }
    // A format character outside the basic plane (a language tag) as well.
    EXPECT_EQ(safeFileName(QString::fromUtf8("a\U000E0001b")), QStringLiteral("a_b"));
}

TEST(SafeFileName, CapsLongNamesKeepingTheExtension) {
    const auto bytes = [](const QString& s) { return s.toUtf8().size(); };

    const QString ascii = safeFileName(QString(300, u'a') + QStringLiteral(".docx"));
    EXPECT_EQ(bytes(ascii), kMaxSafeFileNameBytes);
    EXPECT_TRUE(ascii.endsWith(QStringLiteral("a.docx")));

    // Three-byte characters: the cut never splits one, and stays within the cap.
    const QString chinese = safeFileName(QString(100, QChar(u'文')) + QStringLiteral(".pdf"));
    EXPECT_LE(bytes(chinese), kMaxSafeFileNameBytes);
    EXPECT_GT(bytes(chinese), kMaxSafeFileNameBytes - 3);
    EXPECT_TRUE(chinese.endsWith(QStringLiteral("文.pdf")));

    // Surrogate pairs and combined emoji are not split either.
    QString emoji;
    for (int i = 0; i < 60; ++i) emoji += QString::fromUtf8("👍🏽");
    const QString cutEmoji = safeFileName(emoji + QStringLiteral(".png"));
    EXPECT_LE(bytes(cutEmoji), kMaxSafeFileNameBytes);
    EXPECT_TRUE(cutEmoji.endsWith(QString::fromUtf8("👍🏽.png")));
    EXPECT_EQ((cutEmoji.size() - 4) % 4, 0);  // whole thumbs with their skin tone

    // An "extension" too long to be one is cut like the rest, without a trailing dot left.
    const QString noExtension = safeFileName(QStringLiteral("a.") + QString(300, u'b'));
    EXPECT_EQ(bytes(noExtension), kMaxSafeFileNameBytes);
    EXPECT_TRUE(noExtension.startsWith(QStringLiteral("a.b")));
    const QString dots = safeFileName(QString(199, u'a') + QStringLiteral(". .") + QString(300, u'c'));
    EXPECT_FALSE(dots.endsWith(u'.'));
    EXPECT_FALSE(dots.endsWith(u' '));

    EXPECT_EQ(safeFileName(QString(kMaxSafeFileNameBytes, u'x')), QString(kMaxSafeFileNameBytes, u'x'));
}
