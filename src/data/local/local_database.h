#pragma once

#include "core/utils/snowflake_id.h"

#include "data/local/store_watch.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class SqliteConnection;
class SqliteWorker;

// A damaged store file that was replaced by a new one, and what only it held: the server
// gives the messages back, but not the unsent messages, the used card actions and the
// cleared-history marks. A kind is none when the damaged file could not be read for it.
struct DamagedStoreReport {
    QString movedTo;  // where the damaged file (with its -wal and -shm) now lies
    QDateTime replacedAt;
    std::optional<QHash<QString, int>> unsentMessages;   // per account
    std::optional<QHash<QString, int>> usedCardActions;  // per account
    std::optional<QHash<QString, int>> clearedHistories; // conversations, per account

    // The counts of one account; none for a kind that could not be read.
    struct Held {
        std::optional<int> unsentMessages;
        std::optional<int> usedCardActions;
        std::optional<int> clearedHistories;
    };
    Held heldBy(const QString& accountId) const;
};

// An incoming message for LocalDatabase::ingestIncomingMessages, with what it does to its
// conversation's counters when the store did not hold it before.
struct IncomingMessage {
    enum class Counters { keep, unread, mentionUnread, read };
    ChatMessage message;
    Counters counters = Counters::keep;
};
enum class IncomingOutcome { stored, storedBefore, notStored };

// The conversation rows of an account changed since a point of the store's journal: every row
// may have (read the whole list again), or only the rows of `keys` (changed, new or gone).
struct ConversationRowChanges {
    bool everything = false;
    QSet<QString> keys;
    bool isEmpty() const { return !everything && keys.isEmpty(); }
};

// The conversation list after a change: the whole list, and the keys of the rows that changed
// (every row when `whole`).
struct ConversationListUpdate {
    const std::vector<Conversation>& list;
    bool whole = true;
    QStringList changedKeys;
};
struct IncomingBatchResult {
    // Client ids of own unsent rows the batch confirmed.
    QSet<QString> promotedClientIds;
    // One per message, in order.
    std::vector<IncomingOutcome> outcomes;
};

// The local message store: one SQLite file per machine, "orvane_im.sqlite" in the folder
// "RevovuZeriz" under the per-user application-data folder, shared by every account that
// signs in there; each operation takes the account id first and touches only its rows.
//
// Every statement runs on a worker thread the store owns; the operations are tasks that
// the UI thread awaits (a transaction is one job, so nothing interleaves with it). Writes
// announce themselves through the two change signals, which are queued on the UI thread
// after the write has committed: a listener never runs inside the writing call.
class LocalDatabase : public QObject {
    Q_OBJECT
public:
    ~LocalDatabase() override;

    // Opens the store, creating the file, its folders and the schema, or upgrading an older
    // file. A file SQLite reports as damaged is moved aside (kept, with a time stamp in its
    // name) and a new one created; see movedAsideFile(). The same happens when any later
    // statement finds the file damaged: the operation then runs again on the new file, and
    // fileReplaced() announces it.
    static QCoro::Task<std::shared_ptr<LocalDatabase>> open();
    // The same for any path; ":memory:" opens a store that lives only in memory.
    static QCoro::Task<std::shared_ptr<LocalDatabase>> openAt(QString filePath);

    // The folder that holds the store: ORVANE_DATA_DIR when set, else
    // "<application data>/RevovuZeriz".
    static QString defaultDirectory();
    static QString defaultFilePath();

    // Ends both change signals, then closes the file after the jobs already queued. Every
    // later operation fails; watched lists deliver nothing more.
    QCoro::Task<void> close();
    bool isOpen() const { return !closed_; }
    const QString& filePath() const { return filePath_; }
    // Where a damaged file found at open was moved; empty when none was.
    const QString& movedAsideFile() const { return movedAsideFile_; }
    // The replacements of damaged files (at open or later) the account has not been told of;
    // each is handed to an account once.
    std::vector<DamagedStoreReport> takeUntoldReplacements(const QString& accountId);
    // How many damaged files were replaced since the store was opened (at open included).
    int replacementCount() const { return static_cast<int>(replacements_.size()); }

