#pragma once

// The words the approval screens show for the server's codes, and the text rules of the
// workflow card in a chat: its title, form summary, latest step and actor, latest-action line,
// result footnote and which actions it offers. Pure functions, so the rules are tested as
// tables.

#include "domain/workflow/workflow_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// ---- labels ----
// "已完成", "审批中", "已驳回", "待处理" (also for any other code); empty for an empty code.
QString workflowStepStatusLabel(const QString& status);
QString workflowApproverActionLabel(const QString& action, const QString& tag);
// The colour an approver's action label takes: grey #8D8D8D, green #24A148 or the theme's red.
enum class WorkflowTone { grey, green, red };
WorkflowTone workflowApproverActionTone(const QString& action, const QString& tag);

// ---- the card ----
struct WorkflowSummaryRow {
    QString label;
    QString value;
    bool operator==(const WorkflowSummaryRow&) const = default;
};

struct WorkflowFootnote {
    QString headline;
    QString sentence;
    bool operator==(const WorkflowFootnote&) const = default;
};

enum class WorkflowCardActions { none, approveReject, withdraw, resubmit };

// What the card shows: from the detail when it has one, else from the message's payload.
struct WorkflowCardFacts {
    std::optional<WorkflowInstance> detail;
    QString payloadInstanceId;  // "instanceId", else "workflowInstanceId"; "" when neither
    QString payloadStatus;
    QString payloadTemplateName;
    QString payloadNumber;
    QString payloadTitle;
    // The detail could not be loaded: the payload's word is all there is.
    bool detailFailed = false;

    // While the detail loads, an outcome the payload names waits for the server's word; once
    // the detail has failed, the payload's outcome is shown as the message states it.
    QString status() const;
    // The payload names an outcome that no detail has confirmed yet and may still (the pill waits).
    bool outcomeUnconfirmed() const;
    QString templateName() const;
    QString number() const;
    QString instanceId() const;
};

// The payload values of a workflow card message (texts; "" when absent).
WorkflowCardFacts workflowCardFacts(const Json& payload);

// "审批" pill text and colours by status: 已通过 / 已驳回 / 已撤回 / 进行中.
QString workflowCardStatusLabel(const QString& status);
QString workflowCardTitle(const WorkflowCardFacts& facts);
// "模板 · 编号", leaving out whichever is empty.
QString workflowCardSubtitle(const WorkflowCardFacts& facts);
QList<WorkflowSummaryRow> workflowFormSummary(const QList<WorkflowFormValue>& values);
const WorkflowStep* workflowLatestStep(const QList<WorkflowStep>& steps);
const WorkflowApprover* workflowLatestActor(const WorkflowStep* step);
QString workflowLatestActionLine(const WorkflowCardFacts& facts);
std::optional<WorkflowFootnote> workflowResultFootnote(const WorkflowCardFacts& facts);
WorkflowCardActions workflowCardActions(const WorkflowCardFacts& facts);

// Texts cut to `limit` code points followed by "…" (an emoji is never split).
QString workflowCutText(const QString& text, int limit);

}  // namespace orvane
