// The contacts error sentence and the count badge.
#include "core/errors/app_errors.h"
#include "features/contacts/presentation/contacts_list_states.h"
#include "features/contacts/presentation/friendly_contact_error.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Lets a case write its exception as a plain value although friendlyContactError takes an
// exception_ptr. The exception is stored as type E, so pass the concrete type: an argument typed
// as a base class would be sliced and judged as that base.
template <typename E>
QString sentenceFor(E error) {
    return friendlyContactError(std::make_exception_ptr(std::move(error)));
}

// The status goes in twice, as text inside the message and as the last argument. For 503 the
// message reads "... status code of 503. " followed by the remark.
HttpClientException refusedWith(int status) {
    return HttpClientException(
        HttpClientException::Kind::BadResponse, "http://h/im/friend/my/list",
        QStringLiteral("This exception was thrown because the response has a status code of %1. %2")
            .arg(status)
            .arg(HttpClientException::kRejectedStatusRemark),
        status);
}

}  // namespace

// The rules look at the text as well as the type: an ImApiException saying "Connection reset" gets
// the same sentence as a SocketError. A server message that no rule claims is shown as it is,
// while a blank one becomes the general failure sentence.
TEST(FriendlyContactError, SentencesByRule) {
    const QString signIn = "登录状态已失效或无权限，请重新登录后重试";
    const QString unavailable = "联系人服务暂时不可用，请稍后重试";
    const QString parse = "联系人数据解析失败，请更新客户端后重试";
    const QString connect = "无法连接联系人服务，请检查网络与后端地址后重试";
    const QString failed = "联系人加载失败，请稍后重试";
    // Exactly at the limit: 80 characters pass unchanged and the 81st brings the prefix. The limit
    // counts characters, since these 80 take 240 bytes in UTF-8.
    const QString eighty(80, QChar(u'字'));
    struct Case {
        QString got;
        QString expected;
    };
    // The sentences are all computed while this array is built, so the loop below only compares
    // them.
    const Case cases[] = {
        {sentenceFor(refusedWith(503)), "联系人服务暂时不可用（503），请确认后端已启动后重试"},
        {sentenceFor(refusedWith(502)), "联系人服务暂时不可用（502），请确认后端已启动后重试"},
        {sentenceFor(refusedWith(500)), unavailable},
        {sentenceFor(refusedWith(401)), signIn},
        {sentenceFor(refusedWith(403)), signIn},
        {sentenceFor(refusedWith(404)), failed},  // any other transport error
        {sentenceFor(ImApiException("[401000] token invalid")), signIn},
        {sentenceFor(ImApiException("[403000] 拒绝")), signIn},
        {sentenceFor(ImApiException("[403] 拒绝")), "[403] 拒绝"},  // 403 alone is no sign-in code
        {sentenceFor(ImApiException("[500001] 内部错误")), unavailable},
        {sentenceFor(ImApiException("登录已过期，请重新登录")), signIn},
        {sentenceFor(ImApiException("服务器响应缺少数据")), parse},
        {sentenceFor(ImApiException("服务器响应格式错误：x")), parse},
        {sentenceFor(JsonMappingError("FriendContact", "isTop", "bad")), parse},
        {sentenceFor(FormatError("Expected an integer")), parse},
        {sentenceFor(HttpClientException(HttpClientException::Kind::ConnectionError, "u", "refused")), connect},
        {sentenceFor(SocketError("host lookup failed")), connect},
        {sentenceFor(ImApiException("Connection reset")), connect},
        {sentenceFor(ImApiException("  ")), failed},
        {sentenceFor(ImApiException("[409] 对方已经是你的好友")), "[409] 对方已经是你的好友"},
        {sentenceFor(ImApiException(eighty)), eighty},
        {sentenceFor(ImApiException(eighty + "多")), "联系人加载失败：" + eighty + "多"},
        {friendlyContactError(std::exception_ptr()), failed},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST(ContactsListStates, BadgeTextAndRetry) {
    EXPECT_EQ(CountBadge::textFor(7), "7");
    EXPECT_EQ(CountBadge::textFor(99), "99");
    EXPECT_EQ(CountBadge::textFor(100), "99+");
    // A single digit is the narrowest text, so this is where the minimum side matters.
    CountBadge badge(1);
    EXPECT_GE(badge.sizeHint().width(), CountBadge::kMinSide);
    // A count set later goes through the same cap as textFor: 1000 becomes "99+".
    badge.setCount(1000);
    EXPECT_EQ(badge.text(), "99+");

    // Captured by reference in the retry callback, so it must be declared before the ErrorState
    // and outlive it.
    int retries = 0;
    ErrorState error("联系人加载失败，请稍后重试", [&] { ++retries; });
    EXPECT_EQ(error.retryButton()->text(), "重试");
    error.retryButton()->click();
    EXPECT_EQ(retries, 1);
    EXPECT_EQ(EmptyState("暂无好友").text(), "暂无好友");
}
