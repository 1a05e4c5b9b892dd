#include "composer_text_notation.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using composer_test::load;
using composer_test::notationOf;
using composer_test::valueOf;
using orvane::activeMentionQuery;
using orvane::EmojiTextEditingController;
using orvane::MentionQuery;
using orvane::TextEditingValue;
using orvane::TextSelection;

namespace {

const QChar kImageMarker = EmojiTextEditingController::kImageMarker;

EmojiEntry smile() {
    return EmojiEntry{QStringLiteral("1F642"), QStringLiteral("微笑")};
}

// Ensures a value written in notation reads back the same (guards the test notation).
TEST(ComposerNotation, RoundTrips) {
    for (const QString& n :
         {QStringLiteral("ab|c"), QStringLiteral("a{bc}d"), QStringLiteral("▣x|▣"), QStringLiteral("|")})
        EXPECT_EQ(notationOf(valueOf(n)), n);
}

TEST(EmojiTextEditingController, ContentSplitsAtEveryMarker) {
    EmojiTextEditingController c;
    EXPECT_EQ(c.content().segments, QStringList({QString()}));
    EXPECT_TRUE(c.content().images.isEmpty());

    load(c, QStringLiteral("甲▣乙▣|"));
    EXPECT_EQ(c.content().segments, QStringList({"甲", "乙", ""}));
    EXPECT_EQ(c.content().images, QStringList({"p1", "p2"}));

    load(c, QStringLiteral("▣▣|"));
    EXPECT_EQ(c.content().segments, QStringList({"", "", ""}));
}

TEST(EmojiTextEditingController, InsertImageKeepsThePathsInMarkerOrder) {
    EmojiTextEditingController c;
    load(c, QStringLiteral("|x▣"));
    ASSERT_TRUE(c.insertImage(QStringLiteral("new")));
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("▣|x▣"));
    EXPECT_EQ(c.images(), QStringList({"new", "p1"}));

    // A selection over two markers: both paths go, the new one takes their place.
    load(c, QStringLiteral("▣a{▣b▣}c▣"));
    ASSERT_TRUE(c.insertImage(QStringLiteral("new")));
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("▣a▣|c▣"));
    EXPECT_EQ(c.images(), QStringList({"p1", "new", "p4"}));
}

struct AtomicCase {
    const char* before;
    bool backward;
    bool handled;
    const char* after;  // unchanged when not handled
};

TEST(EmojiTextEditingController, AtomicDeletion) {
    const AtomicCase cases[] = {
        {"a[微笑]|b", true, true, "a|b"},
        {"a|[微笑]b", false, true, "a|b"},
        {"a[微笑]|b", false, false, nullptr},  // forward from a token's end is ordinary
        {"x@[123] |y", true, true, "x|y"},     // the token and its trailing space
        {"@[1|23]", true, true, "|"},          // from inside the token
        {"@[1|23]", false, true, "|"},
        {"@[123]  |", true, false, nullptr},  // two places after the token
        {"hi @all|", true, true, "hi |"},
        {"hi @ALL|", true, false, nullptr},     // the quick test for "@all" minds the case
        {"x@all|", true, false, nullptr},       // inside a word it is text, as the parser reads it
        {"@[abc]|", true, true, "@|"},          // not a mention: "@" and the emoji token [abc]
        {"a[]|", true, false, nullptr},         // an empty bracket pair is text
        {"[a[b]|", true, true, "[a|"},          // only the inner pair is a token
        {"plain te|xt", true, false, nullptr},  // no token at all
        {"a[微|", true, false, nullptr},        // a bracket but no token
        // Selections grow over every token they cut; exact ones are left to the field.
        {"a{b[微}笑]c", true, true, "a|c"},
        {"@[1{23] x}y", false, true, "|y"},
        {"a{[微笑]}b", true, false, nullptr},
        {"{ab}", true, false, nullptr},
    };
    for (const AtomicCase& t : cases) {
        SCOPED_TRACE(t.before);
        EmojiTextEditingController c;
        load(c, QString::fromUtf8(t.before));
        const TextEditingValue before = c.value();
        const bool handled = t.backward ? c.deleteAtomicBackward() : c.deleteAtomicForward();
        EXPECT_EQ(handled, t.handled);
        EXPECT_EQ(notationOf(c.value()), t.after ? QString::fromUtf8(t.after) : notationOf(before));
    }
}

