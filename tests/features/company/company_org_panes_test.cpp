// The roles, announcements and department panes and their dialogs offscreen over a scripted
// repository: controls per right, dialogs and what they send, the guards, and screenshots.
#include "features/company/presentation/company_announcements_pane.h"
#include "features/company/presentation/company_department_detail_pane.h"
#include "features/company/presentation/company_department_leaders_dialog.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/company/presentation/company_guided_empty.h"
#include "features/company/presentation/company_roles_pane.h"
#include "features/company/presentation/company_table.h"

#include "company_test_support.h"
#include "core/utils/async.h"
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "domain/company/company_permissions.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>

#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace company_test;
using testing_support::drainEvents;
using testing_support::waitUntil;

namespace {

using namespace company_perm;

// Builds an enabled department (status 1) with both member counts fixed at 2. Nesting, parentId
// and level are not derived from one another: a child must be put in the children list and also be
// given its parent's id and its own level, as sampleTree() does with A1, or the tree and its
// records disagree. A test that needs other counts sets them on the result.
CompanyDepartmentRecord paneDept(const QString& id, const QString& name, const QString& parent = {},
                             QList<CompanyDepartmentRecord> children = {}, qint64 level = 0) {
    CompanyDepartmentRecord d;
    d.id = id;
    d.name = name;
    d.parentId = parent;
    d.children = std::move(children);
    d.level = level;
    d.status = 1;
    d.memberCount = 2;
    d.totalMemberCount = 2;
    return d;
}

// With no job title and primary left false, the member shows as a bare nickname in the table. The
// tests use that as the contrast to "张三\n工程师 · 主部门".
DepartmentMemberRecord deptMember(const QString& id, const QString& nick, const QString& job = {}, bool primary = false) {
    DepartmentMemberRecord m;
    m.userId = id;
    m.nickname = nick;
    m.jobTitle = job;
    m.isPrimary = primary;
    return m;
}

// Scripted repository: reads answer from the public lists at the end of the class, and writes only
// append a line of text to `calls`. No write changes those lists, so a reload after a deletion, a
// pin or a status change still returns what the test put there. Tests look for the exact line or
// count lines by their leading words, so changing the wording of a line breaks the expectations
// that use it.
class OrgRepo : public FakeCompanyRepository {
public:
    QCoro::Task<QList<CompanyRoleRecord>> fetchRoles(QString) override {
        // The result is a snapshot: a test may replace the list afterwards without changing an
        // answer already handed out, and the pane sees the new one only on its next load.
        QList<CompanyRoleRecord> copy = roles;
        co_return copy;
    }
    QCoro::Task<QList<CompanyPermission>> fetchPermissions() override {
        QList<CompanyPermission> copy = catalogue;
        co_return copy;
    }
    QCoro::Task<QList<CompanyRoleTemplate>> fetchRoleTemplates() override {
        QList<CompanyRoleTemplate> copy = templates;
        co_return copy;
    }
    QCoro::Task<void> createRole(QString companyId, QString code, QString name, QString description, qint64 level,
                                 QString scope, QStringList perms) override {
        // The chained arg() calls fill the lowest placeholders left, so their order is the order
        // of the text: four strings for %1 to %4, the level for %5, then scope and codes. One
        // template role gives "createRole c1 HR|人事主管|说明|10|DEPARTMENT|B,C,A", with the codes
        // joined in the order they were sent.
        calls << QStringLiteral("createRole %1 %2|%3|%4|%5|%6|%7")
                     .arg(companyId, code, name, description)
                     .arg(level)
                     .arg(scope, perms.join(","));
        // The call is recorded before this throws, so a refused request still counts as sent.
        // Tests that retry after a failure must therefore expect both attempts in `calls`.
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> assignRolePermissions(QString roleId, QStringList codes) override {
        calls << QStringLiteral("assignPerms %1 %2").arg(roleId, codes.join(","));
        co_return;
    }
    QCoro::Task<void> deleteRole(QString roleId) override {
        calls << QStringLiteral("deleteRole ") + roleId;
        co_return;
    }
    QCoro::Task<QList<CompanyAnnouncement>> fetchAnnouncements(QString) override {
        // This read leaves no line in `calls`, so tests cannot count announcement loads the way
        // they count "departments".
        QList<CompanyAnnouncement> copy = announcements;
        co_return copy;
    }
    QCoro::Task<void> markAnnouncementRead(QString id) override {
        // Only the call is noted and the record in `announcements` keeps read == false. However
        // often the list is reloaded, it still says unread, so a second opening that sends nothing
        // proves that the pane itself remembers what it has marked.
        calls << QStringLiteral("read ") + id;
        co_return;
    }
    QCoro::Task<void> pinAnnouncement(QString id, bool pinned) override {
        // The flag is written as 0 or 1, so unpinning announcement 1 reads "pin 1 0".
        calls << QStringLiteral("pin %1 %2").arg(id).arg(pinned);
        co_return;
    }
    QCoro::Task<void> deleteAnnouncement(QString id) override {
        calls << QStringLiteral("deleteAnnouncement ") + id;
        co_return;
    }
    QCoro::Task<CompanyAnnouncement> publishAnnouncement(QString companyId, QString title, QString content,
                                                         bool pinned) override {
        calls << QStringLiteral("publish %1 %2|%3|%4").arg(companyId, title, content).arg(pinned);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return CompanyAnnouncement{};
    }
    QCoro::Task<CompanyBroadcastResult> broadcastToMembers(QString companyId, QString content) override {
        calls << QStringLiteral("broadcast %1 %2").arg(companyId, content);
        if (actionFailure) throw ImApiException(*actionFailure);
        CompanyBroadcastResult copy = broadcastResult;
        co_return copy;
    }
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString) override {
        // Loads are recorded too, so that a test can tell a reload from a redraw by counting these
        // lines.
        calls << QStringLiteral("departments");
        QList<CompanyDepartmentRecord> copy = departments;
        co_return copy;
    }
    QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString id) override {
        calls << QStringLiteral("deptMembers ") + id;
        // Has its own failure switch, apart from the one for leaders and administrators, so a
        // department's member list can fail while the tree around it loads.
        if (membersFailure) throw ImApiException(*membersFailure);
        // value() returns an empty list for a department the test did not fill, so an unscripted
        // department counts as one without members and not as an error.
        QList<DepartmentMemberRecord> copy = deptMembers.value(id);
        co_return copy;
    }
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentLeaders(QString id) override {
        calls << QStringLiteral("leaders ") + id;
        if (loadFailure) throw ImApiException(*loadFailure);
        QList<DepartmentLeaderRecord> copy = leaders;
        co_return copy;
    }
    QCoro::Task<QList<DepartmentLeaderRecord>> fetchDepartmentAdmins(QString id) override {
        calls << QStringLiteral("admins ") + id;
        if (loadFailure) throw ImApiException(*loadFailure);
        // Leaders and administrators are answered from the same list. Which of the two was asked
        // for shows only in the recorded word, "leaders" or "admins".
        QList<DepartmentLeaderRecord> copy = leaders;
        co_return copy;
    }
    QCoro::Task<void> setDepartmentLeaders(QString id, QStringList users) override {
        // The brackets keep an empty list visible: saving nobody gives "[]" instead of a line that
        // merely ends early.
        calls << QStringLiteral("setLeaders %1 [%2]").arg(id, users.join(","));
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> setDepartmentAdmins(QString id, QStringList users, bool cascade) override {
        calls << QStringLiteral("setAdmins %1 [%2] %3").arg(id, users.join(",")).arg(cascade);
        co_return;
    }
    QCoro::Task<CompanyDepartmentRecord> saveDepartment(QString companyId, QString id, QString name,
                                                        QString parentId) override {
        // Each value is bracketed because an empty one carries meaning here: "saveDept c1 [] []
        // [A]" is a department without an id yet, with an empty name, under parent A.
        calls << QStringLiteral("saveDept %1 [%2] [%3] [%4]").arg(companyId, id, name, parentId);
        co_return CompanyDepartmentRecord{};
    }
    QCoro::Task<void> setDepartmentStatus(QString id, int status) override {
        calls << QStringLiteral("status %1 %2").arg(id).arg(status);
        co_return;
    }
    QCoro::Task<void> deleteDepartmentWithStrategy(QString id, QString strategy, QString migrateTo) override {
        calls << QStringLiteral("deleteDept %1 %2 [%3]").arg(id, strategy, migrateTo);
        if (actionFailure) throw ImApiException(*actionFailure);
        co_return;
    }
    QCoro::Task<void> sortDepartments(QList<CompanyDepartmentRecord> list) override {
        QStringList parts;
        // Positions are counted from 1 over the whole list as received, whatever the level of each
        // department: B, A, A1 is recorded as "B→1,A→2,A1→3".
        for (int i = 0; i < list.size(); ++i) parts << QStringLiteral("%1→%2").arg(list[i].id).arg(i + 1);
        calls << QStringLiteral("sort ") + parts.join(",");
        co_return;
    }
    QCoro::Task<void> addDepartmentMember(QString id, QString userId) override {
        calls << QStringLiteral("addMember %1 %2").arg(id, userId);
        // Refuses one chosen user and lets the others through, which makes a batch fail in the
        // middle. The refused attempt is already in `calls` at this point.
        if (userId == failAddOf) throw ImApiException(QStringLiteral("对方已离职"));
        co_return;
    }
    QCoro::Task<void> updateDepartmentMember(QString id, QString userId, bool primary, QString job) override {
        calls << QStringLiteral("updateMember %1 %2 %3 [%4]").arg(id, userId).arg(primary).arg(job);
        co_return;
    }
    QCoro::Task<void> removeDepartmentMember(QString id, QString userId) override {
        calls << QStringLiteral("removeMember %1 %2").arg(id, userId);
        co_return;
    }

    QList<CompanyRoleRecord> roles;
    QList<CompanyPermission> catalogue;
    QList<CompanyRoleTemplate> templates;
    QList<CompanyAnnouncement> announcements;
    CompanyBroadcastResult broadcastResult;
    QList<CompanyDepartmentRecord> departments;
    QHash<QString, QList<DepartmentMemberRecord>> deptMembers;
    QList<DepartmentLeaderRecord> leaders;
    // While set, both the leader and the administrator read throw. Resetting it lets a retry in
    // the same test succeed.
    std::optional<QString> loadFailure;
    std::optional<QString> membersFailure;
    QString failAddOf;
};

// The user count is fixed at 3, which is the "3" expected in the third column of the roles table.
// An empty scope string stands for a role that has none set.
CompanyRoleRecord roleRec(const QString& id, const QString& name, bool builtin, bool isDefault, const QString& scope,
                          QStringList perms) {
    CompanyRoleRecord r;
    r.id = id;
    r.roleName = name;
    r.isBuiltin = builtin;
    r.isDefault = isDefault;
    r.dataScope = scope;
    r.permissions = std::move(perms);
    r.userCount = 3;
    return r;
}

// Base of all tests here. A test fills `org`, then calls signIn(), then show(): the panes are
// built on *container, which signIn() creates from `org`.
class OrgFixture : public PaneFixture {
protected:
    void SetUp() override {
        // Both pointers share one object. `repo` is the base fixture's handle, while `org` keeps
        // the derived type so that tests can reach the lists and failure switches.
        repo = org;
        // A directory given in the environment wins; the compiled-in one is only the fallback.
        if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR"))
            qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
        // Saving a pixmap does not create missing directories, so the folder must exist before the
        // first screenshot. mkpath() also succeeds when it is already there.
        QDir().mkpath(ui_test::snapshotDir() + QStringLiteral("/company"));
        window.resize(1100, 720);
        window.show();
    }
    // Each call makes a new container with just these permission codes. A test that signs in more
    // than once disposes the earlier container first, and deletes the pane that was built on it
    // before that.
    void signIn(QStringList codes, bool boss = false) {
        container = makeContainer(org, {access(boss, std::move(codes))});
    }
    template <typename W>
    W* show(W* widget) {
        // The widget takes the window's size at this moment and is not resized by this helper
        // later, so a test that wants another size resizes the window first. A child added to a
        // window already on screen stays hidden until show(). Draining the events does not promise
        // that data has arrived, which is why tests still use waitUntil().
        widget->resize(window.size());
        widget->show();
        drainEvents();
        return widget;
    }
    std::shared_ptr<OrgRepo> org = std::make_shared<OrgRepo>();
};

// Replaces the confirmation dialog: notes the question's message in `asked` and answers with
// `sure`. The list is held by pointer and must outlive the pane's use of it. The coroutine has no
// co_await and a QCoro::Task starts at once, so the captures are read while the closure is still
// alive; adding a suspension would end that guarantee.
std::function<QCoro::Task<bool>(QWidget*, QString, bool, QString, QString)> answering(bool sure, QStringList* asked) {
    return [sure, asked](QWidget*, QString, bool, QString message, QString) -> QCoro::Task<bool> {
        asked->append(message);
        co_return sure;
    };
}

// ---- roles ----

TEST_F(OrgFixture, RolesShowBuiltInAndCustomControlsAndScopeLabels) {
    // The three roles cover the label cases: a known scope, an empty one ("未设置范围") and a code with
    // no label of its own ("自定义范围"). r1 also holds a permission missing from the catalogue, which
    // must appear as its bare code and not vanish.
    org->roles = {roleRec("r1", "管理员", true, true, "DEPARTMENT_TREE", {"MEMBER_INVITE", "UNKNOWN_CODE"}),
                  roleRec("r2", "访客", false, true, "", {}), roleRec("r3", "外包", false, false, "REGION", {"X"})};
    org->catalogue = {{"MEMBER_INVITE", "邀请成员", "成员"}};
    signIn({kRoleManage});
    auto* pane = show(new CompanyRolesPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 3; }));
    EXPECT_TRUE(pane->createButton()->isVisible());
    EXPECT_EQ(pane->table()->cellTexts(0), (QStringList{"管理员 内置 默认", "内置角色", "3", "展开"}));
    EXPECT_EQ(pane->table()->cellTexts(1), (QStringList{"访客 默认", "自定义", "3", "删除角色"}));  // default custom: deletable
    pane->toggleRow(0);
    // The result is left unchecked on purpose of the lines below: if the chips do not arrive in
    // time, the comparisons that follow fail and print the texts that were there.
    waitUntil([&] { return pane->chipTexts().size() == 2; });
    EXPECT_EQ(pane->scopeText(), "数据范围：本部门及下级");
    EXPECT_EQ(pane->chipTexts(), (QStringList{"邀请成员", "UNKNOWN_CODE"}));
    EXPECT_FALSE(pane->editButton()->isVisible());  // built-in: never edited here
    saveThemed(pane, "company/roles-pane");
    // Row 0 is still open here. The scope and chips must now be those of row 1, so opening a row
    // takes over from the one before.
    pane->toggleRow(1);
    EXPECT_EQ(pane->scopeText(), "数据范围：未设置范围");
    EXPECT_EQ(pane->chipTexts(), QStringList{"暂无权限点"});
    EXPECT_TRUE(pane->editButton()->isVisible());
    pane->toggleRow(2);
    EXPECT_EQ(pane->scopeText(), "数据范围：自定义范围");

    // Deleting asks first; "取消" sends nothing.
    QStringList asked;
    // The same deletion runs twice, answered no and then yes, so the only difference between
    // sending nothing and sending "deleteRole r2" is the answer.
    pane->confirm = answering(false, &asked);
    EXPECT_TRUE(pane->table()->clickButton(1, "delete"));
    drainEvents();
    EXPECT_EQ(asked, QStringList{"确定删除角色「访客」？"});
    EXPECT_EQ(org->count("deleteRole"), 0);
    pane->confirm = answering(true, &asked);
    EXPECT_TRUE(pane->table()->clickButton(1, "delete"));
    EXPECT_TRUE(waitUntil([&] { return org->count("deleteRole r2") == 1; }));
}

