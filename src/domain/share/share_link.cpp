/*
 * Reads share-link answers, works out what a preview lets its viewer do, and digs a short code out
 * of arbitrary user text. A preview's results come from the server's action and relation strings,
 * with expiry overriding the button and status texts. Extraction tries the most explicit place
 * first: a shortCode parameter anywhere in the text, then the URL's query, the fragment's query
 * and finally the path. Its result is unvalidated, so it must pass isShareShortCode before it goes
 * into a request.
 */
#include "domain/share/share_link.h"

#include "core/deeplink/desktop_deep_link_parser.h"
#include "core/serialization/flexible_date_time.h"

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace orvane {

// The header's extern declaration gives this const external linkage; without it the constant would
// be local to this source file.
const QString kInvalidShareCodeText = QStringLiteral("分享码无效：应为 4 到 32 位字母或数字");

namespace {

const QString kShareSegment = QStringLiteral("share");
const QString kShortCodeKey = QStringLiteral("shortCode");

QString text(const Json& data, const char* key) {
    return json::textOf(json::valueAt(data, key));
}

QString percentDecoded(const QString& value) {
    return QUrl::fromPercentEncoding(value.toUtf8());
}

// A query's "shortCode" (exact case), decoded by the form rules; "" when absent.
QString shortCodeOf(const QString& encodedQuery) {
    QString query = encodedQuery;
    // QUrlQuery leaves "+" alone, so form-style spaces are restored by hand. This must come before
    // decoding: "a+b%2Bc" then gives "a b+c", keeping the encoded plus.
    query.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrlQuery(query).queryItemValue(kShortCodeKey, QUrl::FullyDecoded);
}

// "invited" is left out on purpose of the rule: an invited viewer still has something to do, so
// the button stays enabled.
bool settles(const QString& relation) {
    return relation == u"member" || relation == u"pending" || relation == u"friend" || relation == u"accepted";
}

bool isCompanyJoin(const QString& action) {
    return action == u"apply_join_company" || action == u"join_company";
}

}  // namespace

ShareLink ShareLink::fromJson(const Json& data) {
    return {text(data, "shortCode"), text(data, "shortUrl"), text(data, "longUrl")};
}

SharePreview SharePreview::fromJson(const Json& data) {
    SharePreview p;
    p.shortCode = text(data, "shortCode");
    p.title = text(data, "title");
    p.subtitle = text(data, "subtitle");
    p.action = text(data, "action");
    p.extraData = text(data, "extraData");
    p.remark = text(data, "remark");
    p.relation = text(data, "relation");
    p.expireTime = FlexibleDateTimeConverter::fromText(text(data, "expireTime").trimmed());
    p.inviterNickname = text(data, "inviterNickname");
    p.inviterAvatar = text(data, "inviterAvatar");
    p.groupName = text(data, "groupName");
    p.groupAvatar = text(data, "groupAvatar");
    return p;
}

bool SharePreview::isExpired(const QDateTime& now) const {
    // Without an expiry the link never expires. The boundary counts as expired: an expiry of
    // 12:00:00 is already over when now is 12:00:00.
    return expireTime && !(*expireTime > now);
}

bool SharePreview::alreadySettled() const {
    return settles(relation);
}

bool SharePreview::actionDisabled(const QDateTime& now) const {
    return isExpired(now) || alreadySettled();
}

bool SharePreview::opensCompanyInvites() const {
    return relation == u"invited" && isCompanyJoin(action);
}

QString SharePreview::targetUserId() const {
    // With exceptions off, malformed text yields a discarded value, which is not an object, so it
    // ends in the same "" as a JSON array or number.
    const Json extra = Json::parse(extraData.toStdString(), nullptr, false);
    if (!extra.is_object()) return {};
    return json::textOf(json::valueAt(extra, "userId"));
}

bool SharePreview::isSelfLink(const QString& currentUserId) const {
    // targetUserId gives "" when the link names nobody, so without the empty check a missing
    // current user would match such a link.
    return action == u"apply_friend" && !currentUserId.isEmpty() && targetUserId() == currentUserId;
}

bool SharePreview::acceptsWithApply() const {
    return isCompanyJoin(action);
}

namespace {

// The button label and the status line of an action for a viewer's relation, unexpired.
struct ActionTexts {
    QString button;
    QString status;
};

// The order of tests decides the text. For a company link, membership and a pending request come
// before the invitation wording, so a "pending" viewer of join_company_by_invite sees the approval
// text, not the accept text.
ActionTexts actionTexts(const QString& action, const QString& relation) {
    const bool joined = relation == u"member" || relation == u"accepted";
    if (action == u"apply_friend" || action == u"register_user") {
        if (relation == u"friend") return {QStringLiteral("已是好友"), QStringLiteral("你们已经是好友")};
        if (action == u"apply_friend") return {QStringLiteral("添加好友"), QStringLiteral("添加对方为好友")};
        return {QStringLiteral("与邀请人成为好友"), QStringLiteral("与邀请人成为好友")};
    }
    const bool byInvite = action == u"join_company_by_invite";
    if (isCompanyJoin(action) || byInvite) {
        if (joined) return {QStringLiteral("已加入"), QStringLiteral("你已是该公司成员")};
        if (relation == u"pending") return {QStringLiteral("审批中"), QStringLiteral("加入申请审批中")};
        if (byInvite) return {QStringLiteral("接受邀请"), QStringLiteral("接受邀请并加入公司")};
        if (relation == u"invited") return {QStringLiteral("查看邀请"), QStringLiteral("你已收到该公司邀请")};
        return {QStringLiteral("申请加入"), QStringLiteral("申请加入公司（需老板审批）")};
    }
    if (action == u"join_group") {
        if (relation == u"member") return {QStringLiteral("已加入"), QStringLiteral("你已是群成员")};
        // The button names the action; the card's line says what the link offers.
        return {QStringLiteral("加入群聊"), QStringLiteral("可通过此链接加入该群")};
    }
    // An unknown action still gets a usable button, and its raw name becomes the status line.
    return {action.contains(QLatin1String("apply")) ? QStringLiteral("申请") : QStringLiteral("接受"), action};
}

const QString kExpiredText = QStringLiteral("链接已过期");

}  // namespace

QString SharePreview::actionButtonLabel(const QDateTime& now) const {
    return isExpired(now) ? kExpiredText : actionTexts(action, relation).button;
}

QString SharePreview::actionDescription(const QDateTime& now) const {
    return isExpired(now) ? kExpiredText : actionTexts(action, relation).status;
}

QString SharePreview::successText() const {
    if (action == u"apply_friend" || action == u"register_user") return QStringLiteral("好友申请已发送");
    if (action == u"apply_join_company") return QStringLiteral("加入申请已提交，等待审批");
    if (action == u"join_company" || action == u"join_company_by_invite") return QStringLiteral("已成功加入公司");
    return QStringLiteral("分享操作已完成");
}

QString extractShareShortCode(const QString& input) {
    const QString text = input.trimmed();
    if (text.isEmpty()) return {};

    // Runs on the raw text, so it also finds a parameter in text that is no valid URL. The
    // required "?", "&" or "#" keeps "myshortCode=" from matching, and the value ends at the next
    // "&" or "#".
    static const QRegularExpression kParameter(QStringLiteral("[?&#]shortCode=([^&#]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = kParameter.match(text); match.hasMatch()) {
        return percentDecoded(match.captured(1)).trimmed();
    }

    const QUrl url(text, QUrl::StrictMode);
    // Strict parsing rejects text such as "Ab 12"; it goes back as it is and is left to
    // isShareShortCode.
    if (!url.isValid()) return text;
    if (const QString code = shortCodeOf(url.query(QUrl::FullyEncoded)); !code.isEmpty()) return code;
    // Links routed in the fragment, like "#/open?shortCode=...", carry their query behind the
    // fragment's own "?", where url.query does not see it.
    if (url.hasFragment()) {
        const QString fragment = url.fragment(QUrl::FullyEncoded);
        const qsizetype mark = fragment.indexOf(QLatin1Char('?'));
        if (mark >= 0) {
            if (const QString code = shortCodeOf(fragment.mid(mark + 1)); !code.isEmpty()) return code;
        }
    }
    // Segments split before decoding: an encoded "/" stays inside its segment, so the code
    // it yields fails the code check instead of naming another path.
    QStringList segments;
    for (const QString& raw : url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        segments << percentDecoded(raw);
    }
    // A bare code such as "Ab12" parses as a relative URL without a scheme, so it leaves here
    // unchanged.
    if (url.scheme().isEmpty() || segments.isEmpty()) return text;
    // The segment after the first "share" wins over the last one: "/open/share/Ab12/x" gives
    // "Ab12". Without that segment the last one is taken, so "/s/Ab12" gives "Ab12" too.
    const qsizetype share = segments.indexOf(kShareSegment);
    if (share >= 0 && share + 1 < segments.size()) return segments[share + 1];
    return segments.last();
}

bool isShareShortCode(const QString& code) {
    // Padding is refused, not removed: a path segment "%20Ab12" decodes to " Ab12" and fails.
    return code == code.trimmed() && DesktopDeepLinkParser::looksLikeShortCode(code);
}

}  // namespace orvane
