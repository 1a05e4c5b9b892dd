/*
 * Plays a byte string as a series of steps against the real message store and a small model of the
 * server, and reports the first rule the two break. Each step changes the model, queues packets or
 * hands the store something to write, then check() compares the stored rows with the model.
 * Packets wait in a queue, so they can reach the store late, out of order or twice. When the bytes
 * run out, finish() drains the queue, stores the whole history and makes the strictest comparison.
 * The database outlives a sequence, so the account is cleared before each one.
 */
#include "store_sequence.h"

#include "data/local/conversation_rows.h"
#include "data/local/local_database.h"
#include "data/local/local_schema.h"
#include "data/local/message_rows.h"
#include "data/local/sqlite_connection.h"
#include "domain/chat/chat_message.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

namespace store_sequence {
namespace {

const QString kAccount = QStringLiteral("u1");
const QString kKeys[] = {QStringLiteral("0:peer"), QStringLiteral("1:team")};
// Must match the length of kKeys: the conversation number indexes that array, and cursors_ is
// sized by this constant.
constexpr int kConversations = 2;
// Few and alike, so own sends, other devices' messages and the peer's meet on one text.
const QString kTexts[] = {QStringLiteral("ok"), QStringLiteral(" ok "), QStringLiteral("hi"),
                          QStringLiteral("see you")};
constexpr qint64 kStartMs = 1'700'000'000'000;
constexpr qint64 kStepMs = 1000;
constexpr int kFirstServerId = 1000;
constexpr std::size_t kMaxPage = 4;
const QString kRecalledText = QStringLiteral("消息已撤回");

// The server's truth about one message, plus what the store has been told of it. `recalled` turns
// true as soon as the server recalls; `recallDelivered` and `recalledCopyDelivered` turn true when
// the notice or a recalled copy is handed to the store. check() demands the recalled status only
// after one of these two, since the store can't know earlier.
struct ServerMessage {
    QString id;
    int conversation = 0;
    bool mine = false;
    std::optional<QString> clientId;
    QString text;
    qint64 sentAtMs = 0;
    bool recalled = false;
    bool delivered = false;
    bool recallDelivered = false;
    bool recalledCopyDelivered = false;
};

// An own send of this device.
struct Send {
    QString clientId;
    // An index rather than a pointer, because server_ reallocates as it grows. Messages are never
    // removed from it, so the index stays valid. Empty means the server refused the send.
    std::optional<std::size_t> server;  // the server's message, when it took the send
    int conversation = 0;
    QString text;  // trimmed
};

// A packet on its way to the store. It holds an index, not a copy, so its content is built from
// the model at the moment it arrives.
struct Event {
    enum class Kind { receipt, recall, live } kind;
    std::size_t index;  // into sends for receipts, into the server's messages otherwise
    bool withServerId = false;
    bool withClientId = true;
};

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    // Yields 0 past the end, so a last step with one or two bytes left still runs, with zeros for
    // the rest.
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class Sequence {
public:
    explicit Sequence(SqliteConnection& db) : db_(db) {}

    // A step takes three bytes, and the rules are checked after each one, so the log ends at the
    // step that broke them. Empty input goes straight to finish(), which then expects an empty
    // store. A std::exception from the store counts as a broken rule and is reported with the
    // steps so far.
    std::optional<std::string> run(Bytes& bytes) {
        try {
            while (!bytes.empty() && !failure_) {
                step(bytes);
                if (!failure_) check();
            }
            if (!failure_) finish();
        } catch (const std::exception& error) {
            fail(std::string("the store threw: ") + error.what());
        }
        if (!failure_) return std::nullopt;
        return *failure_ + "\nsteps:\n" + log_.str();
    }

private:
    // Moves the clock before returning it, so two operations never share a time.
    qint64 tick() { return now_ += kStepMs; }

    void step(Bytes& bytes) {
        // Three separate statements fix the order in which the bytes are read. The bytes 0, 3, 13
        // become send(3, 13): conversation 1, text " ok ", taken by the server, with a receipt
        // that carries the id and a live echo.
        const std::uint8_t op = bytes.next() % 10;
        const std::uint8_t a = bytes.next();
        const std::uint8_t b = bytes.next();
        switch (op) {
        case 0:
        case 1: send(a, b); break;
        case 2: serverMessage(a, false); break;
        case 3: serverMessage(a, true); break;
        case 4: recall(a); break;
        case 5:
        case 6: deliver(a); break;
        case 7:
        // With a = 7 this asks for conversation 1 and (7 >> 1) % 4 + 1 = 4 messages; the size is
        // always 1 to 4.
        case 8: page(a % kConversations, (a >> 1) % kMaxPage + 1, b & 1); break;
        case 9: timeout(a); break;
        }
    }

    void send(std::uint8_t a, std::uint8_t b) {
        const qint64 now = tick();
        const int conversation = a % kConversations;
        const QString text = kTexts[(a >> 1) % 4];
        // The "c" prefix marks client ids of this device; ownTwins() and copyOf() recognise own
        // sends by it. The store gets the text as typed, while the model keeps it trimmed for
        // comparing twins.
        Send sent{QStringLiteral("c%1").arg(sends_.size() + 1), std::nullopt, conversation, text.trimmed()};
        ChatMessageFields f = fields(conversation, true, text, now);
        // check() leaves rows with this prefix out of the timeline order, so the prefix must stay
        // the same in both places.
        f.localId = QStringLiteral("local:") + sent.clientId;
        f.clientId = sent.clientId;
        f.status = 0;
        f.syncState = MessageSyncState::Pending;
        // The pending echo is stored before any answer exists, so receipts, live copies and pages
        // all meet a row that is already there.
        message_rows::upsertMessages(db_, recalls_, kAccount, {ChatMessage(std::move(f))}, now);
        // Refused only when both low bits of b are 0, so one value in four. A refused send gets no
        // server message but still gets a receipt, which then reports failure.
        const bool accepted = (b & 3) != 0;
        if (accepted) sent.server = addServerMessage(conversation, true, sent.clientId, text);
        sends_.push_back(sent);
        const std::size_t index = sends_.size() - 1;
        events_.push_back({Event::Kind::receipt, index, (b & 4) != 0});
        if (accepted && (b & 8)) events_.push_back({Event::Kind::live, *sent.server, false, true});
        log_ << "send " << sent.clientId.toStdString() << " in " << conversation << " '" << text.toStdString() << "'"
             << (accepted ? " taken as " + server_[*sent.server].id.toStdString() : std::string(" refused"))
             << ((b & 4) ? ", receipt with id" : "") << (accepted && (b & 8) ? ", echoed live" : "") << "\n";
    }

    // A message of the peer (with a client id or none) or of the user's other device (with its
    // own client id), maybe missed by the realtime channel.
    void serverMessage(std::uint8_t a, bool mine) {
        tick();
        const int conversation = a % kConversations;
        std::optional<QString> clientId;
        if (mine || (a & 2) != 0) {
            // The number comes from the growing server list, so no two client ids are alike. With
            // three messages on the server, a peer's next one is "p4" with server id 1003.
            clientId = (mine ? QStringLiteral("d") : QStringLiteral("p")) + QString::number(server_.size() + 1);
        }
        const std::size_t index = addServerMessage(conversation, mine, clientId, kTexts[(a >> 2) % 4]);
        // A message missed live queues no packet and can reach the store only through a history
        // page or finish(). For a = 22 from the peer: conversation 0, a client id, text " ok ",
        // missed live.
        const bool live = (a & 16) == 0;
        if (live) events_.push_back({Event::Kind::live, index, false, true});
        log_ << (mine ? "other device " : "peer ") << server_[index].id.toStdString() << " in " << conversation << " '"
             << server_[index].text.toStdString() << "' client id " << clientId.value_or("none").toStdString()
             << (live ? "" : ", missed live") << "\n";
    }

    std::size_t addServerMessage(int conversation, bool mine, const std::optional<QString>& clientId, const QString& text) {
        ServerMessage m;
        // Ids rise with the index, so server_ is in id order. page() relies on this when it takes
        // the last picked message as the newest.
        m.id = QString::number(kFirstServerId + server_.size());
        m.conversation = conversation;
        m.mine = mine;
        m.clientId = clientId;
        m.text = text;
        m.sentAtMs = now_ + 5;
        server_.push_back(m);
        return server_.size() - 1;
    }

    void recall(std::uint8_t a) {
        tick();
        if (server_.empty()) return;
        ServerMessage& m = server_[a % server_.size()];
        if (m.recalled) return;
        // Changes the model at once, while the notice waits in the queue. Until it arrives, a live
        // packet or page can already bring the recalled copy. The text in the model stays, because
        // ownTwins() still compares it.
        m.recalled = true;
        events_.push_back({Event::Kind::recall, static_cast<std::size_t>(a % server_.size())});
        log_ << "recall " << m.id.toStdString() << "\n";
    }

    // One packet in flight: the oldest or any, and now and then it stays to come again.
    void deliver(std::uint8_t a) {
        if (events_.empty()) return;
        // An odd a takes the oldest packet, an even one picks by its other bits. With a = 194 and
        // three packets queued, 97 % 3 = 1 takes the second, and since both top bits are set it
        // stays queued to arrive again.
        const std::size_t at = (a & 1) ? 0 : (a >> 1) % events_.size();
        // Copied, because the erase below would leave a reference pointing at another packet or
        // past the end.
        const Event event = events_[at];
        if ((a & 0xC0) != 0xC0) events_.erase(events_.begin() + static_cast<std::ptrdiff_t>(at));
        apply(event);
    }

    void apply(const Event& event) {
        const qint64 now = tick();
        switch (event.kind) {
        case Event::Kind::receipt: {
            const Send& sent = sends_[event.index];
            if (sent.server) {
                const ServerMessage& m = server_[*sent.server];
                // The server id and its time come together or not at all. Without them the row
                // stays tied to the send by client id alone until a copy of the message brings the
                // id.
                const QString id = event.withServerId ? m.id : QString();
                const std::optional<qint64> at = event.withServerId ? std::optional<qint64>(m.sentAtMs) : std::nullopt;
                message_rows::applyReceipt(db_, recalls_, kAccount, sent.clientId, QString(), id, at, 1, true, now);
                log_ << "receipt " << sent.clientId.toStdString() << " ok, id '" << id.toStdString() << "'\n";
            } else {
                message_rows::applyReceipt(db_, recalls_, kAccount, sent.clientId, QStringLiteral("发送失败"), QString(),
                                           std::nullopt, 4, false, now);
                log_ << "receipt " << sent.clientId.toStdString() << " failed\n";
            }
            break;
        }
        case Event::Kind::recall:
            // The recall may arrive before any copy of its message. recalls_ goes along with this
            // call and with the later writes, and check() then expects the first stored copy to
            // show as recalled.
            message_rows::applyRecall(db_, recalls_, kAccount, server_[event.index].id, now);
            server_[event.index].recallDelivered = true;
            log_ << "recall of " << server_[event.index].id.toStdString() << " arrives\n";
            break;
        case Event::Kind::live: {
            ServerMessage& m = server_[event.index];
            // Built now, not when the packet was queued, so a message recalled in the meantime
            // arrives in its recalled form.
            IncomingMessage incoming{copyOf(m, event.withClientId),
                                     m.mine ? IncomingMessage::Counters::keep : IncomingMessage::Counters::unread};
            message_rows::ingestMessages(db_, recalls_, kAccount, {incoming}, now);
            m.delivered = true;
            // Once set it stays set: after the store has seen a recalled copy, nothing that
            // arrives later may bring the message back.
            m.recalledCopyDelivered = m.recalledCopyDelivered || m.recalled;
            log_ << "live " << m.id.toStdString() << (m.recalled ? " (recalled)" : "") << "\n";
            break;
        }
        }
    }

    // A history page: the newest messages while the conversation has no cursor, else those
    // after it, as the engine's delta sync asks for them.
    void page(int conversation, std::size_t size, bool withClientIds) {
        const qint64 now = tick();
        const QString& key = kKeys[conversation];
        const QString cursor = conversation_rows::syncCursor(db_, kAccount, key);
        std::vector<std::size_t> picked;
        for (std::size_t i = 0; i < server_.size(); ++i) {
            if (server_[i].conversation != conversation) continue;
            if (!cursor.isEmpty() && compareSnowflakeIds(server_[i].id, cursor) <= 0) continue;
            picked.push_back(i);
        }
        // Without a cursor the newest messages are kept, after a cursor the oldest, so that moving
        // the cursor skips none in between. Take ids 1000 to 1005 in one conversation and a size
        // of 4: the first page holds 1002 to 1005, while a page after cursor 1000 holds 1001 to
        // 1004 and moves the cursor to 1004.
        if (cursor.isEmpty() && picked.size() > size) picked.erase(picked.begin(), picked.end() - static_cast<std::ptrdiff_t>(size));
        if (!cursor.isEmpty() && picked.size() > size) picked.resize(size);
        log_ << "page of " << conversation << (cursor.isEmpty() ? " (latest)" : " after " + cursor.toStdString()) << ":";
        storePage(picked, withClientIds, now);
        // An empty page has no newest id, so the cursor stays where it is.
        if (picked.empty()) return;
        const QString newest = server_[picked.back()].id;
        if (cursor.isEmpty()) {
            conversation_rows::setSyncCursor(db_, kAccount, key, newest, now);
        } else {
            conversation_rows::advanceSyncCursor(db_, kAccount, key, newest, now);
        }
    }

    void storePage(const std::vector<std::size_t>& picked, bool withClientIds, qint64 now) {
        std::vector<ChatMessage> copies;
        for (std::size_t i : picked) {
            copies.push_back(copyOf(server_[i], withClientIds));
            log_ << " " << server_[i].id.toStdString();
        }
        log_ << (withClientIds ? "" : " (no client ids)") << "\n";
        message_rows::upsertMessages(db_, recalls_, kAccount, copies, now);
        for (std::size_t i : picked) {
            // Set only after the store took the page; from here on check() treats a missing row as
            // a lost message.
            server_[i].delivered = true;
            server_[i].recalledCopyDelivered = server_[i].recalledCopyDelivered || server_[i].recalled;
        }
    }

    void timeout(std::uint8_t a) {
        const qint64 now = tick();
        if (sends_.empty()) return;
        const Send& sent = sends_[a % sends_.size()];
        // Can hit any send, also one that already has its receipt. finish() still expects a send
        // the server took to end as sent, so the timeout must not outlast the server's copy.
        message_rows::markMessageFailed(db_, kAccount, sent.clientId, QStringLiteral("发送超时，请稍后重试"), now);
        log_ << "timeout " << sent.clientId.toStdString() << "\n";
    }

    // Gives the form of a message the server has confirmed. send() overrides the state to pending
    // and copyOf() the status for a recall. The target is the key after its first colon: "1:team"
    // gives "team".
    ChatMessageFields fields(int conversation, bool mine, const QString& text, qint64 sentAtMs) const {
        ChatMessageFields f;
        f.conversationKey = kKeys[conversation];
        f.targetId = kKeys[conversation].section(u':', 1);
        f.conversationType = conversation == 1 ? ConversationType::Group : ConversationType::Private;
        f.senderId = mine ? kAccount : QStringLiteral("peer");
        f.msgType = QStringLiteral("text");
        f.content = text;
        f.contentText = text;
        f.sentAt = QDateTime::fromMSecsSinceEpoch(sentAtMs);
        f.isMine = mine;
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        return f;
    }

    // This device's sends in the conversation of `m` with its text.
    int ownTwins(const ServerMessage& m) const {
        // Sends the server took are counted through server_, refused ones through sends_, so none
        // counts twice. An own send counts itself, so 1 means it has no twin. Texts are compared
        // trimmed: "ok" and " ok " are twins.
        int count = 0;
        for (const ServerMessage& other : server_) {
            count += other.conversation == m.conversation && other.mine && other.clientId &&
                     other.clientId->startsWith(u'c') && other.text.trimmed() == m.text.trimmed();
        }
        for (const Send& sent : sends_) count += !sent.server && sent.conversation == m.conversation && sent.text == m.text.trimmed();
        return count;
    }

    // This device's sends in the conversation of `m`.
    int ownSends(const ServerMessage& m) const {
        int count = 0;
        for (const Send& sent : sends_) count += sent.conversation == m.conversation;
        return count;
    }

    // The server's copy of a message as it stands now. A copy of this device's send may come
    // without its client id, so only its text ties it to the echo; not when another send of
    // this device has the same text, which no store could tell apart. A recalled copy has
    // lost its text: only being this device's one send in the conversation ties it.
    ChatMessage copyOf(const ServerMessage& m, bool withClientId) const {
        ChatMessageFields f = fields(m.conversation, m.mine, m.recalled ? kRecalledText : m.text, m.sentAtMs);
        f.localId = m.id;
        f.serverId = m.id;
        const bool untied = m.recalled ? ownSends(m) > 1 : ownTwins(m) > 1;
        // The client id is left out only when the caller asks for that, the message is this
        // device's own and nothing else could be mistaken for it. With "ok" and " ok " sent in one
        // conversation, ownTwins() gives 2 and both copies keep their client ids. Ids of the peer
        // or the other device are never dropped.
        if (withClientId || !m.clientId || !m.clientId->startsWith(u'c') || untied) f.clientId = m.clientId;
        if (m.recalled) f.status = 3;
        return ChatMessage(std::move(f));
    }

    struct Row {
        QString localId;
        QString serverId;
        QString clientId;
        QString key;
        qint64 status;
        QString syncState;
        qint64 seq;
    };

    // The order matters to check(), which finds equal seqs and misplaced messages by comparing
    // neighbouring rows.
    std::vector<Row> rows() {
        std::vector<Row> out;
        auto s = db_.prepare(
            "SELECT local_id, server_id, client_id, conversation_key, status, sync_state, seq FROM messages"
            " WHERE account_id = ?1 ORDER BY conversation_key, seq, local_id");
        s.bind(1, kAccount);
        while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.text(3), s.integer(4), s.text(5), s.integer(6)});
        return out;
    }