TEST_F(OrgFixture, RolesWithoutRoleManageAreReadOnly) {
    org->roles = {roleRec("r2", "访客", false, false, "SELF", {})};
    signIn({kRoleAssign});
    auto* pane = show(new CompanyRolesPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 1; }));
    EXPECT_FALSE(pane->createButton()->isVisible());
    EXPECT_EQ(pane->table()->cellTexts(0).last(), "展开");
    pane->toggleRow(0);
    EXPECT_FALSE(pane->editButton()->isVisible());
    // Calls the action directly, past the hidden button, because hiding a control is not enough:
    // createRole() has to refuse by itself and say so in a bar.
    testing_support::await(pane->createRole());
    EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains("无权限新建角色"); }));
}

TEST_F(OrgFixture, NewRoleKeepsABlankFormOpenAndSendsTheTemplatesValues) {
    CompanyRoleTemplate t;
    t.roleCode = "HR";
    t.roleName = "人事专员";
    t.roleLevel = 30;
    t.dataScope = "DEPARTMENT";
    t.permissionCodes = {"B"};
    org->templates = {t};
    org->catalogue = {{"A", "甲", "类1"}, {"B", "乙", "类1"}, {"C", "", "类2"}};
    signIn({kRoleManage});
    auto* pane = show(new CompanyRolesPane(*container, "c1", &window));
    // Not awaited, since the task is still waiting on the dialog that the test is about to fill
    // in. Awaiting it here would leave nobody to press the buttons.
    fireAndForget(pane->createRole(), "test");
    auto* dialog = openDialog<CompanyNewRoleDialog>("companyNewRoleDialog");
    // Becomes null when the dialog is deleted. After a successful save the dialog may be hidden or
    // gone, and the raw pointer must not be touched then, so the closing check goes through this
    // one.
    QPointer<QDialog> alive(dialog);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->levelField()->text(), "10");
    EXPECT_EQ(dialog->scopeSelect()->value().toString(), "SELF");
    saveThemed(dialog, "company/new-role-dialog");
    dialog->nameField()->setText("   ");
    dialog->codeField()->setText("DEV");
    dialog->createButton()->click();
    drainEvents();
    ASSERT_TRUE(alive && alive->isVisible());
    EXPECT_EQ(dialog->errorText(), "请填写角色名称");
    EXPECT_EQ(dialog->codeField()->text(), "DEV");  // the input stays
    EXPECT_EQ(org->count("createRole"), 0);

    dialog->nameField()->setText("我的名字");
    // The template overwrites the name typed before it, and also the code: "DEV" becomes the "HR"
    // seen in the recorded call. Text typed after the choice wins, which is why "人事主管" is what
    // gets sent.
    dialog->chooseTemplate("HR");
    EXPECT_EQ(dialog->nameField()->text(), "人事专员");
    dialog->nameField()->setText("人事主管");
    dialog->chooseTemplate(QString());  // "不使用模板" keeps what is there
    EXPECT_EQ(dialog->nameField()->text(), "人事主管");
    // A level that is not a number falls back to 10, the form's starting value, and not to the
    // template's 30.
    dialog->levelField()->setText("x");
    // The template has already ticked B, so ticking C and then A gives B,C,A: the codes go out in
    // ticking order, not in the catalogue's order A,B,C.
    dialog->setTicked("C", true);
    dialog->setTicked("A", true);
    dialog->descriptionField()->setText("  说明  ");
    dialog->createButton()->click();
    ASSERT_TRUE(waitUntil([&] { return org->count("createRole") == 1; }));
    // Shows all the rules at once: code, scope and B from the template, the later name, the
    // description without its outer blanks, and the fallback level.
    EXPECT_TRUE(org->calls.contains("createRole c1 HR|人事主管|说明|10|DEPARTMENT|B,C,A")) << org->calls.join("\n").toStdString();
    EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
}

