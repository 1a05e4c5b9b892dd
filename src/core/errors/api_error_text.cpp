/*
 * Chooses the sentence a user sees for a failure. formatDesktopApiError tries an HTTP error's
 * status and kind first, then gives envelope errors the fallback, then asks an application error
 * for its own user text, and at last looks for patterns in the error's text form. actionErrorText
 * skips that sorting and shows the message itself, while looksLikeRawApiDump only classifies. The
 * shared state is the set of credential rules, which must be installed before an HTTP client's 401
 * or 403 can read as an expired sign-in.
 */
#include "core/errors/api_error_text.h"

#include "core/errors/app_errors.h"

#include <QRegularExpression>

#include <array>

namespace {

constexpr qsizetype kMaxVerbatimLength = 120;
constexpr auto kSessionExpired = "登录已失效，请重新登录";
constexpr auto kDownloadFailed = "文件下载失败，请稍后重试";
constexpr auto kInternalError = "服务器内部错误，请检查后端日志后重试";
constexpr auto kTimeout = "连接超时，请检查网络与后端地址";
constexpr auto kNoConnection = "无法连接服务器，请确认后端已启动";
constexpr auto kUnreadable = "数据解析失败，请更新客户端后重试";
constexpr auto kServerBusy = "系统繁忙，请稍后再试";
constexpr auto kServerBusyWord = "系统繁忙";

// Replaced without a lock, so the rules belong in place before other threads format errors.
ApiErrorAuthRules& authRules() {
    static ApiErrorAuthRules rules;
    return rules;
}

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

QString unavailable(int status) {
    return QStringLiteral("服务暂时不可用（") + QString::number(status) + QStringLiteral("），请确认后端已启动后重试");
}

// A string comes without its JSON quotes, any other value in its JSON form: the number 42 gives
// "42".
QString jsonText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

bool urlCarriesAuth(const HttpClientException& error) {
    const auto& rules = authRules();
    // With no rule installed the answer is false, and a 401 then reads as a failed download. A
    // public file path overrules the first rule.
    if (!rules.shouldAttachImAuth || !rules.shouldAttachImAuth(error.url())) return false;
    return !(rules.isPublicFilePath && rules.isPublicFilePath(error.path()));
}

// Stage 1: the HTTP client's own failures, read field by field. Empty when undecided.
QString formatHttpFailure(const HttpClientException& error) {
    const int status = error.statusCode();
    // The status is tested before the kind, so a response's code outranks how the client classed
    // the failure.
    if (status == 401 || status == 403) return text(urlCarriesAuth(error) ? kSessionExpired : kDownloadFailed);
    if (status == 500) {
        const auto& body = error.body();
        if (body && body->is_object()) {
            const auto msg = body->find("msg");
            if (msg != body->end() && !msg->is_null()) {
                const QString message = jsonText(*msg).trimmed();
                // The server's generic busy sentence says nothing of the cause, so it gives way to
                // the internal-error text, as a blank message does.
                if (!message.isEmpty() && message != text(kServerBusy)) return message;
            }
        }
        return text(kInternalError);
    }
    if (status == 502 || status == 503 || status == 504) return unavailable(status);
    switch (error.kind()) {
    case HttpClientException::Kind::ConnectTimeout:
    case HttpClientException::Kind::SendTimeout:
    case HttpClientException::Kind::ReceiveTimeout: return text(kTimeout);
    case HttpClientException::Kind::ConnectionError: return text(kNoConnection);
    // Empty tells formatUnbounded to go on; a 404 of kind BadResponse ends here.
    default: return {};
    }
}

bool containsAny(const QString& haystack, std::initializer_list<QStringView> needles) {
    for (QStringView needle : needles) {
        if (haystack.contains(needle)) return true;
    }
    return false;
}

// Stage 2: any error by its text form.
QString formatByText(const QString& raw, const QString& fallback) {
    const QString message = raw.trimmed();
    if (containsAny(message, {u"status code of 401", u"status code of 403", u"[401]", u"[403]"})) {
        return text(kSessionExpired);
    }
    for (int status : {502, 503, 504}) {
        if (message.contains(QStringLiteral("status code of ") + QString::number(status))) return unavailable(status);
    }
    // Matches 502 only as a whole number, not within 15020, and counts just in a text that names
    // the HTTP client.
    static const QRegularExpression kWhole502(QStringLiteral("(?<![A-Za-z0-9_])502(?![A-Za-z0-9_])"));
    if (message.contains(HttpClientException::kTypeName) && kWhole502.match(message).hasMatch()) {
        return unavailable(502);
    }
    if (message.contains(u"[500]") || (message.contains(text(kServerBusyWord)) && message.contains(u"500"))) {
        return text(kInternalError);
    }
    // Type names as the error classes render them in their text forms.
    static const QString kSocketError = SocketError().typeName();
    // Built from empty strings only to read its type name, once per process.
    static const QString kMappingError = JsonMappingError({}, {}, {}).typeName();
    static const QString kFormatError = FormatError().typeName();
    if (message.contains(kSocketError) ||
        containsAny(message, {u"Connection refused", u"Failed host lookup", u"connection errored"})) {
        return text(kNoConnection);
    }
    if (message.contains(u"is not a subtype") || message.contains(kMappingError) || message.contains(kFormatError)) {
        return text(kUnreadable);
    }
    if (message.isEmpty()) return fallback;
    if (message.startsWith(HttpClientException::kTypeName)) return fallback;
    // 120 characters are shown as they are; at 121 the fallback goes in front, so a long technical
    // text opens with a readable sentence.
    if (message.size() <= kMaxVerbatimLength) return message;
    return fallback + QStringLiteral("：") + message;
}

}  // namespace

