/*
 * Pins three sets of rules for reading the same kinds of JSON value from a record. The strict
 * reader throws on a wrong kind, the administration reader falls back to empty values, and the
 * extended reader takes a default chosen per field but still throws when a list isn't an array.
 * Most scalar tests are tables: each row's JSON is placed under one key, a reader is built over
 * that object, and the result is compared with the row. The last test puts one set of date texts
 * through all three readers and the flexible converter.
 */
#include "core/serialization/record_readers.h"
#include "core/serialization/flexible_date_time.h"

#include "core/errors/app_errors.h"

#include <gtest/gtest.h>

#include <variant>

using orvane::AdminReader;
using orvane::ExtendedReader;
using orvane::Json;
using orvane::StrictReader;

namespace {

// One value under "v" (or nothing when `raw` is empty), read by one accessor.
Json holder(const char* raw) { return *raw ? Json{{"v", Json::parse(raw)}} : Json::object(); }

using Expected = std::variant<QString, qint64, bool>;
// Two variants are equal only when they hold the same alternative, so a row must name its type:
// qint64(1) would not match a flag's true.
struct Case {
    const char* json;  // "" for an absent key
    Expected expected;
};

// Builds a fresh object for each row and hands it to the read function, which makes its own
// reader. The object is a named local, so it outlives the read. A mismatch doesn't stop the loop,
// and the remaining rows still run.
template <typename Read>
void expectTable(const std::vector<Case>& cases, Read read) {
    for (const Case& c : cases) {
        const Json object = holder(c.json);
        const Expected got = read(object);
        EXPECT_TRUE(got == c.expected) << "value " << c.json;
    }
}

}  // namespace

// The strict regime: texts only from strings, integers only from numbers (cut toward zero),
// ids from anything.
TEST(RecordRegimes, StrictTable) {
    struct StrictCase {
        const char* json;
        std::optional<qint64> integer;   // nullopt: fails
        std::optional<QString> string;   // nullopt: fails
        QString id;
    };
    // Reading one row across: 12.9 gives the integer 12, fails as a text, and gives the id "12.9".
    // Null and an absent key behave alike, with 0 and empty texts, while "12" in quotes fails as
    // an integer.
    const std::vector<StrictCase> cases = {
        {"12.9", 12, std::nullopt, "12.9"},
        {"-12.9", -12, std::nullopt, "-12.9"},
        {"42", 42, std::nullopt, "42"},
        {"\"12\"", std::nullopt, "12", "12"},
        {"true", std::nullopt, std::nullopt, "true"},
        {"null", 0, "", ""},
        {"", 0, "", ""},
        {"{}", std::nullopt, std::nullopt, "{}"},
    };
    for (const StrictCase& c : cases) {
        const Json object = holder(c.json);
        // One reader serves all three reads, so a failed read must leave it usable for the next.
        const StrictReader in(object, QStringLiteral("Sample"));
        if (c.integer) EXPECT_EQ(in.integer("v"), *c.integer) << c.json;
        else EXPECT_THROW(in.integer("v"), JsonMappingError) << c.json;
        if (c.string) EXPECT_EQ(in.string("v"), *c.string) << c.json;
        else EXPECT_THROW(in.string("v"), JsonMappingError) << c.json;
        EXPECT_EQ(in.anyText("v"), c.id) << c.json;
    }
}

// Numbers are cut toward zero but texts must be whole integers: 7.9 gives 7, yet "12.5" gives 0
// and not 12. 1e300 doesn't fit a qint64, and converting such a double is undefined in C++, so it
// has to be caught by range and gives 0.
TEST(RecordRegimes, AdministrationIntegers) {
    expectTable({{"7", qint64(7)},
                 {"7.9", qint64(7)},
                 {"-7.9", qint64(-7)},
                 {"\"12\"", qint64(12)},
                 {"\"12.5\"", qint64(0)},
                 {"\"x\"", qint64(0)},
                 {"true", qint64(0)},
                 {"null", qint64(0)},
                 {"", qint64(0)},
                 {"1e300", qint64(0)},
                 {"[1]", qint64(0)}},
                [](const Json& o) -> Expected { return AdminReader(o).integer("v"); });
}

