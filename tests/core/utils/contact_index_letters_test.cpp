/*
 * Covers the index letter given to a contact name, the grouping of a list into sections by that
 * letter, and the reading of a short text list from JSON. The cases are mostly edge input: blanks,
 * digits, emoji, surnames without a letter, and JSON of the wrong shape. Such input is expected to
 * give "#" or an empty list, not an error.
 */
#include "core/utils/contact_index_letters.h"
#include "core/utils/string_list_reader.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;

TEST(ContactIndexLetter, FilesNamesUnderTheirLetter) {
    // Leading spaces and tabs are skipped, and ASCII letters are raised to upper case. Anything
    // else without a known letter goes to "#", including the full-width "Ｚ", the Greek "Ω" and the
    // surname "欧阳".
    const struct {
        const char* name;
        const char* letter;
    } cases[] = {
        {"  alice", "A"},  {"zed", "Z"},    {"张三", "Z"},  {"李四", "L"}, {"艾米", "A"},
        {"欧阳", "#"},     {"3号", "#"},    {"", "#"},      {"   ", "#"},  {"Ｚoe", "#"},
        {"😀smile", "#"},  {"Ωmega", "#"},  {"_bob", "#"},  {"\t岳飞", "Y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(contactIndexLetter(QString::fromUtf8(c.name)), QString::fromUtf8(c.letter)) << c.name;
    }
}

TEST(ContactIndexLetter, NoSurnameMapsToVowelsOrV) {
    // Scan the whole CJK block: every character maps to "#" or a letter outside E, I, O, U, V.
    int mapped = 0;
    for (char32_t cp = 0x4E00; cp <= 0x9FFF; ++cp) {
        const QString letter = contactIndexLetter(QString::fromUcs4(&cp, 1));
        if (letter == QStringLiteral("#")) continue;
        ++mapped;
        EXPECT_FALSE(QStringLiteral("EIOUV").contains(letter));
    }
    // Pins the number of mapped characters, so the loop cannot pass by mapping nothing. Adding or
    // removing a surname character in this block changes the count.
    EXPECT_EQ(mapped, 116);
}

TEST(GroupByContactIndexLetter, SortsLettersWithHashLast) {
    const std::vector<QString> names = {QStringLiteral("bob"), QStringLiteral("张三"), QStringLiteral("123"),
                                        QStringLiteral("Amy"), QStringLiteral("#tag"), QStringLiteral("ben")};
    const auto sections =
        groupByContactIndexLetter<QString>(names, [](const QString& n) { return n; });
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_EQ(sections[0].letter, QStringLiteral("A"));
    EXPECT_EQ(sections[1].letter, QStringLiteral("B"));
    // Items keep their input order within a section: "bob" stays before "ben", although sorting
    // would swap them.
    EXPECT_EQ(sections[1].items, (std::vector<QString>{QStringLiteral("bob"), QStringLiteral("ben")}));
    EXPECT_EQ(sections[2].letter, QStringLiteral("Z"));
    // "#" has a lower character code than "A", so a plain sort would put it first.
    EXPECT_EQ(sections[3].letter, QStringLiteral("#"));
    EXPECT_EQ(sections[3].items, (std::vector<QString>{QStringLiteral("123"), QStringLiteral("#tag")}));
    EXPECT_TRUE(groupByContactIndexLetter<QString>({}, [](const QString& n) { return n; }).empty());
}

TEST(ReadStringList, ReadsUpToNineTrimmedTexts) {
    Json twelve = Json::array();
    for (int i = 1; i <= 12; ++i) twelve.push_back("u" + std::to_string(i));
    EXPECT_EQ(readStringList(twelve).size(), 9);
    EXPECT_EQ(readStringList(twelve).last(), QStringLiteral("u9"));

    // Twenty entries, every other one blank. The limit of nine counts the texts kept, not the
    // entries read: "a9" is the eighteenth entry, and "a10" is left out.
    Json withBlanks = Json::array();
    for (int i = 1; i <= 10; ++i) {
        withBlanks.push_back("  ");
        withBlanks.push_back(" a" + std::to_string(i) + " ");
    }
    const QStringList read = readStringList(withBlanks);
    ASSERT_EQ(read.size(), 9);
    EXPECT_EQ(read.first(), QStringLiteral("a1"));
    EXPECT_EQ(read.last(), QStringLiteral("a9"));

    // Entries that are not strings are kept as their JSON text, so null becomes "null"; the empty
    // string is dropped.
    EXPECT_EQ(readStringList(Json::parse(R"([null, 12, true, ""])")),
              (QStringList{QStringLiteral("null"), QStringLiteral("12"), QStringLiteral("true")}));
    // Only an array is read as a list: an object, a string with a comma in it and null give an
    // empty one.
    EXPECT_TRUE(readStringList(Json::parse(R"({"a": "b"})")).isEmpty());
    EXPECT_TRUE(readStringList(Json("a,b")).isEmpty());
    EXPECT_TRUE(readStringList(Json()).isEmpty());
}