    void fail(const std::string& what) {
        // Keeps the first failure; later ones in the same check are often just its consequences.
        if (!failure_) failure_ = what;
    }

    void check() {
        const std::vector<Row> stored = rows();
        // The maps point into `stored`, which must stay unchanged while they are in use. Rows with
        // an empty id are left out, since several may lack one; a failed emplace means two rows
        // share an id.
        std::map<QString, const Row*> byServerId;
        std::map<QString, const Row*> byClientId;
        for (const Row& row : stored) {
            if (!row.serverId.isEmpty() && !byServerId.emplace(row.serverId, &row).second) {
                fail("two rows hold server id " + row.serverId.toStdString());
            }
            if (!row.clientId.isEmpty() && !byClientId.emplace(row.clientId, &row).second) {
                fail("two rows hold client id " + row.clientId.toStdString());
            }
        }
        for (const ServerMessage& m : server_) {
            auto it = byServerId.find(m.id);
            if (m.delivered && it == byServerId.end()) fail("message " + m.id.toStdString() + " was delivered and is lost");
            // A message not yet delivered may be absent. If a row already holds its id, the
            // conversation and recall rules apply all the same.
            if (it == byServerId.end()) continue;
            if (it->second->key != kKeys[m.conversation]) fail("message " + m.id.toStdString() + " in another conversation");
            if ((m.recallDelivered || m.recalledCopyDelivered) && it->second->status != 3) {
                fail("the recall of " + m.id.toStdString() + " was undone (status " +
                     std::to_string(it->second->status) + ")");
            }
        }
        for (const auto& [id, row] : byServerId) {
            bool known = false;
            for (const ServerMessage& m : server_) known = known || m.id == id;
            if (!known) fail("a row holds server id " + id.toStdString() + " the server never gave");
        }
        for (const Send& sent : sends_) {
            const auto echo = byClientId.find(sent.clientId);
            if (echo == byClientId.end()) fail("the own send " + sent.clientId.toStdString() + " is lost");
            // One message, one row: the echo still waiting for its server id and a row the
            // server's copy got of its own show it twice.
            if (echo == byClientId.end() || !sent.server) continue;
            const auto copy = byServerId.find(server_[*sent.server].id);
            // Both maps point into the same vector, so equal pointers mean the same row. A send
            // whose server id is not stored yet passes.
            if (copy != byServerId.end() && copy->second != echo->second) {
                fail("message " + copy->first.toStdString() + " is stored twice: as " +
                     echo->second->localId.toStdString() + " and " + copy->second->localId.toStdString());
            }
        }
        for (int c = 0; c < kConversations; ++c) {
            const QString cursor = conversation_rows::syncCursor(db_, kAccount, kKeys[c]);
            // An empty cursor may take any value, but once set it may neither shrink nor become
            // empty again. Each check compares with the one before, so a step back shows at the
            // step that caused it.
            if (!cursors_[c].isEmpty() && (cursor.isEmpty() || compareSnowflakeIds(cursor, cursors_[c]) < 0)) {
                fail("the cursor of " + std::to_string(c) + " moved back from " + cursors_[c].toStdString() + " to '" +
                     cursor.toStdString() + "'");
            }
            cursors_[c] = cursor;
        }
        // The timeline: distinct seqs, and the server's order among the messages that did
        // not start as this device's echo (an own send keeps the place it was sent at).
        const Row* previous = nullptr;
        QString previousServerId;
        for (const Row& row : stored) {
            // Rows are sorted by seq within a conversation, so equal seqs stand next to each
            // other. The same seq in two conversations is allowed.
            if (previous && previous->key == row.key && previous->seq == row.seq) {
                fail("rows " + previous->localId.toStdString() + " and " + row.localId.toStdString() + " share seq " +
                     std::to_string(row.seq));
            }
            if (previous && previous->key != row.key) previousServerId.clear();
            previous = &row;
            // Skipped rows leave previousServerId alone, so the order is tested across them: with
            // 1000, an own send holding 1001, then 1002, the comparison is 1000 against 1002.
            if (row.serverId.isEmpty() || row.localId.startsWith(QStringLiteral("local:"))) continue;
            if (!previousServerId.isEmpty() && compareSnowflakeIds(previousServerId, row.serverId) > 0) {
                fail("message " + row.serverId.toStdString() + " stands after the newer " +
                     previousServerId.toStdString());
            }
            previousServerId = row.serverId;
        }
        if (failure_) log_ << "-> " << *failure_ << "\n";
    }