// True needs the boolean, a number equal to 1, or exactly the text "1". The text "true" is false
// here, unlike in json::readBool, and 2 is false although it isn't zero.
TEST(RecordRegimes, AdministrationFlags) {
    expectTable({{"true", true},
                 {"1", true},
                 {"1.0", true},
                 {"\"1\"", true},
                 {"false", false},
                 {"\"true\"", false},
                 {"2", false},
                 {"0", false},
                 {"\" 1\"", false},
                 {"null", false},
                 {"", false}},
                [](const Json& o) -> Expected { return AdminReader(o).flag("v"); });
}

// Qt treats a null and an empty QString as equal, so the rows for null and an absent key don't
// tell the two apart.
TEST(RecordRegimes, AdministrationTextsAndLists) {
    expectTable({{"5", QString("5")},
                 {"true", QString("true")},
                 {"\"a\"", QString("a")},
                 {"null", QString()},
                 {"", QString()}},
                [](const Json& o) -> Expected { return AdminReader(o).text("v"); });

    const Json o = Json::parse(R"({"l":["A","",null,3,false],"s":"A"})");
    // Empty texts and nulls are both dropped, so five entries leave three.
    EXPECT_EQ(AdminReader(o).texts("l"), (QStringList{"A", "3", "false"}));
    // A lone text isn't taken as a list of one.
    EXPECT_TRUE(AdminReader(o).texts("s").isEmpty());
    EXPECT_TRUE(AdminReader(o).texts("missing").isEmpty());
    // Not an object at all: every field its default.
    EXPECT_EQ(AdminReader(Json::array()).text("v"), QString());
}

TEST(RecordRegimes, SecondKeyOnlyWhenFirstAbsentOrNull) {
    struct KeyCase {
        const char* json;
        QString admin;
        QString extended;  // with the field default "d"
    };
    // An empty text under the first key is a value and ends the search, so "second" isn't used.
    // The default "d" appears only when neither key gives a value.
    for (const KeyCase& c : std::vector<KeyCase>{{R"({"b":"second"})", "second", "second"},
                                                 {R"({"a":null,"b":"second"})", "second", "second"},
                                                 {R"({"a":"","b":"second"})", "", ""},
                                                 {R"({"a":"first","b":"second"})", "first", "first"},
                                                 {R"({})", "", "d"}}) {
        const Json o = Json::parse(c.json);
        EXPECT_EQ(AdminReader(o).text({"a", "b"}), c.admin) << c.json;
        EXPECT_EQ(ExtendedReader(o, "R").text({"a", "b"}, QStringLiteral("d")), c.extended) << c.json;
    }
    const Json counts = Json::parse(R"({"memberCount":4})");
    EXPECT_EQ(ExtendedReader(counts, "R").integer({"totalMemberCount", "memberCount"}), 4);
}

TEST(RecordRegimes, AdministrationTimes) {
    const Json o = Json::parse(R"({"t":"2024-05-06 07:08:09","iso":"2024-05-06T07:08:09Z","bad":"yesterday",
        "empty":"","n":5})");
    const AdminReader in(o);
    // Checked fatally because the value is dereferenced next; it also ensures that the comparison
    // of two optionals at the end isn't between two empty ones.
    ASSERT_TRUE(in.dateTime("t"));
    // The text has no zone, so the wall time is compared and not an instant, which would depend on
    // the machine.
    EXPECT_EQ(in.dateTime("t")->time(), QTime(7, 8, 9));
    ASSERT_TRUE(in.dateTime("iso"));
    EXPECT_EQ(in.dateTime("iso")->timeSpec(), Qt::UTC);
    // An unreadable text, an empty one, a number and a missing key all give no time instead of an
    // error.
    EXPECT_FALSE(in.dateTime("bad"));
    EXPECT_FALSE(in.dateTime("empty"));
    EXPECT_FALSE(in.dateTime("n"));
    EXPECT_FALSE(in.dateTime("missing"));
    EXPECT_EQ(in.dateTime({"missing", "t"}), in.dateTime("t"));
}

// Stricter about floating numbers than the administration reader: 3.0 gives 0 although it is
// whole, and 1.0 isn't a set flag. Texts may have outer blanks, so " 3 " gives 3. For flags only
// the integer 1 and the text "1" count; even a JSON true is false.
TEST(RecordRegimes, ExtendedIntegersAndFlags) {
    expectTable({{"3", qint64(3)},
                 {"3.0", qint64(0)},
                 {"3.7", qint64(0)},
                 {"\"3\"", qint64(3)},
                 {"\" 3 \"", qint64(3)},
                 {"\"3.0\"", qint64(0)},
                 {"true", qint64(0)},
                 {"null", qint64(0)},
                 {"", qint64(0)}},
                [](const Json& o) -> Expected { return ExtendedReader(o, "R").integer("v"); });
    expectTable({{"1", true},
                 {"\"1\"", true},
                 {"1.0", false},
                 {"true", false},
                 {"2", false},
                 {"", false}},
                [](const Json& o) -> Expected { return ExtendedReader(o, "R").flag("v"); });
}

