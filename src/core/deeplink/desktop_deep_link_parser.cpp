/*
 * Finds one share short code in a free-form string, which may be a bare code, a link of the
 * application's scheme or a web link. The raw text is searched first for a shortCode parameter;
 * failing that, the URL's decoded query is asked, then its path segments under the rules of its
 * scheme, and at last the whole text is tried as a code. A shortCode parameter that is not blank
 * settles the result even when its value is unusable. Every code returned has been through accept,
 * and nothing found is kept between calls.
 */
#include "core/deeplink/desktop_deep_link_parser.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace {

constexpr int kMinShortCodeLength = 4;
constexpr int kMaxShortCodeLength = 32;

// Compares code units with the ASCII ranges, so accented letters and full-width digits fail, which
// QChar::isLetterOrNumber would let through.
bool isAsciiAlphanumeric(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

int hexValue(char h) {
    if (h >= '0' && h <= '9') return h - '0';
    if (h >= 'a' && h <= 'f') return h - 'a' + 10;
    if (h >= 'A' && h <= 'F') return h - 'A' + 10;
    return -1;
}

// Strict percent-decoding: a malformed escape or bytes that are not UTF-8 give none.
std::optional<QString> percentDecode(const QString& text, bool plusIsBlank) {
    // Works on bytes because one character may span several escapes: %C3%A9 is a single "é".
    const QByteArray utf8 = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '%') {
            // An escape needs two more bytes: in "ab%4" the sign is at 2, and 2 + 2 >= 4 rejects
            // the text.
            if (i + 2 >= utf8.size()) return std::nullopt;
            const int hi = hexValue(utf8[i + 1]);
            const int lo = hexValue(utf8[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.append(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsBlank) {
            bytes.append(' ');
        } else {
            bytes.append(c);
        }
    }
    const QString decoded = QString::fromUtf8(bytes);
    // Invalid bytes decode to U+FFFD, which encodes back as EF BF BD, so %FF fails this
    // comparison.
    if (decoded.toUtf8() != bytes) return std::nullopt;  // not valid UTF-8
    return decoded;
}

// Query parameters by the form rules ("+" is a blank); the first occurrence of a name wins.
// A value that cannot be decoded is kept as none.
struct QueryParameter {
    QString name;
    std::optional<QString> value;
};

QList<QueryParameter> formQueryParameters(const QUrl& url) {
    QList<QueryParameter> parameters;
    if (!url.hasQuery()) return parameters;
    // Taken still encoded, so that an escaped %26 or %3D inside a value is not mistaken for a
    // separator; decoding follows the split.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString& pair : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString rawName = eq < 0 ? pair : pair.left(eq);
        const QString rawValue = eq < 0 ? QString() : pair.mid(eq + 1);
        const auto name = percentDecode(rawName, true);
        if (!name) continue;
        bool seen = false;
        for (const auto& p : parameters) seen = seen || p.name == *name;
        // A first value that failed to decode still holds its name, so a later duplicate cannot
        // replace it.
        if (seen) continue;
        parameters.append({*name, percentDecode(rawValue, true)});
    }
    return parameters;
}

// The pointer refers into the caller's list and holds only while that list lives unchanged.
const QueryParameter* findParameter(const QList<QueryParameter>& parameters, const QString& name) {
    for (const auto& p : parameters) {
        if (p.name == name) return &p;
    }
    return nullptr;
}

// Path segments as a URI parser sees them: the leading slash dropped, each segment
// percent-decoded (a segment that cannot be decoded stays encoded and so is never a code).
QStringList pathSegments(const QUrl& url) {
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
    if (path.isEmpty()) return {};
    QStringList segments;
    for (const QString& raw : path.split(QLatin1Char('/'))) {
        segments << percentDecode(raw, false).value_or(raw);
    }
    return segments;
}

// Every candidate goes through here: only a well-formed code leaves the parser.
std::optional<QString> accept(const std::optional<QString>& candidate) {
    if (!candidate) return std::nullopt;
    const QString code = candidate->trimmed();
    if (!DesktopDeepLinkParser::looksLikeShortCode(code)) return std::nullopt;
    return code;
}

std::optional<QString> fromAppScheme(const QUrl& url, const QStringList& segments,
                                     const QList<QueryParameter>& query) {
    const QString host = url.host().toLower();
    const QueryParameter* pageKey = findParameter(query, QStringLiteral("pageKey"));
    const QString page = pageKey && pageKey->value ? *pageKey->value : QString();
    const bool isShare = page == QStringLiteral("share_preview") || page == QStringLiteral("share") ||
                         host == QStringLiteral("share") || segments.contains(QStringLiteral("share"));
    if (isShare) {
        if (const QueryParameter* code = findParameter(query, QStringLiteral("shortCode"));
            code && (!code->value || !code->value->isEmpty())) {
            return accept(code->value);
        }
        if (!segments.isEmpty() && DesktopDeepLinkParser::looksLikeShortCode(segments.last())) {
            return accept(segments.last());
        }
    }
    if (host == QStringLiteral("share") && !segments.isEmpty()) return accept(segments.first());
    return std::nullopt;
}

std::optional<QString> fromWebLink(const QStringList& segments) {
    QStringList rest;
    for (const QString& s : segments) {
        if (!s.isEmpty()) rest << s;
    }
    if (rest.isEmpty()) return std::nullopt;
    const qsizetype share = rest.indexOf(QStringLiteral("share"));
    // The segment after "share" beats the last one: /share/abcd1234/view gives abcd1234, although
    // "view" has the shape of a code too.
    if (share >= 0 && share + 1 < rest.size() && DesktopDeepLinkParser::looksLikeShortCode(rest[share + 1])) {
        return accept(rest[share + 1]);
    }
    if (DesktopDeepLinkParser::looksLikeShortCode(rest.last())) return accept(rest.last());
    return std::nullopt;
}

}  // namespace

