/*
 * Turns the server's codes and a card message's payload into the words, rows and actions of a
 * workflow card. WorkflowCardFacts starts with payload texts alone; once a detail is set its
 * accessors prefer that, and the title, subtitle, footnote and actions build on them. The
 * functions keep no state, so equal facts give equal texts. The latest step and actor are returned
 * as pointers into the caller's data, which must outlive them.
 */
#include "features/workflow/presentation/workflow_card_text.h"

namespace orvane {

namespace {

constexpr int kWorkflowSummaryRows = 5;
constexpr int kWorkflowSummaryValueLimit = 40;

// An absent key gives an empty text, so the facts need no separate mark for it.
QString payloadText(const Json& payload, const char* key) {
    const Json* value = json::findPresent(payload, key);
    return value ? StringValueConverter::fromJson(*value) : QString();
}

// The subject of the title and the footnote.
QString workflowSubject(const WorkflowCardFacts& facts) {
    // Each candidate is trimmed before the test, so a blank one falls through: a detail title of
    // spaces with the payload title "Leave" gives "Leave".
    const QString detailTitle = facts.detail ? facts.detail->title.trimmed() : QString();
    if (!detailTitle.isEmpty()) return detailTitle;
    const QString payloadTitle = facts.payloadTitle.trimmed();
    if (!payloadTitle.isEmpty()) return payloadTitle;
    const QString name = facts.templateName().trimmed();
    if (!name.isEmpty()) return name;
    return QStringLiteral("审批");
}

// The codes that end a request. Anything else, an empty status included, counts as still running.
bool isOutcome(const QString& status) {
    return status == u"APPROVED" || status == u"REJECTED" || status == u"WITHDRAWN";
}

}  // namespace

QString workflowStepStatusLabel(const QString& status) {
    if (status.isEmpty()) return {};
    if (status == u"DONE") return QStringLiteral("已完成");
    if (status == u"CURRENT") return QStringLiteral("审批中");
    if (status == u"REJECTED") return QStringLiteral("已驳回");
    return QStringLiteral("待处理");
}

QString workflowApproverActionLabel(const QString& action, const QString& tag) {
    // Tested before the plain actions, so a person tagged TRANSFERRED reads as handed over even
    // while the action is still PENDING.
    if (tag == u"TRANSFERRED" || action == u"CANCELLED") return QStringLiteral("已转交");
    if (tag == u"SUCCESSOR" && action == u"PENDING") return QStringLiteral("待接替审批");
    if (action == u"APPROVED") return QStringLiteral("已通过");
    if (action == u"REJECTED") return QStringLiteral("已驳回");
    if (action == u"CC") return QStringLiteral("已抄送");
    if (action == u"PENDING" || action.isEmpty()) return QStringLiteral("待审批");
    // An unlisted action is shown as its code, whereas an unlisted step status reads "待处理".
    return action;
}

// Tests in the same order as workflowApproverActionLabel(), so text and colour agree. A waiting
// successor needs no branch, as grey is the default.
WorkflowTone workflowApproverActionTone(const QString& action, const QString& tag) {
    if (tag == u"TRANSFERRED" || action == u"CANCELLED") return WorkflowTone::grey;
    if (action == u"APPROVED" || action == u"CC") return WorkflowTone::green;
    if (action == u"REJECTED") return WorkflowTone::red;
    return WorkflowTone::grey;
}

WorkflowCardFacts workflowCardFacts(const Json& payload) {
    WorkflowCardFacts facts;
    facts.payloadInstanceId = workflowPayloadInstanceId(payload);
    facts.payloadStatus = payloadText(payload, "status");
    facts.payloadTemplateName = payloadText(payload, "templateName");
    facts.payloadNumber = payloadText(payload, "instanceNo");
    facts.payloadTitle = payloadText(payload, "title");
    return facts;
}

QString WorkflowCardFacts::status() const {
    // The detail decides even when its status is empty; the payload is not consulted then.
    if (detail) return detail->status;
    // The payload was written when the message was sent; only the server's detail says how
    // the approval ended.
    return isOutcome(payloadStatus) && !detailFailed ? QString() : payloadStatus;
}
// True in just the case where status() withholds the payload's outcome. workflowCardStatusLabel()
// reads that empty status as "进行中", so a caller needs this to tell waiting from running.
bool WorkflowCardFacts::outcomeUnconfirmed() const { return !detail && !detailFailed && isOutcome(payloadStatus); }
QString WorkflowCardFacts::templateName() const { return detail ? detail->templateName : payloadTemplateName; }
QString WorkflowCardFacts::number() const { return detail ? detail->number : payloadNumber; }
// Unlike the template name and number, an empty id in the detail falls back to the payload's.
QString WorkflowCardFacts::instanceId() const {
    return detail && !detail->id.isEmpty() ? detail->id : payloadInstanceId;
}

QString workflowCardStatusLabel(const QString& status) {
    if (status == u"APPROVED") return QStringLiteral("已通过");
    if (status == u"REJECTED") return QStringLiteral("已驳回");
    if (status == u"WITHDRAWN") return QStringLiteral("已撤回");
    return QStringLiteral("进行中");
}

QString workflowCardTitle(const WorkflowCardFacts& facts) {
    const QString subject = workflowSubject(facts);
    const QString initiator = facts.detail ? facts.detail->initiatorName : QString();
    if (initiator.isEmpty()) return subject;
    // Keeps a subject that already says who submitted it. For the initiator "Li", "Li提交的请假" stays
    // as it is, while "请假" becomes "Li提交的请假".
    if (subject.contains(initiator) && subject.contains(QStringLiteral("提交"))) return subject;
    return initiator + QStringLiteral("提交的") + subject;
}

QString workflowCardSubtitle(const WorkflowCardFacts& facts) {
    QStringList parts;
    if (!facts.templateName().isEmpty()) parts << facts.templateName();
    if (!facts.number().isEmpty()) parts << facts.number();
    return parts.join(QStringLiteral(" · "));
}

// The limit is tested before a further character is counted, so a text of exactly `limit` points
// comes back whole: with 2, "ab" stays and "abc" gives "ab…". The mark comes on top of the limit.
QString workflowCutText(const QString& text, int limit) {
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (points == limit) return text.left(i) + QStringLiteral("…");
        // Steps over the second half of a surrogate pair, so the pair counts once and the cut
        // cannot fall inside it. An unpaired half counts as one point.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
        ++points;
    }
    return text;
}

