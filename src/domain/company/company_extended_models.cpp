/*
 * Builds the extended company records from the server's JSON objects. Each fromJson wraps the
 * object in an ExtendedReader that carries the record's name, then fills the struct by position,
 * so the values must stand in the order in which the header declares the members.
 * CompanyFieldConfig also travels back: it is read, changed through copyWith and written out by
 * toJson. The department tree is built by recursion through its children.
 */
#include "domain/company/company_extended_models.h"

#include "core/serialization/record_readers.h"

namespace orvane {

CompanyRoleTemplate CompanyRoleTemplate::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyRoleTemplate");
    // The fallback "SELF" repeats the header's default on purpose: this list initialises every
    // member, so the header's own initialiser does not take part.
    return {in.text("roleCode"),
            in.text("roleName"),
            in.integer("roleLevel"),
            in.text("dataScope", QStringLiteral("SELF")),
            in.text("description"),
            in.texts("permissionCodes")};
}

CompanyPermission CompanyPermission::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyPermission");
    // The inner braces are one argument, the keys to try in order, so three values still match
    // three members.
    return {in.text({"permissionCode", "code"}), in.text({"permissionName", "name"}),
            in.text({"categoryName", "category"})};
}

CompanyFieldConfig CompanyFieldConfig::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyFieldConfig");
    return {in.text("id"),
            in.text("fieldCode"),
            in.text("fieldName"),
            in.text("visibility", QStringLiteral("ALL")),
            in.flag("isRequired"),
            in.integer("sortOrder")};
}

// Writes the same keys that fromJson reads, so a row can be read, changed and saved under one set
// of names. The texts go out as UTF-8.
Json CompanyFieldConfig::toJson() const {
    Json out = Json::object();
    if (!id.isEmpty()) out["id"] = id.toStdString();
    out["fieldCode"] = fieldCode.toStdString();
    out["fieldName"] = fieldName.toStdString();
    out["visibility"] = visibility.toStdString();
    // The server stores the flag as a number.
    out["isRequired"] = required ? 1 : 0;
    out["sortOrder"] = sortOrder;
    return out;
}

CompanyFieldConfig CompanyFieldConfig::copyWith(std::optional<QString> newVisibility,
                                                std::optional<bool> newRequired) const {
    // Starts from the whole row, so id, codes and sort order survive. On an "ALL" row,
    // copyWith(std::nullopt, true) keeps "ALL" and makes the field required.
    CompanyFieldConfig copy = *this;
    // An optional that holds "" still counts as given and clears the visibility; only std::nullopt
    // keeps the old value.
    if (newVisibility) copy.visibility = std::move(*newVisibility);
    if (newRequired) copy.required = *newRequired;
    return copy;
}

CompanyMemberHistory CompanyMemberHistory::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyMemberHistory");
    return {in.text("nickname"), in.text("avatar"), in.text("jobTitle"), in.text("leaveType"),
            in.dateTime("leaveTime")};
}

// Works as an allow list: " Rejected " becomes "rejected" and passes, while a relation not named
// here blocks applying until it is added. Both canApply methods rest on this rule.
bool companyRelationAllowsApply(const QString& relation) {
    const QString key = relation.trimmed().toLower();
    return key.isEmpty() || key == u"none" || key == u"rejected";
}

PublicCompany PublicCompany::fromJson(const Json& object) {
    const ExtendedReader in(object, "PublicCompany");
    // The fallback relation "none" makes canApply() true for a company sent without one.
    return {in.text("id"),           in.text("companyName"), in.text("avatar"),
            in.text("description"),  in.integer("memberCount"), in.text("industry"),
            in.text("relation", QStringLiteral("none"))};
}

QString PublicCompanyDetail::bossDisplayName() const {
    // Trimming serves the test only: a nickname of two spaces gives the user id, but " Ann " is
    // returned with its spaces.
    return bossNickname.trimmed().isEmpty() ? bossUserId : bossNickname;
}

PublicCompanyDetail PublicCompanyDetail::fromJson(const Json& object) {
    const ExtendedReader in(object, "PublicCompanyDetail");
    // Many neighbours are texts, so two swapped lines would still compile and put, say, the
    // request id into the invitation id.
    return {in.text("id"),
            in.text("companyName"),
            in.text("avatar"),
            in.text("description"),
            in.text("bossUserId"),
            in.text("bossNickname"),
            in.text("bossAvatar"),
            in.integer("memberCount"),
            in.dateTime("createTime"),
            in.text("relation", QStringLiteral("none")),
            in.text("pendingRequestId"),
            in.text("pendingInviteId")};
}

CompanyInvite CompanyInvite::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyInvite");
    // The inviter comes before the invitee, as in the header; both are texts, so the compiler
    // would not notice an exchange.
    return {in.text("id"),
            in.text("companyName"),
            in.text("companyAvatar"),
            in.text("inviterNickname"),
            in.text("inviteeNickname"),
            in.text("status"),
            in.text("remark"),
            in.dateTime("createTime")};
}

CompanySubsidiary CompanySubsidiary::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanySubsidiary");
    return {in.text("id"),     in.text("companyCode"),    in.text("companyName"), in.text("avatar"),
            in.text("status"), in.integer("memberCount")};
}

DepartmentLeaderRecord DepartmentLeaderRecord::fromJson(const Json& object) {
    const ExtendedReader in(object, "DepartmentLeaderRecord");
    return {in.text("userId"), in.text("nickname"), in.text({"avatar", "avatarUrl"}), in.text("jobTitle")};
}

DepartmentMemberRecord DepartmentMemberRecord::fromJson(const Json& object) {
    const ExtendedReader in(object, "DepartmentMemberRecord");
    // Unlike the leader record, this one reads the picture from "avatar" alone.
    return {in.text("userId"), in.text("nickname"),  in.text("username"),
            in.text("avatar"), in.flag("isPrimary"), in.text("jobTitle")};
}

CompanyDepartmentRecord CompanyDepartmentRecord::fromJson(const Json& object) {
    const ExtendedReader in(object, "CompanyDepartmentRecord");
    // Each child object goes through this same function, so the nesting of the JSON becomes the
    // nesting of the records; parentId is stored as sent and plays no part in it. With
    // "memberCount" 4 and no "totalMemberCount", both counts are 4; with a total of 9 they are 4
    // and 9.
    return {in.text("id"),
            in.text("name"),
            in.text("parentId"),
            in.text("leaderNickname"),
            in.integer("memberCount"),
            in.integer({"totalMemberCount", "memberCount"}),
            in.integer("level"),
            in.integer("status"),
            in.objects<CompanyDepartmentRecord>("children", &CompanyDepartmentRecord::fromJson)};
}

}  // namespace orvane