TEST_F(OrgFixture, EditingPermissionsSendsTheRolesCodesThenTickingOrder) {
    // "OLD" is held by the role but absent from the catalogue, so the dialog has no row for it and
    // lists three entries, not four.
    org->roles = {roleRec("r2", "访客", false, false, "SELF", {"OLD", "A", "B"})};
    org->catalogue = {{"A", "甲", "类1"}, {"B", "乙", "类1"}, {"C", "丙", "<b>类2</b>"}};
    signIn({kRoleManage});
    auto* pane = show(new CompanyRolesPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->roles().size() == 1; }));
    fireAndForget(pane->editPermissions(pane->roles().first()), "test");
    auto* dialog = openDialog<CompanyRolePermissionsDialog>("companyRolePermissionsDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "访客 · 权限");
    EXPECT_EQ(dialog->list()->count(), 3);
    // The category's tooltip reads as written, as Qt's tooltip would render it.
    QTextDocument tip;
    // Qt shows a tooltip that looks like markup as rich text, so a category named "<b>类2</b>"
    // would turn bold and lose its tags unless it is escaped. Reading the tooltip back as HTML
    // must give the literal name.
    tip.setHtml(dialog->list()->item(2)->toolTip());
    EXPECT_EQ(tip.toPlainText(), "<b>类2</b>");
    saveThemed(dialog, "company/role-permissions-dialog");
    // Starting from OLD,A,B: ticking C gives OLD,A,B,C, unticking A gives OLD,B,C, and ticking A
    // again puts it at the end, OLD,B,C,A. A code ticked again does not return to its old place.
    dialog->setTicked("C", true);
    dialog->setTicked("A", false);
    dialog->setTicked("A", true);
    dialog->saveButton()->click();
    // "OLD" is not in the catalogue and stays.
    EXPECT_TRUE(waitUntil([&] { return org->calls.contains("assignPerms r2 OLD,B,C,A"); }))
        << org->calls.join("\n").toStdString();
}

