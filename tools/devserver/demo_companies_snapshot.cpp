// The companies' saved state, record by record. Reading takes every key (a file missing one is
// damaged) and checks the kinds, so a damaged file changes nothing.
#include "devserver/demo_companies.h"
#include "devserver/snapshot_json.h"

namespace devserver {

using namespace snapshot;

namespace {

using C = DemoCompany;

// Turns a list into a JSON array in the same order, with write called once per record. Both
// template types are deduced, so a function or a lambda can be passed.
template <typename Record, typename Write>
Json savedList(const QList<Record>& records, Write write) {
    Json array = Json::array();
    for (const Record& r : records) array.push_back(write(r));
    return array;
}
// The reverse of savedList. Record appears only in the return type and cannot be deduced, so each
// call must name it.
template <typename Record, typename Read>
QList<Record> readList(const Json& array, Read read) {
    // Without this test a null would loop zero times and pass as an empty list. Throwing here, or
    // from read on a single bad element, abandons the whole list.
    if (!array.is_array()) throw std::runtime_error("a list expected");
    QList<Record> records;
    for (const Json& j : array) records.append(read(j));
    return records;
}

// Here text() and texts() turn strings into JSON; the read functions use overloads of the same
// names for the way back.
Json savedRole(const C::Role& r) {
    return Json{{"id", text(r.id)},         {"code", text(r.code)},           {"name", text(r.name)},
                {"description", text(r.description)}, {"dataScope", text(r.dataScope)}, {"level", r.level},
                {"builtin", r.builtin},     {"isDefault", r.isDefault},       {"permissions", texts(r.permissions)}};
}
// The braces fill the struct by position, so this order must match the declaration of Role. Five
// strings stand side by side, and swapping two of them would still compile.
C::Role readRole(const Json& j) {
    return {text(j, "id"),   text(j, "code"), text(j, "name"), text(j, "description"), text(j, "dataScope"),
            j.at("level").get<int>(), j.at("builtin").get<bool>(), j.at("isDefault").get<bool>(),
            texts(j.at("permissions"))};
}

// The join time is stored as raw milliseconds, not through timeJson as on the wire, so it comes
// back exactly as it was.
Json savedMember(const C::Member& m) {
    return Json{{"userId", text(m.userId)}, {"employeeNo", text(m.employeeNo)}, {"jobTitle", text(m.jobTitle)},
                {"roleIds", texts(m.roleIds)}, {"joinTimeMs", m.joinTimeMs}};
}
// Filled by position like readRole: the three strings, the role ids, then the time must follow the
// member order of the struct.
C::Member readMember(const Json& j) {
    return {text(j, "userId"), text(j, "employeeNo"), text(j, "jobTitle"), texts(j.at("roleIds")),
            j.at("joinTimeMs").get<qint64>()};
}

// Departments are saved as a flat list. The tree exists only through parentId, so nothing is
// nested here but the department's own members.
Json savedDepartment(const C::Department& d) {
    return Json{{"id", text(d.id)},
                {"name", text(d.name)},
                {"parentId", text(d.parentId)},
                {"sortOrder", d.sortOrder},
                {"status", d.status},
                {"leaderIds", texts(d.leaderIds)},
                {"adminIds", texts(d.adminIds)},
                {"cascadeAdmins", d.cascadeAdmins},
                {"members", savedList(d.members, [](const C::DepartmentMember& m) {
                     // Only the user id, the primary mark and the department title belong to this
                     // link; the rest of the person is saved with the company member or the
                     // account.
                     return Json{{"userId", text(m.userId)}, {"primary", m.primary}, {"jobTitle", text(m.jobTitle)}};
                 })}};
}
C::Department readDepartment(const Json& j) {
    // Also positional. The two ints and the two id lists are neighbours of the same type, so the
    // compiler would not notice an exchange of sortOrder and status or of leaders and admins.
    return {text(j, "id"), text(j, "name"), text(j, "parentId"), j.at("sortOrder").get<int>(), j.at("status").get<int>(),
            texts(j.at("leaderIds")), texts(j.at("adminIds")), j.at("cascadeAdmins").get<bool>(),
            readList<C::DepartmentMember>(j.at("members"), [](const Json& m) {
                return C::DepartmentMember{text(m, "userId"), m.at("primary").get<bool>(), text(m, "jobTitle")};
            })};
}

// Every key written here is demanded by readCompany under the same spelling. A new field therefore
// has to be added in both places, and files saved before it will then be refused. The names differ
// from the wire forms, for example name here and companyName there.
Json savedCompany(const C& c) {
    return Json{
        {"id", text(c.id)},
        {"name", text(c.name)},
        {"code", text(c.code)},
        {"avatar", text(c.avatar)},
        {"description", text(c.description)},
        {"industry", text(c.industry)},
        {"scale", text(c.scale)},
        {"address", text(c.address)},
        {"contactPhone", text(c.contactPhone)},
        {"contactVisibility", text(c.contactVisibility)},
        {"parentId", text(c.parentId)},
        {"status", text(c.status)},
        {"bossId", text(c.bossId)},
        {"isPublic", c.isPublic},
        {"createTimeMs", c.createTimeMs},
        {"roles", savedList(c.roles, savedRole)},
        {"members", savedList(c.members, savedMember)},
        {"departments", savedList(c.departments, savedDepartment)},
        {"joinRequests", savedList(c.joinRequests,
                                   [](const C::JoinRequest& r) {
                                       // Requests keep remark before status while invites have it
                                       // the other way round. Order is harmless in these keyed
                                       // objects, but it matters in the positional readers below.
                                       return Json{{"id", text(r.id)},         {"userId", text(r.userId)},
                                                   {"remark", text(r.remark)}, {"status", text(r.status)},
                                                   {"createTimeMs", r.createTimeMs}};
                                   })},
        {"invites", savedList(c.invites,
                              [](const C::Invite& i) {
                                  return Json{{"id", text(i.id)},         {"inviterId", text(i.inviterId)},
                                              {"inviteeId", text(i.inviteeId)}, {"status", text(i.status)},
                                              {"remark", text(i.remark)}, {"createTimeMs", i.createTimeMs}};
                              })},
        {"announcements", savedList(c.announcements,
                                    [](const C::Announcement& a) {
                                        // The whole list of readers is saved, not just a count,
                                        // since announcementJson needs it to tell whether a given
                                        // viewer has read the item.
                                        return Json{{"id", text(a.id)},
                                                    {"title", text(a.title)},
                                                    {"content", text(a.content)},
                                                    {"publisherId", text(a.publisherId)},
                                                    {"pinned", a.pinned},
                                                    {"publishTimeMs", a.publishTimeMs},
                                                    {"readBy", texts(a.readBy)}};
                                    })},
        {"audit", savedList(c.audit,
                            [](const C::AuditEntry& e) {
                                return Json{{"operatorId", text(e.operatorId)}, {"action", text(e.action)},
                                            {"targetName", text(e.targetName)}, {"ip", text(e.ip)},
                                            {"createTimeMs", e.createTimeMs}};
                            })},
        {"history", savedList(c.history,
                              [](const C::FormerMember& f) {
                                  return Json{{"userId", text(f.userId)},     {"nickname", text(f.nickname)},
                                              {"jobTitle", text(f.jobTitle)}, {"leaveType", text(f.leaveType)},
                                              {"leaveTimeMs", f.leaveTimeMs}};
                              })},
        {"fields", savedList(c.fields, [](const C::Field& f) {
             return Json{{"id", text(f.id)},         {"fieldCode", text(f.fieldCode)},   {"fieldName", text(f.fieldName)},
                         {"visibility", text(f.visibility)}, {"required", f.required}, {"sortOrder", f.sortOrder}};
         })}};
}

// Fills a local company field by field. A missing key or a value of the wrong kind throws, and the
// half-filled company is dropped with the stack frame.
C readCompany(const Json& j) {
    C c;
    c.id = text(j, "id");
    c.name = text(j, "name");
    c.code = text(j, "code");
    c.avatar = text(j, "avatar");
    c.description = text(j, "description");
    c.industry = text(j, "industry");
    c.scale = text(j, "scale");
    c.address = text(j, "address");
    c.contactPhone = text(j, "contactPhone");
    c.contactVisibility = text(j, "contactVisibility");
    c.parentId = text(j, "parentId");
    c.status = text(j, "status");
    c.bossId = text(j, "bossId");
    // get<bool>() accepts only a JSON boolean, so the 1 or 0 used for flags in some wire forms
    // would be refused here.
    c.isPublic = j.at("isPublic").get<bool>();
    c.createTimeMs = j.at("createTimeMs").get<qint64>();
    c.roles = readList<C::Role>(j.at("roles"), readRole);
    c.members = readList<C::Member>(j.at("members"), readMember);
    c.departments = readList<C::Department>(j.at("departments"), readDepartment);
    // In this and the following lambdas the braces again fill by position, so a change to a
    // struct's member order must be carried over to them.
    c.joinRequests = readList<C::JoinRequest>(j.at("joinRequests"), [](const Json& r) {
        return C::JoinRequest{text(r, "id"), text(r, "userId"), text(r, "remark"), text(r, "status"),
                              r.at("createTimeMs").get<qint64>()};
    });
    c.invites = readList<C::Invite>(j.at("invites"), [](const Json& i) {
        return C::Invite{text(i, "id"),     text(i, "inviterId"), text(i, "inviteeId"),
                         text(i, "status"), text(i, "remark"),    i.at("createTimeMs").get<qint64>()};
    });
    c.announcements = readList<C::Announcement>(j.at("announcements"), [](const Json& a) {
        return C::Announcement{text(a, "id"),        text(a, "title"),           text(a, "content"),
                               text(a, "publisherId"), a.at("pinned").get<bool>(), a.at("publishTimeMs").get<qint64>(),
                               texts(a.at("readBy"))};
    });
    c.audit = readList<C::AuditEntry>(j.at("audit"), [](const Json& e) {
        return C::AuditEntry{text(e, "operatorId"), text(e, "action"), text(e, "targetName"), text(e, "ip"),
                             e.at("createTimeMs").get<qint64>()};
    });
    c.history = readList<C::FormerMember>(j.at("history"), [](const Json& f) {
        return C::FormerMember{text(f, "userId"), text(f, "nickname"), text(f, "jobTitle"), text(f, "leaveType"),
                               f.at("leaveTimeMs").get<qint64>()};
    });
    c.fields = readList<C::Field>(j.at("fields"), [](const Json& f) {
        return C::Field{text(f, "id"),         text(f, "fieldCode"),           text(f, "fieldName"),
                        text(f, "visibility"), f.at("required").get<bool>(), f.at("sortOrder").get<int>()};
    });
    return c;
}

}  // namespace

// The id counter is saved beside the companies so that a restore brings both back to the same
// moment.
Json DemoCompanies::snapshot() const {
    return Json{{"companies", savedList(companies_, savedCompany)}, {"nextId", nextId_.next()}};
}

// Works in two stages: everything is parsed into locals first, and the live state changes only
// when the returned function is called. Bad input throws before that function exists, so a caller
// can read several parts and apply them once all have succeeded.
std::function<void()> DemoCompanies::readSnapshot(const Json& saved) {
    const auto companies = readList<DemoCompany>(saved.at("companies"), readCompany);
    const qint64 next = saved.at("nextId").get<qint64>();
    // The parsed values are captured by copy and outlive this call, but this is a bare pointer, so
    // the object must still exist when the function runs. Running it replaces the whole list, so
    // pointers into the former companies_ must not be used afterwards.
    return [this, companies, next] {
        companies_ = companies;
        nextId_.restore(next);
    };
}

}  // namespace devserver