TEST(EmojiTextEditingController, AtomicDeletionOfAMarkerTakesItsPicture) {
    EmojiTextEditingController c;
    load(c, QStringLiteral("▣a▣|b▣"));
    ASSERT_TRUE(c.deleteAtomicBackward());
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("▣a|b▣"));
    EXPECT_EQ(c.images(), QStringList({"p1", "p3"}));

    load(c, QStringLiteral("{▣a▣}b▣"));      // a grown selection: the markers it covers go
    EXPECT_FALSE(c.deleteAtomicBackward());  // covers tokens exactly: the field deletes it
    c.deleteSelection();
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("|b▣"));
    EXPECT_EQ(c.images(), QStringList({"p3"}));
}

struct MentionCase {
    const char* before;
    bool isAll;
    const char* targetId;
    int replaceStart;
    const char* after;
};

TEST(EmojiTextEditingController, InsertMention) {
    const MentionCase cases[] = {
        {"|", false, "123", -1, "@[123] |"},
        {"hi|", false, "123", -1, "hi @[123] |"},  // set off from the word before
        {"hi |", false, "123", -1, "hi @[123] |"},
        {"hi\n|", false, "123", -1, "hi\n@[123] |"},
        {"hi\t|", false, "123", -1, "hi\t@[123] |"},
        {"hi @|", false, "123", -1, "hi @[123] |"},  // takes in the "@" typed just before
        {"hi@|", false, "123", -1, "hi @[123] |"},
        {"hi@zh|", false, "123", 2, "hi @[123] |"},  // replaces the "@" and the query
        {"ab|", false, "1", 0, "ab @[1] |"},         // replaceStart without "@": at the caret
        {"@ab|", false, "1", 3, "@ab @[1] |"},       // replaceStart at the end of the text
        {"|@ab", false, "1", 1, "@[1] |@ab"},        // replaceStart after the caret
        {"x{yz}", false, "1", -1, "x @[1] |"},
        {"@|", true, "", -1, "@all |"},
        {"甲|", true, "all", -1, "甲 @all |"},
    };
    for (const MentionCase& t : cases) {
        SCOPED_TRACE(t.before);
        EmojiTextEditingController c;
        load(c, QString::fromUtf8(t.before));
        ASSERT_TRUE(
            c.insertMention(QStringLiteral("张三"), t.isAll, QString::fromUtf8(t.targetId), t.replaceStart));
        EXPECT_EQ(notationOf(c.value()), QString::fromUtf8(t.after));
        const QString key = t.isAll ? QStringLiteral("all") : QString::fromUtf8(t.targetId);
        EXPECT_EQ(c.mentionLabels().value(key), t.isAll ? QStringLiteral("所有人") : QStringLiteral("张三"));
    }
}

TEST(EmojiTextEditingController, MentionLabelsOutliveTheirTokensUntilClear) {
    EmojiTextEditingController c;
    QSignalSpy spy(&c, &EmojiTextEditingController::changed);
    EXPECT_FALSE(c.insertMention(QStringLiteral("nobody"), false, QString()));
    EXPECT_TRUE(c.mentionLabels().isEmpty());
    EXPECT_EQ(spy.count(), 0);

    c.insertMention(QStringLiteral("张三"), false, QStringLiteral("7"));
    c.insertMention(QStringLiteral("李四"), false, QStringLiteral("8"));
    c.insertMention(QStringLiteral("张三丰"), false, QStringLiteral("7"));  // overwritten in place
    EXPECT_EQ(spy.count(), 3);
    using Pair = QPair<QString, QString>;
    EXPECT_EQ(c.orderedMentionLabels(), (QList<Pair>{{"7", "张三丰"}, {"8", "李四"}}));

    c.setSelection(TextSelection{0, int(c.text().size())});
    c.deleteSelection();
    EXPECT_TRUE(c.text().isEmpty());
    EXPECT_EQ(c.mentionLabels().size(), 2);

    c.insertImage(QStringLiteral("p"));
    c.clear();
    EXPECT_TRUE(c.mentionLabels().isEmpty());
    EXPECT_TRUE(c.images().isEmpty());
    EXPECT_EQ(c.value(), TextEditingValue{});
}