TEST(RecordRegimes, ExtendedTextsTakeTheFieldDefault) {
    const Json o = Json::parse(R"({"n":null,"e":"","x":5})");
    const ExtendedReader in(o, "R");
    EXPECT_EQ(in.text("n", QStringLiteral("ALL")), QStringLiteral("ALL"));
    EXPECT_EQ(in.text("missing", QStringLiteral("ALL")), QStringLiteral("ALL"));
    // The default replaces a null or absent value, not an empty text.
    EXPECT_EQ(in.text("e", QStringLiteral("ALL")), QString());
    EXPECT_EQ(in.text("x"), QStringLiteral("5"));
}

TEST(RecordRegimes, ExtendedListsFailOnlyOnANonArray) {
    const Json o = Json::parse(R"({"codes":["A",1,null],"kids":[1,{"k":1},"x",{"k":2}],"bad":"A","nul":null,
        "obj":{}})");
    const ExtendedReader in(o, "Sample");
    // A null entry stays as an empty text, so entries keep their positions; the administration
    // reader would drop it.
    EXPECT_EQ(in.texts("codes"), (QStringList{"A", "1", ""}));
    // Entries that aren't objects are skipped before the callback runs. It would throw on the 1 or
    // the "x", so four entries give two results.
    const auto kids = in.objects<qint64>("kids", [](const Json& item) { return item.at("k").get<qint64>(); });
    EXPECT_EQ(kids, (QList<qint64>{1, 2}));
    EXPECT_TRUE(in.texts("missing").isEmpty());
    EXPECT_TRUE(in.texts("nul").isEmpty());
    // An empty object is no more a list than a text is: both fail under their own key.
    for (const char* key : {"bad", "obj"}) {
        try {
            in.texts(key);
            ADD_FAILURE() << key;
        } catch (const JsonMappingError& e) {
            EXPECT_EQ(e.record(), QStringLiteral("Sample"));
            EXPECT_EQ(e.key(), QString::fromLatin1(key));
        }
    }
    // The callback can't fail, so the error has to come from the check that the value is an array.
    EXPECT_THROW(in.objects<int>("bad", [](const Json&) { return 0; }), JsonMappingError);
}

// ISO 8601 separates a date's parts with "-" only: other punctuation gives no time in the
// lenient readers and fails the strict one, though Qt's ISO parsing would take it.
TEST(RecordRegimes, OnlyIsoDateSeparatorsRead) {
    // Hides the Case of the enclosing namespace within this test.
    struct Case {
        const char* text;
        bool reads;
    };
    // The compact form without separators reads, and a single wrong separator is enough to refuse
    // a date, as in 2024-03/05.
    const Case cases[] = {
        {"2024-03-05", true},           {"2024-03-05T08:30:00", true}, {"2024-03-05 08:30:00+08:00", true},
        {"20240305T083000Z", true},     {"2024/03/05", false},          {"2024.03.05", false},
        {"2024/03/05 08:30:00", false}, {"2024.03.05T08:30:00", false}, {"2024_03_05", false},
        {"2024-03/05", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Json o = Json{{"t", c.text}};
        EXPECT_EQ(AdminReader(o).dateTime("t").has_value(), c.reads);
        EXPECT_EQ(ExtendedReader(o, "R").dateTime("t").has_value(), c.reads);
        EXPECT_EQ(FlexibleDateTimeConverter::fromText(QString::fromLatin1(c.text)).has_value(), c.reads);
        // Texts with a T and no dash, which are the compact form and the dotted date with a time,
        // are checked against the lenient readers only.
        if (QString::fromLatin1(c.text).contains(u'T') && !QString::fromLatin1(c.text).contains(u'-')) continue;
        // Matching on std::exception accepts any error type derived from it, so this pins that the
        // strict read fails, not how.
        if (c.reads)
            EXPECT_NO_THROW(StrictReader(o, QStringLiteral("R")).dateTime("t"));
        else
            EXPECT_THROW(StrictReader(o, QStringLiteral("R")).dateTime("t"), std::exception);
    }
}
