/*
 * Pins how JSON values turn into text, integers, flags, lists and times. The lenient functions
 * answer odd input with a default or an empty result, while the strict reader and the integer
 * converter throw, and the strict reader's mapping errors carry the record name and key. The two
 * time tests hold no hand-written answers: they ask Qt for the expected result and demand the same
 * validity, instant, wall time and offset. The zoned clock reader is reused across readings on
 * purpose, since what it keeps from one reading must not alter the next.
 */
#include "core/serialization/json_readers.h"

#include <gtest/gtest.h>

using orvane::Json;
using orvane::StrictReader;
using orvane::StringIntConverter;
using orvane::StringValueConverter;
namespace json = orvane::json;

TEST(StringValueConverter, TextFormsOfEveryKind) {
    EXPECT_EQ(StringValueConverter::fromJson(Json()), QString());
    EXPECT_EQ(StringValueConverter::fromJson(Json(12)), QStringLiteral("12"));
    EXPECT_EQ(StringValueConverter::fromJson(Json(false)), QStringLiteral("false"));
    EXPECT_EQ(StringValueConverter::fromJson(Json("中文")), QStringLiteral("中文"));
    // Above 2^53 a double can't hold every integer; passing through one would turn the final 789
    // into 768.
    EXPECT_EQ(StringValueConverter::fromJson(Json(1234567890123456789LL)), QStringLiteral("1234567890123456789"));
    // This is 2^64 - 1, beyond a signed 64-bit integer, so the unsigned number kind has to be
    // printed as unsigned.
    EXPECT_EQ(StringValueConverter::fromJson(Json::parse("18446744073709551615")),
              QStringLiteral("18446744073709551615"));
}

TEST(StringIntConverter, NumbersAndIntegerTexts) {
    // Fractions are cut toward zero, not floored: flooring would make -12.9 into -13.
    EXPECT_EQ(StringIntConverter::fromJson(Json(12.9)), 12);
    EXPECT_EQ(StringIntConverter::fromJson(Json(-12.9)), -12);
    EXPECT_EQ(StringIntConverter::fromJson(Json("-3")), -3);
    // Outer blanks, a plus sign and a hex prefix are all accepted in texts: 0x1F is 1 * 16 + 15 =
    // 31.
    EXPECT_EQ(StringIntConverter::fromJson(Json(" +0x1F ")), 31);
    // The magnitude here is one more than the largest qint64, so reading the digits as a positive
    // qint64 and negating afterwards would reject or overflow this valid value.
    EXPECT_EQ(StringIntConverter::fromJson(Json("-9223372036854775808")), std::numeric_limits<qint64>::min());
    // Rejected are a fraction written as text (though the number 12.9 is cut), a boolean, one past
    // the maximum, a prefix without digits, an empty text, containers, and a blank between digits.
    for (const Json& bad : {Json("12.0"), Json(false), Json("9223372036854775808"), Json("0x"), Json(""),
                            Json::array(), Json::object(), Json("1 2")}) {
        // Caught by hand because the message is checked too; reaching the line after the call
        // means nothing was thrown.
        try {
            StringIntConverter::fromJson(bad);
            ADD_FAILURE() << bad.dump();
        } catch (const FormatError& e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Expected an integer, got "))) << bad.dump();
        }
    }
}

// Only numbers stored as integers and integer texts count. A floating number gives 0 even when it
// is whole, so 5.0 is 0 here while StringIntConverter would cut 12.9 to 12.
TEST(LenientReaders, IntegerRule) {
    EXPECT_EQ(json::toInt(Json(" 42 ")), 42);
    EXPECT_EQ(json::toInt(Json("0x1F")), 31);
    EXPECT_EQ(json::toInt(Json(7)), 7);
    EXPECT_EQ(json::toInt(Json(5.0)), 0);
    EXPECT_EQ(json::toInt(Json(1e3)), 0);
    EXPECT_EQ(json::toInt(Json(true)), 0);
    EXPECT_EQ(json::toInt(Json()), 0);
    EXPECT_EQ(json::toInt(Json::array({1})), 0);
}

