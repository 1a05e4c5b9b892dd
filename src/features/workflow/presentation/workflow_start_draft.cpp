/*
 * Turns an existing approval into the draft of a new one and hands drafts to the workflow section
 * through shared providers. workflowResubmitDraft fills in company, title and values before it
 * waits for the company's templates, so a failed list costs only the template.
 * openWorkflowStartForm then publishes a draft as state and does not touch the form itself.
 */
#include "features/workflow/presentation/workflow_start_draft.h"

#include "core/utils/async.h"
#include "features/providers/state_providers.h"

namespace orvane {

bool workflowHasCompanyScope(const WorkflowInstance& instance) {
    return instance.scopeType == u"COMPANY" && !instance.scopeId.isEmpty();
}

// The instance is taken by value because the coroutine can suspend at co_await and outlive the
// caller's copy; the container is a reference and must outlive the task.
QCoro::Task<WorkflowStartDraft> workflowResubmitDraft(ProviderContainer& container, WorkflowInstance instance) {
    WorkflowStartDraft draft;
    draft.companyId = instance.scopeId;
    draft.companyName = instance.scopeName.isEmpty() ? QStringLiteral("公司审批") : instance.scopeName;
    draft.title = instance.displayTitle();
    for (const WorkflowFormValue& value : instance.formData)
        if (!value.key.isEmpty()) draft.initialValues.insert(value.key, value.value);
    try {
        auto templates = container.future(companyScopeWorkflowTemplatesProvider(instance.scopeId));
        const QList<WorkflowTemplate> list = co_await std::move(templates);
        for (const WorkflowTemplate& candidate : list) {
            if (candidate.id == instance.templateId) {
                draft.workflowTemplate = candidate;
                break;
            }
        }
    } catch (...) {
        // The form still opens, without a template.
    }
    co_return draft;
}

void openWorkflowStartForm(ProviderContainer& container, WorkflowStartDraft draft) {
    // The company first (its write is not awaited), then the request, then the section.
    if (!draft.companyId.isEmpty()) {
        auto controller = container.holder(selectedCompanyIdProvider)->shared();
        fireAndForget(controller->select(draft.companyId), QStringLiteral("openWorkflowStartForm.select"));
    }
    // The draft is moved away here, so the company id has to be read before this line.
    container.set(workflowStartDraftProvider, std::optional<WorkflowStartDraft>(std::move(draft)));
    container.set(desktopSectionProvider, DesktopSection::workflow);
}

}  // namespace orvane
