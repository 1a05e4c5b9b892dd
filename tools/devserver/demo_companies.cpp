/*
 * Builds a set of linked demo companies at start and then serves them from memory: finding them by
 * id or by the id of a part, changing membership, and deciding whether a user may act. The
 * constructor runs seed, which fills seededUsers_ and companies_ side by side, and only then
 * passes the users on to DemoData. Lookups scan the lists and return pointers into them, so a
 * pointer is good only until its list grows or shrinks. For rights, check asks access for a
 * member's merged roles, in the company and in its parent.
 */
#include "devserver/demo_companies.h"

#include <algorithm>

namespace devserver {

namespace {

// 60LL makes the product 64-bit: the oldest seeded audit entry lies 40 * 17 = 680 hours back,
// which is 2,448,000,000 ms and more than a 32-bit int holds.
constexpr qint64 kHourMs = 60LL * 60 * 1000;
constexpr int kAuditEntries = 40;
// Replaces the drawn id of the demo company. Its subsidiaries store the same value as parentId, so
// both sides must use this constant.
const QString kDemoCompanyId = QStringLiteral("20001");

struct Person {
    const char* nickname;
    const char* department;  // key of the department it works in
    const char* jobTitle;
};

// The demo company's staff beyond the five original accounts; employee numbers AF0006 on.
constexpr Person kStaff[] = {
    {"何雅琴", "zjb", "总经理助理"},    {"苏文博", "zjb", "行政主管"},        {"马建国", "yfzx", "研发总监"},
    {"杨晨曦", "qd", "前端工程师"},     {"郭子豪", "qd", "前端工程师"},       {"罗俊杰", "zm", "桌面端工程师"},
    {"宋佳怡", "zm", "桌面端工程师"},   {"唐浩然", "zm", "高级桌面端工程师"}, {"许志远", "yd", "iOS 工程师"},
    {"韩梦瑶", "yd", "Android 工程师"}, {"冯宇航", "yd", "移动端工程师"},     {"邓海涛", "hd", "后端组长"},
    {"曹静怡", "hd", "Java 工程师"},    {"彭少华", "hd", "Go 工程师"},        {"曾子轩", "hd", "后端工程师"},
    {"萧梓涵", "hd", "后端工程师"},     {"田浩宇", "jc", "运维工程师"},       {"董思远", "jc", "架构师"},
    {"袁博文", "jc", "数据库工程师"},   {"潘雨欣", "cs", "测试工程师"},       {"蒋天佑", "cs", "自动化测试工程师"},
    {"蔡文静", "cs", "测试工程师"},     {"于海洋", "cp", "产品总监"},         {"余诗涵", "cpz", "产品经理"},
    {"杜明轩", "cpz", "产品经理"},      {"叶嘉欣", "cpz", "产品助理"},        {"程思琪", "jh", "UI 设计师"},
    {"魏可馨", "jh", "视觉设计师"},     {"吕国栋", "sc", "市场总监"},         {"丁雨桐", "pp", "品牌经理"},
    {"沈悦", "pp", "新媒体运营"},       {"姜晓峰", "pp", "文案策划"},         {"范志强", "qdz", "渠道经理"},
    {"傅雅婷", "qdz", "商务拓展"},      {"钟凯", "qdz", "大客户经理"},        {"汪子怡", "qdz", "商务专员"},
    {"谭俊", "qdz", "渠道专员"},        {"任佳琪", "cw", "财务主管"},         {"廖晓燕", "cw", "出纳"},
    {"姚慧敏", "rl", "人力资源经理"},   {"卢子健", "rl", "招聘专员"},         {"金晓雪", "rl", "薪酬专员"},
    {"陆一鸣", "qd", "前端工程师"},     {"邹雨涵", "qd", "前端实习生"},       {"石磊", "hd", "后端工程师"},
    {"贾文轩", "hd", "后端工程师"},     {"秦书瑶", "cs", "测试实习生"},       {"段宏伟", "zm", "桌面端工程师"},
    {"侯雪", "yd", "Flutter 工程师"},   {"孔令杰", "cpz", "产品经理"},        {"白若曦", "jh", "交互设计师"},
    {"崔浩", "qdz", "渠道专员"},        {"夏雨晴", "rl", "人事专员"},         {"毛丽华", "cw", "会计"},
    {"邱子墨", "jc", "SRE 工程师"},
};
// Numbers 1 to 5 belong to the original accounts. The 55 rows of kStaff take 6 to 60 by position,
// and the seed refers to some people by number (8, 13, 22, 59), so a row inserted in the middle
// changes who those numbers mean.
constexpr int kFirstStaffNumber = 6;

// Departments in tree order: key, name, parent key (empty: top).
struct DepartmentSeed {
    // Used only while seeding, to tie rows and staff to a department; the stored departments carry
    // drawn ids instead.
    const char* key;
    const char* name;
    // Must name a row further up: the id is looked up while the rows are being created, and a key
    // not seen yet would leave the department at the top level.
    const char* parent;
};
constexpr DepartmentSeed kDepartments[] = {
    {"zjb", "总经办", ""},        {"yfzx", "研发中心", ""},     {"qd", "前端组", "yfzx"},
    {"zm", "桌面端小组", "qd"},   {"yd", "移动端小组", "qd"},   {"hd", "后端组", "yfzx"},
    {"jc", "基础架构小组", "hd"}, {"cs", "测试组", "yfzx"},     {"cp", "产品设计部", ""},
    {"cpz", "产品组", "cp"},      {"jh", "交互设计组", "cp"},   {"sc", "市场部", ""},
    {"pp", "品牌组", "sc"},       {"qdz", "渠道组", "sc"},      {"cw", "财务部", ""},
    {"rl", "人力资源部", ""},
};

// Starts from the full list and takes out two codes, leaving 17 of 19, so a code added to
// permissionCodes reaches administrators too unless it is removed here. Built once, on the first
// call.
const QStringList& adminPermissions() {
    static const QStringList codes = [] {
        QStringList all = DemoCompanies::permissionCodes();
        all.removeAll(QStringLiteral("COMPANY_DELETE"));
        all.removeAll(QStringLiteral("COMPANY_BOSS_TRANSFER"));
        return all;
    }();
    return codes;
}

// Number 6 becomes 11006. The audit seed writes such ids out as text, so a change of the offset
// has to be made there as well.
QString userIdOfStaff(int number) { return QString::number(11000 + number); }
// Pads to four digits: AF and 6 give AF0006. A number above 9999 is written in full, not cut.
QString employeeNo(const char* prefix, int number) {
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(number, 4, 10, QLatin1Char('0'));
}

}  // namespace

const DemoCompany::Member* DemoCompany::member(const QString& userId) const {
    for (const Member& m : members)
        if (m.userId == userId) return &m;
    return nullptr;
}
DemoCompany::Member* DemoCompany::member(const QString& userId) {
    // as_const selects the const overload; without it this function would call itself without end.
    return const_cast<Member*>(std::as_const(*this).member(userId));
}
const DemoCompany::Role* DemoCompany::role(const QString& roleId) const {
    for (const Role& r : roles)
        if (r.id == roleId) return &r;
    return nullptr;
}
const DemoCompany::Role* DemoCompany::roleByCode(const QString& code) const {
    for (const Role& r : roles)
        if (r.code == code) return &r;
    return nullptr;
}
const DemoCompany::Department* DemoCompany::department(const QString& departmentId) const {
    for (const Department& d : departments)
        if (d.id == departmentId) return &d;
    return nullptr;
}
DemoCompany::Department* DemoCompany::department(const QString& departmentId) {
    return const_cast<Department*>(std::as_const(*this).department(departmentId));
}

// Codes are plain text compared by equality, and the role seeds repeat some of them as literals,
// so a rename has to reach those too.
const QStringList& DemoCompanies::permissionCodes() {
    static const QStringList codes{
        "MEMBER_INVITE",       "MEMBER_REMOVE",        "MEMBER_EDIT",        "MEMBER_IMPORT",
        "ROLE_ASSIGN",         "ROLE_MANAGE",          "PERMISSION_GRANT",   "JOIN_REQUEST_HANDLE",
        "DEPARTMENT_MANAGE",   "DEPARTMENT_LEADER",    "COMPANY_INFO_MANAGE", "COMPANY_DELETE",
        "COMPANY_BOSS_TRANSFER", "ANNOUNCEMENT_PUBLISH", "ANNOUNCEMENT_DELETE", "GROUP_BROADCAST",
        "STATISTICS_VIEW",     "AUDIT_LOG_VIEW",       "WORKFLOW_MANAGE"};
    return codes;
}

DemoCompanies::DemoCompanies(DemoData& data, qint64 nowMs) : data_(data) {
    // seed has to come first because it fills seededUsers_, which seedUsers hands over. The seed
    // draws its ids before followClock is called.
    seed(nowMs);
    seedUsers(data_);
    nextId_.followClock();
}

// Replays the kept list instead of seeding again, so a DemoData can be given the same users
// without touching the companies.
void DemoCompanies::seedUsers(DemoData& data) const {
    for (const DemoUser& user : seededUsers_) data.addSeededUser(user);
}

// The order is relied on: create gives the founder roles[0], and seedDemoCompany reads boss,
// administrator and member at 0, 1 and 2. Each call draws new ids, so a role id belongs to one
// company.
QList<DemoCompany::Role> DemoCompanies::builtinRoles() {
    return {
        {nextId(), "BOSS", "老板", "公司负责人，拥有全部权限", "COMPANY_TREE", 100, true, false, permissionCodes()},
        {nextId(), "ADMIN", "管理员", "协助老板管理公司", "COMPANY", 80, true, false, adminPermissions()},
        {nextId(), "MEMBER", "普通成员", "新成员的默认角色", "SELF", 10, true, true, {}},
    };
}

// The reference returned points at the last element of companies_. The next create may move the
// elements, so finish with one company before creating another.
DemoCompany& DemoCompanies::create(const QString& bossId, const QString& name, qint64 nowMs) {
    DemoCompany company;
    company.id = nextId();
    company.name = name;
    company.code = QStringLiteral("C") + company.id;
    company.bossId = bossId;
    company.createTimeMs = nowMs;
    company.roles = builtinRoles();
    company.fields = {
        {nextId(), "mobile", "手机号", "ALL", true, 1},
        {nextId(), "email", "邮箱", "ALL", false, 2},
        {nextId(), "employeeNo", "工号", "ALL", true, 3},
        {nextId(), "jobTitle", "职位", "ALL", false, 4},
        {nextId(), "department", "部门", "ALL", false, 5},
        {nextId(), "joinDate", "入职日期", "MANAGER_ONLY", false, 6},
        {nextId(), "birthday", "生日", "SELF_VISIBLE", false, 7},
        {nextId(), "idCard", "身份证号", "BOSS_ONLY", false, 8},
        {nextId(), "emergencyContact", "紧急联系人", "HIDDEN", false, 9},
    };
    // The founder holds the BOSS role and is also named by bossId. access takes either as proof,
    // so a change of boss has to deal with both.
    company.members.append({bossId, {}, QStringLiteral("创始人"), {company.roles[0].id}, nowMs});
    companies_.append(std::move(company));
    return companies_.last();
}

void DemoCompanies::dissolve(const QString& companyId) {
    companies_.removeIf([&](const DemoCompany& c) { return c.id == companyId; });
    // Subsidiaries outlive their parent and become independent, rather than keep the id of a
    // company that is gone.
    for (DemoCompany& c : companies_)
        if (c.parentId == companyId) c.parentId.clear();
}

void DemoCompanies::addMember(DemoCompany& company, const QString& userId, qint64 nowMs) {
    // A second call for the same user changes nothing, neither the roles nor the join time.
    if (company.member(userId)) return;
    // Found by code, since the role's id differs from company to company. If the company has no
    // such role, the user still joins, with no role at all.
    const DemoCompany::Role* standard = company.roleByCode(QStringLiteral("MEMBER"));
    company.members.append({userId, {}, {}, standard ? QStringList{standard->id} : QStringList{}, nowMs});
}

void DemoCompanies::removeMember(DemoCompany& company, const QString& userId, const QString& leaveType, qint64 nowMs) {
    const DemoCompany::Member* member = company.member(userId);
    if (!member) return;
    const DemoUser* user = data_.userById(userId);
    // The history entry is written before the removal, because member points into the list that
    // removeIf changes. It keeps the nickname as text, empty if DemoData doesn't know the user,
    // and goes in front so that the newest comes first.
    company.history.prepend({userId, user ? user->nickname : QString(), member->jobTitle, leaveType, nowMs});
    company.members.removeIf([&](const DemoCompany::Member& m) { return m.userId == userId; });
    // Departments keep their own lists of user ids. Without this pass the person would stay a
    // member, leader or administrator there after leaving the company.
    for (DemoCompany::Department& d : company.departments) {
        d.members.removeIf([&](const DemoCompany::DepartmentMember& m) { return m.userId == userId; });
        d.leaderIds.removeAll(userId);
        d.adminIds.removeAll(userId);
    }
}

void DemoCompanies::logAudit(DemoCompany& company, const QString& operatorId, const QString& action,
                             const QString& target, qint64 nowMs) {
    // Appended, so the newest entry is last, as in the seeded log. The address is a constant, not
    // the caller's.
    company.audit.append({operatorId, action, target, QStringLiteral("127.0.0.1"), nowMs});
}

DemoCompany* DemoCompanies::company(const QString& id) {
    return const_cast<DemoCompany*>(std::as_const(*this).company(id));
}
const DemoCompany* DemoCompanies::company(const QString& id) const {
    for (const DemoCompany& c : companies_)
        if (c.id == id) return &c;
    return nullptr;
}

// For callers that know only the department's id. The first company holding it wins, so ids must
// be unique across companies, not just within one; the same goes for the three lookups that
// follow.
DemoCompany* DemoCompanies::companyOfDepartment(const QString& departmentId) {
    for (DemoCompany& c : companies_)
        if (c.department(departmentId)) return &c;
    return nullptr;
}
DemoCompany* DemoCompanies::companyOfRole(const QString& roleId) {
    for (DemoCompany& c : companies_)
        if (c.role(roleId)) return &c;
    return nullptr;
}
DemoCompany* DemoCompanies::companyOfAnnouncement(const QString& announcementId) {
    for (DemoCompany& c : companies_)
        for (const auto& a : c.announcements)
            if (a.id == announcementId) return &c;
    return nullptr;
}
DemoCompany* DemoCompanies::companyOfInvite(const QString& inviteId) {
    for (DemoCompany& c : companies_)
        for (const auto& i : c.invites)
            if (i.id == inviteId) return &c;
    return nullptr;
}

// Merges a member's roles: permissions are united without duplicates and the widest data scope
// wins. No value means the user isn't a member, which differs from a member without rights.
std::optional<DemoCompanies::Access> DemoCompanies::access(const DemoCompany& company, const QString& userId) const {
    const DemoCompany::Member* member = company.member(userId);
    if (!member) return std::nullopt;
    Access access;
    access.boss = company.bossId == userId;
    // Narrowest to widest, with the position as rank: roles with SELF (0) and COMPANY (4) together
    // give COMPANY. indexOf yields -1 for a name not listed, so such a scope never replaces
    // another.
    static const QStringList kScopes{"SELF", "DEPARTMENT", "DEPARTMENT_TREE", "CUSTOM", "COMPANY", "COMPANY_TREE"};
    for (const QString& roleId : member->roleIds) {
        const DemoCompany::Role* role = company.role(roleId);
        // An id that matches no role of this company gives nothing and doesn't fail the whole
        // lookup.
        if (!role) continue;
        access.roleCodes.append(role->code);
        access.boss = access.boss || role->code == QLatin1String("BOSS");
        for (const QString& code : role->permissions)
            if (!access.permissions.contains(code)) access.permissions.append(code);
        if (kScopes.indexOf(role->dataScope) > kScopes.indexOf(access.dataScope)) access.dataScope = role->dataScope;
    }
    if (access.dataScope.isEmpty()) access.dataScope = QStringLiteral("SELF");
    return access;
}

// No value means allowed. An empty anyOf asks for membership alone; otherwise one of the codes is
// enough.
std::optional<DemoCompanies::Refusal> DemoCompanies::check(const QString& companyId, const QString& userId,
                                                           const QStringList& anyOf, const QString& denied) const {
    const DemoCompany* target = company(companyId);
    if (!target) return Refusal{404, QStringLiteral("公司不存在")};
    std::optional<Access> rights = access(*target, userId);
    // A subsidiary is managed with the rights its parent gives.
    if (const DemoCompany* parent = company(target->parentId); parent && (!rights || !anyOf.isEmpty())) {
        if (std::optional<Access> inParent = access(*parent, userId)) {
            // A user who isn't a member here takes the parent's rights as they are, and the tests
            // below decide. A member switches only if the parent allows one of the codes: a plain
            // member here who is ADMIN in the parent passes for MEMBER_INVITE. Only the direct
            // parent is asked, not a grandparent.
            if (!rights || std::any_of(anyOf.begin(), anyOf.end(), [&](const QString& c) { return inParent->allows(c); }))
                rights = inParent;
        }
    }
    if (!rights) return Refusal{403, QStringLiteral("你不是该公司成员")};
    if (anyOf.isEmpty() || std::any_of(anyOf.begin(), anyOf.end(), [&](const QString& c) { return rights->allows(c); }))
        return std::nullopt;
    return Refusal{403, denied.isEmpty() ? QStringLiteral("无权限执行该操作") : denied};
}

// For someone in several companies the first in creation order wins. After seeding, user 10001
// belongs to the demo company and to the second one, and gets department and title from the demo
// company.
std::optional<std::pair<QString, QString>> DemoCompanies::placeOf(const QString& userId) const {
    for (const DemoCompany& c : companies_) {
        const DemoCompany::Member* member = c.member(userId);
        if (member) return std::make_pair(primaryDepartmentName(c, userId), member->jobTitle);
    }
    return std::nullopt;
}

QString DemoCompanies::primaryDepartmentName(const DemoCompany& company, const QString& userId) {
    QString name;
    for (const DemoCompany::Department& d : company.departments)
        for (const auto& m : d.members)
            if (m.userId == userId && (m.primary || name.isEmpty())) name = d.name;
    return name;
}

QString DemoCompanies::roleNameOf(const DemoCompany& company, const QString& userId) const {
    const DemoCompany::Member* member = company.member(userId);
    if (!member) return {};
    // Tested before the roles, so the boss gets this title even when holding no BOSS role or a
    // custom one beside it.
    if (company.bossId == userId) return QStringLiteral("老板");
    // The custom role tells more than the built-in one it comes with.
    QString name;
    for (const QString& roleId : member->roleIds) {
        const DemoCompany::Role* role = company.role(roleId);
        // The first role sets the name and a later custom one replaces it, so MEMBER and
        // HR_SPECIALIST give the latter's name in either order. Among several custom roles the
        // last wins.
        if (role && (name.isEmpty() || !role->builtin)) name = role->name;
    }
    return name;
}

// ---- the seed ----

void DemoCompanies::seed(qint64 nowMs) {
    const QString password = QString::fromLatin1(DemoData::kDemoPassword);
    for (int i = 0; i < int(std::size(kStaff)); ++i) {
        const int number = kFirstStaffNumber + i;
        // The login name is lower case, af0006, while the member record made later shows AF0006
        // for the same person.
        seededUsers_.append({userIdOfStaff(number), employeeNo("af", number), password,
                             QString::fromUtf8(kStaff[i].nickname), {}, {}});
    }
    seedDemoCompany(nowMs);
    seedOtherCompanies(nowMs);
}

void DemoCompanies::seedDemoCompany(qint64 nowMs) {
    DemoCompany& c = create(QStringLiteral("10003"), QStringLiteral("杭州奥凡科技有限公司"), nowMs - 900 * kDayMs);
    c.id = kDemoCompanyId;
    c.code = QStringLiteral("AOFAN");
    c.description = QStringLiteral("专注企业即时通讯与协同办公的软件公司");
    c.industry = QStringLiteral("软件和信息技术服务");
    c.scale = QStringLiteral("50-99人");
    c.address = QStringLiteral("浙江省杭州市余杭区文一西路 998 号海创园 5 号楼");
    c.contactPhone = QStringLiteral("0571-88886666");
    c.isPublic = true;
    // Copied as values, because the appends that follow may move the roles and leave references
    // dangling.
    const QString boss = c.roles[0].id, admin = c.roles[1].id, member = c.roles[2].id;
    c.roles.append({nextId(), "HR_SPECIALIST", "人事专员", "负责招聘、入离职与组织架构", "COMPANY", 50, false, false,
                    {"MEMBER_INVITE", "MEMBER_EDIT", "MEMBER_IMPORT", "JOIN_REQUEST_HANDLE", "DEPARTMENT_MANAGE",
                     "STATISTICS_VIEW"}});
    c.roles.append({nextId(), "FINANCE_AUDITOR", "财务审计", "查看统计数据与操作审计", "COMPANY_TREE", 40, false, false,
                    {"STATISTICS_VIEW", "AUDIT_LOG_VIEW"}});
    // Indices 3 and 4 are the two roles just appended behind the three built-in ones.
    const QString hr = c.roles[3].id, auditor = c.roles[4].id;

    QHash<QString, QString> departmentIds;
    for (int i = 0; i < int(std::size(kDepartments)); ++i) {
        const DepartmentSeed& d = kDepartments[i];
        DemoCompany::Department department;
        department.id = nextId();
        department.name = QString::fromUtf8(d.name);
        department.parentId = departmentIds.value(QString::fromLatin1(d.parent));
        department.sortOrder = i + 1;
        departmentIds.insert(QString::fromLatin1(d.key), department.id);
        c.departments.append(std::move(department));
    }
    // Enters the user with this department as the primary one. key must occur in kDepartments,
    // since the department found is used directly.
    auto place = [&](const QString& userId, const char* key, const QString& jobTitle, bool leads = false) {
        DemoCompany::Department* d = c.department(departmentIds.value(QString::fromLatin1(key)));
        d->members.append({userId, true, jobTitle});
        if (leads) d->leaderIds.append(userId);
    };

    struct Original {
        const char* id;
        const char* department;
        const char* jobTitle;
        QString role;
        int joinedDaysAgo;
    };
    const Original originals[] = {
        {"10003", "zjb", "总经理", boss, 900},      {"10001", "qd", "前端工程师", admin, 640},
        {"10002", "jh", "交互设计师", member, 520}, {"10004", "cw", "会计", member, 480},
        {"10005", "cs", "测试工程师", member, 300},
    };
    // create has already entered user 10003 as founder. The list starts over so that the same
    // person, who is the first row above, isn't in it twice.
    c.members.clear();
    for (int i = 0; i < int(std::size(originals)); ++i) {
        const Original& o = originals[i];
        const QString id = QString::fromLatin1(o.id);
        c.members.append({id, employeeNo("AF", i + 1), QString::fromUtf8(o.jobTitle), {o.role},
                          nowMs - o.joinedDaysAgo * kDayMs});
        // The first two rows lead their departments: 10003 leads zjb and 10001 leads qd.
        place(id, o.department, QString::fromUtf8(o.jobTitle), i < 2);
    }
    for (int i = 0; i < int(std::size(kStaff)); ++i) {
        const int number = kFirstStaffNumber + i;
        const QString id = userIdOfStaff(number);
        const QString title = QString::fromUtf8(kStaff[i].jobTitle);
        // Later tests override earlier ones. The title decides, except in rl, where the department
        // alone gives the HR role.
        QString role = member;
        if (title.contains(QStringLiteral("研发总监"))) role = admin;
        if (QString::fromLatin1(kStaff[i].department) == QLatin1String("rl")) role = hr;
        if (title == QStringLiteral("财务主管")) role = auditor;
        // The last two joined this week (an accepted invitation and an accepted request).
        const qint64 joined = number >= 59 ? nowMs - (number == 59 ? 3 : 5) * kDayMs
                                           : nowMs - (30 + (number * 37) % 800) * kDayMs;
        // Below number 59 the join dates are spread by arithmetic, not by chance, so each start
        // gives the same distances from nowMs: number 6 joined 30 + 222 = 252 days ago, number 22
        // joined 30 + 814 % 800 = 44 days ago.
        c.members.append({id, employeeNo("AF", number), title, {role}, joined});
        // Looks at the end of the title, so a manager's assistant doesn't lead. In zm and yd
        // nobody has a matching title, and they stay without a leader.
        const bool leads = title.endsWith(QStringLiteral("总监")) || title.endsWith(QStringLiteral("组长")) ||
                           title.endsWith(QStringLiteral("主管")) || title == QStringLiteral("人力资源经理") ||
                           title == QStringLiteral("品牌经理") || title == QStringLiteral("渠道经理") ||
                           title == QStringLiteral("架构师");
        place(id, kStaff[i].department, title, leads);
    }
    // Two desktop engineers also help the mobile group.
    c.department(departmentIds.value("yd"))->members.append({userIdOfStaff(13), false, "桌面端支援"});
    c.department(departmentIds.value("qd"))->adminIds = {"10001"};
    c.department(departmentIds.value("yfzx"))->adminIds = {userIdOfStaff(8), "10001"};

    // Applicants 12005 and 12006 get their accounts later, in seedOtherCompanies. That works
    // because only ids are stored here and no user reaches DemoData before both seeds are done.
    // The accepted request is a day older than number 60's join date.
    c.joinRequests = {
        {nextId(), "10006", "您好，我是 OA 对接组的孙丽，申请加入公司", "pending", nowMs - 6 * kHourMs},
        {nextId(), "12005", "想加入市场部做渠道合作", "pending", nowMs - 2 * kDayMs},
        {nextId(), userIdOfStaff(60), "朋友推荐，应聘运维岗位", "accepted", nowMs - 6 * kDayMs},
        {nextId(), "12006", "", "rejected", nowMs - 12 * kDayMs},
    };
    // The accepted invitation was sent 4 days ago, one day before number 59 joined; change the two
    // together.
    c.invites = {
        {nextId(), "10001", "10009", "pending", "欢迎加入奥凡科技", nowMs - kDayMs},
        {nextId(), "10003", userIdOfStaff(59), "accepted", "", nowMs - 4 * kDayMs},
        {nextId(), "10001", "12007", "rejected", "", nowMs - 20 * kDayMs},
        {nextId(), "10003", "12008", "expired", "", nowMs - 45 * kDayMs},
    };
    c.announcements = {
        {nextId(), "五一劳动节放假安排", "5 月 1 日至 5 日放假调休，共 5 天。4 月 27 日（周日）正常上班，请大家提前安排好工作交接。",
         "10003", true, nowMs - 2 * kDayMs, {"10003", "10001", "10002"}},
        {nextId(), "新版报销流程上线", "即日起报销统一走「报销助手」应用提交，纸质单据月底前交到财务部赵敏处。", "10004", false,
         nowMs - 20 * kHourMs, {"10004"}},
        {nextId(), "本周五下午茶", "周五下午三点在 5 楼茶水间，欢迎大家来放松一下 ☕", "10002", false, nowMs - 3 * kHourMs,
         {"10002"}},
        {nextId(), "2.3 版本发布总结", "2.3 版本已于上周五顺利发布，感谢研发中心各位同事的辛苦付出。", "10001", false,
         nowMs - 9 * kDayMs, {"10001", "10003", "10002", "10004"}},
        {nextId(), "办公区网络升级通知", "本周六 9:00-12:00 办公区网络升级，期间 VPN 不可用。", userIdOfStaff(22), false,
         nowMs - 15 * kDayMs, {"10001", "10003"}},
    };
    struct AuditSeed {
        const char* operatorId;
        const char* action;
        const char* target;
    };
    // 11045 and 11046 are staff numbers 45 and 46, both in rl, written out by hand. They must
    // follow kStaff if its order changes.
    const AuditSeed audits[] = {
        {"10003", "ROLE_CREATE", "人事专员"},        {"10003", "ROLE_CREATE", "财务审计"},
        {"10001", "DEPARTMENT_CREATE", "前端组"},     {"10001", "DEPARTMENT_CREATE", "桌面端小组"},
        {"10001", "DEPARTMENT_CREATE", "移动端小组"}, {"11045", "MEMBER_INVITE", "邹雨涵"},
        {"11045", "MEMBER_EDIT", "邹雨涵"},           {"10001", "ANNOUNCEMENT_PUBLISH", "2.3 版本发布总结"},
        {"10003", "FIELD_CONFIG_UPDATE", "生日"},     {"10003", "VISIBILITY_UPDATE", "全公司可见"},
        {"10001", "MEMBER_REMOVE", "薛峰"},           {"10001", "ROLE_UPDATE", "管理员"},
        {"10001", "DEPARTMENT_UPDATE", "基础架构小组"}, {"11045", "MEMBER_INVITE", "秦书瑶"},
        {"10003", "COMPANY_UPDATE", "杭州奥凡科技有限公司"}, {"10004", "ANNOUNCEMENT_PUBLISH", "新版报销流程上线"},
        {"11046", "MEMBER_EDIT", "侯雪"},             {"10001", "MEMBER_INVITE", "许阳"},
        {"10003", "ROLE_DELETE", "临时外包"},         {"10001", "DEPARTMENT_DELETE", "临时项目组"},
    };
    const int auditCount = int(std::size(audits));
    // Runs through the 20 entries twice to reach 40, spaced 17 hours apart and oldest first: i = 0
    // lies 680 hours back, i = 39 lies 17.
    for (int i = 0; i < kAuditEntries; ++i) {
        const AuditSeed& a = audits[i % auditCount];
        c.audit.append({QString::fromLatin1(a.operatorId), QString::fromLatin1(a.action), QString::fromUtf8(a.target),
                        QStringLiteral("10.8.%1.%2").arg(1 + i % 4).arg(20 + (i * 7) % 200),
                        nowMs - (kAuditEntries - i) * 17 * kHourMs});
    }
    // Newest first, the order removeMember keeps. These people have no account, so the user id is
    // empty and the nickname stands on its own.
    c.history = {
        {{}, "孟凡宇", "前端工程师", "QUIT", nowMs - 40 * kDayMs}, {{}, "薛峰", "销售经理", "REMOVE", nowMs - 60 * kDayMs},
        {{}, "常远", "测试工程师", "QUIT", nowMs - 95 * kDayMs},   {{}, "武佳", "UI 设计师", "QUIT", nowMs - 130 * kDayMs},
        {{}, "黎晓", "市场专员", "REMOVE", nowMs - 200 * kDayMs},  {{}, "霍思敏", "行政专员", "QUIT", nowMs - 310 * kDayMs},
    };

    // Subsidiaries: managed with the parent's rights.
    struct SubsidiarySeed {
        const char* name;
        const char* code;
        const char* status;
        QStringList staff;
    };
    const SubsidiarySeed subsidiaries[] = {
        {"奥凡科技（上海）有限公司", "AFSH", "normal", {userIdOfStaff(13), userIdOfStaff(35), userIdOfStaff(40)}},
        {"奥凡数字营销（杭州）有限公司", "AFMK", "disabled", {userIdOfStaff(36)}},
    };
    int subsidiaryId = 20011;
    for (const SubsidiarySeed& s : subsidiaries) {
        // create appends to companies_, so c may dangle from here on; the demo company has to be
        // complete by now. For the same reason sub is used only within its own round.
        DemoCompany& sub = create(QStringLiteral("10003"), QString::fromUtf8(s.name), nowMs - 300 * kDayMs);
        sub.id = QString::number(subsidiaryId++);
        sub.code = QString::fromLatin1(s.code);
        sub.parentId = kDemoCompanyId;
        sub.status = QString::fromLatin1(s.status);
        sub.members[0].jobTitle = QStringLiteral("执行董事");
        // These people are staff of the parent too. Here they get this company's own MEMBER role,
        // whatever they hold there.
        for (const QString& id : s.staff) addMember(sub, id, nowMs - 200 * kDayMs);
    }
}

void DemoCompanies::seedOtherCompanies(qint64 nowMs) {
    const QString password = QString::fromLatin1(DemoData::kDemoPassword);
    // Queues an account and returns its id, so a call can stand where the id is needed. DemoData
    // sees the account only when seedUsers runs.
    auto person = [&](const QString& id, const QString& username, const char* nickname) {
        seededUsers_.append({id, username, password, QString::fromUtf8(nickname), {}, {}});
        return id;
    };

    // 浙江青禾供应链有限公司: `demo` is a plain member there (he accepted its invitation).
    const QString bossId = person("12001", "zhouhaifeng", "周海峰");
    DemoCompany& qh = create(bossId, QStringLiteral("浙江青禾供应链有限公司"), nowMs - 700 * kDayMs);
    qh.id = QStringLiteral("20002");
    qh.code = QStringLiteral("QINGHE");
    qh.description = QStringLiteral("生鲜冷链仓储与城市配送");
    qh.industry = QStringLiteral("物流仓储");
    qh.scale = QStringLiteral("20-49人");
    qh.address = QStringLiteral("浙江省嘉兴市南湖区科技城 12 号");
    qh.contactPhone = QStringLiteral("0573-82226688");
    qh.members[0].employeeNo = QStringLiteral("QH0001");
    qh.members[0].jobTitle = QStringLiteral("总经理");
    struct QhSeed {
        const char* id;
        // Null marks an account that exists already: only the membership is created, not a second
        // user.
        const char* username;
        const char* nickname;
        const char* jobTitle;
        const char* department;
    };
    const QhSeed staff[] = {
        {"12002", "guxiaowen", "顾晓雯", "运营总监", "仓储物流部"}, {"12003", "qh0003", "方志诚", "采购经理", "采购部"},
        {"12004", "qh0004", "严晓东", "仓储主管", "仓储物流部"},   {"12005", "qh0005", "施雨薇", "物流专员", "华东仓"},
        {"12006", "qh0006", "阎俊峰", "采购专员", "采购部"},       {"12007", "qh0007", "牛晓梅", "仓管员", "华东仓"},
        {"12008", "qh0008", "章志伟", "调度员", "杭州前置仓"},     {"12009", "qh0009", "龚琳", "会计", "财务部"},
        {"10001", nullptr, "", "技术顾问", "信息部"},
    };
    const char* departments[][2] = {{"采购部", ""},           {"仓储物流部", ""}, {"华东仓", "仓储物流部"},
                                    {"杭州前置仓", "华东仓"}, {"财务部", ""},     {"信息部", ""}};
    // Keyed by department name, as these rows have no short key. Parents again have to come before
    // their children.
    QHash<QString, QString> ids;
    int order = 0;
    for (const auto& d : departments) {
        const QString name = QString::fromUtf8(d[0]);
        qh.departments.append({nextId(), name, ids.value(QString::fromUtf8(d[1])), ++order, 1, {}, {}, false, {}});
        ids.insert(name, qh.departments.last().id);
    }
    // Starts at 2 because the founder holds QH0001.
    int number = 2;
    for (const QhSeed& s : staff) {
        const QString id = QString::fromLatin1(s.id);
        if (s.username) person(id, QString::fromLatin1(s.username), s.nickname);
        // number is raised only after this line, so the first person joined 400 - 60 = 340 days
        // ago and the last, with number 10, joined 100 days ago.
        addMember(qh, id, nowMs - (400 - number * 30) * kDayMs);
        // Fetched after addMember, whose append could make an older pointer stale. It can't be
        // null, as the user is a member by now.
        DemoCompany::Member* m = qh.member(id);
        m->employeeNo = employeeNo("QH", number++);
        m->jobTitle = QString::fromUtf8(s.jobTitle);
        qh.department(ids.value(QString::fromUtf8(s.department)))->members.append({id, true, m->jobTitle});
    }
    // Replaces the MEMBER role from addMember instead of adding to it. The id must be this
    // company's own, because access looks role ids up only there.
    qh.member("12002")->roleIds = {qh.roleByCode("ADMIN")->id};
    qh.department(ids.value("仓储物流部"))->leaderIds = {"12004"};
    qh.announcements = {{nextId(), "冷链车辆年检安排", "下周一起冷链车辆分批年检，请调度提前排班。", bossId, true,
                         nowMs - 4 * kDayMs, {bossId}}};
    const char* qhActions[][2] = {{"DEPARTMENT_CREATE", "杭州前置仓"}, {"MEMBER_INVITE", "陈晓明"},
                                  {"ROLE_UPDATE", "管理员"},         {"ANNOUNCEMENT_PUBLISH", "冷链车辆年检安排"}};
    // Five days apart, oldest first: 30, 25, 20 and 15 days ago.
    for (int i = 0; i < int(std::size(qhActions)); ++i)
        qh.audit.append({bossId, QString::fromLatin1(qhActions[i][0]), QString::fromUtf8(qhActions[i][1]),
                         QStringLiteral("192.168.3.%1").arg(10 + i), nowMs - (30 - i * 5) * kDayMs});
    qh.invites = {{nextId(), bossId, "10001", "accepted", "陈工，欢迎来做技术顾问", nowMs - 200 * kDayMs}};

    // Public companies for discovery: an invitation for `demo`, a request of his, and neither.
    struct PublicSeed {
        const char* id;
        const char* bossUsername;
        const char* bossNickname;
        const char* name;
        const char* industry;
        const char* scale;
        const char* description;
        const char* staffPrefix;
        // The loop that creates the accounts counts to 3 as well; change both together.
        const char* staff[3];
    };
    const PublicSeed publics[] = {
        {"12101", "hanxuefeng", "韩雪峰", "上海云帆信息技术有限公司", "互联网", "50-99人", "为零售品牌提供会员营销 SaaS",
         "yf", {"陶思远", "温婉", "邵一帆"}},
        {"12102", "dengzimo", "邓子墨", "深圳星河智能科技有限公司", "人工智能", "100-499人", "工业视觉检测与机器人调度",
         "xh", {"熊志明", "黎诗雨", "滕飞"}},
        {"12103", "luowanqing", "罗婉清", "成都蜀锦文化传媒有限公司", "文化传媒", "20-49人", "短视频内容制作与品牌活动策划",
         "sj", {"甘霖", "尹若琳", "欧阳晨"}},
    };
    // Drives the ids: companies 20003 to 20005, with staff 12111 to 12113, 12121 to 12123 and
    // 12131 to 12133. The step of ten keeps the staff ranges apart.
    int index = 0;
    for (const PublicSeed& p : publics) {
        const QString boss = person(QString::fromLatin1(p.id), QString::fromLatin1(p.bossUsername), p.bossNickname);
        DemoCompany& company = create(boss, QString::fromUtf8(p.name), nowMs - (500 - index * 100) * kDayMs);
        company.id = QString::number(20003 + index);
        company.industry = QString::fromUtf8(p.industry);
        company.scale = QString::fromUtf8(p.scale);
        company.description = QString::fromUtf8(p.description);
        company.isPublic = true;
        company.code = QString::fromLatin1(p.staffPrefix).toUpper() + QStringLiteral("01");
        for (int i = 0; i < 3; ++i) {
            const QString id = QString::number(12111 + index * 10 + i);
            // Login names count from 2, so the first company gets yf0002 to yf0004.
            person(id, QStringLiteral("%1%2").arg(QLatin1String(p.staffPrefix)).arg(i + 2, 4, 10, QLatin1Char('0')),
                   p.staff[i]);
            addMember(company, id, nowMs - 100 * kDayMs);
        }
        // Chosen by position in publics, so reordering the rows moves the invitation and the
        // request to other companies. Both are pending, which is why user 10001 isn't a member of
        // either.
        if (index == 0)
            company.invites.append({nextId(), boss, "10001", "pending", "陈工，想请你来带前端团队", nowMs - 10 * kHourMs});
        if (index == 1)
            company.joinRequests.append({nextId(), "10001", "想了解贵司的视觉检测业务", "pending", nowMs - 3 * kDayMs});
        ++index;
    }
}

}  // namespace devserver