TEST(LenientReaders, KeyedReadersNeverFail) {
    const Json o = Json::parse(R"({"s":"a","n":12,"nul":null,"b1":1,"b2":"true","b3":"TRUE","b4":0.5,
        "b5":true,"l":["x",2,null,false],"notList":"x"})");
    EXPECT_EQ(json::readString(o, "s"), QStringLiteral("a"));
    EXPECT_EQ(json::readString(o, "n"), QStringLiteral("12"));
    // A null counts as absent and takes the caller's default, just as a missing key does.
    EXPECT_EQ(json::readString(o, "nul", QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_EQ(json::readString(o, "missing"), QString());
    EXPECT_EQ(json::readInt(o, "s"), 0);
    EXPECT_EQ(json::readInt(o, "missing", 9), 9);
    // A number is true when it isn't zero, so 0.5 must be tested before any cut to an integer.
    // Among texts the lower-case "true" counts, while "TRUE" and "a" don't.
    EXPECT_TRUE(json::readBool(o, "b1"));
    EXPECT_TRUE(json::readBool(o, "b2"));
    EXPECT_FALSE(json::readBool(o, "b3"));
    EXPECT_TRUE(json::readBool(o, "b4"));
    EXPECT_TRUE(json::readBool(o, "b5"));
    EXPECT_FALSE(json::readBool(o, "s"));
    // Null entries are dropped rather than turned into empty texts, so four entries give three;
    // numbers and booleans become their text.
    EXPECT_EQ(json::readStringList(o, "l"), (QStringList{"x", "2", "false"}));
    EXPECT_TRUE(json::readStringList(o, "notList").isEmpty());
    EXPECT_TRUE(json::readStringList(Json::array(), "l").isEmpty());  // not an object
}

TEST(StrictReader, WrongKindNamesRecordAndKey) {
    const Json o = Json::parse(R"({"name":5,"flag":"true","when":"2024-01-02T03:04:05.123Z","bad":"x",
        "ids":["a",1],"n":"12","nested":{"inner":3}})");
    StrictReader in(o, QStringLiteral("Sample"));
    // Runs one read that must fail and checks that the error names this record and the key asked
    // for. An exception of another type isn't caught here and fails the whole test.
    auto expectMapping = [](auto&& body, const char* key) {
        try {
            body();
            ADD_FAILURE() << key;
        } catch (const JsonMappingError& e) {
            EXPECT_EQ(e.record(), QStringLiteral("Sample"));
            EXPECT_EQ(e.key(), QString::fromUtf8(key));
        }
    };
    expectMapping([&] { in.string("name"); }, "name");
    expectMapping([&] { in.boolean("flag"); }, "flag");
    expectMapping([&] { in.dateTime("bad"); }, "bad");
    expectMapping([&] { in.stringList("ids"); }, "ids");
    expectMapping([&] { in.integer("n"); }, "n");
    // lenientInt is lenient about integer texts only: "12" under n gives 12 where integer()
    // throws, but "true" under flag still fails.
    expectMapping([&] { in.lenientInt("flag"); }, "flag");
    EXPECT_EQ(in.lenientInt("n"), 12);
    EXPECT_EQ(in.anyText("name"), QStringLiteral("5"));
    // An absent key isn't an error for the strict reader; the default is returned.
    EXPECT_EQ(in.string("missing", QStringLiteral("d")), QStringLiteral("d"));
    // A fatal check, because the next line dereferences the optional.
    ASSERT_TRUE(in.dateTime("when"));
    // The remainder by 1000 leaves just the milliseconds, which shows that the .123 survived
    // parsing.
    EXPECT_EQ(in.dateTime("when")->toMSecsSinceEpoch() % 1000, 123);

    // A failing nested record is reported with its own name and key.
    try {
        // The inner reader throws inside the callback, and the outer read must let that error
        // through as it is; wrapping it would report Sample and nested instead.
        in.object<QString>("nested", [](const Json& v) { return StrictReader(v, QStringLiteral("Inner")).string("inner"); });
        ADD_FAILURE();
    } catch (const JsonMappingError& e) {
        EXPECT_EQ(e.record(), QStringLiteral("Inner"));
        EXPECT_EQ(e.key(), QStringLiteral("inner"));
    }
    // The root is checked on construction, before a key is involved, hence a type error and not a
    // mapping error.
    EXPECT_THROW(StrictReader(Json::array(), QStringLiteral("X")), JsonTypeError);
}

