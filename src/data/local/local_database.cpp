/*
 * Runs each read and write of the local SQLite store as a job on one worker thread and tells
 * interested code what changed. A public call packs its arguments into a job, onWorker runs it on
 * the connection in the worker's slot, and the resumed coroutine then publishes the touched keys.
 * Conversation changes go into a bounded, numbered journal before their signal is queued, so a
 * watch can ask what happened since its last read and fetch only those rows. A file found corrupt,
 * at opening or during a job, is moved aside and replaced by a fresh one, and the interrupted job
 * is run again. The worker starts in openAt and stops in close, after which jobs are refused and
 * queued signals are dropped.
 */
#include "data/local/local_database.h"

#include "core/platform/private_files.h"

#include "core/platform/startup_log.h"
#include "data/local/conversation_rows.h"
#include "data/local/local_schema.h"
#include "data/local/message_rows.h"
#include "data/local/sqlite_worker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>

// Held through a shared_ptr that jobs copy, so the state lives as long as any job still using it.
// Code outside a job must not read or write it, since nothing here locks it.
struct LocalDatabase::Shared {
    message_rows::PendingRecalls recalls;  // touched only by jobs, on the worker thread
};

namespace {

const QString kMemoryPath = QStringLiteral(":memory:");
// A change naming more rows than this reads the whole list again.
constexpr qsizetype kMaxKeyedRows = 256;

// Renames a damaged file (with its write-ahead log and shared memory) out of the way, keeping
// it for inspection. Returns the new name, or "" when it could not be moved.
QString moveAside(const QString& path) {
    // The stamp is precise to one second, so a second damaged file within that second needs the
    // counter: the name then ends in -1, then -2, until a free one is found.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 1; QFileInfo::exists(target); ++n) {
        target = path + QStringLiteral(".corrupt-") + stamp + u'-' + QString::number(n);
    }
    // The main file goes first: if it cannot be renamed, nothing has been touched yet and the
    // caller can open it again with its log still beside it.
    if (!QFile::rename(path, target)) return QString();
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = path + QLatin1String(suffix);
        // SQLite finds these side files by name, so one left behind would be taken as belonging to
        // the new database at the old path. That is why a side file that cannot be moved is
        // deleted.
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix))) QFile::remove(side);
    }
    return target;
}

