/*
 * Builds immutable conversation rows and the strings that identify, preview and compare them.
 * fromApi, appChatStub and copyWith each fill a plain ConversationFields and pass it to the
 * constructor, the one place where the fields are frozen behind a shared pointer and the preview
 * is cut to length. Server previews go through normalizeConversationPreview first; a preview given
 * to copyWith is bounded but not normalised, so its caller has to do that. The signatures are
 * built from finished records, so that comparing two strings shows whether a row or the list has
 * changed.
 */
#include "domain/chat/conversation.h"

#include "core/serialization/json_readers.h"
#include "core/utils/string_list_reader.h"
#include "domain/chat/dto/conversation_dto.h"

#include <QRegularExpression>

namespace {

const QString kUntitledConversation = QStringLiteral("未命名会话");
const QString kPreviewLineJoin = QStringLiteral(" · ");
// The dot inside kPreviewLineJoin as a single character. The last step of
// normalizeConversationPreview looks for it at both ends, so the two constants have to change
// together.
const QChar kPreviewDot = QChar(0x00B7);

// Message type words that older servers put in front of a preview ("image: ...").
const char* const kPreviewLabels[] = {"text",         "html",         "image",         "audio",
                                      "video",        "file",         "table",         "business_card",
                                      "contact_card", "customer_card", "dynamic_card", "workflow_card"};

// The white space that the server's previews are normalised with (JavaScript's \s).
const QString kSpaceClass = QStringLiteral(
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]");

// Membership in kSpaceClass.
bool isSpace(QChar c) {
    // One UTF-16 unit is enough, as no listed space needs a surrogate pair. The range 0x09 to 0x0D
    // covers tab, line feed, vertical tab, form feed and carriage return; a change here has to be
    // made in kSpaceClass too.
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) ||
           u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

// `text` cut to kConversationPreviewChars characters, "…" included; a surrogate pair stays whole.
QString boundedPreview(QString text) {
    // Sizes count UTF-16 units. With a limit of 1000, a text of 1001 keeps its first 999 and gains
    // "…", 1000 in all; if the unit at index 998 is the first half of a pair, it goes too and the
    // result has 999. The result never exceeds the limit, so the second pass in the constructor
    // leaves a normalised preview unchanged.
    if (text.size() <= kConversationPreviewChars) return text;
    qsizetype end = kConversationPreviewChars - 1;
    if (text.at(end - 1).isHighSurrogate()) --end;
    text.truncate(end);
    text += QChar(0x2026);
    return text;
}

bool isPreviewSeparator(QChar c) { return c == u',' || c == QChar(0xFF0C) || c == u':'; }

// Removes "<type word><separator><white space>" at the start; the word in any ASCII case.
QString removeTypeLabel(const QString& text) {
    // For "Image: cat" the first five letters match "image", text[5] is the separator and the
    // space after it is skipped, which leaves "cat". Wanting the separator right after the word
    // keeps "textual: a" whole. One label at most is removed: "image: text: a" gives "text: a".
    for (const char* label : kPreviewLabels) {
        const auto length = qsizetype(qstrlen(label));
        // The size test comes first because it guards the read of text[length].
        if (text.size() <= length || !isPreviewSeparator(text[length])) continue;
        bool same = true;
        for (qsizetype i = 0; i < length && same; ++i) {
            const char16_t c = text[i].unicode();
            const char16_t lower = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
            same = lower == char16_t(label[i]);
        }
        if (!same) continue;
        qsizetype end = length + 1;
        while (end < text.size() && isSpace(text[end])) ++end;
        return text.mid(end);
    }
    return text;
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

int conversationTypeNumber(ConversationType type) { return type == ConversationType::Group ? 1 : 0; }

ConversationType conversationTypeFromNumber(qint64 number) {
    return number == 1 ? ConversationType::Group : ConversationType::Private;
}

Conversation::Conversation(ConversationFields fields) {
    // Has to happen before the next line, after which the fields are const and shared by all
    // copies of the record.
    fields.preview = boundedPreview(std::move(fields.preview));
    fields_ = std::make_shared<const ConversationFields>(std::move(fields));
}

Conversation Conversation::fromApi(const Json& json) {
    const ConversationDto dto = ConversationDto::fromJson(json);
    ConversationFields f;
    f.type = conversationTypeFromNumber(dto.conversationType);
    // The remark replaces the name in private conversations only. Trimming serves just the test,
    // so a remark of blanks falls through to the name, while a real one is kept with its own
    // spaces.
    if (f.type == ConversationType::Private && !dto.targetRemark.trimmed().isEmpty()) {
        f.title = dto.targetRemark;
    } else {
        f.title = dto.targetName.isEmpty() ? kUntitledConversation : dto.targetName;
    }
    f.serverId = dto.id;
    f.targetId = dto.targetId;
    f.avatarUrl = dto.targetAvatar;
    f.lastMessageAt = dto.lastMessageTime;
    f.unreadCount = dto.unreadCount;
    f.preview = normalizeConversationPreview(dto.lastMessageContent);
    f.isPinned = dto.isTop == 1;
    f.isMuted = dto.isMute == 1;
    f.isStrongNotify = dto.isStrongNotify == 1;
    const Json* systemAccount = orvane::json::find(json, "targetSystemAccount");
    // Tests the raw number and not f.type: a conversationType of 2 maps to Private above, yet such
    // a row is not marked as a system account.
    f.isSystemAccount = dto.conversationType == 0 && systemAccount && orvane::json::toInt(*systemAccount) == 1;
    const Json* mentions = orvane::json::find(json, "mentionUnreadCount");
    f.mentionUnreadCount = mentions ? orvane::json::toInt(*mentions) : 0;
    if (dto.conversationType == 1) {
        if (const Json* avatars = orvane::json::find(json, "memberAvatars")) f.memberAvatars = readStringList(*avatars);
    }
    return Conversation(std::move(f));
}

Conversation Conversation::appChatStub(const QString& targetId, const QString& title) {
    ConversationFields f;
    f.targetId = targetId;
    f.type = ConversationType::Private;
    f.title = title;
    return Conversation(std::move(f));
}

// Copies all the fields and then overwrites the engaged ones. The result is a new allocation even
// when no change is set, so isSameRecord is false between it and the source.
Conversation Conversation::copyWith(const ConversationChanges& c) const {
    ConversationFields f = *fields_;
    if (c.title) f.title = *c.title;
    if (c.avatarUrl) f.avatarUrl = *c.avatarUrl;
    if (c.preview) f.preview = *c.preview;
    if (c.unreadCount) f.unreadCount = *c.unreadCount;
    if (c.isPinned) f.isPinned = *c.isPinned;
    if (c.isMuted) f.isMuted = *c.isMuted;
    if (c.isStrongNotify) f.isStrongNotify = *c.isStrongNotify;
    if (c.mentionUnreadCount) f.mentionUnreadCount = *c.mentionUnreadCount;
    return Conversation(std::move(f));
}

QString Conversation::localKey() const {
    return QString::number(conversationTypeNumber(fields_->type)) + u':' + fields_->targetId;
}

QString Conversation::rowSignature() const {
    const ConversationFields& f = *fields_;
    // An absent and an invalid time both read "null", so going from one to the other does not
    // count as a change.
    const QString time = f.lastMessageAt && f.lastMessageAt->isValid()
                             ? QString::number(f.lastMessageAt->toMSecsSinceEpoch())
                             : QStringLiteral("null");
    return QStringList{localKey(),
                       QString::number(f.unreadCount),
                       QString::number(f.mentionUnreadCount),
                       f.preview,
                       time,
                       boolText(f.isPinned),
                       boolText(f.isMuted),
                       boolText(f.isStrongNotify),
                       f.title,
                       f.avatarUrl,
                       f.memberAvatars.join(u','),
                       f.serverId}
        .join(u'|');
}

bool isLocalOnlyConversation(const Conversation& conversation) {
    const QString& serverId = conversation.serverId();
    return serverId.isEmpty() || serverId.startsWith(QLatin1String("local:")) || conversation.localKey() == u"0:0";
}

QString normalizeConversationPreview(const QString& text) {
    // Function statics, so the patterns are built once, on the first call, and then reused.
    static const QRegularExpression lineBreaks(QStringLiteral("\\r\\n?"));
    static const QRegularExpression lineFeedRuns(QStringLiteral("\\n+"));
    static const QRegularExpression spaceRuns(kSpaceClass + QStringLiteral("+"));
    // Collapsing white space shortens a text by its runs only; the scan stops well past what a
    // preview keeps, so a megabyte message costs no more than a short one.
    const qsizetype scanned = 8 * kConversationPreviewChars;
    QString t = removeTypeLabel(text.size() > scanned ? text.left(scanned).trimmed() : text.trimmed());
    // The order matters. "\r\n" first becomes one "\n", then each run of line feeds becomes " · ",
    // and only then are spaces collapsed: kSpaceClass contains the line feed, so collapsing
    // earlier would lose the joins. "image: a\r\n\r\nb" passes through "a\n\nb" and ends as "a ·
    // b".
    t.replace(lineBreaks, QStringLiteral("\n"));
    t.replace(lineFeedRuns, kPreviewLineJoin);
    t.replace(spaceRuns, QStringLiteral(" "));
    // Each round below trims again after taking a dot, so "· · a" loses both dots; a text of
    // nothing but dots and spaces ends up empty.
    t = t.trimmed();
    while (t.startsWith(kPreviewDot)) t = t.mid(1).trimmed();
    while (t.endsWith(kPreviewDot)) t = t.chopped(1).trimmed();
    return boundedPreview(std::move(t));
}

// Rows are appended in list order, so moving a conversation changes the result even when no row
// itself did.
QString conversationListSignature(const std::vector<Conversation>& conversations) {
    QString signature;
    for (const Conversation& c : conversations) {
        signature += c.rowSignature();
        signature += u'\n';
    }
    return signature;
}
