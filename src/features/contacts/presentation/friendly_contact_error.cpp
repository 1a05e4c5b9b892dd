/*
 * Turns a failed load into one sentence for the user. It takes an HTTP status and a service code
 * out of the error's text, then tests these, known phrases and the exception's type in turn. The
 * first match decides, so the order of the checks matters.
 */
#include "features/contacts/presentation/friendly_contact_error.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"

#include <QRegularExpression>

namespace orvane {

namespace {

constexpr int kMaxPlainLength = 80;

const QString kSignInSentence = QStringLiteral("登录状态已失效或无权限，请重新登录后重试");
const QString kLoadFailed = QStringLiteral("联系人加载失败，请稍后重试");

bool isDecodingError(const std::exception& error) {
    return dynamic_cast<const FormatError*>(&error) || dynamic_cast<const JsonMappingError*>(&error) ||
           dynamic_cast<const JsonTypeError*>(&error);
}

bool isConnectionError(const std::exception& error) {
    if (dynamic_cast<const SocketError*>(&error)) return true;
    auto* http = dynamic_cast<const HttpClientException*>(&error);
    return http && http->kind() == HttpClientException::Kind::ConnectionError;
}

}  // namespace

QString friendlyContactError(const std::exception& error) {
    const QString text = actionErrorText(error).trimmed();
    static const QRegularExpression statusPattern(QStringLiteral(R"(status code(?: of)?[: ]+(\d{3}))"));
    // The word boundaries make the whole number count: 500123 is taken as one code, while the 500
    // inside 1500 is not.
    static const QRegularExpression codePattern(QStringLiteral(R"(\b(401\d{0,3}|403\d{0,3}|500\d{0,3})\b)"));
    const auto statusMatch = statusPattern.match(text);
    // 0 and -1 stand for "not found" and satisfy none of the checks below.
    const int status = statusMatch.hasMatch() ? statusMatch.captured(1).toInt() : 0;
    const auto codeMatch = codePattern.match(text);
    const qint64 code = codeMatch.hasMatch() ? codeMatch.captured(1).toLongLong() : -1;

    // Must come before the general check for 500 and above: "status code: 503" is named here,
    // while 500 falls through to the general sentence.
    if (status == 502 || status == 503 || status == 504)
        return QStringLiteral("联系人服务暂时不可用（%1），请确认后端已启动后重试").arg(status);
    if (status == 401 || status == 403) return kSignInSentence;
    if (code == 401 || code == 401000 || code == 401001 || code == 401002 || code == 403000) return kSignInSentence;
    for (const char* words : {"请先登录", "登录已过期", "无效的登录凭证", "没有权限"})
        if (text.contains(QString::fromUtf8(words))) return kSignInSentence;
    if (status >= 500 || code >= 500000) return QStringLiteral("联系人服务暂时不可用，请稍后重试");
    if (text.contains(QStringLiteral("响应格式错误")) || text.contains(QStringLiteral("服务器响应缺少数据")) ||
        isDecodingError(error))
        return QStringLiteral("联系人数据解析失败，请更新客户端后重试");
    if (text.contains(QStringLiteral("Connection")) || isConnectionError(error))
        return QStringLiteral("无法连接联系人服务，请检查网络与后端地址后重试");
    // The raw text of an HTTP exception is not shown; past this line it belongs to some other kind
    // of error.
    if (text.isEmpty() || dynamic_cast<const HttpClientException*>(&error)) return kLoadFailed;
    if (text.size() <= kMaxPlainLength) return text;
    return QStringLiteral("联系人加载失败：") + text;
}

// A null pointer or an exception not derived from std::exception gives the general load failure.
QString friendlyContactError(std::exception_ptr error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return friendlyContactError(e);
    } catch (...) {
    }
    return kLoadFailed;
}

}  // namespace orvane