// Counts per account of what a query groups by account; none when the file does not answer.
std::optional<QHash<QString, int>> countPerAccount(SqliteConnection& db, const char* sql) {
    try {
        auto statement = db.prepare(sql);
        // Rows are gathered here and handed over only once the query has run to its end. An error
        // after some rows gives no value at all, so a partial count is never taken for a full one.
        QHash<QString, int> counts;
        while (statement.step()) counts.insert(statement.text(0), static_cast<int>(statement.integer(1)));
        return counts;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// What only the damaged file held, read from it where it now lies; the damage may hide any of it.
DamagedStoreReport readDamaged(const QString& movedTo) {
    DamagedStoreReport report;
    report.movedTo = movedTo;
    report.replacedAt = QDateTime::currentDateTime();
    std::unique_ptr<SqliteConnection> old;
    try {
        // Opened read-only so that looking into the kept file does not alter it. If it does not
        // open, the report still carries its new name and time, and the three counts stay without
        // a value, meaning unknown.
        old = std::make_unique<SqliteConnection>(movedTo, SqliteConnection::Mode::ReadOnly);
    } catch (const std::exception&) {
        return report;
    }
    // Each count is asked for separately, so damage that breaks one query leaves the answers of
    // the others usable.
    report.unsentMessages = countPerAccount(
        *old, "SELECT account_id, COUNT(*) FROM messages WHERE is_mine = 1 AND sync_state IN ('pending', 'failed') "
              "GROUP BY account_id");
    report.usedCardActions =
        countPerAccount(*old, "SELECT account_id, COUNT(*) FROM messages WHERE action_consumed = 1 GROUP BY account_id");
    report.clearedHistories = countPerAccount(
        *old, "SELECT account_id, COUNT(*) FROM conversation_preferences WHERE history_cleared_at > 0 "
              "GROUP BY account_id");
    return report;
}

// Closes the damaged file, moves it aside and opens a new one in its place. When the file
// cannot be moved, `cause` is thrown and the slot holds the damaged file again (when it opens).
DamagedStoreReport replaceDamaged(SqliteWorker::Slot& slot, const QString& path, const SqliteError& cause) {
    // The connection must be closed before the rename: Windows refuses to move an open file, and
    // on POSIX systems the old handle would go on writing to the moved one.
    slot.reset();
    const QString moved = moveAside(path);
    if (moved.isEmpty()) {
        try {
            slot = std::make_unique<SqliteConnection>(path);
        } catch (const std::exception&) {
            slot.reset();
        }
        // Throws the error that led here, not a later one from reopening, so the caller learns of
        // the corruption itself. The slot may be empty at this point, and onWorker then refuses
        // later jobs as closed.
        throw cause;
    }
    // The old file is read before the new one is opened; a failure to read it only leaves counts
    // unknown and does not stop the replacement.
    DamagedStoreReport report = readDamaged(moved);
    slot = std::make_unique<SqliteConnection>(path);
    try {
        local_schema::prepare(*slot);
    } catch (...) {
        // A database without its full schema must not stay in the slot, or later jobs would run
        // against missing tables. The bare throw passes on the error of the new file, not the
        // corruption that started the replacement.
        slot.reset();
        throw;
    }
    return report;
}

}  // namespace

DamagedStoreReport::Held DamagedStoreReport::heldBy(const QString& accountId) const {
    // Keeps two cases apart: no value means the damaged file did not answer, while 0 means it
    // answered and had no such rows for this account. With counts of A=3, asking for B gives 0;
    // with no counts, asking for A gives no value.
    auto of = [&accountId](const std::optional<QHash<QString, int>>& counts) -> std::optional<int> {
        if (!counts) return std::nullopt;
        return counts->value(accountId, 0);
    };
    return Held{of(unsentMessages), of(usedCardActions), of(clearedHistories)};
}

LocalDatabase::LocalDatabase(QString filePath, std::unique_ptr<SqliteWorker> worker, std::shared_ptr<Shared> shared)
    : filePath_(std::move(filePath)), worker_(std::move(worker)), shared_(std::move(shared)) {}

LocalDatabase::~LocalDatabase() = default;

QString LocalDatabase::defaultDirectory() {
    // An environment variable that is set but empty counts as unset, so the standard data location
    // is used.
    const QString env = qEnvironmentVariable("ORVANE_DATA_DIR");
    if (!env.isEmpty()) return env;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/RevovuZeriz");
}

QString LocalDatabase::defaultFilePath() { return defaultDirectory() + QStringLiteral("/orvane_im.sqlite"); }

QCoro::Task<std::shared_ptr<LocalDatabase>> LocalDatabase::open() { return openAt(defaultFilePath()); }

// Opens or creates the database on a new worker and returns the object only once the schema is
// ready. The path is taken by value because a coroutine keeps its own copy across suspension,
// where a reference could dangle.
QCoro::Task<std::shared_ptr<LocalDatabase>> LocalDatabase::openAt(QString filePath) {
    auto worker = std::make_unique<SqliteWorker>();
    using Opened = std::optional<DamagedStoreReport>;
    // Runs on the worker thread and fills its slot. No value means the file opened as it was; a
    // report means it was damaged and has been replaced.
    std::function<Opened(SqliteWorker::Slot&)> job = [filePath](SqliteWorker::Slot& slot) -> Opened {
        const bool inMemory = filePath == kMemoryPath;
        // An in-memory database has no folder to create and no file to move aside, so it skips
        // this step, and its errors below are passed on unchanged.
        if (!inMemory) {
            const QString dir = QFileInfo(filePath).absolutePath();
            // The data folder is the user's alone (0700 on POSIX systems).
            if (!orvane::private_files::makePrivateFolder(dir))
                throw AppError(QStringLiteral("cannot create the database folder ") + dir);
        }
        try {
            slot = std::make_unique<SqliteConnection>(filePath);
            local_schema::prepare(*slot);
            return std::nullopt;
        } catch (const SqliteError& error) {
            // Errors other than corruption, such as a locked or unreadable file, are thrown on
            // without moving anything: the data may be intact and a later attempt may succeed.
            slot.reset();
            if (inMemory || !error.isCorruption()) throw;
            return replaceDamaged(slot, filePath, error);
        } catch (...) {
            slot.reset();
            throw;
        }
    };
    // The worker (and with it any half-open connection) goes with this frame on failure.
    Opened replaced = co_await worker->run<Opened>(std::move(job));
    std::shared_ptr<LocalDatabase> database(
        new LocalDatabase(std::move(filePath), std::move(worker), std::make_shared<Shared>()));
    if (replaced) {
        database->movedAsideFile_ = replaced->movedTo;
        // Nobody can be connected to the new object yet, so no signal is sent. The report waits
        // until an account asks through takeUntoldReplacements.
        database->noteReplacement(std::move(*replaced), false);
    }
    co_return database;
}

// Records a replacement on the object's own thread: log line, stored report, journal entry, then
// the signal. The log line reads the report's path before the report is moved into the list.
void LocalDatabase::noteReplacement(DamagedStoreReport report, bool whileOpen) {
    StartupLog::write(QStringLiteral("local database was damaged; kept as %1 and created anew").arg(report.movedTo));
    replacements_.push_back(Replacement{std::move(report), {}});
    // Every account's rows are gone with the old file.
    note(JournalEntry{0, QString(), true, false, {}});
    if (whileOpen && !closed_) Q_EMIT fileReplaced();
}

// Hands each account every replacement once, oldest first. The mark is kept per account: after A
// has taken a report, B still gets it, while A's next call returns nothing for it.
std::vector<DamagedStoreReport> LocalDatabase::takeUntoldReplacements(const QString& accountId) {
    std::vector<DamagedStoreReport> untold;
    for (Replacement& replacement : replacements_) {
        if (replacement.toldAccounts.contains(accountId)) continue;
        replacement.toldAccounts.insert(accountId);
        untold.push_back(replacement.report);
    }
    return untold;
}

// Runs the caller's function on the worker thread under the rules of onWorker, so it may be called
// a second time on a new file and must tolerate that. It publishes nothing: changes made this way
// reach no watch by themselves.
QCoro::Task<void> LocalDatabase::withConnection(std::function<void(SqliteConnection&)> work) {
    co_await onWorker<void>([work = std::move(work)](SqliteConnection& db) { work(db); });
}

QCoro::Task<void> LocalDatabase::close() {
    if (closed_) co_return;
    // Set before the wait, so that calls made while the worker is stopping are already refused. A
    // second close returns at once, without waiting for the first to finish.
    closed_ = true;
    co_await worker_->stop();
}

qint64 LocalDatabase::nowMs() const { return QDateTime::currentMSecsSinceEpoch(); }

// The path every database job takes. A job may run twice, first on the damaged file and then on
// its replacement, so it must not consume what it captured; the jobs here are non-mutable lambdas
// that pass their captures on as const.
template <typename T, typename Job>
QCoro::Task<T> LocalDatabase::onWorker(Job job) {
    if (closed_) throw SqliteError::closed();
    LocalDatabase* self = this;  // alive while its worker runs: the worker goes first
    std::function<T(SqliteWorker::Slot&)> call = [job = std::move(job), shared = shared_, path = filePath_,
                                                  self](SqliteWorker::Slot& slot) -> T {
        // The slot is empty when an earlier replacement failed and left no usable connection. The
        // object is still open then, yet jobs fail as if it were closed.
        if (!slot) throw SqliteError::closed();
        // A job that fails leaves the pending recalls as they were (a batch kept for a retry
        // still finds its recalls).
        std::optional<message_rows::PendingRecalls> saved;
        // The copy is made only when there is something to lose. No copy means the recalls were
        // empty, so restoring them is the same as clearing them.
        if (!shared->recalls.empty()) saved = shared->recalls;
        auto restore = [&] {
            if (saved) {
                shared->recalls = *saved;
            } else {
                shared->recalls.clear();
            }
        };
        try {
            return job(*slot);
        } catch (const SqliteError& error) {
            // Must come before the rerun: otherwise recalls the failed attempt had already used up
            // would be missing when the same job runs on the new file.
            restore();
            if (path == kMemoryPath || !error.isCorruption()) throw;
            DamagedStoreReport report = replaceDamaged(slot, path, error);
            // This runs on the worker thread, while the journal and the list of replacements
            // belong to the object's thread, so the report is posted there instead of being
            // recorded here.
            QMetaObject::invokeMethod(
                self, [self, report = std::move(report)]() mutable { self->noteReplacement(std::move(report), true); },
                Qt::QueuedConnection);
        } catch (...) {
            restore();
            throw;
        }
        // The same operation on the new file: a write is kept, a read sees what is there now.
        return job(*slot);
    };
    if constexpr (std::is_void_v<T>) {
        co_await worker_->run<T>(std::move(call));
    } else {
        co_return co_await worker_->run<T>(std::move(call));
    }
}

// The only place positions are given out, which is why callers pass 0. Positions rise by one
// without gaps and the last entry's equals journalEnd_; conversationChangesSince relies on both.
void LocalDatabase::note(JournalEntry entry) {
    entry.position = ++journalEnd_;
    journal_.push_back(std::move(entry));
    while (journal_.size() > kJournalLength) journal_.pop_front();
}

// Merges what the journal holds for one account after `position`. Entries of other accounts are
// skipped, and activity entries too unless asked for. One entry that names everything outweighs
// all single keys.
ConversationRowChanges LocalDatabase::conversationChangesSince(const QString& accountId, qint64 position,
                                                               bool withActivity) const {
    ConversationRowChanges changes;
    if (position >= journalEnd_) return changes;
    // Entries after `position` were dropped: nothing tells which rows they changed.
    if (journal_.empty() || journal_.front().position > position + 1) {
        changes.everything = true;
        return changes;
    }
    for (auto it = journal_.rbegin(); it != journal_.rend() && it->position > position; ++it) {
        if (!it->accountId.isEmpty() && it->accountId != accountId) continue;
        if (it->activity && !withActivity) continue;
        if (it->everything) {
            changes.everything = true;
            changes.keys.clear();
            return changes;
        }
        for (const QString& key : it->keys) changes.keys.insert(key);
    }
    return changes;
}

// Notes the change at once but queues the signal, so a watch that runs in between already sees the
// entry. Keys without a value mean any row may have changed; an empty list means that none did.
void LocalDatabase::publishConversations(const QString& accountId, std::optional<QStringList> keys, bool activity) {
    const bool everything = !keys.has_value();
    note(JournalEntry{0, accountId, everything, activity, everything ? QStringList() : std::move(*keys)});
    QMetaObject::invokeMethod(
        this,
        [this, accountId] {
            // Checked on delivery, because the database may have been closed after the signal was
            // queued.
            if (!closed_) Q_EMIT conversationsChanged(accountId);
        },
        Qt::QueuedConnection);
}

// Messages have no journal: the signal carries the conversation key, and a watch on that key reads
// its whole list again.
void LocalDatabase::publishMessages(const QString& accountId, const QString& conversationKey) {
    QMetaObject::invokeMethod(
        this,
        [this, accountId, conversationKey] {
            if (!closed_) Q_EMIT messagesChanged(accountId, conversationKey);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> LocalDatabase::clearAccount(QString accountId) {
    auto shared = shared_;
    auto job = [accountId, shared](SqliteConnection& db) {
        conversation_rows::clearAccount(db, accountId);
        // Erased inside the job because only the worker thread may touch the recalls, and after
        // the rows so that a failed delete does not reach it.
        shared->recalls.erase(accountId);
    };
    co_await onWorker<void>(std::move(job));
    publishConversations(accountId);
}

// ---- messages ----

QCoro::Task<QSet<QString>> LocalDatabase::upsertMessages(QString accountId, std::vector<ChatMessage> messages) {
    // An empty batch returns without a job, so it succeeds even on a closed database and wakes no
    // watch.
    if (messages.empty()) co_return QSet<QString>();
    auto shared = shared_;
    // Taken before the job is queued, here and in the other writes: a job that waited, or that
    // runs again on a new file, still uses the time of the call.
    const qint64 now = nowMs();
    auto job = [accountId, messages = std::move(messages), shared, now](SqliteConnection& db) {
        return message_rows::upsertMessages(db, shared->recalls, accountId, messages, now);
    };
    const message_rows::UpsertResult result = co_await onWorker<message_rows::UpsertResult>(std::move(job));
    for (const QString& key : result.touchedKeys) publishMessages(accountId, key);
    publishConversations(accountId, result.touchedKeys, true);
    co_return result.promotedClientIds;
}

QCoro::Task<IncomingBatchResult> LocalDatabase::ingestIncomingMessages(QString accountId,
                                                                       std::vector<IncomingMessage> messages) {
    if (messages.empty()) co_return IncomingBatchResult{};
    auto shared = shared_;
    const qint64 now = nowMs();
    auto job = [accountId, messages = std::move(messages), shared, now](SqliteConnection& db) {
        // Live messages only: a power cut that rolls the batch back rolls back the newest
        // stored times of its conversations with it, so the catch-up at the next start fetches
        // them again. Sync cursors move only in other commits, and the log keeps commits in
        // order: one that survives a cut keeps every one before it.
        SqliteRelaxedSync relaxed(db);
        return message_rows::ingestMessages(db, shared->recalls, accountId, messages, now);
    };
    // Signals are sent only after the job has succeeded. If it throws, the await passes the error
    // on and nothing is published for rows that were not stored.
    message_rows::IngestResult result = co_await onWorker<message_rows::IngestResult>(std::move(job));
    for (const QString& key : result.touchedKeys) publishMessages(accountId, key);
    publishConversations(accountId, result.touchedKeys, true);
    IncomingBatchResult answer{std::move(result.promotedClientIds), std::move(result.outcomes)};
    co_return answer;
}

QCoro::Task<bool> LocalDatabase::applyReceipt(QString accountId, QString clientId, QString failReason, QString serverId,
                                              std::optional<QDateTime> sentAt, qint64 status, bool success) {
    const qint64 now = nowMs();
    std::optional<qint64> sentAtMs;
    // A missing send time stays missing on its way to the row code, instead of becoming time 0.
    if (sentAt) sentAtMs = message_rows::toEpochMs(*sentAt);
    auto shared = shared_;
    auto job = [=](SqliteConnection& db) {
        return message_rows::applyReceipt(db, shared->recalls, accountId, clientId, failReason, serverId, sentAtMs,
                                          status, success, now);
    };
    const message_rows::ReceiptResult result = co_await onWorker<message_rows::ReceiptResult>(std::move(job));
    // The result may name several conversations, and each is announced. The returned flag is
    // separate from these keys and goes to the caller as it is.
    for (const QString& key : result.keys) publishMessages(accountId, key);
    co_return result.changed;
}

QCoro::Task<void> LocalDatabase::applyRecall(QString accountId, QString serverId) {
    auto shared = shared_;
    const qint64 now = nowMs();
    auto job = [accountId, serverId, shared, now](SqliteConnection& db) {
        return message_rows::applyRecall(db, shared->recalls, accountId, serverId, now);
    };
    const std::optional<QString> key = co_await onWorker<std::optional<QString>>(std::move(job));
    if (key) publishMessages(accountId, *key);
}

QCoro::Task<void> LocalDatabase::markMessageFailed(QString accountId, QString clientId, QString reason) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) { return message_rows::markMessageFailed(db, accountId, clientId, reason, now); };
    const std::optional<QString> key = co_await onWorker<std::optional<QString>>(std::move(job));
    if (key) publishMessages(accountId, *key);
}

QCoro::Task<int> LocalDatabase::failPendingMessages(QString accountId, QString conversationKey, QString reason) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) {
        return message_rows::failPendingMessages(db, accountId, conversationKey, reason, now);
    };
    const int count = co_await onWorker<int>(std::move(job));
    // Watches compare keys exactly, so the key is trimmed for the signal: a caller passing " c1 "
    // still wakes the watch on "c1". A count of 0 means there is nothing to announce.
    if (count > 0) publishMessages(accountId, conversationKey.trimmed());
    co_return count;
}

