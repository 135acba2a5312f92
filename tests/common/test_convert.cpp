/*
 * Checks the conversions between text, numbers, OLE dates and Variant values, and with them
 * trimming, case mapping and the clock. Most tests walk a table that pairs an input with its
 * expected result; an empty optional marks text that must be refused. CheckNumbers and CheckDates
 * put a row through both the yes/no test and the parser, so the two have to agree. RaisedBy turns
 * a thrown ProgramError into its number, which a table can hold. A USE_LOCALE switch lasts to the
 * end of its scope, so expectations depend on which side of it they stand.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <clocale>
#include <cmath>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "common/clock.h"
#include "common/convert.h"
#include "common/errors.h"
#include "common/format.h"
#include "common/locale_info.h"

#include "support/locale_scope.h"

using namespace vt;

namespace {



// The tests run in en_US.UTF-8 unless they switch.
using Convert = testsupport::EnUsTest;

// Expected serials come from OleDateFromParts itself, whose results OleDateRoundTrip pins to
// literal numbers. An impossible date fails the expectation yet returns 0, so the test goes on
// instead of throwing from an empty optional.
double Ole(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
    auto v = OleDateFromParts(DateParts{y, m, d, h, mi, s});
    EXPECT_TRUE(v.has_value()) << y << "-" << m << "-" << d;
    return v.value_or(0.0);
}

// Gives 0 when f returns normally, so an expected 0 in a table means that nothing may be raised.
// Exceptions of other types pass through and fail the test.
template <class F>
int32_t RaisedBy(F f) {
    try {
        f();
    } catch (const ProgramError& e) {
        return e.number();
    }
    return 0;
}

}  // namespace

// ---- locale ----

TEST_F(Convert, LocaleInfoFollowsSetlocale) {
    const LocaleInfo& en = CurrentLocale();
    EXPECT_EQ(en.decimalSep, ".");
    EXPECT_EQ(en.thousandsSep, ",");
    EXPECT_EQ(en.dateOrder, DateOrder::MDY);
    EXPECT_EQ(en.dateSep, "/");
    EXPECT_TRUE(en.hasAmPm);
    EXPECT_FALSE(en.iso);
    {
        USE_LOCALE("de_DE.UTF-8");
        const LocaleInfo& de = CurrentLocale();
        EXPECT_EQ(de.decimalSep, ",");
        EXPECT_EQ(de.thousandsSep, ".");
        EXPECT_EQ(de.dateOrder, DateOrder::DMY);
        EXPECT_EQ(de.dateSep, ".");
        EXPECT_FALSE(de.hasAmPm);
        EXPECT_EQ(de.monthNames[2], "März");
    }
    {
        USE_LOCALE("C");
        const LocaleInfo& c = CurrentLocale();
        EXPECT_TRUE(c.iso);
        EXPECT_EQ(c.decimalSep, ".");
        EXPECT_EQ(c.thousandsSep, "");
    }
    EXPECT_EQ(CurrentLocale().decimalSep, ".");  // back in en_US
}

// ---- numeric test ----

struct NumCase {
    const char* text;
    std::optional<double> value;
};

// ASSERT_EQ leaves this helper when the parser disagrees with the row, which skips the remaining
// rows but keeps *c.value from being read while empty.
void CheckNumbers(const NumCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const NumCase& c = cases[i];
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(IsNumericText(c.text), c.value.has_value());
        auto v = ParseNumber(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v) {
            EXPECT_DOUBLE_EQ(*v, *c.value);
        }
    }
}

// A comma between digits is dropped without counting groups of three, so "1,5" is 15, but one at
// an end, doubled or after the decimal point spoils the text. Blanks may surround the number and
// follow its sign; a leading tab may not. "1e400" is refused because no double can hold it.
TEST_F(Convert, NumericTestEnglish) {
    const NumCase cases[] = {
        {"1", 1},           {" 12 ", 12},          {"-3.5", -3.5},      {"+3.5", 3.5},
        {"- 3", -3},        {"5.", 5},             {".5", 0.5},         {"1,234.5", 1234.5},
        {"1,234,567", 1234567}, {"1,5", 15},       {"1.5e3", 1500},     {"1E-2", 0.01},
        {"2e+2", 200},      {"  -0.25E1  ", -2.5},
        {"", std::nullopt},  {"   ", std::nullopt}, {".", std::nullopt}, {"-", std::nullopt},
        {"1e", std::nullopt}, {"1e+", std::nullopt}, {"e5", std::nullopt}, {",5", std::nullopt},
        {"1,", std::nullopt}, {"1,,2", std::nullopt}, {"1.2.3", std::nullopt}, {"12abc", std::nullopt},
        {"1 2", std::nullopt}, {"$5", std::nullopt}, {"0x10", std::nullopt}, {"1e400", std::nullopt},
        {"1.5,3", std::nullopt}, {"--1", std::nullopt}, {"\t1", std::nullopt},
    };
    CheckNumbers(cases, std::size(cases));
}

// The two marks swap roles, so text from another locale can change value instead of failing: "1.5"
// is 15 here. "1,2,3" has two decimal marks and is refused.
TEST_F(Convert, NumericTestGerman) {
    USE_LOCALE("de_DE.UTF-8");
    const NumCase cases[] = {
        {"3,5", 3.5},         {"1.234,5", 1234.5}, {"-0,25", -0.25}, {"1.5", 15},  // "." groups digits
        {"2,5e1", 25},        {"3.5e", std::nullopt}, {"1,2,3", std::nullopt}, {",", std::nullopt},
    };
    CheckNumbers(cases, std::size(cases));
}

// ---- Val ----

TEST_F(Convert, ValReadsLeadingNumber) {
    // Val reads as much of a number as it can and gives 0 where none begins. Blanks, tabs and line
    // feeds are skipped even between digits, so "1 2 3" is 123. A comma stops it, an exponent
    // letter without digits is dropped ("1e+x" is 1), and d serves as e does: "1d2" is 100.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"12abc", 12}, {"abc", 0},   {" 3.5x", 3.5},   {"-1.5e2z", -150}, {"1 2 3", 123},
        {"1e", 1},     {"1e+x", 1},  {"1,5", 1},       {".5", 0.5},       {"", 0},
        {"- 7", -7},   {"1d2", 100}, {"\t4\n2", 42},   {"+.", 0},         {"3..4", 3},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Val(c.text), c.value) << c.text;
    EXPECT_EQ(RaisedBy([] { Val("1e999"); }), ErrOverflow);
    USE_LOCALE("de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(Val("3.5"), 3.5);  // "." whatever the locale
}

// ---- OLE dates ----

TEST_F(Convert, OleDateRoundTrip) {
    // Below zero the whole part counts days back from 30 December 1899, while the fraction still
    // counts time forward. So -1.25 is 29 December plus a quarter of a day, 6:00, and not 18:00 on
    // the 28th as plain subtraction would give.
    const struct {
        double ole;
        DateParts parts;
    } cases[] = {
        {0.0, {1899, 12, 30, 0, 0, 0}},
        {1.0, {1899, 12, 31, 0, 0, 0}},
        {2.0, {1900, 1, 1, 0, 0, 0}},
        {61.0, {1900, 3, 1, 0, 0, 0}},
        {36526.0, {2000, 1, 1, 0, 0, 0}},
        {36891.75, {2000, 12, 31, 18, 0, 0}},
        {36951.0, {2001, 3, 1, 0, 0, 0}},
        {-1.0, {1899, 12, 29, 0, 0, 0}},
        {-1.25, {1899, 12, 29, 6, 0, 0}},
        {-2.5, {1899, 12, 28, 12, 0, 0}},
        {0.5, {1899, 12, 30, 12, 0, 0}},
        {MinOleDate, {100, 1, 1, 0, 0, 0}},
        {2958465.0, {9999, 12, 31, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ole);
        auto p = PartsFromOleDate(c.ole);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->year, c.parts.year);
        EXPECT_EQ(p->month, c.parts.month);
        EXPECT_EQ(p->day, c.parts.day);
        EXPECT_EQ(p->hour, c.parts.hour);
        EXPECT_EQ(p->minute, c.parts.minute);
        EXPECT_EQ(p->second, c.parts.second);
        auto back = OleDateFromParts(c.parts);
        ASSERT_TRUE(back);
        EXPECT_NEAR(*back, c.ole, 1e-9);
    }
    // A time that rounds up to midnight moves to the next day, on either side of day 0.
    auto p = PartsFromOleDate(-1.999999999);
    ASSERT_TRUE(p);
    // The serial is 29 December plus almost a whole day. Rounded to the second that is 24:00,
    // which has to carry forward to the 30th although the number itself lies next to -2, the 28th.
    EXPECT_EQ(p->day, 30);
    EXPECT_EQ(p->hour, 0);
    EXPECT_FALSE(PartsFromOleDate(3e6));
    // The largest date a conversion accepts is still written as a date: its
    // time does not round up into the year 10000.
    p = PartsFromOleDate(MaxOleDate);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->year, 9999);
    EXPECT_EQ(p->day, 31);
    EXPECT_EQ(p->hour * 3600 + p->minute * 60 + p->second, 86399);
    EXPECT_EQ(GeneralText(Variant::Date(CDate(Variant(MaxOleDate)))), "12/31/9999 11:59:59 PM");
    EXPECT_FALSE(OleDateFromParts(DateParts{2001, 2, 29}));
    EXPECT_FALSE(OleDateFromParts(DateParts{1900, 2, 29}));
    EXPECT_TRUE(OleDateFromParts(DateParts{2000, 2, 29}));
    EXPECT_FALSE(OleDateFromParts(DateParts{2000, 1, 1, 24, 0, 0}));
    EXPECT_EQ(WeekdayOf(36891.75), 1);  // 31 December 2000 was a Sunday
    EXPECT_EQ(WeekdayOf(0), 7);         // 30 December 1899, a Saturday
    EXPECT_EQ(WeekdayOf(-1.25), 6);
}

// ---- date test ----

struct DateCase {
    const char* text;
    std::optional<double> ole;
};

void CheckDates(const DateCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const DateCase& c = cases[i];
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(IsDateText(c.text), c.ole.has_value());
        auto v = ParseDate(c.text);
        ASSERT_EQ(v.has_value(), c.ole.has_value());
        if (v) {
            // The tolerance still sees parts of a second: the row with .500000 adds 0.5 / 86400,
            // about 5.8e-6 of a day, and dropping it would fail.
            EXPECT_NEAR(*v, *c.ole, 1e-9);
        }
    }
}

// Numeric dates are month first or, with a four-digit year in front, year first; "13/01/2001" is
// refused, not swapped. The separator may vary between texts but not within one. Two-digit years
// up to 29 fall in the 2000s and from 30 in the 1900s. A time alone is a fraction of day 0, so
// "18:00" is 0.75, and a bare number or month name is no date.
TEST_F(Convert, DateTestEnglish) {
    const double dec31 = Ole(2000, 12, 31);
    const double six = 0.75;
    const DateCase cases[] = {
        {"12/31/2000", dec31},
        {" 12/31/2000 ", dec31},
        {"12-31-2000", dec31},
        {"12.31.2000", dec31},
        {"2000-12-31", dec31},
        {"2000/12/31", dec31},
        {"12/31/00", dec31},
        {"1/2/29", Ole(2029, 1, 2)},
        {"1/2/30", Ole(1930, 1, 2)},
        {"1/2/99", Ole(1999, 1, 2)},
        {"12/31/2000 6:00:00 PM", dec31 + six},
        {"12/31/2000 18:00", dec31 + six},
        {"12/31/2000 6 PM", dec31 + six},
        {"6:00 pm 12/31/2000", dec31 + six},
        {"2000-12-31 18:00:00", dec31 + six},
        {"2000-12-31T18:00:00", dec31 + six},
        {"2000-12-31 18:00:00.500000", dec31 + six + 0.5 / 86400},
        {"Dec 31, 2000", dec31},
        {"December 31 2000", dec31},
        {"31 December 2000", dec31},
        {"31-Dec-2000", dec31},
        {"dec 31, 00", dec31},
        {"Sunday, December 31, 2000", dec31},
        {"Dec 31, 2000 6:00:00 PM", dec31 + six},
        {"Sept 1, 2001", Ole(2001, 9, 1)},
        {"2000-02-29", Ole(2000, 2, 29)},
        {"01/01/1980 12:00:00", Ole(1980, 1, 1, 12)},
        {"18:00", six},
        {"18:00:00", six},
        {"6:30 AM", 6.5 / 24},
        {"12:00 AM", 0.0},
        {"12:00:00 PM", 0.5},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"02/30/2001", std::nullopt},
        {"2001-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"13/01/2001", std::nullopt},
        {"12/32/2000", std::nullopt},
        {"Dec 32, 2000", std::nullopt},
        {"25:00", std::nullopt},
        {"24:00:00", std::nullopt},
        {"10:60", std::nullopt},
        {"10:30:60", std::nullopt},
        {"13:00 PM", std::nullopt},
        {"12/31/2000 25:00", std::nullopt},
        {"12/31-2000", std::nullopt},
        {"12/31/2000/1", std::nullopt},
        {"12//31/2000", std::nullopt},
        {"1:2:3:4", std::nullopt},
        {"18:00 19:00", std::nullopt},
        {"5", std::nullopt},
        {"1.5", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"December", std::nullopt},
        {"12/31/2000 xyz", std::nullopt},
        {"12/31/99999", std::nullopt},
    };
    CheckDates(cases, std::size(cases));
    // Day and month alone fall in the current year.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    auto d = ParseDate("3/4");
    ASSERT_TRUE(d);
    EXPECT_EQ(PartsFromOleDate(*d)->year, tm.tm_year + 1900);
    EXPECT_EQ(PartsFromOleDate(*d)->month, 3);
}

// The day comes first here, so "12/31/2000" fails for want of a 31st month, while the year-first
// form still reads the same. Month names are taken in German, and the English "Dec" is accepted
// beside them.
TEST_F(Convert, DateTestGerman) {
    USE_LOCALE("de_DE.UTF-8");
    const double dec31 = Ole(2000, 12, 31);
    const DateCase cases[] = {
        {"31.12.2000", dec31},
        {"31.12.2000 18:00:00", dec31 + 0.75},
        {"31/12/2000", dec31},
        {"31.12.00", dec31},
        {"2000-12-31", dec31},
        {"31. Dezember 2000", dec31},
        {"3. März 2001", Ole(2001, 3, 3)},
        {"31 Dec 2000", dec31},
        {"12/31/2000", std::nullopt},
        {"30.02.2001", std::nullopt},
    };
    CheckDates(cases, std::size(cases));
}

// ---- Variant conversions ----

TEST_F(Convert, IntegersRoundHalfToEven) {
    // Ties go to the even neighbour whatever type the value has: 2.5 gives 2 and 3.5 gives 4.
    // Currency is built from ten-thousandths, so 25000 is a tie at 2.5 but 25001 is just above it
    // and gives 3. True converts to -1 and an empty Variant to 0.
    const struct {
        Variant v;
        int32_t expected;
    } cases[] = {
        {Variant(2.5), 2},       {Variant(3.5), 4},          {Variant(-2.5), -2},
        {Variant(-3.5), -4},     {Variant(0.5), 0},          {Variant(1.5), 2},
        {Variant(2.5000001), 3}, {Variant(-0.4), 0},         {Variant(2.5f), 2},
        {Variant("2.5"), 2},     {Variant(" -3.5 "), -4},    {Variant::Currency(25000), 2},
        {Variant::Currency(35000), 4}, {Variant::Currency(-25000), -2}, {Variant::Currency(25001), 3},
        {Variant(true), -1},     {Variant(), 0},             {Variant::Date(36891.75), 36892},
        {Variant(uint8_t{200}), 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.v.VarType());
        SCOPED_TRACE(c.v.DoubleValue());
        EXPECT_EQ(CLng(c.v), c.expected);
        // The date row gives 36892, above the 32767 a CInt result can reach, so it is checked
        // through CLng and ToLong alone.
        if (c.expected >= INT16_MIN && c.expected <= INT16_MAX) {
            EXPECT_EQ(CInt(c.v), c.expected);
        }
        Variant l = ToLong(c.v);
        EXPECT_EQ(l.VarType(), vLong);
        EXPECT_EQ(l.IntValue(), c.expected);
    }
    EXPECT_DOUBLE_EQ(RoundHalfEven(-2.5), -2.0);
    EXPECT_DOUBLE_EQ(RoundHalfEven(4.5), 4.0);
}

TEST_F(Convert, ConversionErrors) {
    const struct {
        const char* what;
        int32_t (*f)();
        int32_t error;
    } cases[] = {
        {"CInt 40000", [] { return RaisedBy([] { CInt(Variant(40000.0)); }); }, ErrOverflow},
        {"CInt 32767.5", [] { return RaisedBy([] { CInt(Variant(32767.5)); }); }, ErrOverflow},
        {"CInt -32768.5", [] { return RaisedBy([] { CInt(Variant(-32768.5)); }); }, 0},
        {"CInt text 40000", [] { return RaisedBy([] { CInt(Variant("40000")); }); }, ErrOverflow},
        {"CInt abc", [] { return RaisedBy([] { CInt(Variant("abc")); }); }, ErrTypeMismatch},
        {"CInt Null", [] { return RaisedBy([] { CInt(Variant::Null()); }); }, ErrInvalidNull},
        {"CInt error", [] { return RaisedBy([] { CInt(Variant::Error(5)); }); }, ErrTypeMismatch},
        {"CLng 2147483647.5", [] { return RaisedBy([] { CLng(Variant(2147483647.5)); }); }, ErrOverflow},
        {"CLng -2147483648.5", [] { return RaisedBy([] { CLng(Variant(-2147483648.5)); }); }, 0},
        {"CLng 1e10", [] { return RaisedBy([] { CLng(Variant(1e10)); }); }, ErrOverflow},
        {"CLng array", [] { return RaisedBy([] { CLng(Variant::Array(vLong, 0, 1)); }); }, ErrTypeMismatch},
        {"CSng 1e300", [] { return RaisedBy([] { CSng(Variant(1e300)); }); }, ErrOverflow},
        {"CDbl 1e400", [] { return RaisedBy([] { CDbl(Variant("1e400")); }); }, ErrOverflow},
        {"CDbl 1e", [] { return RaisedBy([] { CDbl(Variant("1e")); }); }, ErrTypeMismatch},
        {"CDate abc", [] { return RaisedBy([] { CDate(Variant("abc")); }); }, ErrTypeMismatch},
        {"CDate 5 text", [] { return RaisedBy([] { CDate(Variant("5")); }); }, ErrTypeMismatch},
        {"CDate 1e10", [] { return RaisedBy([] { CDate(Variant(1e10)); }); }, ErrOverflow},
        {"CDate Null", [] { return RaisedBy([] { CDate(Variant::Null()); }); }, ErrInvalidNull},
        {"CStr Null", [] { return RaisedBy([] { CStr(Variant::Null()); }); }, ErrInvalidNull},
        {"CBool abc", [] { return RaisedBy([] { CBool(Variant("abc")); }); }, ErrTypeMismatch},
        {"CBool Null", [] { return RaisedBy([] { CBool(Variant::Null()); }); }, ErrInvalidNull},
    };
    for (const auto& c : cases) EXPECT_EQ(c.f(), c.error) << c.what;
    EXPECT_EQ(CInt(Variant(-32768.5)), -32768);
    EXPECT_EQ(CLng(Variant(-2147483648.5)), INT32_MIN);
}

TEST_F(Convert, OtherConversions) {
    EXPECT_FLOAT_EQ(CSng(Variant("1.25")), 1.25f);
    // The shortest texts of the largest singles, and the point where rounding
    // would give infinity.
    EXPECT_EQ(CSng(Variant("3.4028235E+38")), FLT_MAX);
    // As a double, 3.4028235e38 lies slightly above FLT_MAX, so comparing the two before narrowing
    // would refuse it. It has to round down to FLT_MAX; overflow starts at the halfway point used
    // in the next line, where narrowing gives infinity.
    EXPECT_EQ(CSng(Variant(-3.4028235e38)), -FLT_MAX);
    EXPECT_EQ(RaisedBy([] { CSng(Variant(3.4028235677973366e38)); }), ErrOverflow);
    EXPECT_DOUBLE_EQ(CDbl(Variant("1,234.5")), 1234.5);
    EXPECT_DOUBLE_EQ(CDbl(Variant::Currency(12345)), 1.2345);
    EXPECT_DOUBLE_EQ(CDbl(Variant()), 0.0);
    EXPECT_DOUBLE_EQ(CDate(Variant("12/31/2000 6:00 PM")), 36891.75);
    EXPECT_DOUBLE_EQ(CDate(Variant(36891.75)), 36891.75);
    EXPECT_DOUBLE_EQ(CDate(Variant(int16_t{2})), 2.0);
    EXPECT_EQ(CStr(Variant(int32_t{42})), "42");
    EXPECT_EQ(CStr(Variant()), "");
    // Text is read as a truth word, ignoring blanks around it, or as a number, where non-zero is
    // true. Currency(1) is 0.0001 and must count as true, so the value cannot be rounded to an
    // integer first.
    const struct {
        Variant v;
        bool b;
    } bools[] = {
        {Variant("True"), true}, {Variant(" false "), false}, {Variant("0"), false}, {Variant("-2.5"), true},
        {Variant(0.0), false},   {Variant::Currency(1), true}, {Variant(), false},   {Variant(int16_t{-1}), true},
    };
    for (const auto& c : bools) EXPECT_EQ(CBool(c.v), c.b) << GeneralText(c.v);
    {
        USE_LOCALE("de_DE.UTF-8");
        EXPECT_DOUBLE_EQ(CDbl(Variant("3,5")), 3.5);
        EXPECT_DOUBLE_EQ(CDate(Variant("31.12.2000 18:00")), 36891.75);
    }
}

TEST_F(Convert, TrappingConversions) {
    EXPECT_EQ(ToLong(Variant("abc")), Variant::Error(1));
    EXPECT_EQ(ToLong(Variant::Error(5)), Variant::Error(5));
    EXPECT_EQ(ToLong(Variant::Null()), Variant::Error(1));
    EXPECT_EQ(ToLong(Variant("1e10")), Variant::Error(1));
    EXPECT_EQ(ToDouble(Variant("3.5")), Variant(3.5));
    EXPECT_EQ(ToDouble(Variant::Null()), Variant::Error(1));
    EXPECT_EQ(ToDouble(Variant("x")), Variant::Error(1));
    EXPECT_EQ(ToDouble(Variant::Error(7)), Variant::Error(7));
    EXPECT_EQ(ToDate(Variant("12/31/2000")), Variant::Date(36891.0));
    EXPECT_EQ(ToDate(Variant(36891.75)), Variant::Date(36891.75));
    EXPECT_EQ(ToDate(Variant::Null()), Variant::Null());
    EXPECT_EQ(ToDate(Variant("02/30/2001")), Variant::Error(1));
    EXPECT_EQ(ToDate(Variant(1e10)), Variant::Error(1));
    EXPECT_EQ(ToDate(Variant::Error(7)), Variant::Error(7));
}

// ---- text helpers ----

TEST_F(Convert, TrimAndCase) {
    EXPECT_EQ(Trim("  a b  "), "a b");
    EXPECT_EQ(Trim("\ta \t"), "\ta \t");  // only code 32
    EXPECT_EQ(Trim("    "), "");
    EXPECT_EQ(LTrim("  a "), "a ");
    EXPECT_EQ(RTrim("  a "), "  a");
    // Case mapping is letter by letter, so ß stays and does not become SS. The byte 0xff is not
    // valid UTF-8 and has to pass through without stopping the a after it from changing. That
    // literal is split because a hex escape would take the a as one more digit.
    const struct {
        const char* in;
        const char* up;
    } cases[] = {
        {"abc xyz", "ABC XYZ"}, {"straße", "STRAßE"}, {"été", "ÉTÉ"}, {"çà ñ ü", "ÇÀ Ñ Ü"},
        {"\xff" "a", "\xff" "A"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(UCase(c.in), c.up) << c.in;
    EXPECT_EQ(LCase("ÉCOLE Ü"), "école ü");
}

// ---- clock ----

TEST_F(Convert, TimerCountsSecondsSinceMidnight) {
    float t0 = Timer();
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    double expected = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec;
    EXPECT_GE(t0, 0.0f);
    EXPECT_LT(t0, 86400.0f);
    if (expected < 2 || expected > 86398) GTEST_SKIP() << "too close to midnight";
    EXPECT_NEAR(t0, expected, 1.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    float t1 = Timer();
    // A Timer that counted whole seconds would show a difference of 0 or 1 here and fail one of
    // the two bounds. The lower one is half the sleep, which leaves room for a float's steps of
    // about 0.008 near 86400.
    EXPECT_GT(t1 - t0, 0.05f);
    EXPECT_LT(t1 - t0, 1.0f);
}
