/*
 * Checks how failures become text for the user, from typed HTTP errors, other exceptions, captured
 * exception pointers and plain strings. One function gives a friendly sentence or a fallback,
 * another prefers the failure's own message for actions, and a third recognises raw technical
 * dumps. The wording for a 401 or 403 depends on URL rules installed process-wide, so the fixture
 * sets them before each test and clears them afterwards. The last test feeds very long messages
 * through the same functions to check the length limits.
 */
#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using Kind = HttpClientException::Kind;
using Json = nlohmann::ordered_json;

const QString kExpired = QStringLiteral("登录已失效，请重新登录");
const QString kDownload = QStringLiteral("文件下载失败，请稍后重试");
const QString kInternal = QStringLiteral("服务器内部错误，请检查后端日志后重试");
const QString kTimeout = QStringLiteral("连接超时，请检查网络与后端地址");
const QString kNoConnection = QStringLiteral("无法连接服务器，请确认后端已启动");
const QString kUnreadable = QStringLiteral("数据解析失败，请更新客户端后重试");
const QString kFallback = QStringLiteral("加载失败，请稍后重试");
// The status is part of the sentence, so 502, 503 and 504 give three different texts.
QString unavailable(int status) { return QStringLiteral("服务暂时不可用（%1），请确认后端已启动后重试").arg(status); }

const QString kApi = QStringLiteral("https://im.test/im");

class ApiErrorTextTest : public ::testing::Test {
protected:
    // The first rule says whether a URL belongs to the REST server, the second whether a path is
    // public. A 401 means an expired login when the first holds and the second does not; otherwise
    // it counts as a failed download.
    void SetUp() override {
        setApiErrorAuthRules({
            [](const QString& url) { return url.startsWith(kApi) && !url.contains(u"/public/download"); },
            [](const QString& path) { return path.contains(u"/public/download") || path.contains(u"/ams/public/"); },
        });
    }
    // The rules are global state and would leak into tests that run without this fixture.
    void TearDown() override { setApiErrorAuthRules({}); }
};

// Builds a failure with the long technical message of the HTTP client, so a test fails visibly if
// that text reaches the user. The default URL is on the REST server and not public; a missing body
// is nullopt, which differs from a body that is JSON null.
HttpClientException http(int status, Kind kind = Kind::BadResponse, std::optional<Json> body = std::nullopt,
                         QString url = kApi + "/im/conversations") {
    return HttpClientException(kind, url, QStringLiteral("This exception was thrown because the response has a status "
                                                         "code of %1 and RequestOptions.validateStatus was configured")
                                              .arg(status),
                               status, std::move(body));
}

TEST_F(ApiErrorTextTest, HttpClientFailuresByStatusAndKind) {
    struct Case {
        const char* name;
        HttpClientException error;
        QString expected;
    };
    // Kind is looked at before status: a send timeout carrying 400 still reads as a timeout. The
    // address under /ams/public/ starts with the API prefix and passes the first rule, so it is
    // the second rule that makes it a download. For a 500 the server's msg is used, trimmed and
    // with numbers turned to text, unless it is blank, null, not in an object or the generic
    // "busy" phrase.
    const Case cases[] = {
        {"401 on the REST server", http(401), kExpired},
        {"403 on the REST server", http(403), kExpired},
        {"401 on a public file path", http(401, Kind::BadResponse, {}, kApi + "/ams/public/file/1"), kDownload},
        {"401 from another host", http(401, Kind::BadResponse, {}, "https://cdn.other/file.png"), kDownload},
        {"500 with a message", http(500, Kind::BadResponse, Json{{"msg", "  部门名称已存在 "}}), "部门名称已存在"},
        {"500 with a numeric msg", http(500, Kind::BadResponse, Json{{"msg", 42}}), "42"},
        {"500 busy", http(500, Kind::BadResponse, Json{{"msg", "系统繁忙，请稍后再试"}}), kInternal},
        {"500 blank msg", http(500, Kind::BadResponse, Json{{"msg", "   "}}), kInternal},
        {"500 null msg", http(500, Kind::BadResponse, Json{{"msg", nullptr}}), kInternal},
        {"500 list body", http(500, Kind::BadResponse, Json::array({"msg"})), kInternal},
        {"500 no body", http(500), kInternal},
        {"502", http(502), unavailable(502)},
        {"503", http(503), unavailable(503)},
        {"504", http(504), unavailable(504)},
        {"404 bad response", http(404), kFallback},
        {"connect timeout", http(0, Kind::ConnectTimeout), kTimeout},
        {"receive timeout", http(0, Kind::ReceiveTimeout), kTimeout},
        {"send timeout with a status", http(400, Kind::SendTimeout), kTimeout},
        {"connection error", http(0, Kind::ConnectionError), kNoConnection},
        {"cancelled", http(0, Kind::Cancelled), kFallback},
        {"bad certificate", http(0, Kind::BadCertificate), kFallback},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatDesktopApiError(c.error), c.expected) << c.name;
        // Typed HTTP failures count as raw dumps whatever their kind, even where a readable
        // sentence exists for them.
        EXPECT_TRUE(looksLikeRawApiDump(c.error)) << c.name;
    }
}

TEST_F(ApiErrorTextTest, WithoutInstalledRulesEveryUnauthorisedUrlIsADownload) {
    setApiErrorAuthRules({});
    // The same error gives the expired-login text under the fixture's rules; with empty rules no
    // URL is known to be on the REST server.
    EXPECT_EQ(formatDesktopApiError(http(401)), kDownload);
}

TEST_F(ApiErrorTextTest, OtherFailuresByTheirTextForm) {
    // These two sit on either side of the length limit: 120 characters are shown as they are,
    // while 121 are put behind the fallback and a full-width colon.
    const QString long120 = QString(120, u'长');
    const QString long121 = QString(121, u'长');
    struct Case {
        QString text;
        QString expected;
    };
    // The order of checks shows in the mixed rows. With both 503 and 502 in the text, 502 wins
    // although it comes second. A bare 502 counts only beside the client's name and as a separate
    // number, so "x502" falls through to the fallback. Text that matches no pattern is trimmed and
    // shown.
    const Case cases[] = {
        {"DioException: status code of 401", kExpired},
        {"request failed [403]", kExpired},
        {"bad gateway: status code of 504", unavailable(504)},
        {"status code of 503 then status code of 502", unavailable(502)},
        {"HttpClientException: upstream 502 error", unavailable(502)},
        {"HttpClientException: upstream x502 error", kFallback},
        {"plain 502 without the client name", "plain 502 without the client name"},
        {"failed [500]", kInternal},
        {"系统繁忙 code 500", kInternal},
        {"SocketException: Connection reset", kNoConnection},
        {"Connection refused (os error 111)", kNoConnection},
        {"Failed host lookup: 'im.test'", kNoConnection},
        {"type 'int' is not a subtype of type 'String'", kUnreadable},
        {"CheckedFromJsonException: Could not create `X`", kUnreadable},
        {"FormatException: Unexpected character", kUnreadable},
        {"   \n\t ", kFallback},
        {"HttpClientException [unknown]: whatever", kFallback},
        {"  保存的名称太长  ", "保存的名称太长"},
        {long120, long120},
        {long121, kFallback + "：" + long121},
    };
    for (const Case& c : cases) {
        // The text travels as UTF-8 through what(), so the Chinese rows also check the decoding.
        EXPECT_EQ(formatDesktopApiError(std::runtime_error(c.text.toStdString())), c.expected) << c.text.toStdString();
    }
}

TEST_F(ApiErrorTextTest, TypedErrorsUseTheirTextForms) {
    EXPECT_EQ(formatDesktopApiError(SocketError("OS Error: Connection reset")), kNoConnection);
    EXPECT_EQ(formatDesktopApiError(FormatError("Invalid number")), kUnreadable);
    EXPECT_EQ(formatDesktopApiError(JsonMappingError("ChatMessageDto", "id", "bad")), kUnreadable);
    // No pattern matches here, so the error's text form is shown, including the prefix that the
    // type adds to "closed".
    EXPECT_EQ(formatDesktopApiError(StateError("closed")), "Bad state: closed");
}

