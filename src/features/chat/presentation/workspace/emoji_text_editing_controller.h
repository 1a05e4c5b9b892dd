#pragma once

// The composer text: one plain string in which mentions ("@[id]", "@all"), emoji ("[name]")
// and inline images (the marker U+0001) are written as tokens. Beside the string the
// controller keeps the labels of the people mentioned and the file paths of the inline
// images, image n belonging to marker n. Offsets and lengths count UTF-16 code units.
//
// Every change goes through one edit step that drops the pictures of the markers it removes
// and takes pictures only for the markers the controller writes itself, so the image list
// pairs with the markers after any edit: a marker that arrives as text (typed, pasted,
// dropped, a re-edited message) is removed, never given another marker's picture.

#include "domain/chat/emoji_catalog.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvane {

// A selection as the text field reports it: the anchor (base) and the moving end (extent);
// -1 for none.
struct TextSelection {
    int baseOffset = -1;
    int extentOffset = -1;

    static TextSelection collapsed(int offset) { return {offset, offset}; }
    int start() const { return qMin(baseOffset, extentOffset); }
    int end() const { return qMax(baseOffset, extentOffset); }
    bool isValid() const { return baseOffset >= 0 && extentOffset >= 0; }
    bool isCollapsed() const { return baseOffset == extentOffset; }
    bool operator==(const TextSelection&) const = default;
};

// The input method's pending text: where it sits and how long it is. The text field keeps
// that text apart from the composer text, so the range only tells that a composition runs.
struct TextRange {
    int start = -1;
    int end = -1;
    bool operator==(const TextRange&) const = default;
};

struct TextEditingValue {
    QString text;
    TextSelection selection = TextSelection::collapsed(0);
    TextRange composing;
    bool operator==(const TextEditingValue&) const = default;
};

// What the send path takes: the text split at every marker (one more segment than there
// are markers, segments may be empty) and the image paths in marker order.
struct ComposerContent {
    QStringList segments;
    QStringList images;
};

// The mention being typed at the caret: the text after the "@" and the offset of the "@".
struct MentionQuery {
    QString query;
    int start = -1;
    bool operator==(const MentionQuery&) const = default;
};

// The mention typed at the caret of `value`, or none: the caret must be collapsed after the
// first character, and the text from the last "@" before it to the caret must hold no white
// space, bracket or image marker.
std::optional<MentionQuery> activeMentionQuery(const TextEditingValue& value);

// The composer text as the text field shows it: a member mention whose label the
// controller keeps reads "@" + label, the mention of everyone "@所有人"; everything else is
// shown as written. The model text stays the truth; offsets map between the two.
struct ComposerShownText {
    struct Mention {
        int modelStart;
        int modelEnd;
        int shownStart;
        int shownEnd;
    };
    QString text;
    QList<Mention> mentions;  // in text order

    // An offset inside a mention token shows at the token's end.
    int toShown(int modelOffset) const;
    // An offset inside a shown label maps to the label's start when `towardStart`, else
    // to its end.
    int toModel(int shownOffset, bool towardStart = false) const;
};

class EmojiTextEditingController : public QObject {
    Q_OBJECT
public:
    // The longest composer text, whichever way the text comes in.
    static constexpr int kMaxLength = 5000;
    static constexpr QChar kImageMarker = QChar(0x0001);
    static inline const QString kAllKey = QStringLiteral("all");
    static inline const QString kAllLabel = QStringLiteral("所有人");

    explicit EmojiTextEditingController(QObject* parent = nullptr);

    const TextEditingValue& value() const { return value_; }
    const QString& text() const { return value_.text; }
    const TextSelection& selection() const { return value_.selection; }

    // An edit made by the text field: the new text is read as one replacement at the place
    // the previous selection marks (else the smallest changed span). Markers in the new text
    // are removed, text beyond the length limit is cut, the pictures of removed markers go.
    void setValue(const TextEditingValue& value);
    // The value as the text field shows it.
    ComposerShownText shownText() const;
    TextEditingValue shownValue() const;
    // An edit made by the text field on the shown value: read as one replacement of the
    // shown text; an edit that cuts into a shown mention replaces the whole mention. A
    // caret that lands inside a shown mention moves to its edge, away from where it was.
    void setShownValue(const TextEditingValue& shown);
    // Replaces the whole text (a recalled message put back); the caret goes to the end and
    // the inline images go with the old text.
    void setText(const QString& text);
    void setSelection(const TextSelection& selection);
    void setComposing(const TextRange& composing);

    ComposerContent content() const;
    const QStringList& images() const { return images_; }
    // Mention key (a user id, or "all") -> label, for the parser and the display text.
    MentionLabels mentionLabels() const;
    // The same in the order the mentions were first inserted.
    const QList<QPair<QString, QString>>& orderedMentionLabels() const { return labels_; }

    // Empties the labels and the images, then the text, with the caret at 0.
    void clear();
    // Writes "@[targetId]" or "@all" and a space over the edit range, or from `replaceStart`
    // when that offset holds the "@" that opened the mention list; a blank goes before the
    // token when it would touch a word. False when nothing was written (empty key, no room).
    bool insertMention(const QString& displayName, bool isAll, const QString& targetId,
                       int replaceStart = -1);
    // A marker over the edit range, its path at the matching place of the image list.
    bool insertImage(const QString& path);
    // The emoji's token over the edit range.
    bool insertEmoji(const EmojiEntry& entry);
    // Plain text over the edit range (a paste), without markers and cut at the length limit.
    bool insertText(const QString& text);
    // Backspace and Delete on whole tokens; false leaves the key to the text field.
    bool deleteAtomicBackward() { return deleteAtomic(true); }
    bool deleteAtomicForward() { return deleteAtomic(false); }
    // Deletes a non-empty selection with the pictures of its markers.
    void deleteSelection();
    bool isImeComposing() const;

Q_SIGNALS:
    // After every change of the value, the labels or the images.
    void changed();

private:
    struct EditRange {
        int start;
        int end;
    };
    EditRange editRange() const;
    // The one edit step: [start, end) becomes `inserted`; `pictures` are the paths of the
    // markers `inserted` holds, any marker beyond them is dropped. With `truncate` an
    // insertion that does not fit is cut, otherwise refused (false). Without `selection`
    // the caret lands after the inserted text.
    bool edit(int start, int end, QString inserted, const QStringList& pictures, bool truncate,
              std::optional<TextEditingValue> fieldValue = std::nullopt);
    bool deleteAtomic(bool backward);
    void setLabel(const QString& key, const QString& label);

    TextEditingValue value_;
    QStringList images_;
    QList<QPair<QString, QString>> labels_;
};

}  // namespace orvane