QCoro::Task<void> LocalDatabase::expirePendingMessages(QString accountId, QDateTime cutoff) {
    const qint64 now = nowMs();
    const qint64 cutoffMs = message_rows::toEpochMs(cutoff);
    auto job = [=](SqliteConnection& db) { return message_rows::expirePendingMessages(db, accountId, cutoffMs, now); };
    const QStringList keys = co_await onWorker<QStringList>(std::move(job));
    for (const QString& key : keys) publishMessages(accountId, key);
}

QCoro::Task<void> LocalDatabase::markOpenActionConsumed(QString accountId, ChatMessage message, QString actionKey) {
    const qint64 now = nowMs();
    // Only the id is captured for the worker; the message itself stays in the coroutine, which
    // needs its conversation key after the wait.
    const QString localId = message.localId();
    auto job = [=](SqliteConnection& db) {
        return message_rows::markOpenActionConsumed(db, accountId, localId, actionKey, now);
    };
    const bool consumed = co_await onWorker<bool>(std::move(job));
    if (consumed) publishMessages(accountId, message.conversationKey());
}

QCoro::Task<void> LocalDatabase::markOpenActionConsumedByServerId(QString accountId, QString serverId,
                                                                  QString actionKey) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) {
        return message_rows::markOpenActionConsumedByServerId(db, accountId, serverId, actionKey, now);
    };
    const std::optional<QString> key = co_await onWorker<std::optional<QString>>(std::move(job));
    // The row may be found without a conversation key, and an empty key names no list to refresh.
    if (key && !key->isEmpty()) publishMessages(accountId, *key);
}

