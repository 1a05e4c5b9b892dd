// Share links: a user's card, an invitation to register, a group and a company card, each a
// short code with a short and a long URL that expires. Whoever opens one sees a preview
// written for them (their relation to what it offers; their own card shows as their own),
// and acting on it has the real effect: a friend request, joining the group, a join request
// in the company's pending requests. Only the creator revokes a link.
#include "devserver/company_route_helpers.h"
#include "devserver/dev_server.h"
#include "devserver/snapshot_json.h"

#include <QDateTime>
#include <QRandomGenerator>

namespace devserver {

using company_routes::refused;

namespace {

// Lifetime of new links until setShareLinkLifetimeMs changes it: 604,800,000 ms.
constexpr qint64 kShareLinkLifetimeMs = 7LL * 24 * 3600 * 1000;
constexpr int kShareCodeLength = 8;
constexpr int kMaxShareRemarkLength = 200;

// The alphabet leaves out I, O, l, o, 0 and 1, which are easily misread, and keeps 56 characters.
// Codes are case-sensitive, as Shares::find compares them exactly.
QString newShareCode() {
    static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnpqrstuvwxyz23456789";
    QString code;
    // sizeof counts the closing null byte, hence the - 1: bounded then gives 0 to 55 and never
    // picks the terminator.
    for (int i = 0; i < kShareCodeLength; ++i)
        code.append(QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(int(sizeof(kAlphabet) - 1))]));
    return code;
}

// Written in local time, to the second and without a UTC offset.
QString isoTime(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate);
}

}  // namespace

// The state behind all share routes. Revoked links stay in the list with their flag set, so the
// snapshot carries them too.
struct DevServer::Shares {
    // Filled by position both in registerShareRoutes and in readSharesSnapshot, so a field added
    // or moved here must be changed in both places.
    struct Link {
        QString id;
        QString code;
        QString kind;  // friend, register, group, company
        QString creatorId;
        // Empty for friend and register links, which are about the creator.
        QString targetId;  // the group or the company
        QString remark;
        qint64 createdMs = 0;
        qint64 expireMs = 0;
        bool revoked = false;
    };
    QList<Link> links;
    IdSequence nextId{90001};
    qint64 lifetimeMs = kShareLinkLifetimeMs;

    // A revoked link is treated like an unknown code, but an expired one is still returned, so a
    // caller that cares about expiry must test expireMs itself. The pointer leads into links and
    // holds only until that list is changed.
    Link* find(const QString& code) {
        for (Link& l : links)
            if (l.code == code && !l.revoked) return &l;
        return nullptr;
    }
};

// Expires the live links at once and returns how many there were; revoked and already expired ones
// are neither touched nor counted.
int DevServer::expireShareLinks() {
    int n = 0;
    for (Shares::Link& l : shares_->links) {
        if (l.revoked || l.expireMs <= now()) continue;
        // Moves the expiry into the past instead of revoking, so that using the link is answered
        // with "expired" and not with "not found".
        l.expireMs = now() - 1000;
        ++n;
    }
    markChanged();
    return n;
}

// Affects links created from now on; existing ones keep the expireMs worked out when they were
// made. The snapshot does not store this value.
void DevServer::setShareLinkLifetimeMs(qint64 ms) { shares_->lifetimeMs = ms; }

// Returns nullopt for a path that is not handled here, so the caller can tell that from an answer.
// The request's method is not looked at.
std::optional<HttpResponse> DevServer::handleShareAdmin(const HttpRequest& request) {
    if (request.path != "/__dev/share/expire") return std::nullopt;
    return okEnvelope(Json{{"expired", expireShareLinks()}});
}

