/*
 * Checks the runtime helpers the rest of the program leans on: the nested hourglass, error
 * raising, the 1-based keyed collection, distinct column values, SQL type names, raw byte buffers
 * and the Variant type. Each test builds its own small data and compares results through texts or
 * types. Failure shows up in two forms that the tests keep apart: the collection and Variant
 * members throw ProgramError, while the Coll helpers answer with false or Null. The busy depth is
 * a global counter, so its test has to bring it back to zero.
 */
#include <gtest/gtest.h>

#include <array>

#include "common/buffer.h"
#include "common/busy.h"
#include "common/collection.h"
#include "common/errors.h"
#include "common/shared.h"
#include "support/locale_scope.h"
#include "support/recording_host.h"

using namespace vt;

TEST(Busy, NestingKeepsHourglassUntilOutermostEnds) {
    // BusyOn and BusyOff are not handed a host, yet h sees their pointer changes, so it must exist
    // before the first call.
    testsupport::RecordingHost h;
    h.SetMousePointer(vbDefault);
    // Forgets the set-up call, as the last check compares the whole history.
    h.pointerHistory.clear();
    BusyOn();
    BusyOn();
    BusyOff();
    EXPECT_EQ(h.MousePointer(), vbHourglass);
    BusyOff();
    EXPECT_EQ(h.MousePointer(), vbDefault);
    BusyOff();  // surplus: harmless
    EXPECT_EQ(gBusyDepth, 0);
    // The depth runs 1, 2, 1, 0 and stays 0. Only the steps from 0 to 1 and from 1 to 0 touch the
    // pointer, so five calls leave two entries.
    EXPECT_EQ(h.pointerHistory, (std::vector<int>{vbHourglass, vbDefault}));
}

TEST(RaiseErr, Numbers) {
    struct Case { int32_t code; int32_t raised; };
    // Positive codes are offset by OdbcErrBase, negative ones are raised unchanged, and 0 is
    // raised as if it were 65001.
    for (Case c : {Case{0, OdbcErrBase + 65001}, Case{-5, -5}, Case{11007, OdbcErrBase + 11007}, Case{1, OdbcErrBase + 1}}) {
        try {
            RaiseErr(c.code);
            FAIL() << "did not raise";
        } catch (const ProgramError& e) {
            EXPECT_EQ(e.number(), c.raised) << c.code;
            EXPECT_TRUE(e.description().empty());
        }
    }
}

// Flattens a collection to its texts in position order, so one comparison covers both content and
// order.
static std::vector<std::string> Texts(const Collection& c) {
    std::vector<std::string> out;
    for (int32_t i = 1; i <= c.Count(); ++i) out.push_back(c.Item(i).Text());
    return out;
}

TEST(CollInsertAt, Positions) {
    Collection empty;
    // A valid position runs from 1 to Count() + 1, so an empty collection accepts only 1. A
    // refusal leaves the collection as it was.
    EXPECT_FALSE(CollInsertAt(empty, Variant("x"), 0));
    EXPECT_FALSE(CollInsertAt(empty, Variant("x"), 2));
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_TRUE(CollInsertAt(empty, Variant("x"), 1));
    EXPECT_EQ(Texts(empty), (std::vector<std::string>{"x"}));

    Collection c;
    for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(CollAppend(c, Variant(s)));
    EXPECT_TRUE(CollInsertAt(c, Variant("n"), 2));
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"a", "n", "b", "c"}));
    EXPECT_TRUE(CollInsertAt(c, Variant("f"), 1));
    // Five items are present here, so 6 is Count() + 1 and appends. With six items the limit is 7,
    // which is why 8 is refused next.
    EXPECT_TRUE(CollInsertAt(c, Variant("z"), 6));
    EXPECT_FALSE(CollInsertAt(c, Variant("q"), 8));
    EXPECT_EQ(Texts(c), (std::vector<std::string>{"f", "a", "n", "b", "c", "z"}));
}

TEST(Collection, KeysIgnoreCaseAndStayUnique) {
    Collection c;
    c.Add(Variant("one"), "Key1");
    c.Add(Variant("zero"), "k0", 1);
    EXPECT_EQ(c.Item("KEY1").Text(), "one");
    EXPECT_EQ(c.Item("K0").Text(), "zero");
    EXPECT_THROW(c.Add(Variant("dup"), "key1"), ProgramError);
    EXPECT_THROW(c.Item("nokey"), ProgramError);
    EXPECT_THROW(c.Item(3), ProgramError);
    c.Remove("kEy1");
    // One item left also proves that the refused "dup" was not stored.
    EXPECT_EQ(c.Count(), 1);
    // Gives Null where Item would throw. A text Variant is looked up as a key, a number as a
    // position.
    EXPECT_TRUE(CollItemOrNull(c, Variant("key1")).IsNull());
    EXPECT_EQ(CollItemOrNull(c, Variant(int32_t{1})).Text(), "zero");
    EXPECT_TRUE(CollItemOrNull(c, Variant(int32_t{2})).IsNull());
}