QCoro::Task<void> LocalDatabase::deleteMessage(QString accountId, ChatMessage message) {
    const qint64 now = nowMs();
    const QString localId = message.localId();
    const QString key = message.conversationKey();
    auto job = [=](SqliteConnection& db) { message_rows::deleteMessage(db, accountId, localId, key, now); };
    co_await onWorker<void>(std::move(job));
    // Published without asking whether a row was really removed; a needless signal costs one more
    // read. The conversation is named as well, because its list row may depend on its messages.
    publishMessages(accountId, key);
    publishConversations(accountId, QStringList{key}, true);
}

QCoro::Task<std::vector<ChatMessage>> LocalDatabase::listMessages(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) { return message_rows::listMessages(db, accountId, conversationKey); };
    co_return co_await onWorker<std::vector<ChatMessage>>(std::move(job));
}

QCoro::Task<bool> LocalDatabase::containsServerMessage(QString accountId, QString serverId) {
    auto job = [=](SqliteConnection& db) { return message_rows::containsServerMessage(db, accountId, serverId); };
    co_return co_await onWorker<bool>(std::move(job));
}

QCoro::Task<std::optional<QString>> LocalDatabase::findConversationKeyByClientId(QString accountId, QString clientId) {
    auto job = [=](SqliteConnection& db) {
        return message_rows::findConversationKeyByClientId(db, accountId, clientId);
    };
    co_return co_await onWorker<std::optional<QString>>(std::move(job));
}

