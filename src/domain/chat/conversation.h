#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <vector>

// The two kinds of conversation; the number is what keys, the store and the wire use.
enum class ConversationType { Private = 0, Group = 1 };

int conversationTypeNumber(ConversationType type);
// 1 gives Group; every other number Private.
ConversationType conversationTypeFromNumber(qint64 number);

struct ConversationFields {
    QString serverId{};  // "local:<targetId>" until the server knows it; empty for app-chat stubs
    QString targetId{};
    ConversationType type = ConversationType::Private;
    QString title{};
    QString avatarUrl{};
    QString preview{};  // already normalised; the record keeps kConversationPreviewChars of it
    std::optional<QDateTime> lastMessageAt{};
    qint64 unreadCount = 0;
    bool isPinned = false;
    bool isMuted = false;
    bool isStrongNotify = false;
    bool isSystemAccount = false;
    qint64 mentionUnreadCount = 0;
    QStringList memberAvatars{};
};

// Fields a copy may replace; the identity, time and member fields always carry over.
struct ConversationChanges {
    std::optional<QString> title{};
    std::optional<QString> avatarUrl{};
    std::optional<QString> preview{};
    std::optional<qint64> unreadCount{};
    std::optional<bool> isPinned{};
    std::optional<bool> isMuted{};
    std::optional<bool> isStrongNotify{};
    std::optional<qint64> mentionUnreadCount{};
};

// One entry of the conversation list. Immutable; no value equality (change detection goes
// through rowSignature).
class Conversation {
public:
    using Json = nlohmann::ordered_json;

    explicit Conversation(ConversationFields fields);

    // From one element of the server's conversation list. Throws JsonMappingError when a
    // core key holds a value of the wrong kind; the extra keys never fail.
    static Conversation fromApi(const Json& json);
    // The private conversation whose peer is an installed app's bot.
    static Conversation appChatStub(const QString& targetId, const QString& title);

    Conversation copyWith(const ConversationChanges& changes) const;

    const ConversationFields& fields() const { return *fields_; }
    const QString& serverId() const { return fields_->serverId; }
    const QString& targetId() const { return fields_->targetId; }
    ConversationType type() const { return fields_->type; }
    const QString& title() const { return fields_->title; }
    const QString& avatarUrl() const { return fields_->avatarUrl; }
    const QString& preview() const { return fields_->preview; }
    const std::optional<QDateTime>& lastMessageAt() const { return fields_->lastMessageAt; }
    qint64 unreadCount() const { return fields_->unreadCount; }
    bool isPinned() const { return fields_->isPinned; }
    bool isMuted() const { return fields_->isMuted; }
    bool isStrongNotify() const { return fields_->isStrongNotify; }
    bool isSystemAccount() const { return fields_->isSystemAccount; }
    qint64 mentionUnreadCount() const { return fields_->mentionUnreadCount; }
    const QStringList& memberAvatars() const { return fields_->memberAvatars; }

    // "<type number>:<targetId>": names the conversation everywhere in the client.
    QString localKey() const;
    // Every field the list shows, joined by "|"; the server id is part of it so that a
    // "local:" conversation the server has since learned replaces the stale record.
    QString rowSignature() const;

    // Same object (records have no value equality).
    bool isSameRecord(const Conversation& other) const { return fields_ == other.fields_; }

private:
    std::shared_ptr<const ConversationFields> fields_;
};

// The most of a preview a conversation holds: one line of a list row shows far less, and a
// row's paint, its search and its change check all read the whole preview.
inline constexpr qsizetype kConversationPreviewChars = 1000;

// One-line preview of a conversation's last message: type label removed, lines joined by
// " · ", white space collapsed, stray separators trimmed; at most kConversationPreviewChars
// characters, "…" where it was cut.
QString normalizeConversationPreview(const QString& text);

// Whether the server knows nothing of this row, so pin, mute and a server delete cannot
// reach it: rows without server id or with a "local:" one, and the shared welcome/system
// row "0:0".
bool isLocalOnlyConversation(const Conversation& conversation);

// Row signatures each followed by a line feed; empty for an empty list.
QString conversationListSignature(const std::vector<Conversation>& conversations);