TEST_F(ApiErrorTextTest, EnvelopeErrorsAlwaysGiveTheFallback) {
    const ImApiException envelope(QStringLiteral("用户名已存在"));
    EXPECT_EQ(formatDesktopApiError(envelope), kFallback);
    // The second argument replaces the default fallback. The server's own reason is left out here;
    // actionErrorText is the function that shows it.
    EXPECT_EQ(formatDesktopApiError(envelope, "保存失败"), "保存失败");
    EXPECT_EQ(formatDesktopApiError(std::make_exception_ptr(envelope), "保存失败"), "保存失败");
}

TEST_F(ApiErrorTextTest, CapturedFailures) {
    EXPECT_EQ(formatDesktopApiError(std::make_exception_ptr(http(503))), unavailable(503));
    // A null pointer holds nothing to rethrow and must be handled before any attempt to do so.
    EXPECT_EQ(formatDesktopApiError(std::exception_ptr(), "保存失败"), "保存失败");
    // A thrown int is not a std::exception and has no text to read, so the caller's fallback is
    // used.
    EXPECT_EQ(formatDesktopApiError(std::make_exception_ptr(42), "保存失败"), "保存失败");
}

TEST(ActionErrorText, ServerAndHttpMessagesOtherwiseTheTextForm) {
    const ImApiException envelope(QStringLiteral("用户名已存在"));
    const HttpClientException rejected = http(404);
    // Unlike the formatter, this function keeps the server's reason and even the long HTTP
    // message. Where there is no text to take, from a null pointer or a thrown int, the result is
    // empty and the caller has to supply wording.
    const std::pair<std::exception_ptr, QString> cases[] = {
        {std::make_exception_ptr(envelope), QStringLiteral("用户名已存在")},
        {std::make_exception_ptr(rejected), rejected.message()},
        {std::make_exception_ptr(StateError("closed")), QStringLiteral("Bad state: closed")},
        {std::make_exception_ptr(std::runtime_error("disk full")), QStringLiteral("disk full")},
        {std::exception_ptr(), QString()},
        {std::make_exception_ptr(42), QString()},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(actionErrorText(error), expected) << expected.toStdString();
    EXPECT_EQ(actionErrorText(envelope), QStringLiteral("用户名已存在"));
}

// The code the REST client puts before a refusal's reason goes; anything else stays as written.
TEST(WithoutRefusalCode, TakesOffOnlyTheLeadingCode) {
    // The code must be a whole number in brackets at the very start. A minus sign is accepted, and
    // the spaces after it may be missing or several: "[-1]  请求失败" loses both. "[A1]" is not a
    // number and stays.
    const std::pair<const char*, const char*> rows[] = {
        {"[400] 授权码无效或已过期", "授权码无效或已过期"},
        {"[-1]  请求失败", "请求失败"},
        {"[403]拒绝", "拒绝"},
        {"[400] ", "[400] "},  // nothing but the code: kept, so something is said
        {"授权码 [400] 无效", "授权码 [400] 无效"},
        {"[A1] 无效", "[A1] 无效"},
        {"", ""},
    };
    for (const auto& [text, shown] : rows)
        EXPECT_EQ(withoutRefusalCode(QString::fromUtf8(text)), QString::fromUtf8(shown)) << text;
}

TEST_F(ApiErrorTextTest, RawDumpRecognition) {
    EXPECT_TRUE(looksLikeRawApiDump(std::make_exception_ptr(http(404))));
    EXPECT_TRUE(looksLikeRawApiDump(QStringLiteral("HttpClientException [badResponse]: x")));
    EXPECT_TRUE(looksLikeRawApiDump("x " + HttpClientException::kRejectedStatusRemark));
    // The word "has a" matters: the shorter "status code of 500" further down is not taken for a
    // dump, although formatDesktopApiError does read a status from such text.
    EXPECT_TRUE(looksLikeRawApiDump(QStringLiteral("has a status code of 403")));
    EXPECT_TRUE(looksLikeRawApiDump(std::runtime_error("400: the request contains bad syntax")));
    // The text form is read untrimmed.
    EXPECT_FALSE(looksLikeRawApiDump(QStringLiteral(" HttpClientException: x")));
    EXPECT_FALSE(looksLikeRawApiDump(ImApiException("x")));
    EXPECT_FALSE(looksLikeRawApiDump(std::runtime_error("status code of 500")));
    // No failure at all is not a dump either.
    EXPECT_FALSE(looksLikeRawApiDump(std::exception_ptr()));
}

}  // namespace

