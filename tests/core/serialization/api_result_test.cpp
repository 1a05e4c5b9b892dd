/*
 * Checks the readers of a server answer, an object with a code, a message and data. A reader tests
 * this envelope and hands the data to a decoder given by the caller; failures come out as
 * ImApiException with a Chinese message. decodeList and decodeObject work below that guard and
 * throw their own error types. The remaining tests cover the paged forms, including one that moves
 * its objects out of the body, and the comparison, hashing and text form of ApiResult.
 */
#include "core/serialization/api_result.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvane;

namespace {

ResponseBody body(const char* text) { return Json::parse(text); }

// Returns the message of an ImApiException. Another exception type is marked "other: " and a call
// that does not throw gives "no error", so neither can pass for an expected server message.
QString apiMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const ImApiException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + errorText(e);
    }
    return QStringLiteral("no error");
}

}  // namespace

TEST(ApiEnvelope, TextCodeAndNullData) {
    // A code in quotes counts as its number. Null data is fine for expectSuccess, an error for
    // requireData and an empty list for requireListData.
    const auto b = body(R"({"code":"200","message":"ok","data":null})");
    EXPECT_NO_THROW(expectSuccess(b));
    EXPECT_EQ(apiMessage([&] { requireData(b, decodeJsonObject); }), QStringLiteral("服务器响应缺少数据"));
    EXPECT_TRUE(requireListData(b, decodeJsonObject).isEmpty());
}

TEST(ApiEnvelope, RefusedAndEmpty) {
    // A missing code reads as 0 and a blank message is replaced by a default text, so the first
    // case gives "[0]" and that text. A boolean code cannot be read at all and is reported as a
    // format error instead of a refusal.
    struct Case {
        const char* body;
        const char* message;
    } cases[] = {
        {R"({"message":""})", "[0] 请求失败"},
        {R"({"code":500,"message":""})", "[500] 请求失败"},
        {R"({"code":403,"message":"无权限"})", "[403] 无权限"},
        {R"({"code":true})", "服务器响应格式错误："},
    };
    for (const auto& c : cases)
        EXPECT_TRUE(apiMessage([&] { expectSuccess(body(c.body)); }).startsWith(QString::fromUtf8(c.message))) << c.body;
    EXPECT_EQ(apiMessage([] { expectSuccess(std::nullopt); }), QStringLiteral("服务器返回空响应"));
}

TEST(ApiEnvelope, UnreadablePayloadWinsOverRefusedCode) {
    // The code is tested after the read, so a refused envelope with a bad payload reports the read.
    const auto b = body(R"({"code":500,"message":"x","data":5})");
    const QString m = apiMessage([&] { requireObject(b, decodeJsonObject); });
    EXPECT_EQ(m, QStringLiteral("服务器响应格式错误：字段 data 的值无法读取"));
}

// What follows "服务器响应格式错误：" is Chinese: the decoders' English goes to the log only, a
// field is named, and a reader's own Chinese sentence is kept without its English frame.
TEST(ApiEnvelope, UnreadableAnswersAreToldInChinese) {
    const QString prefix = QStringLiteral("服务器响应格式错误：");
    struct Case {
        std::function<void()> call;
        QString detail;
    };
    // An error inside the envelope names the field, data or code. When the whole body is an array
    // there is no field to name, so the general text for a wrong type appears.
    const Case cases[] = {
        {[] { requireList(body(R"({"code":200,"data":{"x":1}})"), decodeJsonObject); },
         QStringLiteral("字段 data 的值无法读取")},
        {[] { requireMap(body(R"({"code":200,"data":[1]})")); }, QStringLiteral("字段 data 的值无法读取")},
        {[] { requireMap(body(R"([1])")); }, QStringLiteral("数据类型不符")},
        {[] { expectSuccess(body(R"({"code":true})")); }, QStringLiteral("字段 code 的值无法读取")},
        {[] {
             // The code is 200 and the data is an object, so the envelope passes and the caller's
             // decoder is what fails.
             requireObject(body(R"({"code":200,"data":{}})"), [](const Json&) -> int {
                 throw JsonMappingError(QStringLiteral("LoginSource"), QStringLiteral("appId"),
                                        QStringLiteral("登录来源缺少 appId"));
             });
         },
         QStringLiteral("登录来源缺少 appId")},
    };
    for (const Case& c : cases) {
        const QString m = apiMessage(c.call);
        EXPECT_EQ(m, prefix + c.detail);
    }
}