// Delivers the full message list once at the start and again after each signal for this account
// and conversation. The caller must keep the returned pointer, since the subscription itself does
// not keep the watch alive.
std::shared_ptr<StoreWatch> LocalDatabase::watchMessages(QString accountId, QString conversationKey,
                                                         std::function<void(std::vector<ChatMessage>)> onList,
                                                         StoreWatch::ErrorHandler onError) {
    QPointer<LocalDatabase> self(this);
    // The captures live in this function object and not in the coroutine's frame, so the object
    // has to outlast any run that is still suspended.
    StoreWatch::Query query = [self, accountId, conversationKey,
                               onList = std::move(onList)](const bool& cancelled) -> QCoro::Task<void> {
        if (!self || self->closed_) co_return;
        std::vector<ChatMessage> list = co_await self->listMessages(accountId, conversationKey);
        // Checked again after the wait, during which the watch may have been cancelled or the
        // database closed or destroyed. The handler must not be called then.
        if (cancelled || !self || self->closed_) co_return;
        onList(std::move(list));
    };
    auto watch = std::make_shared<StoreWatch>(std::move(query), std::move(onError));
    // The watch owns the connection, so a strong pointer inside the connected lambda would make
    // the watch keep itself alive for good.
    std::weak_ptr<StoreWatch> weak = watch;
    watch->setSubscription(connect(this, &LocalDatabase::messagesChanged, this,
                                   [weak, accountId, conversationKey](const QString& account, const QString& key) {
                                       if (account != accountId || key != conversationKey) return;
                                       if (auto live = weak.lock()) live->changed();
                                   }));
    // Started only after subscribing, so a change that arrives during the first read still
    // triggers another one.
    watch->start();
    return watch;
}