// Keys and distinct values fold case by the locale, beyond ASCII too.
TEST(Collection, NonAsciiKeysIgnoreCase) {
    USE_LOCALE("en_US.UTF-8");
    Collection c;
    c.Add(Variant("one"), "M\xC3\xBCller");           // Müller
    EXPECT_EQ(CollItemOrNull(c, Variant("M\xC3\x9CLLER")).Text(), "one");  // MÜLLER
    EXPECT_THROW(c.Add(Variant("dup"), "m\xC3\x9Cller"), ProgramError);
    EXPECT_EQ(c.Count(), 1);

    // The first dimension is the column (1 to 1), the second the row (0 to 2).
    Variant arr = Variant::Array2(vVariant, 1, 1, 0, 2);
    arr.At(1, 0) = Variant("\xC3\x89T\xC3\x89");   // ÉTÉ
    arr.At(1, 1) = Variant("\xC3\xA9t\xC3\xA9");   // été
    arr.At(1, 2) = Variant("ete");
    Variant d = DistinctColumnValues(arr, 1);
    ASSERT_TRUE(d.IsArray());
    // Three rows give two values: the accented pair differs only in case and the first spelling is
    // kept, while "ete" stays apart because accents count.
    ASSERT_EQ(d.UBound(), 1);
    EXPECT_EQ(d.At(0).Text(), "\xC3\x89T\xC3\x89");
    EXPECT_EQ(d.At(1).Text(), "ete");
}

// A number as the key is a position rounded half to even.
TEST(CollItemOrNull, NumberKeysAreRoundedPositions) {
    Collection c;
    for (const char* s : {"a", "b", "c"}) ASSERT_TRUE(CollAppend(c, Variant(s)));
    struct Case {
        Variant key;
        const char* item;  // nullptr: Null
    };
    // 2.5 rounds to 2 and finds "b", but 3.5 rounds to 4, past the end, and 0.4 to 0, before the
    // start. The 1e20 values do not fit a 32-bit position and must also give Null.
    const Case cases[] = {
        {Variant(1.6), "b"}, {Variant(0.6), "a"}, {Variant(2.5), "b"}, {Variant(3.5), nullptr},
        {Variant(0.4), nullptr}, {Variant(1e20), nullptr}, {Variant(-1e20), nullptr}, {Variant(int16_t{3}), "c"},
    };
    for (const Case& k : cases) {
        Variant v = CollItemOrNull(c, k.key);
        if (k.item) EXPECT_EQ(v.Text(), k.item) << k.key.DoubleValue();
        else EXPECT_TRUE(v.IsNull()) << k.key.DoubleValue();
    }
}

TEST(DistinctColumnValues, FirstMetWinsCaseInsensitively) {
    Variant arr = Variant::Array2(vVariant, 1, 2, 0, 4);
    const Variant col1[] = {Variant("QGPL"), Variant::Null(), Variant("qgpl"), Variant("QSYS"), Variant("QSYS ")};
    for (int r = 0; r < 5; ++r) arr.At(1, r) = col1[r];
    Variant d = DistinctColumnValues(arr, 1);
    ASSERT_TRUE(d.IsArray());
    EXPECT_EQ(d.LBound(), 0);
    // Five rows shrink to three values: the Null is skipped and "qgpl" folds into "QGPL".
    ASSERT_EQ(d.UBound(), 2);
    EXPECT_EQ(d.At(0).Text(), "QGPL");
    EXPECT_EQ(d.At(1).Text(), "QSYS");
    EXPECT_EQ(d.At(2).Text(), "QSYS ");  // a blank makes another value
    // With nothing but Null in the column the result is Null itself, not an empty array, so
    // callers must test for it before asking for bounds.
    for (int r = 0; r < 5; ++r) arr.At(2, r) = Variant::Null();
    EXPECT_TRUE(DistinctColumnValues(arr, 2).IsNull());
}

