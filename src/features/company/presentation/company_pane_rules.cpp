/*
 * Turns the status, relation and role codes of company data into the Chinese texts, colours and
 * button actions that the panes show. The functions keep no state: a code goes in, is compared in
 * a fixed order, and a last return catches whatever no branch names. The two relation tables
 * normalise their input through the same key first, while the status tables compare the code
 * exactly as given. The option lists pair a stored value with its label.
 */
#include "features/company/presentation/company_pane_rules.h"

#include "features/company/presentation/company_pane_kit.h"

namespace orvane {

// Comparison is exact, so "Pending" would miss the first branch and end as "已处理".
QString companyInviteStatusLabel(const QString& status) {
    if (status.isEmpty()) return {};
    if (status == QLatin1String("pending")) return QStringLiteral("待处理");
    if (status == QLatin1String("accepted")) return QStringLiteral("已接受");
    if (status == QLatin1String("rejected")) return QStringLiteral("已拒绝");
    if (status == QLatin1String("expired")) return QStringLiteral("已过期");
    return QStringLiteral("已处理");
}

// "cancelled" has no branch here and falls through to a grey "已处理", while myCompanyInviteStatus
// gives it a text of its own.
CompanyLabel companySentInviteStatus(const QString& status) {
    if (status.isEmpty()) return {QString(), kCompanyGrey};
    if (status == QLatin1String("pending")) return {QStringLiteral("已发送"), kCompanyBlue};
    if (status == QLatin1String("accepted")) return {QStringLiteral("已加入"), kCompanyGreen};
    if (status == QLatin1String("rejected")) return {QStringLiteral("已拒绝"), companyRed()};
    if (status == QLatin1String("expired")) return {QStringLiteral("已过期"), kCompanyGrey};
    return {QStringLiteral("已处理"), kCompanyGrey};
}

// The odd one out among the invitation tables: an unknown code comes back as its own raw text in
// grey, and only an empty one becomes "已处理". "pending" has no branch, so it would appear as the
// word "pending".
CompanyLabel myCompanyInviteStatus(const QString& status) {
    if (status == QLatin1String("accepted")) return {QStringLiteral("已接受"), kCompanyGreen};
    if (status == QLatin1String("rejected")) return {QStringLiteral("已拒绝"), kCompanyGrey};
    if (status == QLatin1String("expired")) return {QStringLiteral("已过期"), kCompanyGrey};
    if (status == QLatin1String("cancelled")) return {QStringLiteral("已取消"), kCompanyGrey};
    if (status.isEmpty()) return {QStringLiteral("已处理"), kCompanyGrey};
    return {status, kCompanyGrey};
}

QString companySubsidiaryStatusLabel(const QString& status) {
    if (status.isEmpty()) return {};
    return status == QLatin1String("disabled") ? QStringLiteral("已停用") : QStringLiteral("正常");
}

// A count of 0 drops its part: "HQ2" with 0 members and "normal" gives "HQ2 · 正常".
QString companySubsidiarySubtitle(const CompanySubsidiary& subsidiary) {
    QString text = subsidiary.companyCode;
    if (subsidiary.memberCount >= 1) text += QStringLiteral(" · %1 人").arg(subsidiary.memberCount);
    return text + QStringLiteral(" · ") + companySubsidiaryStatusLabel(subsidiary.status);
}

QString companyLeaveTypeLabel(const QString& leaveType) {
    if (leaveType == QLatin1String("QUIT")) return QStringLiteral("主动退出");
    if (leaveType == QLatin1String("REMOVE")) return QStringLiteral("被移除");
    return leaveType;
}

// " Member " and "member" give the same key, so both relation tables take the same branch for
// them.
QString companyRelationKey(const QString& relation) {
    return relation.trimmed().toLower();
}

// Member and pending results get a disabled button with no action. An empty relation and "none"
// offer to apply, but an unknown one leads to the profile, so that a relation this table doesn't
// know never offers an application.
CompanyDiscoverCta companyDiscoverCta(const QString& relation) {
    using A = CompanyDiscoverCta::Action;
    const QString key = companyRelationKey(relation);
    if (key == QLatin1String("invited")) return {QStringLiteral("查看邀请"), A::viewInvites};
    if (key == QLatin1String("member") || key == QLatin1String("accepted"))
        return {QStringLiteral("已加入"), A::none, CompanyDiscoverCta::Style::outlined, false, kCompanyGrey};
    if (key == QLatin1String("pending"))
        return {QStringLiteral("审批中"), A::none, CompanyDiscoverCta::Style::outlined, false,
                kCompanyYellow};
    if (key.isEmpty() || key == QLatin1String("none")) return {QStringLiteral("申请加入"), A::apply};
    if (key == QLatin1String("rejected")) return {QStringLiteral("重新申请"), A::apply};
    return {QStringLiteral("查看"), A::viewProfile, CompanyDiscoverCta::Style::text};
}

// Unlike the discovery button, the last return here covers empty, "none" and unknown relations
// alike, and all of them offer to apply. Only the pending state disables the button.
CompanyProfileAction companyProfileAction(const QString& relation) {
    using A = CompanyProfileAction::Action;
    const QString key = companyRelationKey(relation);
    if (key == QLatin1String("member") || key == QLatin1String("accepted"))
        return {QStringLiteral("已加入该公司"), QStringLiteral("进入公司"), A::close};
    if (key == QLatin1String("pending"))
        return {QStringLiteral("加入申请审批中"), QStringLiteral("审批中"), A::none, false};
    if (key == QLatin1String("invited"))
        return {QStringLiteral("已收到加入邀请"), QStringLiteral("查看邀请"), A::viewInvites};
    if (key == QLatin1String("rejected"))
        return {QStringLiteral("上次申请未通过"), QStringLiteral("重新申请"), A::apply};
    return {QStringLiteral("未加入该公司"), QStringLiteral("申请加入"), A::apply};
}

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference.
const QList<CompanyOption>& companyFieldVisibilityOptions() {
    static const QList<CompanyOption> options{{"ALL", "所有人"},
                                              {"MANAGER_ONLY", "管理员"},
                                              {"BOSS_ONLY", "老板"},
                                              {"SELF_VISIBLE", "本人"},
                                              {"HIDDEN", "隐藏"}};
    return options;
}

const QList<CompanyOption>& companyDirectoryRangeOptions() {
    static const QList<CompanyOption> options{
        {"ALL", "全公司可见"}, {"DEPARTMENT_TREE", "本部门及下级"}, {"SELF_ONLY", "仅自己"}};
    return options;
}

}  // namespace orvane
