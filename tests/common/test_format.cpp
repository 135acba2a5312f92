/*
 * Checks how values become text: the general form, which takes no pattern, and FormatOrEmpty,
 * which follows number and date patterns. Most pattern tests are tables that Check passes row by
 * row to Fmt, which calls FormatOrEmpty and insists on text. Patterns keep the same marks in both
 * locales tested; the output takes on the locale's separators and names. General texts are also
 * read back through ParseNumber and ParseDate, so a change in their layout has to suit those
 * parsers too.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <memory>
#include <string>

#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/locale_info.h"

#include "support/locale_scope.h"

using namespace vt;

namespace {

using Format = testsupport::EnUsTest;

std::string Fmt(const Variant& v, const char* pattern) {
    Variant r = FormatOrEmpty(v, std::string(pattern));
    EXPECT_TRUE(r.IsText());
    return r.Text();
}

const double kDec31At18 = 36891.75;  // 31 December 2000 18:00

struct Case {
    Variant value;
    const char* pattern;
    const char* expected;
};

// EXPECT_EQ lets the remaining rows run after a failure, and since rows have no names the message
// gives the pattern and the value.
void Check(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(Fmt(c.value, c.pattern), c.expected)
            << "pattern \"" << c.pattern << "\", value " << GeneralText(c.value);
    }
}

}  // namespace

// ---- general form ----

TEST_F(Format, GeneralTextOfNumbers) {
    // A double keeps 15 significant digits and a single 7, which hides binary residue: 0.1 + 0.2
    // prints as 0.3. The exponent form starts when the whole part needs more digits than that, so
    // 1e15 with its 16 digits becomes 1E+15; on the small side 0.00001 has it and 0.0001 does not.
    // Minus zero loses its sign. Empty and Null both give an empty text, which cannot tell them
    // apart afterwards.
    const struct {
        Variant v;
        const char* text;
    } cases[] = {
        {Variant(int16_t{-12}), "-12"},
        {Variant(int32_t{2147483647}), "2147483647"},
        {Variant(uint8_t{255}), "255"},
        {Variant(0.1), "0.1"},
        {Variant(1.5), "1.5"},
        {Variant(-2.5), "-2.5"},
        {Variant(0.0), "0"},
        {Variant(-0.0), "0"},
        {Variant(1e20), "1E+20"},
        {Variant(1e15), "1E+15"},
        {Variant(123456789012345.0), "123456789012345"},
        {Variant(1.0 / 3.0), "0.333333333333333"},
        {Variant(0.1 + 0.2), "0.3"},
        {Variant(0.0001), "0.0001"},
        {Variant(0.00001), "1E-05"},
        {Variant(-1.5e-7), "-1.5E-07"},
        {Variant(1.5e100), "1.5E+100"},
        {Variant(0.1f), "0.1"},
        {Variant(1.0f / 3.0f), "0.3333333"},
        {Variant(1e7f), "1E+07"},
        {Variant(1234567.0f), "1234567"},
        {Variant::Currency(12345), "1.2345"},
        {Variant::Currency(30000), "3"},
        {Variant::Currency(-5), "-0.0005"},
        {Variant(true), "True"},
        {Variant(false), "False"},
        {Variant(), ""},
        {Variant::Null(), ""},
        {Variant::Error(13), "Error 13"},
        {Variant("as is "), "as is "},
    };
    for (const auto& c : cases) EXPECT_EQ(GeneralText(c.v), c.text);
    // The text form reads back to the same number.
    for (double x : {0.1, 1.0 / 7.0, 123.456, -9.87654321e-12, 6.02214076e23})
        EXPECT_NEAR(*ParseNumber(GeneralText(Variant(x))), x, std::fabs(x) * 1e-14);
    EXPECT_THROW(GeneralText(Variant::Array(vLong, 0, 1)), ProgramError);
    // A number beyond a single's range asked for in a single's digits.
    EXPECT_EQ(NumberText(1e300, 7), "1E+300");
    EXPECT_EQ(NumberText(-3.5e39, 7), "-3.5E+39");
}

// The general form in a locale read beforehand, whatever the process's is.
TEST_F(Format, GeneralTextInALocaleReadOnce) {
    // The copy is taken while German is in force and used after the switch to C, so a call that
    // looked at the process's locale instead would write "2.5" and fail.
    LocaleInfo de;
    {
        USE_LOCALE("de_DE.UTF-8");
        de = CurrentLocale();
    }
    USE_LOCALE("C");
    EXPECT_EQ(GeneralText(Variant(2.5), de), "2,5");
    EXPECT_EQ(GeneralText(Variant::Currency(-12345), de), "-1,2345");
    EXPECT_EQ(GeneralText(Variant::Date(kDec31At18), de), "31.12.2000 18:00:00");
    EXPECT_EQ(GeneralText(Variant::Date(kDec31At18)), "2000-12-31 18:00:00");
    // Starting from "x" shows that text is added, not replaced; Null adds nothing, which leaves x,
    // -7 and t.
    std::string out = "x";
    AppendGeneralText(out, Variant(int32_t(-7)), de);
    AppendGeneralText(out, Variant::Null(), de);
    AppendGeneralText(out, Variant("t"), de);
    EXPECT_EQ(out, "x-7t");
}

TEST_F(Format, GeneralTextOfDatesByLocale) {
    const struct {
        const char* locale;
        const char* dateTime;
        const char* date;
        const char* time;
        const char* midnightZero;
        const char* early;  // 5 January 2001 06:05:04
    } cases[] = {
        {"en_US.UTF-8", "12/31/2000 6:00:00 PM", "12/31/2000", "6:00:00 PM", "12:00:00 AM", "01/05/2001 6:05:04 AM"},
        {"de_DE.UTF-8", "31.12.2000 18:00:00", "31.12.2000", "18:00:00", "00:00:00", "05.01.2001 06:05:04"},
        {"C", "2000-12-31 18:00:00", "2000-12-31", "18:00:00", "00:00:00", "2001-01-05 06:05:04"},
        {"POSIX", "2000-12-31 18:00:00", "2000-12-31", "18:00:00", "00:00:00", "2001-01-05 06:05:04"},
    };
    double early = *OleDateFromParts(DateParts{2001, 1, 5, 6, 5, 4});
    for (const auto& c : cases) {
        USE_LOCALE(c.locale);
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(GeneralText(Variant::Date(kDec31At18)), c.dateTime);
        EXPECT_EQ(GeneralText(Variant::Date(36891.0)), c.date);
        EXPECT_EQ(GeneralText(Variant::Date(0.75)), c.time);
        EXPECT_EQ(GeneralText(Variant::Date(0.0)), c.midnightZero);
        EXPECT_EQ(GeneralText(Variant::Date(early)), c.early);
        // What the general form writes passes the date test and reads back.
        for (double d : {kDec31At18, 36891.0, 0.75, early, -1.25}) {
            // For -1.25 the reader has to apply the time away from zero: day -1 and 6:00 make
            // -1.25, where a plain sum of -1 and 0.25 would be -0.75.
            auto back = ParseDate(GeneralText(Variant::Date(d)));
            ASSERT_TRUE(back) << GeneralText(Variant::Date(d));
            EXPECT_NEAR(*back, d, 1e-9);
        }
    }
}

TEST_F(Format, GeneralTextUsesLocaleDecimalSeparator) {
    USE_LOCALE("de_DE.UTF-8");
    EXPECT_EQ(GeneralText(Variant(1.5)), "1,5");
    EXPECT_EQ(GeneralText(Variant(1.5e-7)), "1,5E-07");
    EXPECT_EQ(GeneralText(Variant::Currency(12345)), "1,2345");
    EXPECT_EQ(GeneralText(Variant(1234567.0)), "1234567");
}

// ---- FormatOrEmpty ----

TEST_F(Format, FormatOrEmptyBasics) {
    EXPECT_EQ(FormatOrEmpty(Variant::Null(), std::string("yyyy-mm-dd")), Variant(""));
    EXPECT_EQ(FormatOrEmpty(Variant::Null()), Variant(""));
    EXPECT_EQ(FormatOrEmpty(Variant(2.5)), Variant("2.5"));
    EXPECT_EQ(FormatOrEmpty(Variant::Date(kDec31At18), std::string()), Variant("12/31/2000 6:00:00 PM"));
    EXPECT_EQ(FormatOrEmpty(Variant::Error(3)), Variant("Error 3"));
    // Objects are no text; the callers that need text see it.
    Variant obj = Variant::Object(std::make_shared<int>(1));
    EXPECT_EQ(FormatOrEmpty(obj).VarType(), vObject);
}

// ---- number patterns: the status-panel and import patterns ----

TEST_F(Format, StatusPanelPatterns) {
    // A # shows a digit only if there is one, a 0 shows it regardless, and the point is written
    // either way, so 2 gives "2." and 0 gives "." alone. Rounding comes first: 0.00000005 at seven
    // places is .0000001. The pattern does not limit the whole part, and -0.001 loses its sign
    // once it rounds to 0.00. Numeric text is formatted as a number; other text comes back
    // unchanged.
    const Case cases[] = {
        {Variant(0.25), "##.#######", ".25"},
        {Variant(1.5), "##.#######", "1.5"},
        {Variant(2.0), "##.#######", "2."},
        {Variant(0.0), "##.#######", "."},
        {Variant(0.0312), "##.#######", ".0312"},
        {Variant(0.0312f), "##.#######", ".0312"},
        {Variant(12345.123456789), "##.#######", "12345.1234568"},
        {Variant(0.00000004), "##.#######", "."},
        {Variant(0.00000005), "##.#######", ".0000001"},
        {Variant(-5.2), "##.#######", "-5.2"},
        {Variant(1234.5), "##,###.###", "1,234.5"},
        {Variant(0.5), "##,###.###", ".5"},
        {Variant(1234567.8915), "##,###.###", "1,234,567.892"},
        {Variant(100.0), "##,###.###", "100."},
        {Variant(0.015625), "##0.000000", "0.015625"},
        {Variant(0.0), "##0.000000", "0.000000"},
        {Variant(12345.5), "##0.000000", "12345.500000"},
        {Variant(0.0000005), "##0.000000", "0.000001"},
        {Variant(1234.5), "##,##0.000", "1,234.500"},
        {Variant(0.0005), "##,##0.000", "0.001"},
        {Variant(-1234.5), "##,##0.000", "-1,234.500"},
        {Variant(12345.678), "##,##0.00", "12,345.68"},
        {Variant(0.0), "##,##0.00", "0.00"},
        {Variant(999.995), "##,##0.00", "1,000.00"},
        {Variant(1.005), "##,##0.00", "1.01"},  // from the 15 significant digits, half away from zero
        {Variant(-0.001), "##,##0.00", "0.00"},
        {Variant(int32_t{1500}), "##,##0.00", "1,500.00"},
        {Variant::Currency(123456789), "##,##0.00", "12,345.68"},
        {Variant("1234.5"), "##,##0.000", "1,234.500"},
        {Variant("abc"), "##,##0.000", "abc"},
    };
    Check(cases, std::size(cases));
}

// The pattern still writes the decimal mark as a point and grouping as a comma; only the result
// swaps them. Text values are read by the locale's rules, so 1234.5 is given as "1234,5".
TEST_F(Format, NumberPatternsInGerman) {
    USE_LOCALE("de_DE.UTF-8");
    const Case cases[] = {
        {Variant(1234.5), "##,##0.000", "1.234,500"},
        {Variant(0.25), "##.#######", ",25"},
        {Variant(1234.5), "##,###.###", "1.234,5"},
        {Variant(12345.678), "##,##0.00", "12.345,68"},
        {Variant("1234,5"), "##0.000000", "1234,500000"},
    };
    Check(cases, std::size(cases));
}

// Ties go away from zero here, so 2.5 gives 3 where CInt gives 2. A % multiplies by 100, and a
// comma after the last digit divides by 1000: 1234567 becomes 1234.567 and then 1,235. After the
// first 0 a # also forces a digit, as in 005. Rounding can carry into the exponent: 9.999 becomes
// 10.00 and has to be written 1.00E+01.
TEST_F(Format, OtherNumberPatterns) {
    const Case cases[] = {
        {Variant(2.5), "0", "3"},
        {Variant(-2.5), "0", "-3"},
        {Variant(12345.0), "0", "12345"},
        {Variant(5.0), "000", "005"},
        {Variant(5.0), "0##", "005"},
        {Variant(1.5), "0.#0", "1.50"},
        {Variant(123456789.0), "000-00-0000", "123-45-6789"},
        {Variant(1234.5), "\\$#,##0.00", "$1,234.50"},
        {Variant(1234.5), "\"Total: \"0.0", "Total: 1234.5"},
        {Variant(0.125), "0.0%", "12.5%"},
        {Variant(1234567.0), "#,##0,", "1,235"},
        {Variant(1234.5), "0.00E+00", "1.23E+03"},
        {Variant(0.000123), "0.00E+00", "1.23E-04"},
        {Variant(1234.5), "0.00E-00", "1.23E03"},
        {Variant(9.999), "0.00E+00", "1.00E+01"},
        {Variant(-1.5), "0.00;(0.00);\"zero\"", "(1.50)"},
        {Variant(0.0), "0.00;(0.00);\"zero\"", "zero"},
        {Variant(1.5), "0.00;(0.00);\"zero\"", "1.50"},
        {Variant(-1.5), "0.00;", "-1.50"},
    };
    // Sections after a semicolon serve negative numbers and then zero. The second one brings its
    // own sign marks, so -1.5 shows as (1.50) without a minus; left empty, the first section is
    // used with a minus.
    Check(cases, std::size(cases));
}

// ---- date patterns ----

TEST_F(Format, DatePatterns) {
    // An m means minutes right after an hour and the month elsewhere, so "m/d/yy h:m:s" uses both.
    // The ww counts weeks that start on Sunday from the one holding 1 January: in 2000 that was a
    // Saturday, so 2 January opens week 2 and 31 December, a Sunday, opens week 54.
    const Variant dt = Variant::Date(kDec31At18);
    const Case cases[] = {
        {dt, "yyyy-mm-dd", "2000-12-31"},
        {dt, "yyyy-mm-dd hh:mm:ss", "2000-12-31 18:00:00"},
        {dt, "mm/dd/yyyy", "12/31/2000"},
        {dt, "hh:mm:ss", "18:00:00"},
        {dt, "h:nn AM/PM", "6:00 PM"},
        {dt, "hh:mm am/pm", "06:00 pm"},
        {dt, "h a/p", "6 p"},
        {dt, "dddd, mmmm d, yyyy", "Sunday, December 31, 2000"},
        {dt, "ddd d mmm yy", "Sun 31 Dec 00"},
        {dt, "w ww q y", "1 54 4 366"},
        {dt, "ddddd", "12/31/2000"},
        {dt, "ttttt", "6:00:00 PM"},
        {dt, "c", "12/31/2000 6:00:00 PM"},
        {dt, "\\d\\a\\y d", "day 31"},
        {Variant::Date(*OleDateFromParts(DateParts{2001, 3, 4, 5, 6, 7})), "m/d/yy h:m:s", "3/4/01 5:6:7"},
        {Variant::Date(*OleDateFromParts(DateParts{2000, 1, 1})), "ww w", "1 7"},
        {Variant::Date(*OleDateFromParts(DateParts{2000, 1, 2})), "ww w", "2 1"},
        {Variant::Date(-1.25), "yyyy-mm-dd hh:mm:ss", "1899-12-29 06:00:00"},
        {Variant::Date(0.0), "yyyy-mm-dd", "1899-12-30"},
        {Variant(36891.5), "yyyy-mm-dd hh:mm", "2000-12-31 12:00"},
        {Variant("Dec 31, 2000 18:00"), "yyyy-mm-dd hh:mm:ss", "2000-12-31 18:00:00"},
        {Variant("36891"), "yyyy-mm-dd", "2000-12-31"},
        {Variant("not a date"), "yyyy-mm-dd", "not a date"},
        {Variant(1e10), "yyyy-mm-dd", "10000000000"},
    };
    // A number is taken as a day count, and so is numeric text, although CDate refuses the text
    // "5". What makes no date, such as 1e10, falls back to its general text.
    Check(cases, std::size(cases));
}

TEST_F(Format, DatePatternsInGerman) {
    USE_LOCALE("de_DE.UTF-8");
    const Variant dt = Variant::Date(kDec31At18);
    const Case cases[] = {
        {dt, "mm/dd/yyyy", "12/31/2000"},  // "/" is written as it is
        {dt, "yyyy-mm-dd hh:mm:ss", "2000-12-31 18:00:00"},
        {dt, "dddd, d. mmmm yyyy", "Sonntag, 31. Dezember 2000"},
        {Variant("31.12.2000"), "yyyy-mm-dd", "2000-12-31"},
    };
    Check(cases, std::size(cases));
}
