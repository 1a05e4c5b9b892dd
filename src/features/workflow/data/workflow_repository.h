#pragma once

// The one gateway of the approval feature to the server. Besides the plain requests it keeps
// the details of the instances it has seen (the chat cards and the detail panel share them),
// fetches the details that chat timelines need in batches of at most 50 with one batch in
// flight, and merges the templates a company may start. The cache belongs to the signed-in
// user: it is emptied whenever the REST client's session names another user, and an answer
// that arrives after that is dropped. Virtual so that screens can be tested with a fake
// behind workflowRepositoryProvider.

#include "core/errors/app_errors.h"
#include "domain/workflow/workflow_models.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvane {

class ImApiClient;

// An argument that a call cannot go on with; names the argument and its value.
class WorkflowArgumentError : public AppError {
public:
    WorkflowArgumentError(const QString& name, const QString& value);
    QString typeName() const override { return QStringLiteral("ArgumentError"); }
};

// Tells the screens that cached details went away and should be loaded again.
class WorkflowDetailSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // The details of these instances were dropped; all of them when the list is empty.
    void detailsDropped(const QStringList& instanceIds);
    // A detail was stored anew (an action's answer, a fresh fetch, a batch).
    void detailStored(const QString& instanceId);
};

class WorkflowRepository {
public:
    static constexpr int kDetailBatchSize = 50;

    explicit WorkflowRepository(std::shared_ptr<ImApiClient> api);
    virtual ~WorkflowRepository();
    WorkflowRepository(const WorkflowRepository&) = delete;
    WorkflowRepository& operator=(const WorkflowRepository&) = delete;
    const std::shared_ptr<ImApiClient>& api() const { return api_; }
    WorkflowDetailSignals* detailSignals() const { return signals_.get(); }

    // ---- detail cache ----
    std::optional<WorkflowInstance> peekDetail(const QString& instanceId);
    // Stored under its id; an instance without one is ignored.
    void putDetail(const WorkflowInstance& instance);
    // The cached detail, else through the shared batch queue, else one single request (stored
    // under the id asked for and the id answered). An empty id fails before any request.
    virtual QCoro::Task<WorkflowInstance> fetchDetail(QString instanceId);
    // Always asks the server (the panel's "刷新"), storing the answer like fetchDetail.
    virtual QCoro::Task<WorkflowInstance> reloadDetail(QString instanceId);
    // Queues the ids neither cached nor pending and sends batches until none remain. Never
    // fails: a failed batch leaves its ids uncached.
    virtual QCoro::Task<void> prefetchDetails(QStringList instanceIds);
    // Forgets the cached details of these ids; every one when the list is empty.
    void dropDetails(const QStringList& instanceIds);
    int cachedDetailCount() const { return static_cast<int>(cache_.size()); }

    // ---- instances ----
    virtual QCoro::Task<QList<WorkflowInstance>> fetchMine(QString listType, std::optional<QString> companyId);
    virtual QCoro::Task<WorkflowInstance> start(QList<WorkflowFormValue> formValues, QString companyId,
                                                WorkflowTemplate workflowTemplate, QString title);
    // "APPROVED", "REJECTED" or "WITHDRAWN"; the answer is cached.
    virtual QCoro::Task<WorkflowInstance> act(QString action, QString comment, QString instanceId);
    virtual QCoro::Task<WorkflowInstance> forceTransfer(QString comment, QString instanceId, QString toApproverId);

    // ---- templates and history ----
    virtual QCoro::Task<QList<WorkflowTemplate>> fetchCompanyTemplates(QString companyId);
    virtual QCoro::Task<QList<WorkflowTemplate>> fetchEnabledCompanyTemplates(QString companyId);
    virtual QCoro::Task<QList<WorkflowTemplate>> fetchBoundTemplates(QString companyId);
    // The bound templates, then the enabled company templates (source "COMPANY") replacing a
    // bound one of the same trimmed name in its place. Fails when both requests fail, and when
    // one fails and the other brought nothing: a failure never reads as "no templates".
    virtual QCoro::Task<QList<WorkflowTemplate>> fetchCompanyScopeTemplates(QString companyId);
    // The failure of one of the two requests behind the company's last merged list, shown
    // beside what the other brought; null when both answered.
    std::exception_ptr partialTemplatesFailure(const QString& companyId) const {
        return partialTemplatesFailures_.value(companyId);
    }
    void notePartialTemplatesFailure(const QString& companyId, std::exception_ptr failure);
    virtual QCoro::Task<CompanyWorkflowTemplateDetail> fetchCompanyTemplateDetail(QString companyId,
                                                                                  QString templateId);
    virtual QCoro::Task<void> saveCompanyTemplate(QString category, QString companyId, QString description,
                                                  QList<WorkflowFormField> form, QString templateId, QString name,
                                                  QList<WorkflowNodeDefinition> nodes);
    virtual QCoro::Task<void> deleteCompanyTemplate(QString companyId, QString templateId);
    virtual QCoro::Task<QList<WorkflowBusinessRecord>> fetchBusinessHistory(std::optional<QString> companyId);

protected:
    // The transport of the detail cache, replaceable in tests.
    virtual QCoro::Task<QList<WorkflowInstance>> requestDetailsBatch(QStringList instanceIds);
    virtual QCoro::Task<WorkflowInstance> requestDetail(QString instanceId);
    // The user the REST client is signed in as ("" for none).
    virtual QString signedInUserId() const;

private:
    QHash<QString, std::exception_ptr> partialTemplatesFailures_;
    struct BatchFlight;
    // Empties the cache and the queue when the session's user is no longer the cache's owner.
    void syncOwner();
    void store(const QString& key, const WorkflowInstance& instance);
    QCoro::Task<WorkflowInstance> fetchSingle(QString instanceId);

    std::shared_ptr<ImApiClient> api_;
    std::unique_ptr<WorkflowDetailSignals> signals_;
    QString owner_;
    quint64 generation_ = 0;
    QHash<QString, WorkflowInstance> cache_;
    QStringList pending_;
    QSet<QString> pendingSet_;
    std::shared_ptr<BatchFlight> flight_;
};

}  // namespace orvane