    // Runs `work` with the open connection between the other jobs: maintenance pragmas, and
    // tests that limit the file's size.
    QCoro::Task<void> withConnection(std::function<void(SqliteConnection&)> work);

    // Deletes every row of the account and forgets its pending recalls; one conversation change.
    QCoro::Task<void> clearAccount(QString accountId);

    // ---- messages ----

    // Merges a batch into the stored rows in one transaction (all or nothing) and returns the
    // client ids of own unsent rows the batch confirmed. A message without a local id is
    // skipped.
    QCoro::Task<QSet<QString>> upsertMessages(QString accountId, std::vector<ChatMessage> messages);
    // Stores incoming messages in one transaction: each is merged as upsertMessages does (a
    // failing one is left out and logged, the others are kept); a message new to the store
    // changes its conversation's counters as asked. Counters and previews are written once per
    // conversation; sync cursors stay (only a delta sync moves them).
    QCoro::Task<IncomingBatchResult> ingestIncomingMessages(QString accountId, std::vector<IncomingMessage> messages);
    // A send receipt for the row of the client id: true when a row changed.
    QCoro::Task<bool> applyReceipt(QString accountId, QString clientId, QString failReason, QString serverId,
                                   std::optional<QDateTime> sentAt, qint64 status, bool success);
    // Marks the message recalled; one not yet stored is remembered and stored recalled when
    // it arrives (until the application ends).
    QCoro::Task<void> applyRecall(QString accountId, QString serverId);
    QCoro::Task<void> markMessageFailed(QString accountId, QString clientId, QString reason);
    // Fails every pending row of the conversation; the number of rows changed.
    QCoro::Task<int> failPendingMessages(QString accountId, QString conversationKey, QString reason);
    // Deletes stale audit placeholders and fails pending rows sent at or before `cutoff`.
    QCoro::Task<void> expirePendingMessages(QString accountId, QDateTime cutoff);
    QCoro::Task<void> markOpenActionConsumed(QString accountId, ChatMessage message, QString actionKey);
    QCoro::Task<void> markOpenActionConsumedByServerId(QString accountId, QString serverId, QString actionKey);
    // Deletes the row and recomputes the conversation's preview from the newest row left.
    QCoro::Task<void> deleteMessage(QString accountId, ChatMessage message);
    // The newest 100 rows after the conversation's cleared mark, oldest first.
    QCoro::Task<std::vector<ChatMessage>> listMessages(QString accountId, QString conversationKey);
    QCoro::Task<bool> containsServerMessage(QString accountId, QString serverId);
    QCoro::Task<std::optional<QString>> findConversationKeyByClientId(QString accountId, QString clientId);

    // The conversation's list now and after each of its message changes, every result
    // delivered. Stops when the returned watch is cancelled or destroyed. A failed query
    // goes to `onError`, or without one to the uncaught-error handler.
    std::shared_ptr<StoreWatch> watchMessages(QString accountId, QString conversationKey,
                                              std::function<void(std::vector<ChatMessage>)> onList,
                                              StoreWatch::ErrorHandler onError = {});

    // ---- conversations ----

    // Writes each as a whole row under its local key in one transaction; other rows stay.
    QCoro::Task<void> upsertConversations(QString accountId, std::vector<Conversation> conversations);
    // Strong-notify first, then pinned, then by newest message, then by title.
    QCoro::Task<std::vector<Conversation>> listConversations(QString accountId);
    QCoro::Task<std::optional<Conversation>> findConversation(QString accountId, QString conversationKey);
    QCoro::Task<void> incrementConversationUnread(QString accountId, QString conversationKey, bool mentionMe = false);
    QCoro::Task<void> markConversationRead(QString accountId, QString conversationKey);
    QCoro::Task<void> markAllConversationsRead(QString accountId);
    // The row, its cleared mark and its cursor; its messages stay stored.
    QCoro::Task<void> deleteConversation(QString accountId, QString conversationKey);
    // Sets the cleared mark to now, deletes the messages up to it and the sync cursor.
    QCoro::Task<void> clearConversationMessages(QString accountId, QString conversationKey);

    // The rows of the keys that exist, in no particular order.
    QCoro::Task<std::vector<Conversation>> findConversations(QString accountId, QStringList conversationKeys);

    // The conversation list now and whenever its signature changes (the first always).
    std::shared_ptr<StoreWatch> watchConversations(QString accountId,
                                                   std::function<void(std::vector<Conversation>)> onList,
                                                   StoreWatch::ErrorHandler onError = {});
    // The same list kept up to date row by row: after the first read only the rows a change
    // names are read again and moved to their place; an update that changes no row's
    // signature or place is not delivered.
    std::shared_ptr<StoreWatch> watchConversationRows(QString accountId,
                                                      std::function<void(const ConversationListUpdate&)> onUpdate,
                                                      StoreWatch::ErrorHandler onError = {});

    // ---- the conversation journal ----
    // Every write of conversation rows is noted here, on the calling thread, before the write's
    // task returns, so a reader that asks after awaiting a write sees it. Activity (counters,
    // previews, read marks) is noted apart from the rest (rows written, deleted, a new file).
    qint64 conversationJournalPosition() const { return journalEnd_; }
    // What changed for the account after `position`; activity left out unless asked for.
    ConversationRowChanges conversationChangesSince(const QString& accountId, qint64 position,
                                                    bool withActivity) const;
    // Conversation rows handed out by the reads above so far: what a change costs its readers.
    qint64 conversationRowsRead() const { return rowsRead_; }
    // Positions kept; a reader further behind reads everything again.
    static constexpr std::size_t kJournalLength = 2048;

    // ---- sync cursors (no change signals) ----

    // "" when there is none.
    QCoro::Task<QString> getSyncCursor(QString accountId, QString conversationKey);
    QCoro::Task<void> setSyncCursor(QString accountId, QString conversationKey, QString serverId);
    // Stores the id only when it is newer than the stored cursor (or there is none).
    QCoro::Task<void> advanceSyncCursor(QString accountId, QString conversationKey, QString serverId);
    QCoro::Task<void> clearSyncCursor(QString accountId, QString conversationKey);
    // Per conversation key, the send time (epoch ms) of the newest stored message that has a
    // server id.
    QCoro::Task<QHash<QString, qint64>> newestServerMessageTimes(QString accountId);
    // The lowest stored server id of the conversation; "" when none.
    QCoro::Task<QString> oldestServerMessageId(QString accountId, QString conversationKey);

Q_SIGNALS:
    // The conversation list of the account may have changed.
    void conversationsChanged(const QString& accountId);
    // The messages of the conversation may have changed.
    void messagesChanged(const QString& accountId, const QString& conversationKey);
    // A damaged file was moved aside and a new, empty one took its place while the store was
    // open: everything stored before must come again from the server.
    void fileReplaced();

private:
    struct Shared;
    LocalDatabase(QString filePath, std::unique_ptr<SqliteWorker> worker, std::shared_ptr<Shared> shared);

    template <typename T, typename Job>
    QCoro::Task<T> onWorker(Job job);
    // Notes the change in the journal at once and announces it (queued).
    void publishConversations(const QString& accountId, std::optional<QStringList> keys = std::nullopt,
                              bool activity = false);
    void publishMessages(const QString& accountId, const QString& conversationKey);
    void noteReplacement(DamagedStoreReport report, bool whileOpen);
    qint64 nowMs() const;

    struct Replacement {
        DamagedStoreReport report;
        QSet<QString> toldAccounts;
    };

    struct JournalEntry {
        qint64 position = 0;
        QString accountId;  // empty: every account
        bool everything = false;
        bool activity = false;
        QStringList keys;
    };
    void note(JournalEntry entry);

    std::deque<JournalEntry> journal_;
    qint64 journalEnd_ = 0;
    qint64 rowsRead_ = 0;
    QString filePath_;
    QString movedAsideFile_;
    std::vector<Replacement> replacements_;
    std::unique_ptr<SqliteWorker> worker_;
    std::shared_ptr<Shared> shared_;  // worker-side state: the pending recalls
    bool closed_ = false;
};