// Has to run before the other share methods, since it creates the shares_ they all use.
void DevServer::registerShareRoutes() {
    shares_ = std::make_shared<Shares>();
    shares_->nextId.followClock();

    // Shared by the four creating routes, which check first that the user may share the target;
    // this part checks only the remark. 200 UTF-16 units pass, 201 are refused.
    auto create = [this](const Context& c, const QString& kind, const QString& targetId) {
        const QString remark = queryText(c.request, "remark");
        if (remark.size() > kMaxShareRemarkLength) return refused(QStringLiteral("备注不能超过 200 个字符"));
        Shares::Link link{QString::number(shares_->nextId.take()), newShareCode(), kind, c.userId, targetId, remark,
                          now(), now() + shares_->lifetimeMs, false};
        shares_->links.append(link);
        markChanged();
        // "bizId" falls back to the creator's id when there is no target, as with friend and
        // register links. Both URLs carry the same code.
        return okEnvelope(Json{{"id", std8(link.id)},
                               {"bizType", std8(kind)},
                               {"bizId", std8(targetId.isEmpty() ? c.userId : targetId)},
                               {"shortCode", std8(link.code)},
                               {"shortUrl", std8(origin() + QStringLiteral("/s/") + link.code)},
                               {"longUrl", std8(origin() + QStringLiteral("/share?shortCode=") + link.code)},
                               {"expireTime", std8(isoTime(link.expireMs))}});
    };
    addRoute("POST", "/im/share/friend", true, [create](const Context& c) { return create(c, "friend", {}); });
    addRoute("POST", "/im/share/register/invite", true,
             [create](const Context& c) { return create(c, "register", {}); });
    // Only a member can invite to a group: an unknown group is answered with 404, an outsider with
    // 403.
    addRoute("POST", "/im/share/group/invite", true, [this, create](const Context& c) {
        const QString groupId = queryText(c.request, "groupId");
        const DemoGroup* group = data_->groupById(groupId);
        if (!group) return refused(QStringLiteral("群聊不存在"), 404);
        if (!group->memberIds.contains(c.userId)) return refused(QStringLiteral("你不是该群成员"), 403);
        return create(c, "group", groupId);
    });
    addRoute("POST", "/im/share/company/invite", true, [this, create](const Context& c) {
        const QString companyId = queryText(c.request, "companyId");
        // "0" is the one inviteType accepted; a missing value is refused as well.
        if (queryText(c.request, "inviteType") != u"0") return refused(QStringLiteral("参数错误"));
        if (auto no = companies_->check(companyId, c.userId, {}, QStringLiteral("你不是该公司成员"))) return refused(*no);
        return create(c, "company", companyId);
    });

    // Reads only, and does not test the expiry, so an expired link still shows its preview with
    // the past "expireTime". The creator can open it too.
    addRoute("GET", "/im/share/{}/preview", true, [this](const Context& c) {
        const Shares::Link* link = shares_->find(c.params[0]);
        if (!link) return refused(QStringLiteral("分享链接不存在或已撤销"), 404);
        const DemoUser* creator = data_->userById(link->creatorId);
        const QString creatorName = creator ? creator->nickname : QString();
        // "extraData" is an object dumped to a string, so the client has to parse it separately.
        // If the creator's record is gone, the nickname and avatar are empty but the id remains.
        Json preview{{"shortCode", std8(link->code)},
                     {"bizType", std8(link->kind)},
                     {"remark", std8(link->remark)},
                     {"expireTime", std8(isoTime(link->expireMs))},
                     {"inviterUserId", std8(link->creatorId)},
                     {"inviterNickname", std8(creatorName)},
                     {"inviterAvatar", std8(creator ? creator->avatar : QString())},
                     {"extraData", Json{{"userId", std8(link->creatorId)}}.dump()}};
        QString relation;
        // Both kinds lead to the creator and share the relation and subtitle; they differ in the
        // title and the action offered.
        if (link->kind == u"friend" || link->kind == u"register") {
            relation = contacts_->friendship(c.userId, link->creatorId) ? QStringLiteral("friend") : QString();
            preview["title"] = std8(link->kind == u"friend" ? creatorName : creatorName + QStringLiteral(" 邀请你加入"));
            preview["subtitle"] = std8(creator ? QStringLiteral("账号：") + creator->username : QString());
            preview["action"] = link->kind == u"friend" ? "apply_friend" : "register_user";
        } else if (link->kind == u"group") {
            // Looked up again on each preview, because the group may have gone since the link was
            // made. The name and member count are therefore current, not those at creation.
            const DemoGroup* group = data_->groupById(link->targetId);
            if (!group) return refused(QStringLiteral("群聊不存在"), 404);
            relation = group->memberIds.contains(c.userId) ? QStringLiteral("member") : QString();
            preview["title"] = std8(group->name);
            preview["subtitle"] = std8(QStringLiteral("%1 人 · %2 邀请").arg(group->memberIds.size()).arg(creatorName));
            preview["action"] = "join_group";
            preview["groupId"] = std8(group->id);
            preview["groupName"] = std8(group->name);
            preview["groupAvatar"] = std8(contacts_->settings(group->id).avatar);
        } else {
            const DemoCompany* company = companies_->company(link->targetId);
            if (!company) return refused(QStringLiteral("公司不存在"), 404);
            // The first relation found wins, in the order member, pending, invited, because the
            // loops below fill it only while it is empty. Someone with both a pending request and
            // a pending invitation sees "pending". Requests and invitations with another status
            // leave no relation.
            if (company->member(c.userId)) relation = QStringLiteral("member");
            for (const auto& r : company->joinRequests)
                if (relation.isEmpty() && r.userId == c.userId && r.status == u"pending") relation = QStringLiteral("pending");
            for (const auto& i : company->invites)
                if (relation.isEmpty() && i.inviteeId == c.userId && i.status == u"pending") relation = QStringLiteral("invited");
            preview["title"] = std8(company->name);
            preview["subtitle"] = std8(QStringLiteral("%1 名成员 · %2 分享").arg(company->members.size()).arg(creatorName));
            preview["action"] = "apply_join_company";
        }
        preview["relation"] = std8(relation);
        return okEnvelope(preview);
    });

    // Does the work for both /apply and /accept, with apply telling which was called. The checks
    // on the link come first, then those of its kind, and data changes only after all of them have
    // passed.
    auto act = [this](const Context& c, bool apply) {
        Shares::Link* link = shares_->find(c.params[0]);
        if (!link) return refused(QStringLiteral("分享链接不存在或已撤销"), 404);
        // A link is already expired at the exact millisecond of expireMs, the same boundary
        // expireShareLinks uses.
        if (link->expireMs <= now()) return refused(QStringLiteral("分享链接已过期"));
        if (link->creatorId == c.userId) return refused(QStringLiteral("不能使用自己创建的分享链接"));
        const bool companyLink = link->kind == u"company";
        // Company links go only through /apply, the other kinds only through /accept. A group link
        // sent to /apply has apply true and companyLink false and is told that no application is
        // needed; a company link sent to /accept is told that one is.
        if (apply != companyLink)
            return refused(apply ? QStringLiteral("该链接不需要申请") : QStringLiteral("该链接需要提交申请"));
        if (link->kind == u"friend" || link->kind == u"register") {
            // A register link acts like a friend link here: the user who opens it sends the
            // creator a friend request, with the link's remark as its text.
            if (contacts_->friendship(c.userId, link->creatorId)) return refused(QStringLiteral("你们已经是好友"));
            if (auto no = contacts_->apply(c.userId, link->creatorId, link->remark, now())) return refused(*no);
        } else if (link->kind == u"group") {
            DemoGroup* group = data_->mutableGroup(link->targetId);
            if (!group) return refused(QStringLiteral("群聊不存在"), 404);
            if (group->memberIds.contains(c.userId)) return refused(QStringLiteral("你已是群成员"));
            // Joining comes before the tip, so the newcomer is already a member when it is posted.
            contacts_->addMember(*group, c.userId, now());
            postGroupTip(group->id, c.userId,
                         QStringLiteral("%1 通过分享链接加入了群聊").arg(nicknameOf(c.userId)));
        } else {
            DemoCompany* company = companies_->company(link->targetId);
            if (!company) return refused(QStringLiteral("公司不存在"), 404);
            if (company->member(c.userId)) return refused(QStringLiteral("你已经是该公司成员"));
            // Only a pending request blocks a new one; after a decided one the user can apply
            // again.
            for (const auto& r : company->joinRequests)
                if (r.userId == c.userId && r.status == u"pending")
                    return refused(QStringLiteral("你已提交过申请，请等待审核"));
            const QString remark = link->remark.isEmpty() ? QStringLiteral("通过分享链接申请加入") : link->remark;
            // Put at the front, so the newest request comes first in the company's list.
            company->joinRequests.prepend({companies_->nextId(), c.userId, remark, QStringLiteral("pending"), now()});
        }
        // The link is not marked as used, so it serves any number of people until it expires or is
        // revoked.
        markChanged();
        return okEnvelope();
    };
    addRoute("POST", "/im/share/{}/apply", true, [act](const Context& c) { return act(c, true); });
    addRoute("POST", "/im/share/{}/accept", true, [act](const Context& c) { return act(c, false); });

    // Sets a flag and removes nothing, and undoes nothing done through the link. As find skips
    // revoked links, a second DELETE gets 404. An expired link can still be revoked.
    addRoute("DELETE", "/im/share/{}", true, [this](const Context& c) {
        Shares::Link* link = shares_->find(c.params[0]);
        if (!link) return refused(QStringLiteral("分享链接不存在或已撤销"), 404);
        if (link->creatorId != c.userId) return refused(QStringLiteral("只能撤销自己创建的链接"), 403);
        link->revoked = true;
        markChanged();
        return okEnvelope();
    });
}