QList<WorkflowSummaryRow> workflowFormSummary(const QList<WorkflowFormValue>& values) {
    QList<WorkflowSummaryRow> rows;
    for (const WorkflowFormValue& v : values) {
        // Counts the rows kept, not the values seen: of seven values with two blank ones, the
        // other five all appear.
        if (rows.size() == kWorkflowSummaryRows) break;
        const QString label = (v.label.isEmpty() ? v.key : v.label).trimmed();
        const QString value = v.value.trimmed();
        if (label.isEmpty() || value.isEmpty()) continue;
        rows.append({label, workflowCutText(value, kWorkflowSummaryValueLimit)});
    }
    return rows;
}

// A rejection outranks the step in progress, and that outranks finished ones. Finished steps are
// searched from the end, so DONE, DONE, PENDING gives the second. When nothing matches, the last
// step stands in.
const WorkflowStep* workflowLatestStep(const QList<WorkflowStep>& steps) {
    if (steps.isEmpty()) return nullptr;
    for (const WorkflowStep& s : steps)
        if (s.status == u"REJECTED") return &s;
    for (const WorkflowStep& s : steps)
        if (s.status == u"CURRENT") return &s;
    for (auto it = steps.crbegin(); it != steps.crend(); ++it)
        if (it->status == u"DONE") return &*it;
    return &steps.last();
}

const WorkflowApprover* workflowLatestActor(const WorkflowStep* step) {
    if (!step || step->approvers.isEmpty()) return nullptr;
    for (const WorkflowApprover& a : step->approvers) {
        // PENDING counts here too, so the first named approver in list order wins: a waiting
        // "Wang" listed before an approving "Li" is returned.
        const bool acted = a.action == u"REJECTED" || a.action == u"APPROVED" || a.action == u"PENDING";
        if (acted && !a.nickname.trimmed().isEmpty()) return &a;
    }
    // Reached when nobody named matches, for instance when the step only has copied recipients;
    // the first one serves if named.
    const WorkflowApprover& first = step->approvers.first();
    return first.nickname.trimmed().isEmpty() ? nullptr : &first;
}

