/*
 * Builds the company administration records from JSON objects. Each fromJson wraps its object in
 * an AdminReader and fills the struct by position, so the order of the reads must follow the order
 * of the members in the header. Where a read names two keys, the second is the fallback for the
 * first. The records do not depend on each other.
 */
#include "domain/company/company_admin_models.h"

#include "core/serialization/record_readers.h"

namespace orvane {

CompanyMemberRecord CompanyMemberRecord::fromJson(const Json& object) {
    const AdminReader in(object);
    // The first six reads are all texts, so swapping two of them would still compile and put
    // values in the wrong members. The key "memberRoleName" fills roleName.
    return {in.text("userId"),
            in.text("nickname"),
            in.text("avatar"),
            in.text("employeeNo"),
            in.text("jobTitle"),
            in.text("memberRoleName"),
            in.text({"primaryDepartmentName", "departmentName"}),
            in.dateTime({"joinTime", "createTime"}),
            in.texts("roleIds")};
}

CompanyAuditRecord CompanyAuditRecord::fromJson(const Json& object) {
    const AdminReader in(object);
    return {in.text("operatorNickname"), in.text("action"), in.text("targetName"), in.text("ip"),
            in.dateTime("createTime")};
}

CompanyAnnouncement CompanyAnnouncement::fromJson(const Json& object) {
    const AdminReader in(object);
    // The two flags sit side by side with the same type: pinned must be read before read.
    return {in.text("id"),           in.text("title"),  in.text("content"),
            in.text("publisherNickname"), in.flag("pinned"), in.flag("read"),
            in.dateTime({"publishTime", "createTime"})};
}

CompanyRoleRecord CompanyRoleRecord::fromJson(const Json& object) {
    const AdminReader in(object);
    // These two are read as integers and compared with 1, so 0, 2 or a missing key gives false.
    return {in.text("id"),
            in.text("roleName"),
            in.integer("isBuiltin") == 1,
            in.integer("isDefault") == 1,
            in.text("dataScope"),
            in.integer("userCount"),
            in.texts("permissions")};
}

CompanyJoinRequest CompanyJoinRequest::fromJson(const Json& object) {
    const AdminReader in(object);
    // The applicant's user id is read last, away from the nickname and avatar, because the struct
    // declares it after createTime.
    return {in.text("id"),     in.text("applicantNickname"), in.text("applicantAvatar"),
            in.text("status"), in.text("remark"),            in.dateTime("createTime"),
            in.text("applicantUserId")};
}

CompanyStatistics CompanyStatistics::fromJson(const Json& object) {
    const AdminReader in(object);
    // Nine counts of one type in a row: a new one must be inserted at the same place here and in
    // the struct, or the later counts shift.
    return {in.integer("activeMemberCount"),
            in.integer("historyMemberCount"),
            in.integer({"totalDepartmentCount", "departmentCount"}),
            in.integer("pendingJoinRequestCount"),
            in.integer("pendingInviteCount"),
            in.integer("subsidiaryCount"),
            in.integer("roleCount"),
            in.integer("announcementCount"),
            in.integer("newJoin7dCount")};
}

CompanyDetail CompanyDetail::fromJson(const Json& object) {
    const AdminReader in(object);
    // Nine texts come first and the flag closes the list, matching the declaration order.
    return {in.text("id"),       in.text("companyName"), in.text("companyCode"), in.text("avatar"),
            in.text("description"), in.text("industry"), in.text("scale"),      in.text("address"),
            in.text("contactPhone"), in.flag("isPublic")};
}

CompanyBroadcastResult CompanyBroadcastResult::fromJson(const Json& object) {
    const AdminReader in(object);
    // The sent count precedes the total; both are integers, so the compiler would not notice a
    // swap.
    return {in.integer("sentCount"), in.integer("totalCount")};
}

}  // namespace orvane