// ---- announcements ----

CompanyAnnouncement notice(const QString& id, const QString& title, bool pinned, bool read,
                           const QString& content = QStringLiteral("内容")) {
    CompanyAnnouncement a;
    a.id = id;
    a.title = title;
    a.pinned = pinned;
    a.read = read;
    a.content = content;
    a.publisherNickname = QStringLiteral("王经理");
    return a;
}

TEST_F(OrgFixture, AnnouncementMenusFollowTheRights) {
    org->announcements = {notice("1", "放假通知", true, true)};
    // Each row holds the rights, the menu labels they give, and whether the publish and broadcast
    // buttons show. Publishing includes deleting, deleting alone does not allow unpinning, and
    // broadcasting adds no menu entry.
    const QList<std::tuple<QStringList, QStringList, bool, bool>> table{
        {{kAnnouncementPublish}, {"取消置顶", "删除"}, true, false},
        {{kAnnouncementDelete}, {"删除"}, false, false},
        {{kGroupBroadcast}, {}, false, true},
        {{}, {}, false, false}};
    for (const auto& [codes, labels, publish, broadcast] : table) {
        if (container) container->dispose();
        signIn(codes);
        auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
        ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 1; }));
        QStringList shown;
        for (const auto& e : pane->menuEntries(pane->shown().first())) shown << e.label;
        EXPECT_EQ(shown, labels) << codes.join(",").toStdString();
        EXPECT_EQ(pane->publishButton()->isVisible(), publish);
        EXPECT_EQ(pane->broadcastButton()->isVisible(), broadcast);
        // Without menu entries the last cell is the plain opening arrow, so no menu button appears
        // that would open on nothing.
        EXPECT_EQ(pane->table()->cellTexts(0).last(), labels.isEmpty() ? "▾" : "···");
        // The pane was built on *container, so it has to go before the next round disposes that
        // container.
        delete pane;
        drainEvents();
    }
}

TEST_F(OrgFixture, AnnouncementsFilterMarkReadOnceAndDeleteAfterAQuestion) {
    // Only the first notice is unread, and "Holiday" stands in its content but not in its title.
    // The read-marking and search checks below depend on both.
    org->announcements = {notice("1", "放假通知", true, false, "国庆 Holiday 安排"), notice("2", "团建", false, true)};
    signIn({kAnnouncementPublish});
    auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
    saveThemed(pane, "company/announcements-pane");
    pane->toggleRow(0);
    EXPECT_EQ(pane->expandedText(), "国庆 Holiday 安排");
    {
        // The text sits under its own row, and the next row moves below it.
        drainEvents();
        auto* text = pane->findChild<AppFullText*>("companyAnnouncementContent");
        ASSERT_TRUE(text && text->isVisible());
        QListView* list = pane->table()->view();
        const QRect first = list->visualRect(list->model()->index(0, 0));
        const QRect second = list->visualRect(list->model()->index(1, 0));
        const QRect shown(text->mapTo(list->viewport(), QPoint(0, 0)), text->size());
        // All rectangles are in the viewport's coordinates. The text must begin exactly one row
        // height below the top of its row, and because QRect::bottom() is the last pixel line
        // inside, it may reach the next row but not run past its top.
        EXPECT_EQ(shown.top(), first.top() + pane->table()->rowHeight());
        EXPECT_GE(shown.height(), text->fontMetrics().height());
        EXPECT_LE(shown.bottom(), second.top());
        saveThemed(pane, "company/announcements-pane-open");
    }
    ASSERT_TRUE(waitUntil([&] { return org->count("read 1") == 1; }));
    drainEvents();
    pane->toggleRow(0);  // closed
    pane->toggleRow(0);  // opened again before the reload brought the read flag
    drainEvents();
    EXPECT_EQ(org->count("read"), 1);
    pane->toggleRow(1);  // already read
    drainEvents();
    EXPECT_EQ(org->count("read"), 1);

    // Blanks and upper case are added on purpose: the search has to trim, ignore case and look
    // into the content to find this one row.
    pane->searchField()->setText("  HOLIDAY ");
    EXPECT_EQ(pane->table()->rowCount(), 1);
    pane->searchField()->setText("加班");
    EXPECT_EQ(pane->area()->stateText(), "没有匹配的公告");
    // Clearing the field brings both rows back, which shown().at(1) below needs.
    pane->searchField()->clear();

    QStringList asked;
    pane->confirm = answering(true, &asked);
    // Can be awaited, unlike the calls that open a form, because the replaced confirmation answers
    // at once.
    testing_support::await(pane->runMenu(pane->shown().at(1), "delete"));
    EXPECT_EQ(asked, QStringList{"确定删除公告「团建」？"});
    EXPECT_EQ(org->count("deleteAnnouncement 2"), 1);
    // Notice 1 is pinned, so "pin" acts as a toggle and sends 0.
    testing_support::await(pane->runMenu(pane->shown().at(0), "pin"));
    EXPECT_EQ(org->count("pin 1 0"), 1);
}