// The common server forms are read without the general parser, and read exactly as it
// reads them: the same instant, the same wall time, the same offset. Other forms go to it.
TEST(JsonReaders, DateTimeTextsReadAsTheGeneralParserReadsThem) {
    // Mixes plain forms with near misses: four fraction digits, hour 24, missing seconds, stray
    // blanks, a leap day in a year without one.
    const char* texts[] = {
        "2024-05-06 07:08:09",
        "2024-05-06T07:08:09",
        "2024-05-06T07:08:09.123",
        "2024-01-15 23:59:59.5",
        "2024-07-01T00:00:00.12",
        "2024-05-06T07:08:09Z",
        "2024-05-06T07:08:09.007Z",
        "1999-12-31 23:59:59",
        "2024-05-06T07:08:09+08:00",
        "2024-05-06T07:08:09.1234",
        "2024-05-06T24:00:00",
        "2024-05-06",
        "2024-05-06T07:08",
        "2024-02-29 10:00:00",
        "2023-02-29 10:00:00",
        "2024-13-01 10:00:00",
        "2024-05-06 07:60:00",
        "2024-05-06x07:08:09",
        " 2024-05-06 07:08:09",
        "2024-05-06 07:08:09 ",
        "yesterday",
        "",
        // Daylight-saving changes in Europe and America (run under such a TZ to see them).
        "2024-03-31 02:30:00",
        "2024-10-27 02:30:00",
        "2024-03-10 02:30:00",
        "2024-11-03 01:30:00",
    };
    for (const char* raw : texts) {
        const QString text = QString::fromLatin1(raw);
        QString general = text;
        // The reference result tries the form with milliseconds first and then the plain one, so a
        // text counts as valid if either accepts it.
        QDateTime expected = QDateTime::fromString(general, Qt::ISODateWithMs);
        if (!expected.isValid()) expected = QDateTime::fromString(general, Qt::ISODate);
        const QDateTime parsed = json::parseDateTime(text);
        ASSERT_EQ(parsed.isValid(), expected.isValid()) << raw;
        // Both sides are invalid here, so there are no fields worth comparing.
        if (!expected.isValid()) continue;
        EXPECT_EQ(parsed.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch()) << raw;
        EXPECT_EQ(parsed.date(), expected.date()) << raw;
        EXPECT_EQ(parsed.time(), expected.time()) << raw;
        // Equal instants alone could hide a different offset with a shifted wall time, so each is
        // compared separately.
        EXPECT_EQ(parsed.offsetFromUtc(), expected.offsetFromUtc()) << raw;
        EXPECT_EQ(parsed.timeSpec() == Qt::UTC, expected.timeSpec() == Qt::UTC) << raw;
    }
}