bool DesktopDeepLinkParser::looksLikeShortCode(const QString& text) {
    const QString code = text.trimmed();
    if (code.size() < kMinShortCodeLength || code.size() > kMaxShortCodeLength) return false;
    return std::all_of(code.begin(), code.end(), isAsciiAlphanumeric);
}

std::optional<QString> DesktopDeepLinkParser::extractShareShortCode(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;

    // A match needs at least one character after "=", so an empty parameter falls through to the
    // URL steps.
    static const QRegularExpression kShortCodeParameter(QStringLiteral("[?&#]shortCode=([^&#]+)"),
                                                        QRegularExpression::CaseInsensitiveOption);
    if (const auto match = kShortCodeParameter.match(text); match.hasMatch()) {
        return accept(percentDecode(match.captured(1), false));
    }

    const QUrl url(text, QUrl::TolerantMode);
    if (url.isValid()) {
        const QString scheme = url.scheme().toLower();
        const QList<QueryParameter> query = formQueryParameters(url);
        // Catches what the search above misses, such as a parameter whose name is itself
        // percent-encoded.
        if (const QueryParameter* code = findParameter(query, QStringLiteral("shortCode"))) {
            if (!code->value) return std::nullopt;
            // A blank value counts as absent, since the path may still hold the code.
            if (!code->value->trimmed().isEmpty()) return accept(code->value);
        }
        const QStringList segments = pathSegments(url);
        if (scheme == QStringLiteral("orvaneim") || scheme == QStringLiteral("ov-im")) {
            return fromAppScheme(url, segments, query);
        }
        if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) {
            if (auto code = fromWebLink(segments)) return code;
        }
    }

    // A bare code arrives here: abcd1234 parses as a URL without a scheme, so no branch above
    // takes it. A web link that yielded nothing fails here on its ":".
    return accept(text);
}
