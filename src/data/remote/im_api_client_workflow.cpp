// Workflow family: instance details (one and batched), the user's lists, start, approve and
// forced transfer, the company's templates and the business history.
#include "data/remote/im_api_client.h"
#include "data/remote/request_values.h"

namespace orvane {

using request::idArray;
using request::utf8;

namespace {

// The history is read as a single page, so this is also the number of records asked for in one
// call.
constexpr qint64 kWorkflowHistoryPageSize = 100;

// Common start of the company template queries: sets the company id and the list bound, so a
// caller cannot forget either. Callers add nothing but the path.
ApiRequest workflowCompanyQuery(const QString& path, const QString& companyId) {
    ApiRequest request = ApiRequest::get(path);
    request.param(QStringLiteral("companyId"), companyId);
    request.boundList(ImApiClient::kWorkflowListBound);
    return request;
}

}  // namespace

// Reads one instance by id; the batch method below does the same for many in a single request.
QCoro::Task<WorkflowInstance> ImApiClient::fetchWorkflowDetail(QString instanceId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/workflow/detail"));
    request.param(QStringLiteral("instanceId"), instanceId);
    co_return co_await requestObject(std::move(request), &WorkflowInstance::fromJson);
}

// Loads many instances with one POST, since the ids travel in the body and do not lengthen the
// URL.
QCoro::Task<QList<WorkflowInstance>> ImApiClient::fetchWorkflowDetailsBatch(QStringList instanceIds) {
    // No ids means no request: the answer would be empty anyway.
    if (instanceIds.isEmpty()) co_return QList<WorkflowInstance>{};
    Json body{{"instanceIds", idArray(instanceIds)}};
    ApiRequest request = ApiRequest::post(QStringLiteral("/workflow/detail/batch"), std::move(body));
    // The bound grows with the request: it is the larger of the usual bound and the number of ids,
    // so a big batch is not cut below what was asked for.
    request.boundList(std::max(qsizetype(instanceIds.size()), qsizetype(kWorkflowListBound)));
    co_return co_await requestListOrEmpty(std::move(request), &WorkflowInstance::fromJson);
}

// Lists the user's instances of one kind; listType is passed on unchecked. A missing and an empty
// company id mean the same here: no company filter.
QCoro::Task<QList<WorkflowInstance>> ImApiClient::fetchMyWorkflows(QString listType,
                                                                  std::optional<QString> companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/workflow/mine"));
    request.param(QStringLiteral("type"), listType);
    if (companyId && !companyId->isEmpty()) request.param(QStringLiteral("companyId"), *companyId);
    request.boundList(kWorkflowListBound);
    co_return co_await requestList(std::move(request), &WorkflowInstance::fromJson);
}

// Starts an instance in company scope. The template is named by id and source together, and both
// are taken from the template object passed in.
QCoro::Task<WorkflowInstance> ImApiClient::startWorkflow(QList<WorkflowFormValue> formValues, QString companyId,
                                                         WorkflowTemplate workflowTemplate, QString title) {
    Json body{{"scopeType", "COMPANY"},
              {"scopeId", utf8(companyId)},
              {"templateId", utf8(workflowTemplate.id)},
              {"templateSource", utf8(workflowTemplate.source)}};
    // An empty title is left out of the body altogether, so the server sees a missing key and not
    // a blank one.
    if (!title.isEmpty()) body["title"] = utf8(title);
    body["formData"] = workflowJsonList(formValues);
    ApiRequest request = ApiRequest::post(QStringLiteral("/workflow/start"), std::move(body));
    co_return co_await requestObject(std::move(request), &WorkflowInstance::fromJson);
}

// One endpoint serves every decision: the action text says which, and it is passed on unchecked.
// Returns the instance as the server answers it.
QCoro::Task<WorkflowInstance> ImApiClient::actOnWorkflow(QString action, QString comment, QString instanceId) {
    Json body{{"instanceId", utf8(instanceId)}, {"action", utf8(action)}};
    // As with the title above, an empty comment leaves no key behind.
    if (!comment.isEmpty()) body["comment"] = utf8(comment);
    ApiRequest request = ApiRequest::post(QStringLiteral("/workflow/approve"), std::move(body));
    co_return co_await requestObject(std::move(request), &WorkflowInstance::fromJson);
}

// Hands the instance to another approver by id. It uses an endpoint of its own instead of an
// action of actOnWorkflow, but returns the instance in the same way.
QCoro::Task<WorkflowInstance> ImApiClient::forceTransferWorkflow(QString comment, QString instanceId,
                                                                 QString toApproverId) {
    Json body{{"instanceId", utf8(instanceId)}, {"toApproverId", utf8(toApproverId)}};
    if (!comment.isEmpty()) body["comment"] = utf8(comment);
    ApiRequest request = ApiRequest::post(QStringLiteral("/workflow/force-transfer"), std::move(body));
    co_return co_await requestObject(std::move(request), &WorkflowInstance::fromJson);
}

// Reads the company's template list; the enabled templates have their own endpoint below.
QCoro::Task<QList<WorkflowTemplate>> ImApiClient::fetchCompanyWorkflowTemplates(QString companyId) {
    ApiRequest request = workflowCompanyQuery(QStringLiteral("/workflow/company-template/list"), companyId);
    co_return co_await requestList(std::move(request), &WorkflowTemplate::fromJson);
}

// Same query as the full list but on the "enabled" path, and read through requestListOrEmpty
// instead of requestList.
QCoro::Task<QList<WorkflowTemplate>> ImApiClient::fetchEnabledCompanyTemplates(QString companyId) {
    ApiRequest request = workflowCompanyQuery(QStringLiteral("/workflow/company-template/enabled"), companyId);
    co_return co_await requestListOrEmpty(std::move(request), &WorkflowTemplate::fromJson);
}

// Names the company as a scope (scopeType and scopeId) rather than as companyId, so it cannot use
// workflowCompanyQuery and sets the list bound itself.
QCoro::Task<QList<WorkflowTemplate>> ImApiClient::fetchBoundWorkflowTemplates(QString companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/workflow/bound-templates"));
    request.param(QStringLiteral("scopeType"), QStringLiteral("COMPANY")).param(QStringLiteral("scopeId"), companyId);
    request.boundList(kWorkflowListBound);
    co_return co_await requestListOrEmpty(std::move(request), &WorkflowTemplate::fromJson);
}

// The template id goes into the path through apiPath, the company id into the query.
QCoro::Task<CompanyWorkflowTemplateDetail> ImApiClient::fetchCompanyWorkflowTemplateDetail(QString companyId,
                                                                                           QString templateId) {
    const QString path = apiPath(u"/workflow/company-template/{}", {templateId});
    ApiRequest request = workflowCompanyQuery(path, companyId);
    co_return co_await requestObject(std::move(request), &CompanyWorkflowTemplateDetail::fromJson);
}

// Creates or replaces a template, depending on templateId: empty posts a new one, otherwise the
// named one is put. Both send the same full body, so an edit must pass every field and not only
// the changed ones.
QCoro::Task<void> ImApiClient::saveCompanyWorkflowTemplate(QString category, QString companyId, QString description,
                                                           QList<WorkflowFormField> form, QString templateId,
                                                           QString name, QList<WorkflowNodeDefinition> nodes) {
    // The icon is derived from the name ("Leave" gives "L"), and the notification settings are the
    // defaults of a fresh object, on updates as well.
    Json body{{"name", utf8(name)},
              {"description", utf8(description)},
              {"category", utf8(category)},
              {"icon", utf8(name.left(1))},
              {"nodes", workflowJsonList(nodes)},
              {"form", workflowJsonList(form)},
              {"notificationConfig", WorkflowNotificationConfig{}.toJson()}};
    // Only one branch of the conditional is evaluated, so the body is moved once.
    ApiRequest request = templateId.isEmpty()
                             ? ApiRequest::post(QStringLiteral("/workflow/company-template"), std::move(body))
                             : ApiRequest::put(apiPath(u"/workflow/company-template/{}", {templateId}), std::move(body));
    // Added after the choice, so it applies to creating and updating alike; the body does not
    // contain the company.
    request.param(QStringLiteral("companyId"), companyId);
    co_await requestNone(std::move(request));
}

// Takes the company id in the query, as saving does, and expects no value back.
QCoro::Task<void> ImApiClient::deleteCompanyWorkflowTemplate(QString companyId, QString templateId) {
    ApiRequest request = ApiRequest::del(apiPath(u"/workflow/company-template/{}", {templateId}));
    request.param(QStringLiteral("companyId"), companyId);
    co_await requestNone(std::move(request));
}

// Returns the first page of records, for one company or, without an id, with no company filter at
// all. Records beyond the page are not fetched.
QCoro::Task<QList<WorkflowBusinessRecord>> ImApiClient::fetchWorkflowBusinessHistory(
    std::optional<QString> companyId) {
    ApiRequest request = ApiRequest::get(QStringLiteral("/workflow/business-history"));
    if (companyId && !companyId->isEmpty()) request.param(QStringLiteral("companyId"), *companyId);
    request.param(QStringLiteral("page"), qint64(1)).param(QStringLiteral("pageSize"), kWorkflowHistoryPageSize);
    co_return co_await requestPageList(std::move(request), &WorkflowBusinessRecord::fromJson);
}

}  // namespace orvane
