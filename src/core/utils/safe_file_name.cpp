#include "core/utils/safe_file_name.h"

#include <QRegularExpression>
#include <QStringView>
#include <QTextBoundaryFinder>

namespace orvane {

namespace {

constexpr QStringView kForbiddenNameChars = u"<>:\"/\\|?*";
// An extension longer than this is not kept whole when a long name is cut.
constexpr qsizetype kMaxKeptExtensionBytes = 32;

bool isUnsafeCodePoint(char32_t codePoint) {
    if (codePoint < 0x80 && kForbiddenNameChars.contains(QChar(static_cast<char16_t>(codePoint)))) return true;
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate;
}

// Windows opens a device for these whatever the extension ("nul.txt" too); the superscript
// digits count as digits there.
bool isReservedDeviceName(const QString& name) {
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|CONIN\\$|CONOUT\\$|CLOCK\\$|(COM|LPT)[0-9\u00B9\u00B2\u00B3])$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(name.section(u'.', 0, 0).trimmed()).hasMatch();
}

void chopTrailingDotsAndBlanks(QString& name) {
    while (!name.isEmpty() && (name.back() == u'.' || name.back() == u' ')) name.chop(1);
}

qsizetype utf8Size(QStringView text) { return text.toUtf8().size(); }

// The longest run of whole graphemes from the start of `text` within `budget` UTF-8 bytes.
QString cutToBytes(const QString& text, qsizetype budget) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype kept = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        if (utf8Size(QStringView(text).left(at)) > budget) break;
        kept = at;
    }
    return text.left(kept);
}

QString capLength(const QString& name) {
    if (utf8Size(name) <= kMaxSafeFileNameBytes) return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension = dot > 0 ? name.mid(dot) : QString();
    if (utf8Size(extension) > kMaxKeptExtensionBytes) extension.clear();
    QString stem = cutToBytes(name.left(name.size() - extension.size()), kMaxSafeFileNameBytes - utf8Size(extension));
    if (extension.isEmpty()) chopTrailingDotsAndBlanks(stem);
    return stem + extension;
}

}  // namespace

QString safeFileName(const QString& name) {
    QString safe;
    safe.reserve(name.size());
    for (const char32_t codePoint : name.toUcs4()) {
        if (isUnsafeCodePoint(codePoint))
            safe += u'_';
        else
            safe += QString::fromUcs4(&codePoint, 1);
    }
    // Windows drops trailing dots and blanks, which makes "." and ".." nothing at all.
    chopTrailingDotsAndBlanks(safe);
    if (safe.trimmed().isEmpty()) return {};
    if (isReservedDeviceName(safe)) safe.prepend(u'_');
    return capLength(safe);
}

}  // namespace orvane