QString workflowLatestActionLine(const WorkflowCardFacts& facts) {
    if (!facts.detail) return {};
    const WorkflowInstance& d = *facts.detail;
    const WorkflowStep* step = workflowLatestStep(d.steps);
    const WorkflowApprover* actor = workflowLatestActor(step);
    if (actor && isOutcome(d.status) && (actor->action == u"PENDING" || actor->action.isEmpty())) {
        // An ended request waits on nobody: someone the server still lists as pending is not
        // named; the first who acted is.
        actor = nullptr;
        // The step exists here, since an actor is found only in a step.
        for (const WorkflowApprover& a : step->approvers) {
            const bool acted = a.action == u"REJECTED" || a.action == u"APPROVED";
            if (acted && !a.nickname.trimmed().isEmpty()) {
                actor = &a;
                break;
            }
        }
    }
    const QString nodeName = (step ? step->name : d.currentNodeName).trimmed();
    if (!actor) {
        // Without a person to name, only a request still pending has something to say: the node it
        // waits at.
        if (d.status == u"PENDING" && !nodeName.isEmpty()) return QStringLiteral("当前：") + nodeName;
        return {};
    }
    QString word = QStringLiteral("待审批");
    if (actor->action == u"APPROVED") word = QStringLiteral("已通过");
    else if (actor->action == u"REJECTED") word = QStringLiteral("已驳回");
    else if (actor->action == u"CC") word = QStringLiteral("已抄送");
    else if (actor->action == u"CANCELLED") word = QStringLiteral("已转交");
    const QString who = actor->nickname + u' ' + word;
    // Reads like "部门审批 · Li 已通过", or "Li 已通过" without a node name.
    return nodeName.isEmpty() ? who : nodeName + QStringLiteral(" · ") + who;
}

std::optional<WorkflowFootnote> workflowResultFootnote(const WorkflowCardFacts& facts) {
    const QString status = facts.status();
    // An outcome that status() withholds while the detail loads gives no footnote yet.
    if (!isOutcome(status)) return std::nullopt;
    QString subject = workflowSubject(facts);
    const QString initiator = facts.detail ? facts.detail->initiatorName.trimmed() : QString();
    if (!initiator.isEmpty()) subject = initiator + QStringLiteral("提交的") + subject;
    QString actor;
    if (status == u"WITHDRAWN") {
        // Only the initiator withdraws; the latest actor would be the approver left waiting.
        actor = initiator;
    } else if (facts.detail) {
        const WorkflowApprover* latest = workflowLatestActor(workflowLatestStep(facts.detail->steps));
        if (latest) actor = latest->nickname;
    }
    // Indexes the three tables below, which must keep the same order. The outcome test above
    // leaves WITHDRAWN as the one case for 2.
    const int which = status == u"APPROVED" ? 0 : status == u"REJECTED" ? 1 : 2;
    static const char* const kHeadlines[] = {"已通过", "已驳回", "已撤回"};
    static const char* const kByActor[] = {"通过了审批：", "驳回了审批：", "撤回了审批："};
    static const char* const kPlain[] = {"审批已通过：", "审批已驳回：", "审批已撤回："};
    WorkflowFootnote note;
    note.headline = QString::fromUtf8(kHeadlines[which]);
    // With "Li" approving a "请假" by "Wang" this gives "Li通过了审批：Wang提交的请假"; with no actor it starts
    // "审批已通过：".
    note.sentence = actor.isEmpty() ? QString(QString::fromUtf8(kPlain[which]) + subject)
                                    : QString(actor + QString::fromUtf8(kByActor[which]) + subject);
    return note;
}

WorkflowCardActions workflowCardActions(const WorkflowCardFacts& facts) {
    // Nothing to act on without the server's detail or without an instance at all.
    if (!facts.detail || facts.instanceId().isEmpty()) return WorkflowCardActions::none;
    const WorkflowInstance& d = *facts.detail;
    // The first match wins, so a card offers one kind of action. A viewer who handed the request
    // on is not offered the decision but may still get a later choice.
    if (d.canApprove && !d.viewerTransferred()) return WorkflowCardActions::approveReject;
    if (d.canWithdraw) return WorkflowCardActions::withdraw;
    if (d.canResubmit) return WorkflowCardActions::resubmit;
    return WorkflowCardActions::none;
}

}  // namespace orvane