TEST(ApiEnvelope, Pages) {
    // Absent or null page fields take defaults: an empty list, total 0, page 1 and pageTotal 0. A
    // size given as text is converted, so "15" becomes 15.
    const auto page = requirePage(body(R"({"code":200,"data":{"list":null,"pageSize":"15"}})"), decodeJsonObject);
    EXPECT_TRUE(page.list.isEmpty());
    EXPECT_EQ(page.total, 0);
    EXPECT_EQ(page.page, 1);
    EXPECT_EQ(page.pageSize, 15);
    EXPECT_EQ(page.pageTotal, 0);
    // Text that is not a number is refused and does not fall back to a default.
    EXPECT_TRUE(apiMessage([] { requirePage(body(R"({"code":200,"data":{"pageSize":"abc"}})"), decodeJsonObject); })
                    .startsWith(QStringLiteral("服务器响应格式错误：")));
    // The decoder expects objects, so a bare number in the list fails the whole page.
    EXPECT_TRUE(apiMessage([] { requirePage(body(R"({"code":200,"data":{"list":[1]}})"), decodeJsonObject); })
                    .startsWith(QStringLiteral("服务器响应格式错误：")));
    const auto full = requirePage(body(R"({"code":200,"data":{"list":[{"a":1},{"a":2}],"total":2}})"),
                                  [](const Json& o) { return json::readInt(o, "a"); });
    EXPECT_EQ(full.list, (QList<qint64>{1, 2}));
    EXPECT_EQ(full.total, 2);
}

// A page of raw objects moved out of the body reads as the copying reader reads it, errors
// included.
TEST(ApiEnvelope, ObjectPagesMoveOutOfTheBody) {
    const char* text = R"({"code":200,"data":{"list":[{"a":1},{"b":[2,3]}],"total":7,"page":2,"pageSize":"2"}})";
    const auto copied = requirePage(body(text), decodeJsonObject);
    // Parsed a second time because the move may take the list out of this body, and the copying
    // reader needs its own.
    ResponseBody source = body(text);
    const auto moved = requireObjectPage(std::move(source));
    EXPECT_EQ(moved.list, copied.list);
    EXPECT_EQ(moved.total, 7);
    EXPECT_EQ(moved.page, 2);
    EXPECT_EQ(moved.pageSize, 2);
    // The three bodies fail on a list element, on the code and on the outermost type. The expected
    // text comes from the copying reader, so the two must agree whatever the wording is.
    for (const char* bad : {R"({"code":200,"data":{"list":[1]}})", R"({"code":500,"message":"忙"})", "[]"}) {
        const QString expected = apiMessage([&] { requirePage(body(bad), decodeJsonObject); });
        EXPECT_EQ(apiMessage([&] { requireObjectPage(body(bad)); }), expected) << bad;
    }
    EXPECT_EQ(apiMessage([] { requireObjectPage(std::nullopt); }), QStringLiteral("服务器返回空响应"));
}

TEST(ApiEnvelope, DecodeListOutsideTheGuard) {
    EXPECT_TRUE(decodeList(Json(), decodeJsonObject).isEmpty());
    try {
        // The first element is readable, but the second fails the whole list; no partial result
        // comes back.
        decodeList(Json::parse(R"([{"a":1},3])"), decodeJsonObject);
        // Reached only if nothing was thrown, which would otherwise let the test pass without
        // checking the message.
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Expected list item map, got number"));
    }
    try {
        decodeList(Json::object(), decodeJsonObject);
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Expected a list, got object"));
    }
    EXPECT_THROW(decodeObject(Json("x"), decodeJsonObject), JsonTypeError);
    // Inside the envelope the same failure is a response-format error.
    EXPECT_TRUE(apiMessage([] { requireList(body(R"({"code":200,"data":{"x":1}})"), decodeJsonObject); })
                    .startsWith(QStringLiteral("服务器响应格式错误：")));
}

TEST(ApiEnvelope, MapAndTextShapes) {
    const Json map = requireMap(body(R"({"code":200,"data":{"b":1,"a":2}})"));
    // A map sorted by key would begin with "a".
    EXPECT_EQ(map.begin().key(), "b");  // order kept
    // A number is accepted where text is wanted and comes back as its digits.
    EXPECT_EQ(requireText(body(R"({"code":200,"data":12})")), QStringLiteral("12"));
    EXPECT_TRUE(apiMessage([] { requireMap(body(R"({"code":200,"data":[1]})")); })
                    .startsWith(QStringLiteral("服务器响应格式错误：")));
}

TEST(ApiEnvelope, ValueSemanticsAndTextForm) {
    // Both results are parsed separately, so equality has to come from comparing the contents,
    // nested arrays and objects included.
    auto a = ApiResult<Json>::fromJson(Json::parse(R"({"code":200,"message":"m","data":{"x":[1,{"y":2}]}})"),
                                       decodeJsonObject);
    auto b = ApiResult<Json>::fromJson(Json::parse(R"({"code":200,"message":"m","data":{"x":[1,{"y":2}]}})"),
                                       decodeJsonObject);
    EXPECT_EQ(a, b);
    // Equal results must hash alike, or lookups in a QHash or QSet would miss them.
    EXPECT_EQ(qHash(a), qHash(b));
    // Only the innermost number changes, from 2 to 3, and that alone must make the results differ.
    b.data = Json::parse(R"({"x":[1,{"y":3}]})");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.toString().contains(QStringLiteral("code: 200")));
    EXPECT_TRUE(a.toString().contains(QStringLiteral("message: m")));
    ImApiException one(QStringLiteral("a")), two(QStringLiteral("b"));
    // The messages differ and the texts are equal, so errorText() does not show an
    // ImApiException's message; callers who want it must use message().
    EXPECT_EQ(errorText(one), errorText(two));
}