    // Every packet still in flight arrives, then each conversation's whole history as one
    // newest page, without the client ids a page may leave out: the store must then hold
    // exactly the server's messages and this device's refused sends.
    void finish() {
        log_ << "finish\n";
        // Ends because apply() queues nothing new. Packets that deliver() left in the queue arrive
        // here once more.
        while (!events_.empty() && !failure_) {
            const Event event = events_.front();
            events_.erase(events_.begin());
            apply(event);
            check();
        }
        // page() can't stand in for this: when its first page takes the newest 4 of 6 messages,
        // the cursor lies beyond the 2 older ones and later pages don't return them. Here every
        // message is stored again, whatever the cursor says.
        for (int c = 0; c < kConversations && !failure_; ++c) {
            std::vector<std::size_t> all;
            for (std::size_t i = 0; i < server_.size(); ++i) {
                if (server_[i].conversation == c) all.push_back(i);
            }
            log_ << "whole history of " << c << ":";
            storePage(all, false, tick());
            check();
        }
        if (failure_) return;
        std::size_t refused = 0;
        for (const Send& sent : sends_) refused += sent.server ? 0 : 1;
        const std::size_t count = rows().size();
        // A send the server took shares one row with its server message, and a refused one has a
        // row of its own. Five messages and one refused send make six rows.
        if (count != server_.size() + refused) {
            fail(std::to_string(count) + " rows for " + std::to_string(server_.size()) + " messages and " +
                 std::to_string(refused) + " refused sends");
        }
        for (const Row& row : rows()) {
            // A row without a server id is taken for a refused send, which must have ended as
            // failed. An accepted send that never got its id is therefore caught here too.
            const bool refusedSend = row.serverId.isEmpty();
            if (refusedSend && row.syncState != QLatin1String("failed")) {
                fail("the refused send " + row.clientId.toStdString() + " is " + row.syncState.toStdString());
            }
            if (!refusedSend && row.syncState != QLatin1String("sent")) {
                fail("message " + row.serverId.toStdString() + " is " + row.syncState.toStdString());
            }
        }
        for (const Send& sent : sends_) {
            for (const Row& row : rows()) {
                if (row.clientId != sent.clientId) continue;
                // A refused send must hold no server id. Otherwise it has taken over the row of
                // another message, for example one with the same text.
                const QString expected = sent.server ? server_[*sent.server].id : QString();
                if (row.serverId != expected) {
                    fail("the own send " + sent.clientId.toStdString() + " holds server id '" +
                         row.serverId.toStdString() + "'");
                }
            }
        }
        for (const ServerMessage& m : server_) {
            if (!m.recalled) continue;
            for (const Row& row : rows()) {
                if (row.serverId == m.id && row.status != 3) fail("recalled message " + m.id.toStdString() + " shows");
            }
        }
    }