// ---- conversations ----

QCoro::Task<void> LocalDatabase::upsertConversations(QString accountId, std::vector<Conversation> conversations) {
    const qint64 now = nowMs();
    QStringList keys;
    keys.reserve(qsizetype(conversations.size()));
    // Keys are collected before the conversations are moved into the job, which leaves the vector
    // empty.
    for (const Conversation& conversation : conversations) keys.append(conversation.localKey());
    auto job = [accountId, conversations = std::move(conversations), now](SqliteConnection& db) {
        conversation_rows::upsertConversations(db, accountId, conversations, now);
    };
    co_await onWorker<void>(std::move(job));
    publishConversations(accountId, std::move(keys));
}

QCoro::Task<std::vector<Conversation>> LocalDatabase::listConversations(QString accountId) {
    auto job = [=](SqliteConnection& db) { return conversation_rows::listConversations(db, accountId); };
    std::vector<Conversation> list = co_await onWorker<std::vector<Conversation>>(std::move(job));
    // Counts rows handed out by list and keyed reads, including those the watches make. The single
    // lookup in findConversation is not counted.
    rowsRead_ += qint64(list.size());
    co_return list;
}

QCoro::Task<std::vector<Conversation>> LocalDatabase::findConversations(QString accountId, QStringList conversationKeys) {
    if (conversationKeys.isEmpty()) co_return std::vector<Conversation>();
    auto job = [=](SqliteConnection& db) { return conversation_rows::findConversations(db, accountId, conversationKeys); };
    std::vector<Conversation> found = co_await onWorker<std::vector<Conversation>>(std::move(job));
    rowsRead_ += qint64(found.size());
    co_return found;
}

QCoro::Task<std::optional<Conversation>> LocalDatabase::findConversation(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) { return conversation_rows::findConversation(db, accountId, conversationKey); };
    co_return co_await onWorker<std::optional<Conversation>>(std::move(job));
}

QCoro::Task<void> LocalDatabase::incrementConversationUnread(QString accountId, QString conversationKey,
                                                             bool mentionMe) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) {
        conversation_rows::incrementUnread(db, accountId, conversationKey, mentionMe, now);
    };
    co_await onWorker<void>(std::move(job));
    publishConversations(accountId, QStringList{conversationKey}, true);
}

QCoro::Task<void> LocalDatabase::markConversationRead(QString accountId, QString conversationKey) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) { conversation_rows::markRead(db, accountId, conversationKey, now); };
    co_await onWorker<void>(std::move(job));
    publishConversations(accountId, QStringList{conversationKey}, true);
}