// A server may put a megabyte, with line breaks, in any message: every text made for a screen
// is one short line however the failure carries it, and an error keeps only a bounded message.
TEST_F(ApiErrorTextTest, AMegabyteMessageBecomesABoundedLine) {
    // The piece mixes scripts, right-to-left text, a surrogate pair and a line break, so a cut can
    // land on awkward places. It is 25 UTF-16 units long.
    const QString piece = QStringLiteral("服务器说 Server says يقول 😀\n");
    // 1048576 / 25 is 41943, and one more repeat gives 1048600 units, just above the 1048576 aimed
    // at.
    const QString mb = piece.repeated((1 << 20) / piece.size() + 1);
    const std::string mbUtf8 = mb.toStdString();
    const std::pair<const char*, std::exception_ptr> failures[] = {
        {"500 with a message", std::make_exception_ptr(http(500, Kind::BadResponse, Json{{"msg", mbUtf8}}))},
        {"envelope", std::make_exception_ptr(ImApiException(mb))},
        {"http message", std::make_exception_ptr(HttpClientException(Kind::Unknown, kApi, mb))},
        {"state", std::make_exception_ptr(StateError(mb))},
        {"foreign", std::make_exception_ptr(std::runtime_error(mbUtf8))},
    };
    for (const auto& [name, failure] : failures) {
        SCOPED_TRACE(name);
        // Both functions must obey the limit, since either result may go straight to a screen.
        for (const QString& text : {formatDesktopApiError(failure), actionErrorText(failure)}) {
            EXPECT_LE(text.size(), kMaxErrorTextChars);
            EXPECT_FALSE(text.contains(QLatin1Char('\n')));
            EXPECT_FALSE(text.isEmpty());
        }
    }
    // The server's message is trimmed first and then shortened by the shared helper, so no
    // fallback or prefix takes up part of the limit.
    EXPECT_EQ(
        formatDesktopApiError(std::make_exception_ptr(http(500, Kind::BadResponse, Json{{"msg", mbUtf8}}))),
        boundedErrorText(mb.trimmed()));
    const ImApiException envelope(mb);
    // The ellipsis counts towards the limit: the stored message is exactly the maximum long, and
    // without its last character it is an unchanged beginning of the original.
    EXPECT_EQ(envelope.message().size(), AppError::kMaxMessageChars);
    EXPECT_TRUE(envelope.message().endsWith(QChar(0x2026)));
    EXPECT_TRUE(mb.startsWith(envelope.message().chopped(1)));

    // Short texts stay as written; a pair at the cut stays whole.
    EXPECT_EQ(boundedErrorText(QStringLiteral("用户名已存在")), QStringLiteral("用户名已存在"));
    // This text is one unit too long: the limit minus 2, plus 2 for the emoji, plus 1 for "b".
    // Leaving one place for the ellipsis would cut between the emoji's two halves, so the whole
    // emoji goes and the result is one unit shorter than the limit.
    const QString pair = QString(kMaxErrorTextChars - 2, QLatin1Char('a')) + QStringLiteral("😀b");
    EXPECT_EQ(boundedErrorText(pair), QString(kMaxErrorTextChars - 2, QLatin1Char('a')) + QChar(0x2026));
}