    SqliteConnection& db_;
    // Belongs to one sequence and goes into each store call that takes it, so a recall can't carry
    // over into the next sequence, where the same server ids come up again.
    message_rows::PendingRecalls recalls_;
    std::vector<ServerMessage> server_;
    std::vector<Send> sends_;
    std::vector<Event> events_;
    QString cursors_[kConversations];
    qint64 now_ = kStartMs;
    std::ostringstream log_;
    std::optional<std::string> failure_;
};

}  // namespace

// The schema is prepared once, when the in-memory database opens; later sequences reuse it.
struct Runner::Store {
    SqliteConnection db{QStringLiteral(":memory:")};
    Store() { local_schema::prepare(db); }
};

Runner::Runner() : store_(std::make_unique<Store>()) {}

// Defined here, where Store is complete, because the unique_ptr needs the full type to delete it.
Runner::~Runner() = default;

std::optional<std::string> Runner::run(const std::uint8_t* data, std::size_t size) {
    // Client and server ids start again at c1 and 1000 in every sequence, so rows or cursors left
    // from the last one would clash with the new ones.
    conversation_rows::clearAccount(store_->db, kAccount);
    Bytes bytes(data, size);
    Sequence sequence(store_->db);
    return sequence.run(bytes);
}

}  // namespace store_sequence