TEST(ActiveMentionQuery, FindsTheMentionAtTheCaret) {
    struct Case {
        const char* value;
        std::optional<MentionQuery> expected;
    };
    const Case cases[] = {
        {"@|", MentionQuery{"", 0}},
        {"a@b|", MentionQuery{"b", 1}},  // no boundary needed before the "@"
        {"x@y@zh|", MentionQuery{"zh", 3}},
        {"@zh|ang", MentionQuery{"zh", 0}},
        {"@张|", MentionQuery{"张", 0}},
        {"@张 三|", std::nullopt},
        {"@张\u3000三|", std::nullopt},  // ideographic space
        {"@a\nb|", std::nullopt},
        {"@[12|", std::nullopt},
        {"@a]|", std::nullopt},
        {"@a▣|", std::nullopt},
        {"|@", std::nullopt},
        {"ab|", std::nullopt},
        {"{@ab}", std::nullopt},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.value);
        EXPECT_EQ(activeMentionQuery(valueOf(QString::fromUtf8(t.value))), t.expected);
    }
    EXPECT_EQ(activeMentionQuery(TextEditingValue{QStringLiteral("@a"), TextSelection::collapsed(9), {}}),
              std::nullopt);
}

TEST(EmojiTextEditingController, InsertEmojiWritesTheTokenOverTheSelection) {
    EmojiTextEditingController c;
    load(c, QStringLiteral("a{bc}d"));
    ASSERT_TRUE(c.insertEmoji(smile()));
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("a[微笑]|d"));
    c.setSelection(TextSelection{});  // no selection: appended
    c.insertEmoji(smile());
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("a[微笑]d[微笑]|"));
}

TEST(EmojiTextEditingController, ImeComposingNeedsANonEmptyRange) {
    EmojiTextEditingController c;
    EXPECT_FALSE(c.isImeComposing());
    c.setComposing({0, 0});
    EXPECT_FALSE(c.isImeComposing());
    c.setComposing({0, 2});
    EXPECT_TRUE(c.isImeComposing());
    c.insertText(QStringLiteral("你好"));  // a write by the controller ends the composition
    EXPECT_FALSE(c.isImeComposing());
}

// ---- pictures stay paired with their markers whatever edits the text ----

// The field's edit: what a text field reports after it changed the text itself.
void fieldEdit(EmojiTextEditingController& c, const char* after) {
    c.setValue(valueOf(QString::fromUtf8(after)));
}

TEST(EmojiTextEditingController, FieldEditsDropThePicturesOfTheMarkersTheyRemove) {
    struct Case {
        const char* before;
        const char* fieldResult;
        QStringList images;
    };
    const Case cases[] = {
        {"a{▣}b▣", "a|b▣", {"p2"}},  // a selection deleted by the field
        {"▣{▣}", "▣|", {"p1"}},      // ... the second of two equal markers
        {"{▣}▣", "|▣", {"p2"}},      // ... the first of two equal markers
        {"▣|▣", "|▣", {"p2"}},       // Backspace repeated by the field
        {"▣|▣", "▣|", {"p1"}},       // Delete repeated by the field
        {"a{▣b}▣", "aZ|▣", {"p2"}},  // typing over a selection
        {"▣x|", "▣xy|", {"p1"}},     // typing keeps every picture
        {"▣▣|", "▣▣|", {"p1", "p2"}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.before);
        EmojiTextEditingController c;
        load(c, QString::fromUtf8(t.before));
        fieldEdit(c, t.fieldResult);
        EXPECT_EQ(notationOf(c.value()), QString::fromUtf8(t.fieldResult));
        EXPECT_EQ(c.images(), t.images);
    }
}

