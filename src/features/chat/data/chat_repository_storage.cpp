// What the engine does when the store fails under it: incoming messages that a full or failing
// disk refused are kept and stored again, and a damaged file that the store replaced is filled
// again from the server.
#include "features/chat/data/chat_repository.h"

#include "core/utils/async.h"
#include "data/local/sqlite_connection.h"
#include "features/chat/data/chat_log.h"

namespace orvane {

const QString ChatRepository::kDiskFullText =
    QStringLiteral("磁盘空间不足，新收到的消息暂时无法保存到本机。请清理磁盘空间，空间恢复后会自动补存。");
const QString ChatRepository::kDiskErrorText =
    QStringLiteral("本机消息库写入失败（磁盘读写出错），新收到的消息暂时无法保存，恢复后会自动补存。");

namespace {

std::optional<QString> storageFailureNotice(const std::exception& error) {
    const auto* sqlite = dynamic_cast<const SqliteError*>(&error);
    if (!sqlite || !sqlite->isStorageFailure()) return std::nullopt;
    return sqlite->isDiskFull() ? ChatRepository::kDiskFullText : ChatRepository::kDiskErrorText;
}

}  // namespace

void ChatRepository::keepingFor(const QString& account) {
    if (unstoredAccount_ == account) return;
    // What was kept for an account that is no longer signed in goes: its next start syncs it.
    unstored_.clear();
    unstoredKeys_.clear();
    unstoredEverywhere_ = false;
    unstoredAccount_ = account;
}

QCoro::Task<std::optional<IncomingBatchResult>> ChatRepository::storeIncoming(QString account,
                                                                              std::vector<IncomingMessage> rows) {
    keepingFor(account);
    // Behind the kept ones, so that rows are numbered in the order they arrived.
    const std::size_t earlier = unstored_.size();
    std::vector<IncomingMessage> batch(unstored_.begin(), unstored_.end());
    batch.insert(batch.end(), rows.begin(), rows.end());
    std::optional<QString> notice;
    IncomingBatchResult result;
    try {
        result = co_await live(database_->ingestIncomingMessages(account, std::move(batch)));
    } catch (const SqliteError& error) {
        notice = storageFailureNotice(error);
        if (!notice) throw;
    }
    if (notice) {
        for (IncomingMessage& row : rows) {
            unstoredKeys_.insert(row.message.conversationKey());
            unstored_.push_back(std::move(row));
        }
        while (unstored_.size() > kMaxUnstoredMessages) unstored_.pop_front();
        qCWarning(lcChat) << "incoming messages not stored, kept for a retry:" << unstored_.size();
        setStorageNotice(notice);
        armStoreRetry();
        co_return std::nullopt;
    }
    if (earlier > 0 || !unstoredKeys_.isEmpty() || unstoredEverywhere_) {
        for (std::size_t i = 0; i < earlier; ++i) {
            const ChatMessage& message = unstored_[i].message;
            if (result.outcomes[i] == IncomingOutcome::notStored || !message.isMine()) continue;
            if (auto timer = receiptTimers_.take(message.clientId().value_or(QString()))) timer->cancel();
        }
        unstored_.clear();
        result.outcomes.erase(result.outcomes.begin(), result.outcomes.begin() + static_cast<std::ptrdiff_t>(earlier));
        cancelReceiptTimeouts(result.promotedClientIds);
        storingWorksAgain();
    }
    co_return result;
}

bool ChatRepository::noteStoringFailure(const std::exception& error, const QSet<QString>& keys,
                                        bool everyConversation) {
    const std::optional<QString> notice = storageFailureNotice(error);
    if (!notice || !session_) return false;
    keepingFor(session_->userId());
    unstoredKeys_ += keys;
    unstoredEverywhere_ = unstoredEverywhere_ || everyConversation;
    setStorageNotice(notice);
    armStoreRetry();
    return true;
}

void ChatRepository::armStoreRetry() {
    if (storeRetryTimer_ || disposed_) return;
    storeRetryTimer_ = clock_->schedule(kStoreRetryMs, [this] {
        storeRetryTimer_.reset();
        auto alive = alive_;
        // On the packet chain: kept messages stay in order with the packets behind them.
        fireAndForget(packetChain_.run([this, alive]() -> QCoro::Task<void> {
                          if (!*alive) co_return;
                          try {
                              co_await live(retryUnstored());
                          } catch (const EngineGone&) {
                          } catch (const std::exception& e) {
                              qCWarning(lcChat).noquote() << "storing kept messages failed:" << e.what();
                          }
                      }),
                      QStringLiteral("ChatRepository.storeRetry"));
    });
}

QCoro::Task<void> ChatRepository::retryUnstored() {
    if (!session_ || !storageNotice_) co_return;
    if (!unstored_.empty()) {
        // Arms the next try itself when the disk still refuses.
        co_await live(storeIncoming(session_->userId(), {}));
        co_return;
    }
    // An owed catch-up is the try itself: the notice stays while the disk still refuses it; any
    // other failure leaves it owed to the next poll.
    if (catchUpOwed_) {
        try {
            co_await live(catchUpConversations());
        } catch (const EngineGone&) {
            throw;
        } catch (const std::exception& e) {
            if (noteStoringFailure(e, {}, true)) co_return;
        }
    }
    // Nothing kept, only conversations to sync: their delta sync is the try.
    storingWorksAgain();
}

void ChatRepository::storingWorksAgain() {
    storeRetryTimer_.reset();
    std::optional<QSet<QString>> keys;
    if (!unstoredEverywhere_) keys = unstoredKeys_;
    unstoredKeys_.clear();
    unstoredEverywhere_ = false;
    setStorageNotice(std::nullopt);
    if (!keys || !keys->isEmpty()) enqueueDeltaSync(std::move(keys));
}

void ChatRepository::setStorageNotice(std::optional<QString> notice) {
    if (storageNotice_ == notice) return;
    storageNotice_ = std::move(notice);
    if (!disposed_) Q_EMIT storageNoticeChanged();
}

void ChatRepository::enqueueDeltaSync(std::optional<QSet<QString>> keys) {
    auto alive = alive_;
    // On the packet chain, as every gap-closing sync: what it fetches is numbered before the
    // live messages queued behind it.
    fireAndForget(packetChain_.run([this, alive, keys = std::move(keys)]() -> QCoro::Task<void> {
                      if (!*alive) co_return;
                      try {
                          co_await live(deltaSync(keys, false));
                      } catch (const EngineGone&) {
                      } catch (const std::exception& e) {
                          qCWarning(lcChat).noquote() << "delta sync failed:" << e.what();
                      }
                  }),
                  QStringLiteral("ChatRepository.deltaSync"));
}

QCoro::Task<void> ChatRepository::deltaSync(std::optional<QSet<QString>> keys, bool reseed) {
    if (!session_) co_return;
    const AuthSession session = *session_;
    const std::vector<Conversation> stored = co_await live(database_->listConversations(session.userId()));
    for (const Conversation& conversation : stored) {
        if (keys && !keys->contains(conversation.localKey())) continue;
        if (!session_ || session_->userId() != session.userId()) co_return;
        try {
            // After a replacement the newest page, whatever cursor a message stored since then set.
            if (reseed) {
                co_await live(seedFromLatestPage(session.userId(), conversation));
            } else {
                co_await live(syncConversationDelta(session, conversation));
            }
        } catch (const EngineGone&) {
            throw;
        } catch (const std::exception& e) {
            qCWarning(lcChat).noquote() << "delta sync of" << conversation.localKey() << "failed:" << e.what();
            // The disk refused again: this one waits for the next try.
            noteStoringFailure(e, {conversation.localKey()}, false);
        }
    }
}

void ChatRepository::resyncIfStoreReplaced() {
    if (!session_ || !database_) return;
    const QString account = session_->userId();
    const int replacements = database_->replacementCount();
    if (resyncedReplacements_.value(account) >= replacements) return;
    resyncedReplacements_.insert(account, replacements);
    auto alive = alive_;
    fireAndForget(packetChain_.run([this, alive, account]() -> QCoro::Task<void> {
                      if (!*alive) co_return;
                      bool done = false;
                      try {
                          co_await live(syncConversations());
                          co_await live(deltaSync(std::nullopt, true));
                          done = true;
                      } catch (const EngineGone&) {
                          co_return;
                      } catch (const std::exception& e) {
                          qCWarning(lcChat).noquote() << "resync after a replaced store failed:" << e.what();
                      }
                      // The next start tries again.
                      if (!done) resyncedReplacements_.remove(account);
                  }),
                  QStringLiteral("ChatRepository.resync"));
}

}  // namespace orvane
