/*
 * Reads and writes conversations, their counters and their sync cursors in SQLite, with each row
 * addressed by account id and conversation key. One shared column list ties the statements that
 * write whole conversations to those that read them back through conversationFromRow. The list
 * order exists twice, in the SQL of listConversations and in listedBefore, and the two must agree.
 * Sync cursors are separate rows holding the last server id reached: advanceSyncCursor moves them
 * forward only, while clearing messages or deleting a conversation removes them.
 */
#include "data/local/conversation_rows.h"

#include "data/local/local_database.h"
#include "data/local/message_rows.h"
#include "domain/chat/message_content.h"

#include <QDateTime>

#include <algorithm>

namespace conversation_rows {
namespace {

// The order is a contract: conversationFromRow reads these columns as 0 to 13 and
// upsertConversations binds them as ?3 to ?16, so server_id is column 0 and ?3. A new column has
// to be added in all three places.
#define CONVERSATION_COLUMNS                                                                                    \
    "server_id, target_id, conversation_type, title, avatar_url, preview, last_message_at, unread_count, "      \
    "mention_unread_count, is_pinned, is_muted, is_strong_notify, is_system_account, member_avatars"

Conversation conversationFromRow(const SqliteStatement& row) {
    ConversationFields f;
    f.serverId = row.text(0);
    f.targetId = row.text(1);
    f.type = conversationTypeFromNumber(row.integer(2));
    f.title = row.text(3);
    f.avatarUrl = row.text(4);
    f.preview = normalizeConversationPreview(row.text(5));
    // A NULL time stays unset instead of becoming the epoch, and listedBefore relies on that
    // difference.
    if (const auto at = row.optionalInteger(6)) f.lastMessageAt = QDateTime::fromMSecsSinceEpoch(*at);
    f.unreadCount = row.integer(7);
    f.mentionUnreadCount = row.integer(8);
    f.isPinned = row.integer(9) == 1;
    f.isMuted = row.integer(10) == 1;
    f.isStrongNotify = row.integer(11) == 1;
    f.isSystemAccount = row.integer(12) == 1;
    f.memberAvatars = memberAvatarsFromColumn(row.optionalText(13));
    return Conversation(std::move(f));
}

// An empty list becomes "[]", which memberAvatarsFromColumn recognises without parsing.
QString avatarsJson(const QStringList& avatars) {
    auto array = nlohmann::ordered_json::array();
    for (const QString& url : avatars) array.push_back(url.toStdString());
    return QString::fromStdString(array.dump());
}

// Elements that are not strings are kept as their JSON text, so the number 12 becomes "12".
QString elementText(const nlohmann::ordered_json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

}  // namespace

// NULL, blank text, "[]", unparsable text and JSON other than an array all give an empty list.
// Inside an array, blank elements are dropped and the rest trimmed: ["a", " ", 3] gives "a" and
// "3".
QStringList memberAvatarsFromColumn(const std::optional<QString>& column) {
    if (!column) return {};
    const QString text = column->trimmed();
    if (text.isEmpty() || text == QLatin1String("[]")) return {};
    const auto parsed = message_content::parseJson(text);
    if (!parsed || !parsed->is_array()) return {};
    QStringList avatars;
    for (const auto& element : *parsed) {
        const QString url = elementText(element).trimmed();
        if (!url.isEmpty()) avatars.append(url);
    }
    return avatars;
}

// Writes the conversations as given: a row that collides on a unique key is replaced whole, so the
// counters and flags passed in win over the stored ones. The commit comes after the last row, so
// the list is stored as one unit.
void upsertConversations(SqliteConnection& db, const QString& accountId, const std::vector<Conversation>& list,
                         qint64 nowMs) {
    SqliteTransaction transaction(db);
    for (const Conversation& conversation : list) {
        auto s = db.prepare(
            "INSERT OR REPLACE INTO conversations (account_id, conversation_key, " CONVERSATION_COLUMNS
            ", updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
        const ConversationFields& f = conversation.fields();
        s.bind(1, accountId).bind(2, conversation.localKey());
        s.bind(3, f.serverId).bind(4, f.targetId).bind(5, conversationTypeNumber(f.type));
        s.bind(6, f.title).bind(7, f.avatarUrl).bind(8, f.preview);
        s.bind(9, f.lastMessageAt ? std::optional<qint64>(message_rows::toEpochMs(*f.lastMessageAt)) : std::nullopt);
        s.bind(10, f.unreadCount).bind(11, f.mentionUnreadCount);
        s.bind(12, f.isPinned).bind(13, f.isMuted).bind(14, f.isStrongNotify).bind(15, f.isSystemAccount);
        s.bind(16, avatarsJson(f.memberAvatars)).bind(17, nowMs);
        s.run();
    }
    transaction.commit();
}

std::vector<Conversation> listConversations(SqliteConnection& db, const QString& accountId) {
    // SQLite treats NULL as smaller than any value, so the descending time puts conversations
    // without one last. The key at the end settles ties. Any change to this order must be made in
    // listedBefore too.
    auto s = db.prepare("SELECT " CONVERSATION_COLUMNS
                        " FROM conversations WHERE account_id = ?1"
                        " ORDER BY is_strong_notify DESC, is_pinned DESC, last_message_at DESC, title COLLATE NOCASE,"
                        " conversation_key");
    s.bind(1, accountId);
    std::vector<Conversation> list;
    while (s.step()) list.push_back(conversationFromRow(s));
    return list;
}

std::optional<Conversation> findConversation(SqliteConnection& db, const QString& accountId, const QString& key) {
    auto s = db.prepare("SELECT " CONVERSATION_COLUMNS
                        " FROM conversations WHERE account_id = ?1 AND conversation_key = ?2 LIMIT 1");
    s.bind(1, accountId).bind(2, key);
    if (!s.step()) return std::nullopt;
    return conversationFromRow(s);
}

// Looks the keys up one by one and keeps their order. Missing keys leave no gap, so positions in
// the result need not match those in `keys`, and a key given twice yields its row twice.
std::vector<Conversation> findConversations(SqliteConnection& db, const QString& accountId, const QStringList& keys) {
    std::vector<Conversation> found;
    found.reserve(std::size_t(keys.size()));
    for (const QString& key : keys) {
        if (auto row = findConversation(db, accountId, key)) found.push_back(std::move(*row));
    }
    return found;
}

namespace {

// SQLite's text order (UTF-8 bytes, that is code points) over UTF-16 texts; with `foldAscii`
// that of COLLATE NOCASE, which folds only A-Z.
int compareText(const QString& a, const QString& b, bool foldAscii) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        char16_t x = a[i].unicode();
        char16_t y = b[i].unicode();
        // Folds to lower case as NOCASE does: 'Z' (90) becomes 'z' (122), while letters such as
        // 'Ä' stay as they are.
        if (foldAscii) {
            if (x >= u'A' && x <= u'Z') x = char16_t(x + 32);
            if (y >= u'A' && y <= u'Z') y = char16_t(y + 32);
        }
        if (x == y) continue;
        // Surrogates stand for code points above every other unit.
        auto rank = [](char16_t c) -> int { return c >= 0xD800 && c < 0xE000 ? c + 0x2000 : (c >= 0xE000 ? c - 0x800 : c); };
        // Plain UTF-16 order would put U+1F600 (first unit D83D) before U+FF01. The ranks are D83D
        // + 2000 = F83D and FF01 - 800 = F701, so it comes after, as in UTF-8.
        return rank(x) < rank(y) ? -1 : 1;
    }
    // When one text is the start of the other, the shorter comes first: "Ann" before "Anna".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

// Mirrors the ORDER BY of listConversations, where each criterion counts only if the earlier ones
// tie. Equal rows give false, as a sort predicate must.
bool listedBefore(const Conversation& a, const Conversation& b) {
    if (a.isStrongNotify() != b.isStrongNotify()) return a.isStrongNotify();
    if (a.isPinned() != b.isPinned()) return a.isPinned();
    const std::optional<QDateTime>& at = a.lastMessageAt();
    const std::optional<QDateTime>& bt = b.lastMessageAt();
    // Newest first; without a time last.
    if (at.has_value() != bt.has_value()) return at.has_value();
    // Past the check above, either both times are set or neither is, so testing one is enough to
    // read both.
    if (at) {
        const qint64 x = at->toMSecsSinceEpoch();
        const qint64 y = bt->toMSecsSinceEpoch();
        if (x != y) return x > y;
    }
    // Titles that differ only in ASCII case count as equal here, which leaves the decision to the
    // key.
    if (const int title = compareText(a.title(), b.title(), true)) return title < 0;
    return compareText(a.localKey(), b.localKey(), false) < 0;
}

// A mention raises both counters, since it is an unread message as well.
void incrementUnread(SqliteConnection& db, const QString& accountId, const QString& key, bool mentionMe, qint64 nowMs) {
    addUnread(db, accountId, key, 1, mentionMe ? 1 : 0, nowMs);
}

// The addition happens inside the UPDATE, so no earlier read is needed: 3 unread and 1 mention
// plus (2, 1) become 5 and 2. An unknown key matches no row, and none is created.
void addUnread(SqliteConnection& db, const QString& accountId, const QString& key, qint64 unread, qint64 mentions,
               qint64 nowMs) {
    auto s = db.prepare(
        "UPDATE conversations SET unread_count = unread_count + ?3, mention_unread_count = mention_unread_count + ?4,"
        " updated_at = ?5 WHERE account_id = ?1 AND conversation_key = ?2");
    s.bind(1, accountId).bind(2, key).bind(3, unread).bind(4, mentions).bind(5, nowMs);
    s.run();
}

void markRead(SqliteConnection& db, const QString& accountId, const std::optional<QString>& key, qint64 nowMs) {
    // Only an absent key means the whole account; an empty string is still looked up as a key.
    if (key) {
        auto s = db.prepare(
            "UPDATE conversations SET unread_count = 0, mention_unread_count = 0, updated_at = ?3"
            " WHERE account_id = ?1 AND conversation_key = ?2");
        s.bind(1, accountId).bind(2, *key).bind(3, nowMs);
        s.run();
        return;
    }
    auto s = db.prepare(
        "UPDATE conversations SET unread_count = 0, mention_unread_count = 0, updated_at = ?2 WHERE account_id = ?1");
    s.bind(1, accountId).bind(2, nowMs);
    s.run();
}

// Removes the conversation with its preferences, including the history-cleared mark, and its
// cursor as one unit. It runs no delete on the messages table.
void deleteConversation(SqliteConnection& db, const QString& accountId, const QString& key) {
    SqliteTransaction transaction(db);
    for (const char* sql : {"DELETE FROM conversations WHERE account_id = ?1 AND conversation_key = ?2",
                            "DELETE FROM conversation_preferences WHERE account_id = ?1 AND conversation_key = ?2",
                            "DELETE FROM conversation_sync_cursors WHERE account_id = ?1 AND conversation_key = ?2"}) {
        auto s = db.prepare(sql);
        s.bind(1, accountId).bind(2, key);
        s.run();
    }
    transaction.commit();
}

// Uses one moment as both the stored mark and the deletion limit. With nowMs 5000, a message sent
// at 5000 goes and one sent at 5001 stays. The cursor goes too, so syncCursor no longer points
// into the removed history.
void clearMessages(SqliteConnection& db, const QString& accountId, const QString& key, qint64 nowMs) {
    {
        auto s = db.prepare(
            "INSERT OR REPLACE INTO conversation_preferences (account_id, conversation_key, history_cleared_at)"
            " VALUES (?1, ?2, ?3)");
        s.bind(1, accountId).bind(2, key).bind(3, nowMs);
        s.run();
    }
    {
        auto s = db.prepare("DELETE FROM messages WHERE account_id = ?1 AND conversation_key = ?2 AND sent_at <= ?3");
        s.bind(1, accountId).bind(2, key).bind(3, nowMs);
        s.run();
    }
    clearSyncCursor(db, accountId, key);
}

// Clears all four tables in one transaction, so the account's messages, list, preferences and
// cursors disappear together.
void clearAccount(SqliteConnection& db, const QString& accountId) {
    SqliteTransaction transaction(db);
    for (const char* sql : {"DELETE FROM messages WHERE account_id = ?1", "DELETE FROM conversations WHERE account_id = ?1",
                            "DELETE FROM conversation_preferences WHERE account_id = ?1",
                            "DELETE FROM conversation_sync_cursors WHERE account_id = ?1"}) {
        auto s = db.prepare(sql);
        s.bind(1, accountId);
        s.run();
    }
    transaction.commit();
}

// Gives an empty string when no cursor is stored; advanceSyncCursor takes that as "nothing reached
// yet".
QString syncCursor(SqliteConnection& db, const QString& accountId, const QString& key) {
    auto s = db.prepare(
        "SELECT last_server_id FROM conversation_sync_cursors WHERE account_id = ?1 AND conversation_key = ?2 LIMIT 1");
    s.bind(1, accountId).bind(2, key);
    return s.step() ? s.text(0) : QString();
}

// Writes without comparing, so it can also move the cursor back; use advanceSyncCursor where it
// must not. A blank id leaves the stored cursor as it is.
void setSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key, const QString& rawServerId,
                   qint64 nowMs) {
    const QString serverId = rawServerId.trimmed();
    if (serverId.isEmpty()) return;
    auto s = db.prepare(
        "INSERT OR REPLACE INTO conversation_sync_cursors (account_id, conversation_key, last_server_id, updated_at)"
        " VALUES (?1, ?2, ?3, ?4)");
    s.bind(1, accountId).bind(2, key).bind(3, serverId).bind(4, nowMs);
    s.run();
}

void advanceSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key, const QString& rawServerId,
                       qint64 nowMs) {
    const QString serverId = rawServerId.trimmed();
    if (serverId.isEmpty()) return;
    const QString stored = syncCursor(db, accountId, key);
    // An id that is older than or equal to the stored one writes nothing, so the row's updated_at
    // stays as well.
    if (stored.isEmpty() || compareSnowflakeIds(stored, serverId) < 0) setSyncCursor(db, accountId, key, serverId, nowMs);
}

// After this, the next advanceSyncCursor accepts any id that is not blank, however old.
void clearSyncCursor(SqliteConnection& db, const QString& accountId, const QString& key) {
    auto s = db.prepare("DELETE FROM conversation_sync_cursors WHERE account_id = ?1 AND conversation_key = ?2");
    s.bind(1, accountId).bind(2, key);
    s.run();
}

// Messages without a server id do not count. A conversation that has no others is absent from the
// result, rather than present with a time of 0.
QHash<QString, qint64> newestServerMessageTimes(SqliteConnection& db, const QString& accountId) {
    auto s = db.prepare(
        "SELECT conversation_key, MAX(sent_at) FROM messages WHERE account_id = ?1 AND server_id IS NOT NULL"
        " AND server_id <> '' GROUP BY conversation_key");
    s.bind(1, accountId);
    QHash<QString, qint64> newest;
    while (s.step()) newest.insert(s.text(0), s.integer(1));
    return newest;
}

// Goes through all the ids with compareSnowflakeIds because MIN on text compares character by
// character and would put "10" before "9". The result is empty when no message has a server id.
QString oldestServerMessageId(SqliteConnection& db, const QString& accountId, const QString& key) {
    auto s = db.prepare(
        "SELECT server_id FROM messages WHERE account_id = ?1 AND conversation_key = ?2 AND server_id IS NOT NULL"
        " AND server_id <> ''");
    s.bind(1, accountId).bind(2, key);
    QString oldest;
    while (s.step()) {
        const QString id = s.text(0);
        if (oldest.isEmpty() || compareSnowflakeIds(id, oldest) < 0) oldest = id;
    }
    return oldest;
}

}  // namespace conversation_rows