QCoro::Task<void> LocalDatabase::markAllConversationsRead(QString accountId) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) { conversation_rows::markRead(db, accountId, std::nullopt, now); };
    co_await onWorker<void>(std::move(job));
    // Any row of the account may have changed and the keys are not known here, so the entry names
    // everything and watches read the whole list.
    publishConversations(accountId, std::nullopt, true);
}

QCoro::Task<void> LocalDatabase::deleteConversation(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) { conversation_rows::deleteConversation(db, accountId, conversationKey); };
    co_await onWorker<void>(std::move(job));
    publishConversations(accountId, QStringList{conversationKey});
}

QCoro::Task<void> LocalDatabase::clearConversationMessages(QString accountId, QString conversationKey) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) { conversation_rows::clearMessages(db, accountId, conversationKey, now); };
    co_await onWorker<void>(std::move(job));
    publishMessages(accountId, conversationKey);
}

// A plain-list form of watchConversationRows: the handler gets a copy of the full list and does
// not learn which rows changed. It is called only when the list has changed, or on the first read.
std::shared_ptr<StoreWatch> LocalDatabase::watchConversations(QString accountId,
                                                              std::function<void(std::vector<Conversation>)> onList,
                                                              StoreWatch::ErrorHandler onError) {
    return watchConversationRows(
        std::move(accountId), [onList = std::move(onList)](const ConversationListUpdate& update) { onList(update.list); },
        std::move(onError));
}

namespace {

// The watched list and the journal position it is current with.
struct WatchedRows {
    std::optional<qint64> position;  // none before the first read
    std::vector<Conversation> list;  // in listConversations' order
    QHash<QString, Conversation> byKey;

    // Where the row stands in the list; -1 when it does not.
    qsizetype find(const Conversation& row) const {
        // The row passed in must be the old copy, with the values it was sorted by; a fresh copy
        // could point to a different place. The search is quick only while the list stays in
        // listedBefore order.
        const auto it = std::lower_bound(list.begin(), list.end(), row, conversation_rows::listedBefore);
        if (it != list.end() && it->isSameRecord(row)) return it - list.begin();
        // Not where its order puts it (a key listed twice): looked for one by one.
        for (qsizetype i = 0; i < qsizetype(list.size()); ++i)
            if (list[std::size_t(i)].isSameRecord(row)) return i;
        return -1;
    }

    // Whole list read again: true when any row's signature or place changed.
    bool replace(std::vector<Conversation> rows) {
        // The first read always counts as a change, even with no rows, so the handler learns that
        // the list is empty. Later reads are compared place by place, so two rows that swapped
        // places count as changed too.
        bool changed = !position || rows.size() != list.size();
        for (std::size_t i = 0; !changed && i < rows.size(); ++i)
            changed = rows[i].rowSignature() != list[i].rowSignature();
        // Stored even when nothing counted as changed, since the rows may differ in fields the
        // signature leaves out.
        list = std::move(rows);
        byKey.clear();
        byKey.reserve(qsizetype(list.size()));
        for (const Conversation& row : list) byKey.insert(row.localKey(), row);
        return changed;
    }

    // The rows of `keys` read again (`found`, the others gone): the keys whose row changed.
    QStringList patch(const QSet<QString>& keys, const std::vector<Conversation>& found) {
        QHash<QString, Conversation> fresh;
        for (const Conversation& row : found) fresh.insert(row.localKey(), row);
        QStringList changed;
        for (const QString& key : keys) {
            const auto old = byKey.constFind(key);
            const auto now = fresh.constFind(key);
            const bool had = old != byKey.constEnd();
            const bool has = now != fresh.constEnd();
            // A row created and deleted between two runs is in neither set: it was never shown, so
            // there is nothing to report.
            if (!had && !has) continue;
            const qsizetype at = had ? find(*old) : -1;
            // The signature holds every field the order uses: an equal one keeps the place.
            if (had && has && at >= 0 && old->rowSignature() == now->rowSignature()) {
                list[std::size_t(at)] = *now;
                byKey.insert(key, *now);
                continue;
            }
            // The old copy leaves before the new place is searched, as a binary search needs a
            // list in order. If C moves to the front of A, B, C, it is removed from place 2 and
            // then inserted at place 0 of A, B.
            if (at >= 0) list.erase(list.begin() + at);
            if (has) {
                const auto place = std::lower_bound(list.begin(), list.end(), *now, conversation_rows::listedBefore);
                list.insert(place, *now);
                byKey.insert(key, *now);
            } else {
                byKey.remove(key);
            }
            changed.append(key);
        }
        return changed;
    }
};

}  // namespace