// Saves revoked and expired links as well. The key names must stay the same as those
// readSharesSnapshot looks up.
Json DevServer::sharesSnapshot() const {
    using snapshot::text;
    Json links = Json::array();
    for (const Shares::Link& l : shares_->links) {
        links.push_back(Json{{"id", text(l.id)},
                             {"code", text(l.code)},
                             {"kind", text(l.kind)},
                             {"creatorId", text(l.creatorId)},
                             {"targetId", text(l.targetId)},
                             {"remark", text(l.remark)},
                             {"createdMs", l.createdMs},
                             {"expireMs", l.expireMs},
                             {"revoked", l.revoked}});
    }
    return Json{{"links", links}, {"nextId", shares_->nextId.next()}};
}

// Works in two steps: everything is parsed here into locals, and only the returned function
// changes shares_. A missing key or wrong type thus fails before any live state is touched.
std::function<void()> DevServer::readSharesSnapshot(const Json& saved) {
    using snapshot::text;
    QList<Shares::Link> links;
    for (const Json& l : saved.at("links")) {
        links.append({text(l, "id"), text(l, "code"), text(l, "kind"), text(l, "creatorId"), text(l, "targetId"),
                      text(l, "remark"), l.at("createdMs").get<qint64>(), l.at("expireMs").get<qint64>(),
                      l.at("revoked").get<bool>()});
    }
    const qint64 nextId = saved.at("nextId").get<qint64>();
    // Captures copies, so it can run after the saved JSON is gone, but this server must still
    // exist.
    return [this, links, nextId] {
        // Replaces the present links instead of merging. The id sequence is restored with them, so
        // that new links continue from the saved numbering.
        shares_->links = links;
        shares_->nextId.restore(nextId);
    };
}

}  // namespace devserver
