#pragma once

#include <QString>

#include <exception>
#include <functional>

// The most of an error text a screen is given: a failure line, a bar or a field's error wraps
// all it holds, and a server may put anything in its message.
inline constexpr qsizetype kMaxErrorTextChars = 300;

// `text` as an error line for a screen: line breaks made spaces, at most kMaxErrorTextChars
// characters with "…" at the cut; a surrogate pair stays whole.
QString boundedErrorText(const QString& text);

// Turns a failure that reaches a screen from the server layer into one Chinese sentence:
// fixed texts for the failures the application knows, the server's own message where it
// gives one, short error texts unchanged, and the caller's fallback for everything else.
// The sentence is bounded as boundedErrorText.
QString formatDesktopApiError(const std::exception& error,
                              const QString& fallback = QStringLiteral("加载失败，请稍后重试"));
// The same for a captured failure; a null pointer or a failure that is no std::exception
// gives the fallback.
QString formatDesktopApiError(std::exception_ptr error,
                              const QString& fallback = QStringLiteral("加载失败，请稍后重试"));

// The text a screen shows for a failed action of its own (a save, a join, a forward): the
// server's message for an envelope error, the HTTP layer's message, and otherwise the error's
// text form; bounded as boundedErrorText. Empty for a null pointer or a failure that is no
// std::exception.
QString actionErrorText(const std::exception& error);
QString actionErrorText(std::exception_ptr error);

// A server refusal's reason as a user reads it: the REST client writes an envelope refusal as
// "[code] reason", and the code means nothing to the user. Any other text comes back unchanged.
QString withoutRefusalCode(const QString& text);

// Whether the failure is a raw dump of a failed HTTP request, which the error hooks keep off
// the screen. The text overload serves failures that are plain texts.
bool looksLikeRawApiDump(const std::exception& error);
bool looksLikeRawApiDump(std::exception_ptr error);
bool looksLikeRawApiDump(const QString& text);

// The REST client's credential rules, which decide whether a 401/403 means an expired
// sign-in or a failed file download. Installed once at start by the composition root; until
// then no URL counts as carrying credentials. An empty function restores that default.
struct ApiErrorAuthRules {
    // Whether a request to this full URL carries the sign-in credentials.
    std::function<bool(const QString& url)> shouldAttachImAuth;
    // Whether this URL path is a public file path.
    std::function<bool(const QString& path)> isPublicFilePath;
};
void setApiErrorAuthRules(ApiErrorAuthRules rules);