// A long announcement (well inside the publish dialog's 5,000 characters) opens whole: its row
// shows the first lines and the wheel scrolls it to its last character; at both window sizes
// and in both themes.
TEST_F(OrgFixture, AnOpenedAnnouncementReadsToItsLastCharacter) {
    QStringList lines;
    for (int i = 1; i <= 81; ++i)
        lines << QStringLiteral("第%1条：各部门请于本周五下班前提交季度总结与下季度计划，逾期视为放弃。").arg(i);
    const QString content = lines.join(QLatin1Char('\n')) + QStringLiteral("以上，行政部。");
    // Guards the sample itself: were the text shortened, the scrolling checks below could pass
    // without testing anything.
    ASSERT_GT(content.size(), 2900);
    org->announcements = {notice("1", "季度总结提交安排", true, true, content)};
    for (int i = 2; i <= 7; ++i) org->announcements << notice(QString::number(i), QStringLiteral("通知 %1").arg(i), false, true);
    signIn({kAnnouncementPublish});
    ui_test::ApplicationThemeScope scope;
    for (const QSize size : {QSize(920, 640), QSize(1180, 760)}) {
        for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(theme->isDark() ? "dark" : "light").toStdString());
            scope.apply(*theme);
            window.resize(size);
            auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
            ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 7; }));
            ASSERT_TRUE(pane->table()->clickRow(0));
            drainEvents();
            auto* text = pane->findChild<AppFullText*>("companyAnnouncementContent");
            ASSERT_TRUE(text && text->isVisible());
            EXPECT_EQ(text->fullText(), content);
            // Here the document's own text also equals the content. The megabyte test compares
            // only fullText(), because there the text is laid out in pieces.
            EXPECT_EQ(text->toPlainText(), content);
            QListView* list = pane->table()->view();
            const QRect shown(text->mapTo(list->viewport(), QPoint()), text->size());
            EXPECT_LE(shown.right(), list->viewport()->width() - 1);
            // The opened text stays lower than the list's viewport, so the rest has to be reached
            // through the text's own scroll bar, checked next.
            EXPECT_LT(shown.height(), list->viewport()->height());
            QScrollBar* own = text->verticalScrollBar();
            // Must stop the test: with a maximum of 0 the loop below would not turn once, and
            // "value equals maximum" would hold for a text that cannot scroll.
            ASSERT_GT(own->maximum(), 0) << "the rest of the text cannot be reached";

            // The wheel, turned over the text, takes it to its end.
            const auto turn = [&] {
                // Wheel events of a scroll area arrive at its viewport, so the event is aimed
                // there, at one spot given in local and global coordinates. An angle of -120 is
                // one notch downwards.
                const QPoint at = text->viewport()->rect().center();
                QWheelEvent wheel(at, text->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                QSpontaneKeyEvent::setSpontaneous(&wheel);  // as from the mouse
                QCoreApplication::sendEvent(text->viewport(), &wheel);
                drainEvents(1);
            };
            // The limit of 200 notches makes a text that refuses to scroll fail the next check
            // instead of looping for ever.
            for (int i = 0; i < 200 && own->value() < own->maximum(); ++i) turn();
            EXPECT_EQ(own->value(), own->maximum());
            QTextCursor end(text->document());
            end.movePosition(QTextCursor::End);
            // cursorRect() is given in viewport coordinates, so this tests that the end of the
            // text is really on view, which a scroll bar at its maximum does not prove by itself.
            EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(end).center()))
                << "the last character is not in sight";
            const QString name = QStringLiteral("company/announcement-long-%1x%2-%3")
                                     .arg(size.width())
                                     .arg(size.height())
                                     .arg(theme->isDark() ? "dark" : "light");
            // Grabbed directly because the loop has already applied the theme. Size and theme go
            // into the name, so the four rounds write four pictures and do not overwrite one
            // another.
            pane->grab().save(ui_test::snapshotDir() + QLatin1Char('/') + name + QStringLiteral(".png"));
            delete pane;
            drainEvents();
        }
    }
}

// A text far beyond what anyone types opens at once and still reads to its end, and copying it
// gives it back as written, though it is laid out in pieces.
TEST_F(OrgFixture, AMegabyteAnnouncementOpensAtOnceAndCopiesWhole) {
    // The repeated part is 21 UTF-16 units long and occurs 1048576 / 22 = 47662 times, which with
    // the two last characters makes 1,000,904 units. It contains no line break, so as it stands it
    // would be one enormous paragraph.
    const QString content = QStringLiteral("超长公告 without a break ").repeated(1024 * 1024 / 22) + QStringLiteral("末尾");
    org->announcements = {notice("1", "长", false, true, content)};
    // Signed in without a single permission: opening and reading an announcement needs none.
    signIn({});
    window.resize(920, 640);
    auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 1; }));
    ASSERT_TRUE(pane->table()->clickRow(0));
    drainEvents();
    auto* text = pane->findChild<AppFullText*>("companyAnnouncementContent");
    ASSERT_TRUE(text && text->isVisible());
    EXPECT_EQ(text->fullText(), content);
    // No piece it is laid out in is longer than a frame's worth of shaping.
    int longest = 0;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        longest = std::max(longest, block.length());
    // QTextBlock::length() counts the block's separator as well, hence the one extra.
    EXPECT_LE(longest, AppFullText::kFullTextPieceChars + 1);
    text->selectAll();
    text->copy();
    // The breaks between the pieces exist only in the layout. If copying let them through, the
    // clipboard would hold line breaks that the content does not have.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), content);
    text->moveCursor(QTextCursor::End);
    text->ensureCursorVisible();
    drainEvents();
    QTextCursor end(text->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(text->viewport()->rect().contains(text->cursorRect(end).center()));
    saveThemed(pane, "company/announcement-megabyte");
}

// An opened row, short or long, leaves the pane at rest: nothing is painted again and again.
TEST_F(OrgFixture, AnOpenedAnnouncementLeavesThePaneAtRest) {
    QStringList lines;
    for (int i = 1; i <= 40; ++i) lines << QStringLiteral("第%1行").arg(i);
    org->announcements = {notice("1", "一行", false, true, QStringLiteral("明天放假")),
                          notice("2", "多行", false, true, lines.join(QLatin1Char('\n')))};
    signIn({kAnnouncementPublish});
    for (const QSize size : {QSize(920, 640), QSize(1180, 760)}) {
        window.resize(size);
        auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
        ASSERT_TRUE(waitUntil([&] { return pane->table()->rowCount() == 2; }));
        // Measured before any row is opened, so that a pane which is restless from the start is
        // not blamed on the opened text.
        EXPECT_EQ(paintsAtRest(pane), 0) << "closed";
        for (int row : {0, 1}) {
            SCOPED_TRACE(row);
            ASSERT_TRUE(pane->table()->clickRow(row));
            QStringList painted;
            // The list receives the names of what was painted, so a failure tells which widget
            // keeps repainting.
            EXPECT_EQ(paintsAtRest(pane, &painted), 0) << painted.join(QLatin1Char(' ')).toStdString();
            ASSERT_TRUE(pane->table()->clickRow(row));  // closed again
        }
        delete pane;
        drainEvents();
    }
}

// The table rests with a row opened whatever the detail under it: a selectable word-wrapped
// label repaints each time it is asked its height, and the list asks while it paints.
TEST_F(OrgFixture, ATableWithAnOpenedRowRestsWhateverItsDetail) {
    window.resize(920, 640);
    auto* table = new CompanyTable({{QStringLiteral("成员"), 1}, {QString(), 0, 40, true}}, 56, 40, &window);
    table->resize(window.size());
    table->setRows({{CompanyTableCell::identity(QStringLiteral("张三"), QStringLiteral("张三"), {}), CompanyTableCell{}},
                    {CompanyTableCell::plain(QStringLiteral("李四")), CompanyTableCell{}}});
    // Thirty repeats make the label too wide for one line of the 920 pixel table, so its height
    // depends on its width and the table has to ask for it.
    auto* label = plainLabel(QStringLiteral("一段说明文字，").repeated(30), table);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    table->show();
    table->setDetail(0, label);
    QStringList painted;
    EXPECT_EQ(paintsAtRest(table, &painted), 0) << painted.join(QLatin1Char(' ')).toStdString();
    // Confirms that the label did wrap to more than one line. A single line would pass the paint
    // check without testing the case at all.
    EXPECT_GT(label->height(), label->fontMetrics().height());
    delete table;
}