TEST(EmojiTextEditingController, ControllerWritesOverASelectionDropItsPictures) {
    EmojiTextEditingController c;
    load(c, QStringLiteral("▣{a▣}▣"));
    c.insertText(QStringLiteral("pasted"));
    EXPECT_EQ(c.images(), QStringList({"p1", "p3"}));

    load(c, QStringLiteral("▣{▣}▣"));
    c.insertEmoji(smile());
    EXPECT_EQ(c.images(), QStringList({"p1", "p3"}));

    load(c, QStringLiteral("▣{▣}▣"));
    c.insertMention(QStringLiteral("张三"), false, QStringLiteral("5"));
    EXPECT_EQ(c.images(), QStringList({"p1", "p3"}));
    EXPECT_EQ(c.content().segments.size(), 3);

    // A recalled message put back replaces the whole text and its pictures.
    load(c, QStringLiteral("▣a▣|"));
    c.setText(QStringLiteral("再编辑"));
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("再编辑|"));
    EXPECT_TRUE(c.images().isEmpty());
}

TEST(EmojiTextEditingController, MarkersArrivingAsTextAreRemoved) {
    EmojiTextEditingController c;
    load(c, QStringLiteral("▣|"));
    c.insertText(QStringLiteral("a") + kImageMarker + QStringLiteral("b"));
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("▣ab|"));
    fieldEdit(c, "▣ab▣x|");  // typed or dropped through the field
    EXPECT_EQ(notationOf(c.value()), QStringLiteral("▣abx|"));
    c.setText(QString(kImageMarker) + QStringLiteral("y"));
    EXPECT_EQ(c.text(), QStringLiteral("y"));
    EXPECT_TRUE(c.images().isEmpty());
    EXPECT_EQ(c.content().segments.size(), 1);
}

// ---- the length limit holds for every way text comes in ----

TEST(EmojiTextEditingController, LengthLimitHoldsForFieldAndControllerWrites) {
    const QString nearlyFull(EmojiTextEditingController::kMaxLength - 2, QLatin1Char('a'));
    EmojiTextEditingController c;
    c.setText(nearlyFull);

    TextEditingValue typed{
        nearlyFull + QStringLiteral("xyz"), TextSelection::collapsed(int(nearlyFull.size()) + 3), {}};
    c.setValue(typed);  // typed or pasted through the field
    EXPECT_EQ(c.text(), nearlyFull + QStringLiteral("xy"));
    EXPECT_EQ(c.selection(), TextSelection::collapsed(EmojiTextEditingController::kMaxLength));

    c.setText(nearlyFull + QStringLiteral("x"));
    c.insertText(QStringLiteral("😀"));  // a surrogate pair is never split
    EXPECT_EQ(c.text().size(), EmojiTextEditingController::kMaxLength - 1);
    c.insertText(QStringLiteral("b😀"));
    EXPECT_EQ(c.text(), nearlyFull + QStringLiteral("xb"));

    // Tokens are whole or not at all.
    QSignalSpy spy(&c, &EmojiTextEditingController::changed);
    EXPECT_FALSE(c.insertImage(QStringLiteral("p")));
    EXPECT_FALSE(c.insertEmoji(smile()));
    EXPECT_FALSE(c.insertMention(QStringLiteral("张三"), false, QStringLiteral("5")));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(c.images().isEmpty());
    EXPECT_TRUE(c.mentionLabels().isEmpty());

    c.setText(QString(EmojiTextEditingController::kMaxLength + 10, QLatin1Char('z')));  // re-edit
    EXPECT_EQ(c.text().size(), EmojiTextEditingController::kMaxLength);

    // A token that replaces a selection may use the room the selection frees.
    c.setSelection(TextSelection{0, 4});
    EXPECT_TRUE(c.insertEmoji(smile()));
    EXPECT_EQ(c.text().size(), EmojiTextEditingController::kMaxLength);
}

TEST(EmojiTextEditingController, NotifiesOncePerChangeAndNotForNoChange) {
    EmojiTextEditingController c;
    QSignalSpy spy(&c, &EmojiTextEditingController::changed);
    c.setValue(valueOf(QStringLiteral("ab|")));
    c.setValue(valueOf(QStringLiteral("ab|")));
    c.setSelection(TextSelection::collapsed(1));
    c.deleteSelection();  // collapsed: nothing to delete
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace
