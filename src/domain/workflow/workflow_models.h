#pragma once

// The approval records as the "/workflow" endpoints send them: startable templates with
// their form fields, instances with their form values, steps and approvers, a company's own
// template with its approval nodes, and the business records finished approvals leave.
//
// Read strictly (core/serialization/field_record.h): ids take any value as text, texts only
// JSON strings, flags only JSON booleans (1 or "true" fail), times only ISO 8601 texts (a
// blank may stand for the "T", no zone means local time). One malformed entry fails the
// whole answer. Approvers and node definitions take any value as text and never fail.

#include "core/serialization/field_record.h"

#include <QHash>
#include <QMap>

#include <optional>

namespace orvane {

struct WorkflowFormField {
    static constexpr const char* kName = "WorkflowFormField";
    QString key;
    QString label;
    QString type = QStringLiteral("text");
    bool required = false;
    QString placeholder;
    QStringList options;

    static const auto& fields() {
        using field_record::Field;
        using field_record::Rule;
        static const auto f = std::tuple(
            Field{"key", &WorkflowFormField::key, Rule::plainText},
            Field{"label", &WorkflowFormField::label, Rule::plainText},
            Field{"type", &WorkflowFormField::type, Rule::plainText},
            Field{"required", &WorkflowFormField::required, Rule::boolean},
            Field{"placeholder", &WorkflowFormField::placeholder, Rule::plainText},
            Field{"options", &WorkflowFormField::options, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(WorkflowFormField)
};

struct WorkflowTemplate {
    static constexpr const char* kName = "WorkflowTemplate";
    static inline const QString kPlatformSource = QStringLiteral("PLATFORM");
    static inline const QString kCompanySource = QStringLiteral("COMPANY");
    QString id;
    QString name;
    QString description;
    QString category;
    QString icon;
    QString source = kPlatformSource;  // "PLATFORM" or "COMPANY"
    QList<WorkflowFormField> form;

    // A copy whose source is `source`, everything else unchanged.
    WorkflowTemplate withSource(const QString& newSource) const {
        WorkflowTemplate copy = *this;
        copy.source = newSource;
        return copy;
    }

    static const auto& fields() {
        using field_record::Field;
        using field_record::Rule;
        static const auto f = std::tuple(
            Field{"id", &WorkflowTemplate::id, Rule::lenientText},
            Field{"name", &WorkflowTemplate::name, Rule::plainText},
            Field{"description", &WorkflowTemplate::description, Rule::plainText},
            Field{"category", &WorkflowTemplate::category, Rule::plainText},
            Field{"icon", &WorkflowTemplate::icon, Rule::plainText},
            Field{"templateSource", &WorkflowTemplate::source, Rule::plainText, 0, "source"},
            Field{"form", &WorkflowTemplate::form, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(WorkflowTemplate)
};

struct WorkflowFormValue {
    static constexpr const char* kName = "WorkflowFormValue";
    QString key;
    QString label;
    QString value;

    static const auto& fields() {
        using field_record::Field;
        using field_record::Rule;
        static const auto f = std::tuple(Field{"key", &WorkflowFormValue::key, Rule::plainText},
                                         Field{"label", &WorkflowFormValue::label, Rule::plainText},
                                         Field{"value", &WorkflowFormValue::value, Rule::plainText});
        return f;
    }
    ORVANE_FIELD_RECORD(WorkflowFormValue)
};

// One person on a step and what they did; every field any value as text.
struct WorkflowApprover {
    QString userId;
    QString nickname;
    QString avatar;
    QString action;   // "APPROVED", "REJECTED", "CC", "CANCELLED", "PENDING" or ""
    QString comment;
    QString time;     // as the server wrote it
    QString tag;      // "TRANSFERRED", "SUCCESSOR" or ""

    static WorkflowApprover fromJson(const Json& object);
    // "tag" only when not empty.
    Json toJson() const;
    // Plain record: compared field by field only where an instance is compared.
    friend bool operator==(const WorkflowApprover&, const WorkflowApprover&) = default;
};
size_t qHash(const WorkflowApprover& approver, size_t seed = 0);

struct WorkflowStep {
    static constexpr const char* kName = "WorkflowStep";
    qint64 index = 0;
    QString name;
    QString status;  // "DONE", "CURRENT", "REJECTED", "PENDING"
    QList<WorkflowApprover> approvers;

    static WorkflowStep fromJson(const Json& object);
    Json toJson() const;
    QString toString() const;
    friend bool operator==(const WorkflowStep&, const WorkflowStep&) = default;
};
size_t qHash(const WorkflowStep& step, size_t seed = 0);

struct WorkflowInstance {
    static constexpr const char* kName = "WorkflowInstance";
    static inline const QString kTransferredHint = QStringLiteral("TRANSFERRED");
    QString id;
    QString number;
    QString templateName;
    QString templateId;
    QString title;
    QString icon;
    QString initiatorName;
    QString initiatorAvatar;
    QString status;  // "PENDING", "APPROVED", "REJECTED", "WITHDRAWN"
    QString currentNodeName;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> completedAt;
    QString scopeType;
    QString scopeId;
    QString scopeName;
    bool canApprove = false;
    bool canWithdraw = false;
    bool canResubmit = false;
    QString viewerHint;
    QList<WorkflowFormValue> formData;
    QList<WorkflowStep> steps;

    // The title when not empty (untrimmed), else the template name.
    const QString& displayTitle() const { return title.isEmpty() ? templateName : title; }
    // The viewer's own pending task was handed to somebody else.
    bool viewerTransferred() const { return viewerHint == kTransferredHint; }

    static const auto& fields() {
        using field_record::Field;
        using field_record::Rule;
        using I = WorkflowInstance;
        static const auto f = std::tuple(
            Field{"instanceId", &I::id, Rule::lenientText, 0, "id"},
            Field{"instanceNo", &I::number, Rule::plainText, 0, "number"},
            Field{"templateName", &I::templateName, Rule::plainText},
            Field{"templateId", &I::templateId, Rule::lenientText},
            Field{"title", &I::title, Rule::plainText},
            Field{"icon", &I::icon, Rule::plainText},
            Field{"initiatorNickname", &I::initiatorName, Rule::plainText, 0, "initiatorName"},
            Field{"initiatorAvatar", &I::initiatorAvatar, Rule::plainText},
            Field{"status", &I::status, Rule::plainText},
            Field{"currentNodeName", &I::currentNodeName, Rule::plainText},
            Field{"createTime", &I::createdAt, Rule::isoTime, 0, "createdAt"},
            Field{"completedTime", &I::completedAt, Rule::isoTime, 0, "completedAt"},
            Field{"scopeType", &I::scopeType, Rule::plainText},
            Field{"scopeId", &I::scopeId, Rule::plainText},
            Field{"scopeName", &I::scopeName, Rule::plainText},
            Field{"canApprove", &I::canApprove, Rule::boolean},
            Field{"canWithdraw", &I::canWithdraw, Rule::boolean},
            Field{"canResubmit", &I::canResubmit, Rule::boolean},
            Field{"viewerHint", &I::viewerHint, Rule::plainText},
            Field{"formData", &I::formData, Rule::list},
            Field{"steps", &I::steps, Rule::list});
        return f;
    }
    ORVANE_FIELD_RECORD(WorkflowInstance)
};

// One approval node of a company template; any value as text, lists of any values as texts.
struct WorkflowNodeDefinition {
    QString name;
    QString type = QStringLiteral("APPROVAL");
    QString approverType = QStringLiteral("ROLE");
    QString approvalMode = QStringLiteral("ANY");
    QStringList approverIds;
    QStringList approverRoles;
    QString condition;

    static WorkflowNodeDefinition fromJson(const Json& object);
    // "condition" only when not empty.
    Json toJson() const;
};

struct CompanyWorkflowTemplateDetail {
    WorkflowTemplate workflowTemplate;
    QList<WorkflowNodeDefinition> nodes;  // entries of "nodes" that are not objects are skipped

    static CompanyWorkflowTemplateDetail fromJson(const Json& object);
};

// Only written: the template save always sends all three as true.
struct WorkflowNotificationConfig {
    bool onSubmit = true;
    bool onApprove = true;
    bool onReject = true;
    Json toJson() const { return Json{{"onSubmit", onSubmit}, {"onApprove", onApprove}, {"onReject", onReject}}; }
};

struct WorkflowBusinessRecord {
    QString businessType;
    QString businessStatus;
    QString title;
    QString summary;
    std::optional<double> amount;           // a JSON number; anything else fails the read
    std::optional<QDateTime> createTime;    // none when missing or not a date-time

    static WorkflowBusinessRecord fromJson(const Json& object);
};

// A request to open the start form, with what it is filled with.
struct WorkflowStartDraft {
    QString companyId;
    QString companyName;
    std::optional<WorkflowTemplate> workflowTemplate;
    QString title;
    QMap<QString, QString> initialValues;  // by form field key
    bool operator==(const WorkflowStartDraft&) const = default;
};

// The JSON forms of a list of records, in order.
template <typename T>
Json workflowJsonList(const QList<T>& items) {
    Json array = Json::array();
    for (const T& item : items) array.push_back(item.toJson());
    return array;
}

// The instances of a JSON array of their JSON forms (a list provider's value); anything that
// is no such array fails like an unreadable answer.
QList<WorkflowInstance> workflowInstancesOf(const Json& array);

// The instances a "workflow_update" packet names: "instanceId" or "instanceIds" of the packet
// or of its "payload" or "data" object, in order, each once; empty when it names none.
QStringList workflowUpdateInstanceIds(const Json& packet);

// The instance a workflow card message names: its payload's "instanceId", or "workflowInstanceId"
// where "instanceId" is absent or null, as text; "" when it names none. The card and the
// timeline's prefetch both read it here, so they agree.
QString workflowPayloadInstanceId(const Json& payload);

}  // namespace orvane