TEST_F(OrgFixture, PublishingWaitsForBothTextsAndKeepsThemOnFailure) {
    signIn({kAnnouncementPublish});
    auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
    fireAndForget(pane->publish(), "test");
    auto* dialog = openDialog<CompanyPublishAnnouncementDialog>("companyPublishAnnouncementDialog");
    QPointer<QDialog> alive(dialog);
    ASSERT_NE(dialog, nullptr);
    dialog->titleField()->setText("   ");
    dialog->contentField()->setPlainText("正文");
    dialog->publishButton()->click();
    drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(org->count("publish"), 0);
    // The outer blanks are there to tell two things apart: the field keeps them after a failure,
    // while the request carries "通知" without them.
    dialog->titleField()->setText(" 通知 ");
    dialog->pinnedBox()->setChecked(true);
    org->actionFailure = QStringLiteral("无权限发布公告");
    dialog->publishButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->titleField()->text(), " 通知 ");
    saveThemed(dialog, "company/publish-announcement-dialog");
    // The same open dialog is sent again with nothing retyped, so this also proves that text and
    // pin survived the refusal.
    org->actionFailure.reset();
    dialog->publishButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !alive || !alive->isVisible(); }));
    // Two identical lines: the refused attempt, recorded before it threw, and the one that
    // succeeded.
    EXPECT_EQ(org->count("publish c1 通知|正文|1"), 2);
}

TEST_F(OrgFixture, BroadcastShowsEachResultText) {
    signIn({kGroupBroadcast});
    // Sent count, total count and the expected text. Nothing sent has two meanings, told apart by
    // the total: 0 of 0 means there is nobody else, 0 of 5 means that nobody was reached.
    const QList<std::tuple<qint64, qint64, const char*>> table{
        {0, 0, "公司暂无其他成员"}, {0, 5, "群发未投递到任何人，请稍后重试"}, {5, 5, "已发送给 5 人"}};
    auto* pane = show(new CompanyAnnouncementsPane(*container, "c1", &window));
    for (const auto& [sent, total, text] : table) {
        org->broadcastResult.sentCount = sent;
        org->broadcastResult.totalCount = total;
        fireAndForget(pane->broadcast(), "test");
        auto* dialog = openDialog<CompanyBroadcastDialog>("companyBroadcastDialog");
        ASSERT_NE(dialog, nullptr);
        if (sent == 0 && total == 0) saveThemed(dialog, "company/broadcast-dialog");
        dialog->textField()->setPlainText("  明天放假  ");
        dialog->sendButton()->click();
        const QString expected = QString::fromUtf8(text);
        EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains(expected); }))
            << text << barTexts(window).join("|").toStdString();
        // Starts the next round only when the button is enabled again, so that one broadcast has
        // ended before another begins.
        waitUntil([&] { return pane->broadcastButton()->isEnabled(); });
    }
    EXPECT_EQ(org->count("broadcast c1 明天放假"), 3);
}

// ---- departments ----

QList<CompanyDepartmentRecord> sampleTree() {
    // Flattened in pre-order this gives A, A1, A2, B. The tests below address departments by those
    // places, at(0) to at(3), so adding or moving an entry here shifts them all.
    return {paneDept("A", "研发部", {}, {paneDept("A1", "前端组", "A", {}, 1), paneDept("A2", "后端组", "A", {}, 1)}),
            paneDept("B", "市场部")};
}

// The department view and its member table, with an avatar that never loads, rest once shown.
TEST_F(OrgFixture, TheDepartmentViewRestsOnceShown) {
    org->departments = sampleTree();
    DepartmentMemberRecord pictured = deptMember("u1", "张三", "工程师", true);
    // Points at the local machine, so the test needs no network. The failed picture must not keep
    // the table repainting.
    pictured.avatar = QStringLiteral("http://127.0.0.1:9/none.png");
    org->deptMembers["A2"] = {pictured, deptMember("u2", "李四")};
    signIn({kDepartmentManage, kMemberEdit, kMemberRemove});
    window.resize(920, 640);
    auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->flattened().size() == 4; }));
    pane->select("A2");
    ASSERT_TRUE(waitUntil([&] { return pane->detail() && pane->detail()->members().size() == 2; }));
    QStringList painted;
    EXPECT_EQ(paintsAtRest(pane, &painted), 0) << painted.join(QLatin1Char(' ')).toStdString();
}

TEST_F(OrgFixture, TheTreeListsPreOrderKeepsTheSelectionAndFallsBack) {
    org->departments = sampleTree();
    org->deptMembers["A2"] = {deptMember("u1", "张三", "工程师", true), deptMember("u2", "李四")};
    signIn({kDepartmentManage, kMemberEdit, kMemberRemove});
    auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->flattened().size() == 4; }));
    QStringList order;
    for (const auto& d : pane->flattened()) order << d.id;
    EXPECT_EQ(order, (QStringList{"A", "A1", "A2", "B"}));
    // Nothing has been selected yet, so the pane shows the first department by itself.
    // shownSelection() is what is on view, storedSelection() what was chosen.
    EXPECT_EQ(pane->shownSelection(), QString("A"));
    EXPECT_TRUE(pane->sortButton()->isVisible());
    pane->select("A2");
    ASSERT_NE(pane->detail(), nullptr);
    EXPECT_EQ(pane->detail()->departmentId(), "A2");
    ASSERT_TRUE(waitUntil([&] { return pane->detail()->members().size() == 2; }));
    EXPECT_EQ(pane->detail()->memberTable()->cellTexts(0).first(), "张三\n工程师 · 主部门");
    EXPECT_EQ(pane->detail()->memberTable()->cellTexts(1).first(), "李四");
    EXPECT_TRUE(pane->detail()->propertyRows().contains("上级部门: 研发部"));
    saveThemed(pane, "company/departments-pane");

    // A reload keeps the selection; when the department is gone, the first one shows.
    container->invalidate(companyDepartmentsProvider("c1"));
    // The second load is the reload. Counting it first matters, because the selection was already
    // A2 and checking it alone would pass before the reload had happened.
    ASSERT_TRUE(waitUntil([&] { return org->count("departments") == 2; }));
    drainEvents();
    EXPECT_EQ(pane->shownSelection(), QString("A2"));
    org->departments = {paneDept("A", "研发部", {}, {paneDept("A1", "前端组", "A", {}, 1)}), paneDept("B", "市场部")};
    container->invalidate(companyDepartmentsProvider("c1"));
    ASSERT_TRUE(waitUntil([&] { return pane->flattened().size() == 3; }));
    EXPECT_EQ(pane->shownSelection(), QString("A"));
    // The stored choice survives although A2 is gone from the tree; only the shown one falls back
    // to A. Code that needs an existing department must use the shown selection.
    EXPECT_EQ(pane->storedSelection(), QString("A2"));
    EXPECT_EQ(pane->detail()->departmentId(), "A");
}

