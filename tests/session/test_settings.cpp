// The settings of section Startup: conversions of the stored texts and the
// load into the program-wide variables.
#include <gtest/gtest.h>

#include <map>

#include "session/globals.h"
#include "odbc/odbcstmt.h"
#include "session/settings.h"

namespace {

// A settings store in memory. It notes each key in reads as it is asked for, so a test can check
// the order of the reads as well as the values.
class MapStore : public vt::SettingsStore {
public:
    std::map<std::string, std::string> values;
    std::vector<std::string> reads;
    // The default comes back only when the key is absent. A key stored with an empty text returns
    // that empty text.
    std::string GetSetting(const std::string& key, const std::string& def) override {
        reads.push_back(key);
        auto it = values.find(key);
        return it == values.end() ? def : it->second;
    }
    void SaveSetting(const std::string& key, const std::string& value) override { values[key] = value; }
};

TEST(Settings, BooleanTexts) {
    struct Case {
        const char* text;
        bool def, want;
    };
    // A number is true unless it is zero, so "-1" and "2.5" are true. "yes" is run with both
    // defaults to show that a text it can't read gives back the default.
    const Case cases[] = {{"True", false, true},  {"False", true, false}, {"true", false, true},
                          {"0", true, false},     {"-1", false, true},    {"2.5", false, true},
                          {"yes", false, false},  {"yes", true, true},    {"", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vt::SettingToBool(c.text, c.def), c.want);
    }
}

TEST(Settings, IntegerTexts) {
    struct Case {
        const char* text;
        int32_t want;  // default 77
    };
    // A half rounds to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Text that is no number, or
    // a number beyond 32 bits such as 99999999999, gives the default 77.
    const Case cases[] = {{"500", 500}, {" 42 ", 42}, {"2.5", 2}, {"3.5", 4}, {"-7", -7},
                          {"abc", 77},  {"", 77},     {"99999999999", 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vt::SettingToLong(c.text, 77), c.want);
    }
    // 40000 would fit SettingToLong, but here it is above 32767, so the default 2 comes back.
    EXPECT_EQ(vt::SettingToInt("40000", 2), 2) << "beyond 16 bits";
}

TEST(Settings, LoadReadsEveryKeyInOrderWithItsDefault) {
    MapStore store;
    vt::LoadStartupSettings(store, "/opt/vantorel");
    std::vector<std::string> order = {"JOBNOPROC",     "JOBNOLIB",           "DatabaseDirectory", "ExtFetch",
                                      "ExtFetch_NR",   "DataWindowRows",     "SpeedTestRows",     "VarcharReturnChars",
                                      "AutoCommitState", "IsolationLevel"};
    EXPECT_EQ(store.reads, order);
    // The directory passed in has no final slash; the load adds one.
    EXPECT_EQ(vt::gDatabaseDir, vt::Variant("/opt/vantorel/"));
    EXPECT_EQ(vt::gExtFetchRows, vt::Variant("500"));
    EXPECT_EQ(vt::gIsolation, 2);
    EXPECT_TRUE(store.values.empty()) << "loading writes nothing";
}

TEST(Settings, StoredValuesAndBadOnes) {
    MapStore store;
    // The stored directory wins over "/ignored", and its own final slash is not doubled. JOBNOLIB
    // is left out, so that key takes its default.
    store.values = {{"JOBNOPROC", "myproc"},     {"ExtFetch", "False"},     {"ExtFetch_NR", "250x"},
                    {"DataWindowRows", "1000"},  {"SpeedTestRows", "many"}, {"VarcharReturnChars", "32000"},
                    {"AutoCommitState", "True"}, {"IsolationLevel", "7"},   {"DatabaseDirectory", "/data/"}};
    vt::LoadStartupSettings(store, "/ignored");
    EXPECT_EQ(vt::gJobProc, vt::Variant("myproc"));  // unchanged, not upper-cased
    EXPECT_FALSE(vt::gExtFetch);
    EXPECT_EQ(vt::gExtFetchRows, vt::Variant("250x"));  // kept as text
    EXPECT_EQ(vt::gDataWindowRows, 1000);
    EXPECT_EQ(vt::gSpeedTestRows, 10000);  // not a number: the default
    EXPECT_EQ(vt::gLongVarChars, vt::Variant("32000"));
    EXPECT_TRUE(vt::gAutoCommit);
    EXPECT_EQ(vt::gIsolation, 2);  // outside 0..4: the default
    EXPECT_EQ(vt::gDatabaseDir, vt::Variant("/data/"));
}

TEST(Globals, ConnectionAndStatementAreMadeOnFirstUse) {
    auto& c = vt::gCon();
    ASSERT_TRUE(c);
    // Both calls must give the same object, since other code reaches the connection through gCon()
    // each time instead of keeping its own.
    EXPECT_EQ(&vt::gCon(), &c);
    EXPECT_EQ(vt::gCon().get(), c.get());
    ASSERT_TRUE(vt::gStmt());
    EXPECT_TRUE(vt::gStmt()->Free());
}

}  // namespace
