#pragma once

#include <QHash>
#include <QString>

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <vector>

// Content nodes of a text message are string-keyed maps: {"type": "text", "value"},
// {"type": "mention", "targetId", "displayText", "isAll"}, {"type": "emoji", "value"} and,
// for display only, {"type": "link", "url", "text"}.
using ContentNode = nlohmann::ordered_json;
using ContentNodes = std::vector<ContentNode>;

// User id -> name shown for a mention ("all" -> "所有人").
using MentionLabels = QHash<QString, QString>;

// One row of the emoji catalogue.
struct EmojiEntry {
    QString hexcode;     // code points in upper-case hexadecimal joined by "-"
    QString annotation;  // the Chinese short name

    // "[" + annotation + "]", as the composer writes it.
    QString token() const;
    // The image drawn for the emoji, relative to the application's assets folder.
    QString assetPath() const;
    // The emoji itself as text (shown when the image cannot be drawn).
    QString character() const;
};

// The fixed emoji catalogue and the composer token rules. Static members only.
class EmojiCatalog {
public:
    static constexpr std::size_t kEntryCount = 350;

    // Every row in picker order.
    static const std::array<EmojiEntry, kEntryCount>& entries();

    // The row for an emoji node's value: by annotation first (the earliest row of a repeated
    // annotation), then by the value upper-cased as a hexcode; nullptr when neither matches.
    static const EmojiEntry* lookup(const QString& value);

    // The expression that finds the tokens of composer text, matched case-insensitively:
    // group 1 is the id of a user mention, group 2 the name of an emoji.
    static QString composerTokenPatternSource();

    // Composer text with "@[id]", "@all" and "[annotation]" tokens -> content nodes.
    static ContentNodes parseComposerText(const QString& text, const MentionLabels& mentionLabels = {});
    // Composer text as shown and sent as "contentText": mentions read "@" + label, emoji
    // tokens stay as they are.
    static QString displayComposerText(const QString& text, const MentionLabels& mentionLabels = {});
    // The nodes with every text node that holds a web link split into text and link nodes.
    static ContentNodes expandInlineAutolinks(const ContentNodes& nodes);

private:
    EmojiCatalog() = delete;
};