TEST_F(OrgFixture, AnEmptyCompanyShowsTheGuidedStateWithTheRightsAction) {
    for (const bool manage : {true, false}) {
        if (container) container->dispose();
        // The second round uses an unrelated right, so the user gets the same empty state but no
        // button that leads to creating a department.
        signIn(manage ? QStringList{kDepartmentManage} : QStringList{kMemberInvite});
        auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
        ASSERT_TRUE(waitUntil([&] { return pane->guidedEmpty() != nullptr; }));
        EXPECT_EQ(pane->guidedEmpty()->title(), "暂无部门");
        EXPECT_EQ(pane->guidedEmpty()->actionButton() != nullptr, manage);
        EXPECT_FALSE(pane->sortButton()->isVisible());
        EXPECT_EQ(pane->createButton()->isVisible(), manage);
        delete pane;
        drainEvents();
    }
}

TEST_F(OrgFixture, DeletingUsesTheStrategyOfTheDepartmentsPlace) {
    org->departments = sampleTree();
    signIn({kDepartmentManage});
    auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->flattened().size() == 4; }));
    QStringList asked;
    pane->confirm = answering(true, &asked);
    // A1 is selected before it is deleted so that the clearing of the stored selection can be seen
    // further down.
    pane->select("A1");
    testing_support::await(pane->runAction(pane->flattened().at(1), "delete"));
    testing_support::await(pane->runAction(pane->flattened().at(0), "delete"));
    // A department with a parent passes its members up to that parent, here A. A root has nowhere
    // to move them, so it is sent with FORBID and an empty target.
    EXPECT_TRUE(org->calls.contains("deleteDept A1 MIGRATE [A]"));
    EXPECT_TRUE(org->calls.contains("deleteDept A FORBID []"));
    EXPECT_EQ(asked.first(), "确定删除「前端组」及其子部门？成员将迁移到上级部门。");
    EXPECT_FALSE(pane->storedSelection().has_value());  // the deleted selection is cleared

    // A refused deletion is shown (the envelope's message stays off screen) and keeps the selection.
    pane->select("B");
    org->actionFailure = QStringLiteral("部门仍有成员，无法删除");
    // Index 3 is still B, because the repository only records deletions and goes on returning the
    // full tree.
    testing_support::await(pane->runAction(pane->flattened().at(3), "delete"));
    EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains("删除部门失败"); }));
    EXPECT_EQ(pane->storedSelection(), QString("B"));
    org->actionFailure.reset();

    // Status toggles: 1 → 0, anything else → 1; a name of blanks goes as an empty name.
    auto disabled = pane->flattened().at(3);
    // Changes a local copy only. The action must go by the record it is handed, so B is sent with
    // status 1 although the tree holds it as enabled.
    disabled.status = 2;
    testing_support::await(pane->runAction(pane->flattened().at(0), "status"));
    testing_support::await(pane->runAction(disabled, "status"));
    EXPECT_TRUE(org->calls.contains("status A 0"));
    EXPECT_TRUE(org->calls.contains("status B 1"));
    fireAndForget(pane->runAction(pane->flattened().at(0), "child"), "test");
    auto* form = openDialog<CompanyFormDialog>("companyFormDialog");
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "新建部门");
    form->field(0)->setText("   ");
    form->okButton()->click();
    EXPECT_TRUE(waitUntil([&] { return org->calls.contains("saveDept c1 [] [] [A]"); }));
}

TEST_F(OrgFixture, SortingSendsTheWholeFlattenedListInItsNewOrder) {
    org->departments = {paneDept("A", "A", {}, {paneDept("A1", "A1", "A", {}, 1)}), paneDept("B", "B")};
    signIn({kDepartmentManage});
    auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->flattened().size() == 3; }));
    fireAndForget(pane->sort(), "test");
    auto* dialog = openDialog<CompanyDepartmentSortDialog>("companyDepartmentSortDialog");
    ASSERT_NE(dialog, nullptr);
    saveThemed(dialog, "company/department-sort-dialog");
    // Moves the last entry to the front: A, A1, B becomes B, A, A1. Every department is sent with
    // its new number, not only the one that moved.
    dialog->moveEntry(2, 0);
    dialog->saveButton()->click();
    EXPECT_TRUE(waitUntil([&] { return org->calls.contains("sort B→1,A→2,A1→3"); }))
        << org->calls.join("\n").toStdString();
}

TEST_F(OrgFixture, AddingMembersStopsAtAFailureAndReportsIt) {
    org->departments = sampleTree();
    org->deptMembers["A"] = {deptMember("u1", "张三")};
    org->failAddOf = "u3";
    signIn({kDepartmentManage});
    auto* pane = show(new CompanyDepartmentsPane(*container, "c1", &window));
    ASSERT_TRUE(waitUntil([&] { return pane->detail() != nullptr; }));
    CompanyMemberPickerOptions seen;
    pane->pickMembers = [&seen](QWidget*, ProviderContainer&, CompanyMemberPickerOptions o)
        -> QCoro::Task<std::optional<QList<CompanyMemberRecord>>> {
        // Keeps the options the pane passed in, so the test can check the title, the hint and the
        // exclusion of u1, who already belongs to the department.
        seen = o;
        co_return QList<CompanyMemberRecord>{member("u2", "李四"), member("u3", "王五"), member("u4", "赵六")};
    };
    // Taken just before the action, so the last check does not depend on how many loads it took to
    // show the pane.
    const int departmentLoads = org->count("departments");
    testing_support::await(pane->runAction(pane->flattened().at(0), "member"));
    EXPECT_EQ(seen.title, "添加部门成员");
    EXPECT_EQ(seen.excludeIds, QSet<QString>{"u1"});
    EXPECT_EQ(seen.emptyHint, "没有可添加的公司成员（本部门成员已全部加入）");
    // u2 is accepted, u3 is recorded and refused, and the loop ends there. That makes two calls
    // but one person added, the number in the message.
    EXPECT_EQ(org->count("addMember"), 2);  // u4 never sent
    EXPECT_TRUE(waitUntil([&] { return barTexts(window).contains("添加成员失败（已添加 1 人）"); }))
        << barTexts(window).join("|").toStdString();
    // The one added is on the server: the tree reloads to show it.
    EXPECT_TRUE(waitUntil([&] { return org->count("departments") > departmentLoads; }));
}

TEST_F(OrgFixture, TheDetailReloadsWhenItsDepartmentComesBackChanged) {
    org->deptMembers["A"] = {deptMember("u1", "张三")};
    signIn({kDepartmentManage, kMemberRemove});
    auto* detail = show(new CompanyDepartmentDetailPane(*container, "c1", paneDept("A", "研发部"), {paneDept("A", "研发部")},
                                                        QString(), [] {}, &window));
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    EXPECT_EQ(detail->loadCount(), 1);
    EXPECT_TRUE(detail->propertyRows().contains("上级部门: —"));
    detail->setDepartment(paneDept("A", "研发部"), {paneDept("A", "研发部")}, "无（根部门）");
    drainEvents();
    EXPECT_EQ(detail->loadCount(), 1);  // nothing changed
    // The counts go from 2 to 3, and this difference in the record is what makes the pane load its
    // members again. The unchanged record before it did not.
    auto grown = paneDept("A", "研发部");
    grown.memberCount = 3;
    grown.totalMemberCount = 3;
    // Has to be in place before setDepartment(), whose reload reads this list.
    org->deptMembers["A"].append(deptMember("u2", "李四"));
    detail->setDepartment(grown, {grown}, "无（根部门）");
    ASSERT_TRUE(waitUntil([&] { return detail->members().size() == 2; }));
    EXPECT_EQ(detail->loadCount(), 2);

    // Removing a member asks first.
    QStringList asked;
    detail->confirm = answering(false, &asked);
    testing_support::await(detail->action(detail->members().first(), "remove"));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(org->count("removeMember"), 0);
    // Moving in a company with one department does nothing.
    testing_support::await(detail->action(detail->members().first(), "move"));
    // Still the two loads counted above: neither the refused removal nor the move caused another
    // one.
    EXPECT_EQ(org->count("deptMembers"), 2);
}

