/*
 * Fetches workflow instances and templates through the API client and keeps a cache of instance
 * details for the signed-in user. The cache methods call syncOwner() first, which empties the
 * cache and raises generation_ when the user has changed; a detail request remembers the
 * generation it began with and stores its answer only if that still holds. fetchDetail() tries the
 * cache, then prefetchDetails(), which has one batch under way at a time, and last a single
 * request. Template lists are not kept; fetchCompanyScopeTemplates() merges two of them by name.
 */
#include "features/workflow/data/workflow_repository.h"

#include "data/remote/im_api_client.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>

namespace orvane {

// The batch request under way; its future finishes once the answer is in the cache (or the
// request failed), so a waiter that resumes sees what the batch brought.
struct WorkflowRepository::BatchFlight {
    QPromise<void> promise;
    BatchFlight() { promise.start(); }
    ~BatchFlight() {
        // Waiters would hang on a future that never finishes, so a flight that goes without its
        // finish() does it here.
        if (!promise.future().isFinished()) promise.finish();
    }
};

namespace {

// The list, or none when its request failed (the failure kept in `failure`).
QCoro::Task<std::optional<QList<WorkflowTemplate>>> settledTemplates(QCoro::Task<QList<WorkflowTemplate>> task,
                                                                     std::shared_ptr<std::exception_ptr> failure) {
    try {
        co_return co_await std::move(task);
    } catch (...) {
        *failure = std::current_exception();
        co_return std::nullopt;
    }
}

}  // namespace

// An empty id in fetchDetail() reads: Invalid argument (instanceId): Must not be empty: "". Both
// values go in with one arg() call, so a percent sign in the first is not taken for a placeholder.
WorkflowArgumentError::WorkflowArgumentError(const QString& name, const QString& value)
    : AppError(QStringLiteral("Invalid argument (%1): Must not be empty: \"%2\"").arg(name, value)) {}

WorkflowRepository::WorkflowRepository(std::shared_ptr<ImApiClient> api)
    : api_(std::move(api)), signals_(std::make_unique<WorkflowDetailSignals>()) {}

WorkflowRepository::~WorkflowRepository() = default;

QCoro::Task<QList<WorkflowInstance>> WorkflowRepository::requestDetailsBatch(QStringList instanceIds) {
    return api_->fetchWorkflowDetailsBatch(std::move(instanceIds));
}

QCoro::Task<WorkflowInstance> WorkflowRepository::requestDetail(QString instanceId) {
    return api_->fetchWorkflowDetail(std::move(instanceId));
}

QString WorkflowRepository::signedInUserId() const {
    // No client or no session counts as signed out: the empty id differs from any real user's, so
    // syncOwner() clears the cache.
    if (!api_ || !api_->session()) return {};
    return api_->session()->userId();
}

void WorkflowRepository::syncOwner() {
    const QString user = signedInUserId();
    if (user == owner_) return;
    // Another user signed in (or out): nothing of the previous one may be shown; a batch
    // still under way keeps its flight mark but its answer is dropped.
    owner_ = user;
    // Marks answers to requests begun before this point as out of date; they compare their
    // remembered number with this one.
    ++generation_;
    const bool hadDetails = !cache_.isEmpty();
    cache_.clear();
    pending_.clear();
    pendingSet_.clear();
    // An empty list means that all details went, as in dropDetails().
    if (hadDetails) Q_EMIT signals_->detailsDropped({});
}

void WorkflowRepository::store(const QString& key, const WorkflowInstance& instance) {
    // An answer without an id could not be found again, so it is not stored.
    if (key.isEmpty()) return;
    cache_.insert(key, instance);
    // Emitted after the insert, so that a listener reading the cache finds the new detail.
    Q_EMIT signals_->detailStored(key);
}

// Answers from the cache alone and never sends a request. The owner is checked first, otherwise
// the previous user's detail could be returned.
std::optional<WorkflowInstance> WorkflowRepository::peekDetail(const QString& instanceId) {
    syncOwner();
    if (instanceId.isEmpty()) return std::nullopt;
    const auto found = cache_.constFind(instanceId);
    if (found == cache_.constEnd()) return std::nullopt;
    return *found;
}

void WorkflowRepository::putDetail(const WorkflowInstance& instance) {
    syncOwner();
    store(instance.id, instance);
}

// An empty list drops everything, so a caller whose list of ids may turn out empty has to check it
// before calling.
void WorkflowRepository::dropDetails(const QStringList& instanceIds) {
    syncOwner();
    if (instanceIds.isEmpty()) {
        cache_.clear();
    } else {
        for (const QString& id : instanceIds) cache_.remove(id);
    }
    Q_EMIT signals_->detailsDropped(instanceIds);
}

QCoro::Task<void> WorkflowRepository::prefetchDetails(QStringList instanceIds) {
    syncOwner();
    for (const QString& id : instanceIds) {
        // pendingSet_ answers the membership question for the ordered pending_; the two must be
        // changed together. Ids of the batch under way are in neither, so they are queued again
        // here and sorted out once that batch ends.
        if (id.isEmpty() || cache_.contains(id) || pendingSet_.contains(id)) continue;
        pending_.append(id);
        pendingSet_.insert(id);
    }
    while (!pending_.isEmpty()) {
        if (flight_) {
            // Held locally, because flight_ is reset before the future finishes.
            QFuture<void> ended = flight_->promise.future();
            co_await ended;
            // The user may have changed during the wait. In that case pending_ is emptied and the
            // loop ends.
            syncOwner();
            QStringList still;
            for (const QString& id : std::as_const(pending_)) {
                // What the ended batch brought needs no second request. If it brought 1 and 2
                // while 2 and 3 were waiting, only 3 stays queued.
                if (cache_.contains(id)) {
                    pendingSet_.remove(id);
                } else {
                    still.append(id);
                }
            }
            pending_ = still;
            // Back to the top instead of straight on: another waiter may have resumed first and
            // started the next batch.
            continue;
        }
        const QStringList batch = pending_.mid(0, kDetailBatchSize);
        // Taken out of the queue before the request is awaited, so that no other caller sends the
        // same ids from it.
        pending_.remove(0, batch.size());
        for (const QString& id : batch) pendingSet_.remove(id);
        auto flight = std::make_shared<BatchFlight>();
        flight_ = flight;
        const quint64 generation = generation_;
        try {
            auto request = requestDetailsBatch(batch);
            const QList<WorkflowInstance> answered = co_await std::move(request);
            // Answers for a previous user are dropped here; storing them would show one user's
            // details to another.
            if (generation == generation_) {
                for (const WorkflowInstance& instance : answered) store(instance.id, instance);
            }
        } catch (...) {
            // A failed batch leaves its ids uncached; a later call queues them again.
        }
        // Reset before finish(): a waiter that resumes must find no flight, or it would wait again
        // on the one that has just ended.
        if (flight_ == flight) flight_.reset();
        flight->promise.finish();
    }
}

// Requests one detail without looking in the cache. Callers run syncOwner() beforehand, so that
// the generation taken here belongs to the current user.
QCoro::Task<WorkflowInstance> WorkflowRepository::fetchSingle(QString instanceId) {
    const quint64 generation = generation_;
    auto request = requestDetail(instanceId);
    WorkflowInstance instance = co_await std::move(request);
    // Notices a change of user during the request. If the generation went from 3 to 4, the answer
    // is still returned to the caller but not stored.
    syncOwner();
    if (generation == generation_) {
        // Keyed by the id asked for and the id answered alike, so either finds it.
        store(instanceId, instance);
        if (instance.id != instanceId) store(instance.id, instance);
    }
    co_return instance;
}

QCoro::Task<WorkflowInstance> WorkflowRepository::fetchDetail(QString instanceId) {
    if (instanceId.isEmpty()) throw WorkflowArgumentError(QStringLiteral("instanceId"), instanceId);
    std::optional<WorkflowInstance> cached = peekDetail(instanceId);
    if (cached) co_return *cached;
    const QStringList one{instanceId};
    // Going through the queue lets calls made while a batch is under way share the next one.
    auto prefetch = prefetchDetails(one);
    co_await std::move(prefetch);
    cached = peekDetail(instanceId);
    if (cached) co_return *cached;
    // Reached when the batch failed or did not contain the id. Unlike a failed batch, a failure
    // here is thrown to the caller.
    co_return co_await fetchSingle(std::move(instanceId));
}

// Always asks the server. The cached detail is replaced only when the answer comes, so a failed
// reload leaves the old one in place.
QCoro::Task<WorkflowInstance> WorkflowRepository::reloadDetail(QString instanceId) {
    if (instanceId.isEmpty()) throw WorkflowArgumentError(QStringLiteral("instanceId"), instanceId);
    syncOwner();
    co_return co_await fetchSingle(std::move(instanceId));
}

// The instances of the list are handed on without going into the detail cache.
QCoro::Task<QList<WorkflowInstance>> WorkflowRepository::fetchMine(QString listType,
                                                                  std::optional<QString> companyId) {
    return api_->fetchMyWorkflows(std::move(listType), std::move(companyId));
}

QCoro::Task<WorkflowInstance> WorkflowRepository::start(QList<WorkflowFormValue> formValues, QString companyId,
                                                        WorkflowTemplate workflowTemplate, QString title) {
    auto request = api_->startWorkflow(std::move(formValues), std::move(companyId), std::move(workflowTemplate),
                                       std::move(title));
    WorkflowInstance instance = co_await std::move(request);
    // The answer is cached, so opening the new workflow right after needs no further request.
    putDetail(instance);
    co_return instance;
}

QCoro::Task<WorkflowInstance> WorkflowRepository::act(QString action, QString comment, QString instanceId) {
    auto request = api_->actOnWorkflow(std::move(action), std::move(comment), std::move(instanceId));
    WorkflowInstance instance = co_await std::move(request);
    // Replaces the cached detail with the state after the action. When the request fails the
    // exception passes this line and the cache stays as it was.
    putDetail(instance);
    co_return instance;
}

QCoro::Task<WorkflowInstance> WorkflowRepository::forceTransfer(QString comment, QString instanceId,
                                                                QString toApproverId) {
    auto request = api_->forceTransferWorkflow(std::move(comment), std::move(instanceId), std::move(toApproverId));
    WorkflowInstance instance = co_await std::move(request);
    // As in act(): the cache follows the answer, and a failed transfer leaves it alone.
    putDetail(instance);
    co_return instance;
}

QCoro::Task<QList<WorkflowTemplate>> WorkflowRepository::fetchCompanyTemplates(QString companyId) {
    return api_->fetchCompanyWorkflowTemplates(std::move(companyId));
}

QCoro::Task<QList<WorkflowTemplate>> WorkflowRepository::fetchEnabledCompanyTemplates(QString companyId) {
    return api_->fetchEnabledCompanyTemplates(std::move(companyId));
}

QCoro::Task<QList<WorkflowTemplate>> WorkflowRepository::fetchBoundTemplates(QString companyId) {
    return api_->fetchBoundWorkflowTemplates(std::move(companyId));
}

QCoro::Task<QList<WorkflowTemplate>> WorkflowRepository::fetchCompanyScopeTemplates(QString companyId) {
    if (companyId.isEmpty()) co_return QList<WorkflowTemplate>{};
    QStringList order;
    QHash<QString, WorkflowTemplate> byName;
    // Templates are matched by trimmed name. A later one replaces the earlier but keeps its place:
    // bound A, B and enabled B, C give A, B, C, with B from the enabled list. Templates without a
    // name are left out.
    const auto merge = [&](const WorkflowTemplate& item) {
        const QString name = item.name.trimmed();
        if (name.isEmpty()) return;
        if (!byName.contains(name)) order.append(name);
        byName.insert(name, item);
    };
    // A failed list adds nothing; the other one may still answer. When both fail the load
    // fails, so that the screens show the failure and not "no templates".
    auto failure = std::make_shared<std::exception_ptr>();
    auto boundTask = settledTemplates(fetchBoundTemplates(companyId), failure);
    const std::optional<QList<WorkflowTemplate>> bound = co_await std::move(boundTask);
    if (bound)
        for (const WorkflowTemplate& item : *bound) merge(item);
    auto enabledTask = settledTemplates(fetchEnabledCompanyTemplates(companyId), failure);
    const std::optional<QList<WorkflowTemplate>> enabled = co_await std::move(enabledTask);
    if (enabled)
        for (const WorkflowTemplate& item : *enabled) merge(item.withSource(WorkflowTemplate::kCompanySource));
    // With both lists missing the pointer is surely set, as rethrow_exception() requires. It holds
    // the second list's error, which overwrote the first.
    if (!bound && !enabled) std::rethrow_exception(*failure);
    // One list failed and the other is empty: that is the failure, not "no templates".
    if (*failure && order.isEmpty()) std::rethrow_exception(*failure);
    // Reached with a usable result. One failed list is noted for the company, and a load in which
    // both succeeded clears an earlier note.
    notePartialTemplatesFailure(companyId, *failure);
    QList<WorkflowTemplate> merged;
    merged.reserve(order.size());
    // byName has no order of its own, so the result follows `order`, the sequence in which the
    // names first appeared.
    for (const QString& name : std::as_const(order)) merged.append(byName.value(name));
    co_return merged;
}

void WorkflowRepository::notePartialTemplatesFailure(const QString& companyId, std::exception_ptr failure) {
    if (failure)
        partialTemplatesFailures_.insert(companyId, failure);
    else
        partialTemplatesFailures_.remove(companyId);
}

// This and the calls below only hand their arguments to the client; this class keeps no copy of
// the results and a failure reaches the caller unchanged.
QCoro::Task<CompanyWorkflowTemplateDetail> WorkflowRepository::fetchCompanyTemplateDetail(QString companyId,
                                                                                         QString templateId) {
    return api_->fetchCompanyWorkflowTemplateDetail(std::move(companyId), std::move(templateId));
}

QCoro::Task<void> WorkflowRepository::saveCompanyTemplate(QString category, QString companyId, QString description,
                                                          QList<WorkflowFormField> form, QString templateId,
                                                          QString name, QList<WorkflowNodeDefinition> nodes) {
    return api_->saveCompanyWorkflowTemplate(std::move(category), std::move(companyId), std::move(description),
                                             std::move(form), std::move(templateId), std::move(name),
                                             std::move(nodes));
}

QCoro::Task<void> WorkflowRepository::deleteCompanyTemplate(QString companyId, QString templateId) {
    return api_->deleteCompanyWorkflowTemplate(std::move(companyId), std::move(templateId));
}

QCoro::Task<QList<WorkflowBusinessRecord>> WorkflowRepository::fetchBusinessHistory(
    std::optional<QString> companyId) {
    return api_->fetchWorkflowBusinessHistory(std::move(companyId));
}

}  // namespace orvane

#include "moc_workflow_repository.cpp"