void setApiErrorAuthRules(ApiErrorAuthRules rules) { authRules() = std::move(rules); }

QString boundedErrorText(const QString& text) {
    const bool cut = text.size() > kMaxErrorTextChars;
    // One place is kept for "…": 301 characters become 299 plus the sign, 300 in all. If the 299th
    // is a high surrogate it goes too, which leaves 299 in all.
    qsizetype end = cut ? kMaxErrorTextChars - 1 : text.size();
    if (cut && text.at(end - 1).isHighSurrogate()) --end;
    QString out = text.left(end);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    if (cut) out += QChar(0x2026);
    return out;
}

namespace {

QString formatUnbounded(const std::exception& error, const QString& fallback) {
    try {
        // Has to come before the AppError test, since HttpClientException is an AppError too.
        if (const auto* http = dynamic_cast<const HttpClientException*>(&error)) {
            QString decided = formatHttpFailure(*http);
            if (!decided.isEmpty()) return decided;
        }
        // The REST client's envelope errors never show their message here.
        if (dynamic_cast<const ImApiException*>(&error)) return fallback;
        // A local failure (the store, a file) says what happened in Chinese, never in the
        // engine's own words.
        if (const auto* app = dynamic_cast<const AppError*>(&error)) {
            const QString own = app->userText();
            if (!own.isEmpty()) return own;
        }
        // The cap limits what the searches have to scan: another library's what() or an HTTP cause
        // may be of any length.
        return formatByText(errorText(error).left(2 * AppError::kMaxMessageChars), fallback);
    } catch (...) {
        return fallback;
    }
}

}  // namespace

QString formatDesktopApiError(const std::exception& error, const QString& fallback) {
    return boundedErrorText(formatUnbounded(error, fallback));
}

QString formatDesktopApiError(std::exception_ptr error, const QString& fallback) {
    if (!error) return fallback;
    try {
        // Rethrowing makes the captured exception's type visible to the casts.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return formatDesktopApiError(e, fallback);
    } catch (...) {
        return fallback;
    }
}

QString actionErrorText(const std::exception& error) {
    // Reads message() because text() of this type is a fixed string without the server's words.
    if (const auto* api = dynamic_cast<const ImApiException*>(&error))
        return boundedErrorText(api->message());
    // message() leaves out the type name, kind and cause that text() adds.
    if (const auto* http = dynamic_cast<const HttpClientException*>(&error))
        return boundedErrorText(http->message());
    return boundedErrorText(errorText(error));
}

QString actionErrorText(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return actionErrorText(e);
    } catch (...) {
        return {};
    }
}

QString withoutRefusalCode(const QString& text) {
    static const QRegularExpression kCode(QStringLiteral("^\\[-?\\d+\\]\\s*"));
    const QRegularExpressionMatch code = kCode.match(text);
    if (!code.hasMatch()) return text;
    const QString reason = text.mid(code.capturedEnd()).trimmed();
    // "[12] full" gives "full", while "[12]" alone stays whole rather than becoming blank.
    return reason.isEmpty() ? text : reason;
}

bool looksLikeRawApiDump(const QString& text) {
    return text.startsWith(HttpClientException::kTypeName) || text.contains(HttpClientException::kRejectedStatusRemark) ||
           containsAny(text, {u"status code of 401", u"status code of 403", u"the request contains bad syntax"});
}

bool looksLikeRawApiDump(const std::exception& error) {
    // An HTTP client failure counts whatever its text says; other types are judged by their text.
    if (dynamic_cast<const HttpClientException*>(&error)) return true;
    try {
        return looksLikeRawApiDump(errorText(error));
    } catch (...) {
        return false;
    }
}

bool looksLikeRawApiDump(std::exception_ptr error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return looksLikeRawApiDump(e);
    } catch (...) {
        return false;
    }
}