TEST_F(OrgFixture, AddingToADepartmentWaitsForItsMemberList) {
    org->deptMembers["A"] = {deptMember("u1", "张三")};
    org->membersFailure = QStringLiteral("成员读取失败");
    signIn({kDepartmentManage});
    auto* detail = show(new CompanyDepartmentDetailPane(*container, "c1", paneDept("A", "研发部"), {paneDept("A", "研发部")},
                                                        QString(), [] {}, &window));
    // Loading also ends when it fails, so this waits for the failure and not for a list.
    ASSERT_TRUE(waitUntil([&] { return !detail->isLoading(); }));
    int picks = 0;
    CompanyMemberPickerOptions seen;
    detail->pickMembers = [&](QWidget*, ProviderContainer&, CompanyMemberPickerOptions o)
        -> QCoro::Task<std::optional<QList<CompanyMemberRecord>>> {
        ++picks;
        seen = o;
        // No value means the picker was cancelled, so only the options are examined and nobody is
        // added.
        co_return std::nullopt;
    };
    // Without the list the picker would offer 张三 again: "添加成员" waits for it.
    EXPECT_FALSE(detail->addButton()->isEnabled());
    // Called directly because the disabled button covers only clicks; add() must hold back by
    // itself, and the picker count shows that it did.
    testing_support::await(detail->add());
    EXPECT_EQ(picks, 0);
    org->membersFailure.reset();
    auto* area = detail->findChild<CompanyStateArea*>();
    ASSERT_NE(area, nullptr);
    // The retry must both fill the list and free the button. The picker then excludes u1, which it
    // could not do without the list.
    area->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return detail->members().size() == 1; }));
    EXPECT_TRUE(detail->addButton()->isEnabled());
    detail->addButton()->click();
    ASSERT_TRUE(waitUntil([&] { return picks == 1; }));
    EXPECT_EQ(seen.excludeIds, QSet<QString>{"u1"});
}

// ---- leaders and administrators ----

DepartmentLeaderRecord leader(const QString& id, const QString& nick) {
    DepartmentLeaderRecord l;
    l.userId = id;
    l.nickname = nick;
    return l;
}

TEST_F(OrgFixture, LeadersMakeOnePrimaryAndSaveInOrder) {
    org->leaders = {leader("a", "甲"), leader("b", "乙"), leader("c", "")};
    signIn({kDepartmentManage});
    // The flag picks the mode: false edits leaders, where the first row is the primary one, and
    // true edits administrators, who have no primary but a cascade switch.
    auto* dialog = new CompanyDepartmentAssigneesDialog(*container, "c1", "D1", false, &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
    EXPECT_EQ(dialog->table()->cellTexts(0), (QStringList{"甲", "主|移除"}));
    EXPECT_EQ(dialog->table()->cellTexts(2), (QStringList{"c", "设为主|移除"}));  // no nickname: the id
    saveThemed(dialog, "company/department-leaders-dialog");
    // Making c primary moves it to the front and leaves the others in order: a, b, c becomes c, a,
    // b. The place in the list is the only mark of the primary, so the order sent matters.
    EXPECT_TRUE(dialog->table()->clickButton(2, "primary"));
    QStringList order;
    for (const auto& r : dialog->rows()) order << r.userId;
    EXPECT_EQ(order, (QStringList{"c", "a", "b"}));
    dialog->remove("a");
    dialog->saveButton()->click();
    EXPECT_TRUE(waitUntil([&] { return org->calls.contains("setLeaders D1 [c,b]"); }));
}

TEST_F(OrgFixture, AFailedLoadOffersNoSaveThatWouldEraseEveryone) {
    org->loadFailure = QStringLiteral("网络异常");
    signIn({kRoleAssign});
    auto* dialog = new CompanyDepartmentAssigneesDialog(*container, "c1", "D1", true, &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
    EXPECT_EQ(dialog->errorText(), "加载失败");
    EXPECT_FALSE(dialog->saveButton()->isEnabled());
    // Saving replaces the whole list, so an empty one sent after a failed load would remove
    // everyone. save() has to refuse even when it is called past the disabled button.
    testing_support::await(dialog->save());
    EXPECT_EQ(org->count("setAdmins"), 0);
    // The failure, with "重试", in place of "暂未设置部门管理员".
    EXPECT_EQ(dialog->emptyText(), "");
    EXPECT_EQ(dialog->stateArea()->shown(), CompanyStateArea::Shown::Error);
    EXPECT_EQ(dialog->stateArea()->stateText(), "加载失败");
    ASSERT_TRUE(dialog->stateArea()->retryButton()->isVisible());
    saveThemed(dialog, "company/department-admins-dialog-failed");
    // The retry must lift both effects of the failure, the message and the blocked button, within
    // the same dialog.
    org->loadFailure.reset();
    org->leaders = {leader("a", "甲")};
    dialog->stateArea()->retryButton()->click();
    ASSERT_TRUE(waitUntil([&] { return dialog->rows().size() == 1; }));
    EXPECT_TRUE(dialog->saveButton()->isEnabled());
    EXPECT_TRUE(dialog->errorText().isEmpty());
}

TEST_F(OrgFixture, AdministratorsSaveAnEmptyListWithTheCascadeFlag) {
    org->leaders = {leader("a", "甲")};
    signIn({kRoleAssign});
    auto* dialog = new CompanyDepartmentAssigneesDialog(*container, "c1", "D1", true, &window);
    dialog->show();
    ASSERT_TRUE(waitUntil([&] { return !dialog->isLoading(); }));
    EXPECT_FALSE(dialog->cascadeSwitch()->isChecked());
    EXPECT_EQ(dialog->table()->cellTexts(0).last(), "移除");  // no primary in this mode
    // Removing the last entry after a good load is a real choice: the dialog shows its empty text
    // and saving stays possible, unlike after a failed load.
    dialog->remove("a");
    EXPECT_EQ(dialog->emptyText(), "暂未设置部门管理员");
    dialog->setCascade(true);
    saveThemed(dialog, "company/department-admins-dialog");
    dialog->saveButton()->click();
    // The empty brackets show that nobody is left, and the final 1 is the cascade flag set above.
    EXPECT_TRUE(waitUntil([&] { return org->calls.contains("setAdmins D1 [] 1"); }));
}

}  // namespace
