#pragma once

// Hands an approval's content to a new start form: the draft a resubmission builds, and the
// one-shot request that opens the workflow section with it.

#include "domain/workflow/workflow_models.h"

#include <QCoro/QCoroTask>

namespace orvane {

class ProviderContainer;

// The instance's company, name ("公司审批" when it has none), its template among those the
// company may start (none when no id matches or the list fails), its display title and its
// form values by key (empty keys skipped, a later key wins).
QCoro::Task<WorkflowStartDraft> workflowResubmitDraft(ProviderContainer& container, WorkflowInstance instance);
// Stores the draft for the workflow workspace and switches the shell to it.
void openWorkflowStartForm(ProviderContainer& container, WorkflowStartDraft draft);
// Whether the instance was started in a company, so it can be started there again.
bool workflowHasCompanyScope(const WorkflowInstance& instance);

}  // namespace orvane