TEST(SqlTypeName, Table) {
    struct Case { int code; const char* name; };
    const Case cases[] = {{1, "Char"}, {2, "Numeric"}, {3, "Decimal"}, {4, "Integer"}, {5, "Smallint"},
                          {6, "Float"}, {7, "Real"}, {8, "Double"}, {9, "Date"}, {10, "Time"},
                          {11, "Timestamp"}, {12, "Varchar"}, {-1, "Long Varchar"}, {-2, "Binary"},
                          {-3, "Var Binary"}, {-4, "LongVarBinary"}, {-5, "BigInt"}, {-6, "TinyInt"},
                          {-7, "Bit"}, {93, "Unknown"}, {0, "Unknown"}, {-8, "Unknown"}};
    for (const Case& c : cases) {
        EXPECT_EQ(SqlTypeName(Variant(int16_t(c.code))), c.name) << c.code;
        EXPECT_EQ(SqlTypeName(Variant(int32_t(c.code))), c.name) << c.code;
    }
    // Text is not converted to a number: as a number, 12 would give "Varchar".
    EXPECT_EQ(SqlTypeName(Variant("12")), "Unknown");
    EXPECT_EQ(SqlTypeName(Variant::Null()), "Unknown");
}

TEST(BytesToString, KeepsZeroBytesAndReadsNothingForZero) {
    const unsigned char buf[] = {'a', 'b', 0, 'c', 'd'};
    // Offset 1 and length 3 take 'b', 0, 'c'. The expected string needs its explicit length, or it
    // would end at the zero byte.
    EXPECT_EQ(BytesToString(buf, 1, 3), std::string("b\0c", 3));
    // With a length of zero or less the pointer must not be read, whatever the offset.
    EXPECT_EQ(BytesToString(nullptr, 0, 0), "");
    EXPECT_EQ(BytesToString(nullptr, 7, -1), "");
}

TEST(Buffer, UnalignedLoadsAndStores) {
    std::array<unsigned char, 32> b{};
    // The odd offsets keep the values off their natural boundaries when the array itself is
    // aligned. The stores fill bytes 1-2, 3-6 and 9-16 and do not overlap, so each can still be
    // read later.
    cfputw(b.data() + 1, 0x12345);  // low 16 bits only
    EXPECT_EQ(cfgetw(b.data() + 1), 0x2345);
    cfputd(b.data() + 3, -123456789);
    EXPECT_EQ(cfgetd(b.data() + 3), -123456789);
    cfputf(b.data() + 9, -2.5e-7);
    EXPECT_EQ(cfgetf(b.data() + 9), -2.5e-7);
    EXPECT_EQ(b[1], 0x45);  // little-endian
    std::array<unsigned char, 8> dst{};
    cfmove(b.data() + 3, dst.data(), 4);
    EXPECT_EQ(cfgetd(dst.data()), -123456789);
    cfmsetb(b.data(), 0, b.size());
    for (unsigned char c : b) EXPECT_EQ(c, 0);
    const char txt[] = "ABC\0\0";
    // The literal adds its own terminator, so txt has six bytes. The result is the index of the
    // first match, or the given length when there is none, as the next call shows with 2.
    EXPECT_EQ(cflocc(0, txt, 6), 3);
    EXPECT_EQ(cflocc(0, txt, 2), 2);
}

TEST(Variant, ArraysKeepBoundsAndCopyDeep) {
    Variant a = Variant::Array2(vVariant, 1, 3, 0, 1);
    EXPECT_EQ(a.VarType(), vArray | vVariant);
    EXPECT_EQ(a.LBound(1), 1);
    // Bounds are asked for by dimension number, counted from 1; the second dimension runs from 0
    // to 1.
    EXPECT_EQ(a.UBound(2), 1);
    a.At(3, 1) = Variant("x");
    Variant b = a;
    b.At(3, 1) = Variant("y");
    EXPECT_EQ(a.At(3, 1).Text(), "x");
    // The first index starts at 1, so 0 is out of bounds.
    EXPECT_THROW(a.At(0, 0), ProgramError);
    EXPECT_THROW(a.At(1), ProgramError);  // wrong dimension count
    Variant e = Variant::Array(vLong, -2, 2);
    // Elements of a typed array have the element type from the start, before anything is assigned.
    EXPECT_EQ(e.At(-2).VarType(), vLong);
    EXPECT_EQ(Variant::Error(1).VarType(), vError);
    EXPECT_EQ(Variant::Error(1).ErrorCode(), 1);
    EXPECT_EQ(Variant(uint8_t{7}).VarType(), vByte);
    // Currency takes an integer count of ten-thousandths, so 15000 is 1.5.
    EXPECT_EQ(Variant::Currency(15000).DoubleValue(), 1.5);
}

TEST(Variant, ObjectsAreSharedAndTyped) {
    struct Thing { int n = 3; };
    auto t = std::make_shared<Thing>();
    Variant v = Variant::Object(t);
    EXPECT_EQ(v.VarType(), vObject);
    EXPECT_EQ(v.AsObject<Thing>().get(), t.get());
    // Asking for another type than the stored one gives a null pointer and does not throw.
    EXPECT_EQ(v.AsObject<int>(), nullptr);
}
