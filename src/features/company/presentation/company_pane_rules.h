#pragma once

// The label and rule tables of the company panes and dialogs, kept apart from the widgets
// so that each table is tested as a table.

#include "domain/company/company_extended_models.h"

#include <QColor>
#include <QList>
#include <QString>

namespace orvane {

struct CompanyLabel {
    QString text;
    QColor color;
};

// A received invitation's status: "待处理", "已接受", "已拒绝", "已过期", else "已处理"; "" for "".
QString companyInviteStatusLabel(const QString& status);
// A sent invitation's status with its dot colour.
CompanyLabel companySentInviteStatus(const QString& status);
// A handled invitation in the user's invitations dialog (the text and its colour).
CompanyLabel myCompanyInviteStatus(const QString& status);

// A subsidiary's status: "normal" and any other non-empty one "正常", "disabled" "已停用", "" for "".
QString companySubsidiaryStatusLabel(const QString& status);
// "HQ2 · 12 人 · 已停用": the code, the member count when above 0, the status label.
QString companySubsidiarySubtitle(const CompanySubsidiary& subsidiary);

// "QUIT" "主动退出", "REMOVE" "被移除", anything else unchanged.
QString companyLeaveTypeLabel(const QString& leaveType);

// The relation as compared: trimmed, lower case.
QString companyRelationKey(const QString& relation);

// The action button of a discovery result.
struct CompanyDiscoverCta {
    enum class Action { none, apply, viewInvites, viewProfile };
    enum class Style { outlined, text };
    CompanyDiscoverCta(QString label, Action action, Style style = Style::outlined, bool enabled = true,
                       QColor color = {})
        : label(std::move(label)), action(action), style(style), enabled(enabled), color(std::move(color)) {}
    QString label;
    Action action = Action::none;
    Style style = Style::outlined;
    bool enabled = true;
    QColor color;  // invalid for the theme's
};
CompanyDiscoverCta companyDiscoverCta(const QString& relation);

// The public profile: the status text and the primary button per relation.
struct CompanyProfileAction {
    enum class Action { none, close, viewInvites, apply };
    CompanyProfileAction(QString status, QString label, Action action, bool enabled = true)
        : status(std::move(status)), label(std::move(label)), action(action), enabled(enabled) {}
    QString status;
    QString label;
    Action action = Action::none;
    bool enabled = true;
};
CompanyProfileAction companyProfileAction(const QString& relation);

struct CompanyOption {
    QString value;
    QString label;
};
// The five visibilities of a member field, and the three ranges of the contact directory.
const QList<CompanyOption>& companyFieldVisibilityOptions();
const QList<CompanyOption>& companyDirectoryRangeOptions();

}  // namespace orvane
