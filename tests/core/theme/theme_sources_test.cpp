/*
 * Reads the project's own source text to enforce rules that the compiler cannot. One test takes
 * the icon constants from their header and looks each one up in the icon font; the other searches
 * the sources under src/ for glyph code points and the error red written outside the file that
 * owns them. Both depend on the source directory being present when the tests run.
 */
#include "core/theme/app_theme.h"
#include "support/test_support.h"

#include <QDirIterator>
#include <QFile>
#include <QFont>
#include <QRawFont>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString readSource(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as empty text, hence the assertion on the header below.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every place in src/ (outside `owner`) that matches `pattern`, as "path:line".
QStringList placesOutside(const QString& owner, const QRegularExpression& pattern) {
    const QString root = testing_support::sourceDir() + QStringLiteral("/src");
    QStringList places;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The extra 1 drops the slash: with root "/p/src", "/p/src/core/a.h" becomes "core/a.h",
        // the form `owner` must have.
        const QString relative = path.mid(root.size() + 1);
        if (relative == owner) continue;
        const QStringList lines = readSource(path).split(QLatin1Char('\n'));
        for (int i = 0; i < lines.size(); ++i)
            if (pattern.match(lines[i]).hasMatch()) places << relative + QLatin1Char(':') + QString::number(i + 1);
    }
    return places;
}

}  // namespace

TEST(AppIcons, EveryConstantIsAGlyphOfTheIconFont) {
    const QString header = readSource(testing_support::sourceDir() + QStringLiteral("/src/core/theme/app_icons.h"));
    ASSERT_FALSE(header.isEmpty()) << "app_icons.h not found under ORVANE_SOURCE_DIR";
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(18);
    // A raw font stands for one physical font, so a glyph that exists only in a fallback font does
    // not count.
    const QRawFont raw = QRawFont::fromFont(font);
    ASSERT_TRUE(raw.isValid());
    static const QRegularExpression constant(QStringLiteral(R"(char32_t (k\w+) = 0x([0-9A-Fa-f]+);)"));
    int seen = 0;
    for (auto it = constant.globalMatch(header); it.hasNext(); ++seen) {
        const auto match = it.next();
        const uint codePoint = match.captured(2).toUInt(nullptr, 16);
        EXPECT_TRUE(raw.supportsCharacter(codePoint)) << match.captured(1).toStdString() << " is no glyph of the font";
    }
    // Keeps the test from passing on nothing if the header's format changes and the pattern stops
    // matching.
    EXPECT_GT(seen, 50);
}

// Screens name glyphs through AppIcons and read the error red from the theme, so a font or
// palette change is made in one place.
TEST(ThemeSources, GlyphCodePointsAndTheErrorRedAreWrittenOnlyByTheTheme) {
    // Matches a char32_t constant of exactly four hex digits starting with E, such as 0xE123; the
    // word boundary rejects longer numbers.
    static const QRegularExpression glyph(QStringLiteral(R"(char32_t\s+\w+\s*=\s*0x[Ee][0-9A-Fa-f]{3}\b)"));
    EXPECT_EQ(placesOutside(QStringLiteral("core/theme/app_icons.h"), glyph), QStringList());
    static const QRegularExpression red(
        QStringLiteral(R"(QColor\s+k\w+\s*\(\s*0x(FF)?DA1E28\b|QColor\s+k\w+\s*\(\s*0xDA,\s*0x1E,\s*0x28|#DA1E28)"),
        QRegularExpression::CaseInsensitiveOption);
    EXPECT_EQ(placesOutside(QStringLiteral("core/theme/app_theme.cpp"), red), QStringList());
}