// Readings of a zone come out as QDateTime(date, time, zone) places them, whatever stretch an
// earlier reading left the reader on: zones with and without daylight saving, fixed offsets,
// half-hour and skipped-day changes, readings in gaps and overlaps, far dates and invalid ones.
TEST(JsonReaders, ZonedClockReadingsMatchQDateTimeInTheirZone) {
    // The numeric zones are offsets in seconds: 5 * 3600 + 1800 = 19800 is +05:30. The last name
    // is unknown and gives an invalid zone, for which each reading must come back empty.
    const QTimeZone zones[] = {
        QTimeZone("Asia/Shanghai"),    QTimeZone("UTC"),           QTimeZone(5 * 3600 + 1800),
        QTimeZone(-3 * 3600),          QTimeZone("America/New_York"), QTimeZone("Europe/Berlin"),
        QTimeZone("Australia/Lord_Howe"), QTimeZone("Pacific/Apia"), QTimeZone("America/Sao_Paulo"),
        QTimeZone("Europe/London"),    QTimeZone("No/Such_Zone"),
    };
    const std::pair<const char*, const char*> readings[] = {
        {"2024-05-06", "07:08:09.123"}, {"2024-05-07", "07:08:09"},     {"2024-03-31", "02:30:00"},
        {"2024-03-31", "01:59:59.999"}, {"2024-03-31", "03:00:00"},     {"2024-10-27", "02:30:00"},
        {"2024-10-27", "01:30:00"},     {"2024-03-10", "02:30:00"},
        // Repeated readings after a reading on either side of the change: each side's offset
        // would fit them, and the zone picks one.
        {"2024-11-10", "12:00:00"},     {"2024-11-03", "01:30:00"},     {"2024-10-20", "12:00:00"},
        {"2024-11-03", "12:00:00"},     {"2024-10-27", "02:30:00"},     {"2024-10-20", "12:00:00"},
        {"2024-04-07", "02:15:00"},     {"2024-10-06", "02:15:00"},     {"2011-12-30", "12:00:00"},
        {"2011-12-29", "23:59:59"},     {"1988-04-17", "02:30:00"},     {"1988-09-11", "01:30:00"},
        {"2018-11-04", "00:30:00"},     {"2019-11-03", "00:30:00"},     {"1970-01-01", "00:00:00"},
        {"1900-01-01", "00:00:00"},     {"0001-01-01", "12:00:00"},     {"9999-12-31", "23:59:59.999"},
        {"2040-03-11", "02:30:00"},     {"2040-07-01", "12:00:00"},     {"2023-02-29", "10:00:00"},
        {"2024-05-06", "24:00:00"},     {"2024-05-06", "07:60:00"},     {"2024-05-06", "07:08:09"},
    };
    for (const QTimeZone& zone : zones) {
        // Built once per zone and kept through all three passes, so that whatever it remembers is
        // exercised.
        json::ZonedClockReader reader(zone);
        // Forward, backward and forward again: each reading also follows ones from other stretches.
        for (int pass = 0; pass < 3; ++pass) {
            for (std::size_t k = 0; k < std::size(readings); ++k) {
                // The middle pass runs from the back: k = 0 picks the last entry.
                const auto& [dayText, timeText] = readings[pass == 1 ? std::size(readings) - 1 - k : k];
                const QDate date = QDate::fromString(QString::fromLatin1(dayText), Qt::ISODate);
                const QTime time = QTime::fromString(QString::fromLatin1(timeText), Qt::ISODateWithMs);
                const std::string what = zone.id().toStdString() + " " + dayText + " " + timeText;
                std::optional<QDateTime> expected;
                if (zone.isValid() && date.isValid() && time.isValid()) {
                    const QDateTime zoned(date, time, zone);
                    // A wall time inside a gap doesn't exist. Qt may move it to a real time
                    // instead of rejecting it, so the date and time are compared with the input; a
                    // moved 02:30 no longer matches and the expected result stays empty.
                    if (zoned.isValid() && zoned.date() == date && zoned.time() == time) expected = zoned;
                }
                const std::optional<QDateTime> read = reader.read(date, time);
                // Fatal, since the lines below dereference the reading whenever a value is
                // expected.
                ASSERT_EQ(read.has_value(), expected.has_value()) << what;
                if (!expected) continue;
                EXPECT_EQ(read->toMSecsSinceEpoch(), expected->toMSecsSinceEpoch()) << what;
                EXPECT_EQ(read->date(), date) << what;
                EXPECT_EQ(read->time(), time) << what;
                EXPECT_EQ(read->offsetFromUtc(), expected->offsetFromUtc()) << what;
                EXPECT_EQ(*read, *expected) << what;
                // A local time, never taken for one the server sent in UTC.
                EXPECT_NE(read->timeSpec(), Qt::UTC) << what;
            }
        }
    }
}