// Keeps a list current by reading only the rows the journal names, and falls back to a full read
// when it must. The handler gets the whole list together with the changed keys, or a flag saying
// that everything was read.
std::shared_ptr<StoreWatch> LocalDatabase::watchConversationRows(
    QString accountId, std::function<void(const ConversationListUpdate&)> onUpdate, StoreWatch::ErrorHandler onError) {
    QPointer<LocalDatabase> self(this);
    auto rows = std::make_shared<WatchedRows>();
    StoreWatch::Query query = [self, accountId, rows,
                               onUpdate = std::move(onUpdate)](const bool& cancelled) -> QCoro::Task<void> {
        if (!self || self->closed_) co_return;
        // Changes noted from here on are read by the next run.
        const qint64 position = self->journalEnd_;
        ConversationRowChanges changes;
        if (rows->position) {
            changes = self->conversationChangesSince(accountId, *rows->position, true);
        } else {
            changes.everything = true;
        }
        // With 256 keys the rows are read by key; with 257 the whole list is read in one query
        // instead.
        if (changes.keys.size() > kMaxKeyedRows) changes.everything = true;
        if (changes.isEmpty()) co_return;
        if (changes.everything) {
            std::vector<Conversation> list = co_await self->listConversations(accountId);
            if (cancelled || !self || self->closed_) co_return;
            const bool changed = rows->replace(std::move(list));
            // Moved on only after a read that succeeded and was not cancelled. After a failure the
            // old position stays, so the next run asks for the same changes again.
            rows->position = position;
            if (changed) onUpdate(ConversationListUpdate{rows->list, true, {}});
            co_return;
        }
        const QStringList keys(changes.keys.begin(), changes.keys.end());
        std::vector<Conversation> found = co_await self->findConversations(accountId, keys);
        if (cancelled || !self || self->closed_) co_return;
        // Keys that were asked for but not found count as deleted, so the full key set is passed
        // along with the rows.
        QStringList changed = rows->patch(changes.keys, found);
        rows->position = position;
        if (!changed.isEmpty()) onUpdate(ConversationListUpdate{rows->list, false, std::move(changed)});
    };
    auto watch = std::make_shared<StoreWatch>(std::move(query), std::move(onError));
    std::weak_ptr<StoreWatch> weak = watch;
    watch->setSubscription(connect(this, &LocalDatabase::conversationsChanged, this, [weak, accountId](const QString& account) {
        if (account != accountId) return;
        if (auto live = weak.lock()) live->changed();
    }));
    // A new file holds none of the rows: the journal names everything, the watch reads it.
    watch->addSubscription(connect(this, &LocalDatabase::fileReplaced, this, [weak] {
        if (auto live = weak.lock()) live->changed();
    }));
    watch->start();
    return watch;
}

// ---- sync cursors ----

QCoro::Task<QString> LocalDatabase::getSyncCursor(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) { return conversation_rows::syncCursor(db, accountId, conversationKey); };
    co_return co_await onWorker<QString>(std::move(job));
}

// Cursor writes note nothing in the journal and send no signal, so no watch runs because of them.
// They must stay out of the relaxed commit in ingestIncomingMessages: a cursor saved together with
// messages that a power cut can undo would break the reasoning given there.
QCoro::Task<void> LocalDatabase::setSyncCursor(QString accountId, QString conversationKey, QString serverId) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) {
        conversation_rows::setSyncCursor(db, accountId, conversationKey, serverId, now);
    };
    co_await onWorker<void>(std::move(job));
}

QCoro::Task<void> LocalDatabase::advanceSyncCursor(QString accountId, QString conversationKey, QString serverId) {
    const qint64 now = nowMs();
    auto job = [=](SqliteConnection& db) {
        conversation_rows::advanceSyncCursor(db, accountId, conversationKey, serverId, now);
    };
    co_await onWorker<void>(std::move(job));
}

QCoro::Task<void> LocalDatabase::clearSyncCursor(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) { conversation_rows::clearSyncCursor(db, accountId, conversationKey); };
    co_await onWorker<void>(std::move(job));
}

// An error reaches the caller as an exception and is not turned into an empty map. If the file is
// replaced during the call, the answer comes from the new file, which holds none of the earlier
// messages.
QCoro::Task<QHash<QString, qint64>> LocalDatabase::newestServerMessageTimes(QString accountId) {
    auto job = [=](SqliteConnection& db) { return conversation_rows::newestServerMessageTimes(db, accountId); };
    co_return co_await onWorker<QHash<QString, qint64>>(std::move(job));
}

QCoro::Task<QString> LocalDatabase::oldestServerMessageId(QString accountId, QString conversationKey) {
    auto job = [=](SqliteConnection& db) {
        return conversation_rows::oldestServerMessageId(db, accountId, conversationKey);
    };
    co_return co_await onWorker<QString>(std::move(job));
}

#include "moc_local_database.cpp"
