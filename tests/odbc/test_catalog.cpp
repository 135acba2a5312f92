// Catalog queries of odbcstmt (TableList ... ProcColumns) on both drivers,
// against a fixture schema of the test's own: a table with a two-column
// primary key and two more indexes, a table referring to it, a table
// referring to itself, a view, a table whose names carry blanks and, on
// PostgreSQL, a procedure.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "common/errors.h"
#include "odbc_test_env.h"

namespace {

using odbctest::Db;
using vt::Variant;

// One element as text for messages: 'text', Null, Empty, error n, kind:value.
std::string Show(const Variant& v) {
    if (v.IsNull()) return "Null";
    if (v.IsEmpty()) return "Empty";
    if (v.IsError()) return "error " + std::to_string(v.ErrorCode());
    if (v.IsText()) return "'" + v.Text() + "'";
    if (v.IsArray()) return "array";
    return "kind" + std::to_string(v.VarType()) + ":" + std::to_string(v.IntValue());
}

std::string Dump(const Variant& a) {
    if (!a.IsArray() || a.Dims() != 2) return Show(a);
    std::ostringstream os;
    for (int32_t r = a.LBound(2); r <= a.UBound(2); ++r) {
        for (int32_t c = a.LBound(1); c <= a.UBound(1); ++c) os << Show(a.At(c, r)) << " | ";
        os << "\n";
    }
    return os.str();
}

// Rows of a catalog result array: checks the bounds (1..k, 0..n-1) and
// returns n; 0 (with a failure) when it is no such array.
int32_t Rows(const Variant& a, int32_t k) {
    if (!a.IsArray() || a.Dims() != 2) {
        ADD_FAILURE() << "not a catalog array: " << Show(a);
        return 0;
    }
    EXPECT_EQ(a.LBound(1), 1);
    EXPECT_EQ(a.UBound(1), k);
    EXPECT_EQ(a.LBound(2), 0);
    EXPECT_GE(a.UBound(2), 0);
    return a.UBound(2) + 1;
}

// Column c of every row, each as Show gives it.
std::vector<std::string> Column(const Variant& a, int32_t c) {
    std::vector<std::string> out;
    if (!a.IsArray()) return out;
    for (int32_t r = 0; r <= a.UBound(2); ++r) out.push_back(Show(a.At(c, r)));
    return out;
}

// The first row whose column c is the text t; -1 when none.
int32_t RowOf(const Variant& a, int32_t c, const std::string& t) {
    if (!a.IsArray()) return -1;
    for (int32_t r = 0; r <= a.UBound(2); ++r)
        if (a.At(c, r).IsText() && a.At(c, r).Text() == t) return r;
    return -1;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

std::string Q(const std::string& s) { return "'" + s + "'"; }

class Catalog : public odbctest::BothDb {
protected:
    void SetUp() override {
        BothDb::SetUp();
        if (HasFatalFailure()) return;
        unique = odbctest::UniqueName("cat");
        Load(IsPg() ? "catalog_pg.sql" : "catalog_lite.sql");
    }
    void TearDown() override {
        BothDb::TearDown();
        try {
            if (!loaded) return;
            if (IsPg()) {
                raw->exec("DROP SCHEMA " + unique + " CASCADE");
            } else {
                raw->exec("DROP VIEW " + T("view"));
                for (const char* t : {"child", "node", "parent"}) raw->exec("DROP TABLE " + T(t));
                raw->exec("DROP TABLE \"" + Pad() + "\"");
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }

    // Runs a fixture file, its placeholder replaced by our schema (PostgreSQL)
    // or table name prefix (SQLite).
    void Load(const std::string& file) {
        std::ifstream in(std::string(VANTOREL_FIXTURES) + "/" + file);
        ASSERT_TRUE(in) << "missing fixture " << file;
        const std::string mark = IsPg() ? "@S@" : "@P@";
        const std::string with = IsPg() ? unique : unique + "_";
        std::string line, stmt;
        while (std::getline(in, line)) {
            if (line.rfind("--", 0) == 0) continue;
            for (size_t p; (p = line.find(mark)) != std::string::npos;) line.replace(p, mark.size(), with);
            stmt += line + "\n";
            if (!line.empty() && line.back() == ';') {
                loaded = true;
                raw->exec(stmt);
                stmt.clear();
            }
        }
    }

    // The fixture's table called stem, as the catalog names it.
    std::string T(const std::string& stem) const { return IsPg() ? "cat_" + stem : unique + "_" + stem; }
    std::string Pad() const { return IsPg() ? "cat pad " : unique + "_pad "; }
    // A pattern for every fixture table.
    std::string AllOurs() const { return IsPg() ? "cat%" : unique + "%"; }
    // The owner argument: our schema on PostgreSQL; SQLite has none.
    std::string Own() const { return IsPg() ? unique : ""; }
    Variant OwnV() const { return IsPg() ? Variant(unique) : Variant::Null(); }
    std::string Database() const { return testsupport::RequiredEnv("VANTOREL_PG_DB"); }

    // Closed, unbound and not in use, as every catalog query leaves it.
    void ExpectClosed() {
        EXPECT_FALSE(st->InUse());
        EXPECT_EQ(st->NCols(), 0);
        EXPECT_EQ(st->Nparms(), 0);
        EXPECT_FALSE(st->Free());
    }

    std::string unique;
    bool loaded = false;
};

TEST_P(Catalog, TableListOfTheFixture) {
    Variant a = st->TableList(Variant::Null(), OwnV(), AllOurs(), Variant::Null());
    ASSERT_EQ(Rows(a, 5), 5) << Dump(a);
    ExpectClosed();
    for (const char* t : {"parent", "child", "node"}) {
        int32_t r = RowOf(a, 3, T(t));
        ASSERT_GE(r, 0) << t << "\n" << Dump(a);
        EXPECT_EQ(Show(a.At(4, r)), "'TABLE'");
        EXPECT_EQ(Show(a.At(2, r)), IsPg() ? Q(unique) : "Null");
        EXPECT_EQ(Show(a.At(1, r)), IsPg() ? Q(Database()) : "Null");
        // psqlODBC gives no remarks as an empty text, SQLite as NULL.
        EXPECT_EQ(Show(a.At(5, r)), IsPg() ? "''" : "Null");
    }
    EXPECT_EQ(Show(a.At(4, RowOf(a, 3, T("view")))), "'VIEW'");
    // A name ending in a blank comes back with its blank.
    EXPECT_GE(RowOf(a, 3, Pad()), 0) << Dump(a);

    // The table type reaches the driver.
    Variant v = st->TableList(Variant::Null(), OwnV(), AllOurs(), "VIEW");
    ASSERT_EQ(Rows(v, 5), 1) << Dump(v);
    EXPECT_EQ(Show(v.At(3, 0)), Q(T("view")));
}

// How Null and empty texts reach the driver: Null as a null pointer (no
// restriction), "" as an empty text of count 0. "%" with empty texts lists
// the qualifiers, or the owners.
enum class Expect { Qualifiers, Owners, Includes, NoRow, OurFive };
struct ArgCase {
    const char* what;
    Db db;
    const char* q;  // nullptr: Null; "<own>" our schema; "<ours>" the pattern of our tables
    const char* o;
    const char* n;
    const char* t;
    Expect expect;
};
const ArgCase kArgCases[] = {
    {"qualifier pattern, the rest empty", Db::Pg, "%", "", "", "", Expect::Qualifiers},
    {"owner pattern, the rest empty", Db::Pg, "", "%", "", "", Expect::Owners},
    {"all Null: no restriction", Db::Pg, nullptr, nullptr, nullptr, nullptr, Expect::Includes},
    {"owner only", Db::Pg, nullptr, "<own>", nullptr, nullptr, Expect::OurFive},
    // SQLite lists every table for both pattern forms.
    {"qualifier pattern, the rest empty", Db::Lite, "%", "", "", "", Expect::Includes},
    {"owner pattern, the rest empty", Db::Lite, "", "%", "", "", Expect::Includes},
    {"all Null: no restriction", Db::Lite, nullptr, nullptr, nullptr, nullptr, Expect::Includes},
    {"name pattern only", Db::Lite, nullptr, nullptr, "<ours>", nullptr, Expect::OurFive},
    // An empty name is a name: SQLite matches no table with it.
    {"empty name", Db::Lite, nullptr, nullptr, "", nullptr, Expect::NoRow},
};

TEST_P(Catalog, TableListArgumentsReachTheDriver) {
    for (const ArgCase& c : kArgCases) {
        if (c.db != GetParam()) continue;
        SCOPED_TRACE(c.what);
        auto arg = [&](const char* s) {
            if (s == nullptr) return Variant::Null();
            if (std::string(s) == "<own>") return Variant(unique);
            if (std::string(s) == "<ours>") return Variant(AllOurs());
            return Variant(s);
        };
        Variant a = st->TableList(arg(c.q), arg(c.o), arg(c.n), arg(c.t));
        ExpectClosed();
        if (c.expect == Expect::NoRow) {
            EXPECT_TRUE(a.IsNull()) << Dump(a);
            continue;
        }
        int32_t n = Rows(a, 5);
        switch (c.expect) {
            case Expect::Qualifiers:
                ASSERT_EQ(n, 1) << Dump(a);
                EXPECT_EQ(Column(a, 1)[0], Q(Database()));
                for (int32_t col = 2; col <= 4; ++col) EXPECT_EQ(Column(a, col)[0], "Null") << col;
                break;
            case Expect::Owners:
                EXPECT_TRUE(Has(Column(a, 2), Q(unique))) << Dump(a);
                EXPECT_TRUE(Has(Column(a, 2), "'public'")) << Dump(a);
                for (const std::string& name : Column(a, 3)) EXPECT_EQ(name, "Null");
                break;
            case Expect::Includes:
                for (const char* t : {"parent", "child", "node", "view"})
                    EXPECT_TRUE(Has(Column(a, 3), Q(T(t)))) << t << "\n" << Dump(a);
                break;
            case Expect::OurFive:
                EXPECT_EQ(n, 5) << Dump(a);
                EXPECT_TRUE(Has(Column(a, 3), Q(Pad())));
                break;
            case Expect::NoRow:
                break;
        }
    }
}

TEST_P(Catalog, ColumnListNamesTypesAndNullArguments) {
    Variant a = st->ColumnList(Variant::Null(), OwnV(), T("parent"), Variant::Null());
    ASSERT_EQ(Rows(a, 12), 5) << Dump(a);
    ExpectClosed();
    EXPECT_EQ(Column(a, 4), (std::vector<std::string>{"'region'", "'code'", "'label'", "'serial_no'", "'amount'"}));
    EXPECT_EQ(Column(a, 3)[0], Q(T("parent")));
    // DATA_TYPE, PRECISION, NULLABLE of code: 32-bit integers whatever the binding.
    EXPECT_EQ(Show(a.At(5, 1)), "kind3:4");
    EXPECT_EQ(Show(a.At(7, 1)), IsPg() ? "kind3:10" : "kind3:9");
    EXPECT_EQ(Show(a.At(11, 1)), "kind3:0");
    EXPECT_EQ(Show(a.At(11, 2)), "kind3:1");
    EXPECT_EQ(Show(a.At(5, 2)), "kind3:12");
    EXPECT_EQ(Show(a.At(7, 2)), "kind3:40");
    EXPECT_EQ(Show(a.At(6, 2)), IsPg() ? "'varchar'" : "'VARCHAR(40)'");
    // SCALE of a text column is NULL on psqlODBC; REMARKS empty or NULL.
    EXPECT_EQ(Show(a.At(9, 2)), IsPg() ? "Null" : "kind3:10");
    EXPECT_EQ(Show(a.At(12, 0)), IsPg() ? "''" : "Null");

    // Names with blanks before and after are not trimmed.
    Variant p = st->ColumnList(Variant::Null(), OwnV(), Pad(), Variant::Null());
    ASSERT_EQ(Rows(p, 12), 2) << Dump(p);
    EXPECT_EQ(Column(p, 4), (std::vector<std::string>{"' lead'", "'trail  '"}));
    EXPECT_EQ(Column(p, 3)[1], Q(Pad()));

    // Null is no restriction, "" an empty column name: psqlODBC matches
    // no column with it (SQLite ignores it).
    Variant e = st->ColumnList(Variant::Null(), OwnV(), T("child"), "");
    Variant all = st->ColumnList(Variant::Null(), OwnV(), T("child"), Variant::Null());
    EXPECT_EQ(Rows(all, 12), 3) << Dump(all);
    if (IsPg()) {
        EXPECT_TRUE(e.IsNull()) << Dump(e);
    } else {
        EXPECT_EQ(Rows(e, 12), 3) << Dump(e);
    }
    ExpectClosed();
}

TEST_P(Catalog, PrimaryKeyListGivesBothColumnsInOrder) {
    Variant a = st->PrimaryKeyList("", Own(), T("parent"));
    ASSERT_EQ(Rows(a, 6), 2) << Dump(a);
    ExpectClosed();
    EXPECT_EQ(Column(a, 4), (std::vector<std::string>{"'region'", "'code'"}));
    // KEY_SEQ is bound as a 16-bit integer and handed out as a 32-bit one.
    EXPECT_EQ(Column(a, 5), (std::vector<std::string>{"kind3:1", "kind3:2"}));
    EXPECT_EQ(Show(a.At(3, 1)), Q(T("parent")));
    // SQLite names no key and gives the qualifier and owner as empty texts.
    EXPECT_EQ(Show(a.At(6, 0)), IsPg() ? "'cat_parent_pk'" : "Null");
    EXPECT_EQ(Show(a.At(1, 0)), IsPg() ? Q(Database()) : "''");
    EXPECT_EQ(Show(a.At(2, 0)), IsPg() ? Q(unique) : "''");

    Variant none = st->PrimaryKeyList("", Own(), T("view"));
    EXPECT_TRUE(none.IsNull()) << Dump(none);
    ExpectClosed();
}

// ForeignKeyList: an empty part is left open (a null pointer), so either
// table may be left out.
struct FkCase {
    const char* what;
    const char* pk;  // fixture table stem, or "" for none
    const char* fk;
    std::vector<std::vector<std::string>> rows;  // PKCOLUMN, FKCOLUMN, KEY_SEQ, UPDATE_RULE, DELETE_RULE
};
const FkCase kFkCases[] = {
    {"by primary-key table",
     "parent",
     "",
     {{"'region'", "'p_region'", "'1'", "kind3:3", "kind3:0"}, {"'code'", "'p_code'", "'2'", "kind3:3", "kind3:0"}}},
    {"by foreign-key table",
     "",
     "child",
     {{"'region'", "'p_region'", "'1'", "kind3:3", "kind3:0"}, {"'code'", "'p_code'", "'2'", "kind3:3", "kind3:0"}}},
    {"both tables",
     "parent",
     "child",
     {{"'region'", "'p_region'", "'1'", "kind3:3", "kind3:0"}, {"'code'", "'p_code'", "'2'", "kind3:3", "kind3:0"}}},
    {"table referring to itself", "node", "node", {{"'id'", "'up_id'", "'1'", "kind3:3", "kind3:3"}}},
    {"no such reference", "child", "parent", {}},
};

TEST_P(Catalog, ForeignKeyListWithEitherTableLeftOpen) {
    for (const FkCase& c : kFkCases) {
        SCOPED_TRACE(c.what);
        std::string pk = *c.pk ? T(c.pk) : "", fk = *c.fk ? T(c.fk) : "";
        Variant a = st->ForeignKeyList("", *c.pk ? Own() : "", pk, "", *c.fk ? Own() : "", fk);
        ExpectClosed();
        if (c.rows.empty()) {
            EXPECT_TRUE(a.IsNull()) << Dump(a);
            continue;
        }
        ASSERT_EQ(Rows(a, 13), static_cast<int32_t>(c.rows.size())) << Dump(a);
        for (int32_t r = 0; r < static_cast<int32_t>(c.rows.size()); ++r) {
            std::vector<std::string> got{Show(a.At(4, r)), Show(a.At(8, r)), Show(a.At(9, r)), Show(a.At(10, r)),
                                         Show(a.At(11, r))};
            EXPECT_EQ(got, c.rows[static_cast<size_t>(r)]) << Dump(a);
        }
        const std::string pkName = *c.pk ? T(c.pk) : T("parent");
        EXPECT_EQ(Show(a.At(3, 0)), Q(pkName));
        EXPECT_EQ(Show(a.At(7, 0)), Q(*c.fk ? T(c.fk) : T("child")));
        if (IsPg()) {
            EXPECT_EQ(Show(a.At(6, 0)), Q(unique));
            EXPECT_EQ(Show(a.At(12, 0)), std::string(c.pk) == "node" ? "'cat_node_up'" : "'cat_child_parent'");
        } else {
            EXPECT_EQ(Show(a.At(12, 0)), "Null");
            EXPECT_EQ(Show(a.At(13, 0)), "Null");
        }
    }
}

TEST_P(Catalog, StatisticsPassesItsOptions) {
    // SQL_INDEX_ALL (1): the key, the unique and the non-unique index.
    Variant a = st->Statistics("", Own(), T("parent"), 1, 0);
    ExpectClosed();
    ASSERT_EQ(Rows(a, 13), 4) << Dump(a);
    int32_t label = RowOf(a, 9, "label");
    int32_t serial = RowOf(a, 9, "serial_no");
    ASSERT_GE(label, 0) << Dump(a);
    ASSERT_GE(serial, 0) << Dump(a);
    EXPECT_EQ(Show(a.At(4, label)), "kind3:1");  // NON_UNIQUE
    EXPECT_EQ(Show(a.At(4, serial)), "kind3:0");
    EXPECT_EQ(Show(a.At(6, label)), Q(T("parent_label")));
    EXPECT_EQ(Show(a.At(7, label)), "kind3:3");                    // TYPE: other
    EXPECT_EQ(Show(a.At(8, RowOf(a, 9, "code"))), "kind3:2");      // SEQ_IN_INDEX
    EXPECT_EQ(Show(a.At(10, label)), "'A'");                       // COLLATION in its two-byte slot
    EXPECT_EQ(Show(a.At(13, label)), "Null");                      // FILTER_CONDITION
    EXPECT_EQ(Show(a.At(5, label)), IsPg() ? Q(unique) : "Null");  // INDEX_QUALIFIER

    // SQL_INDEX_UNIQUE (0): the non-unique index is left out.
    Variant u = st->Statistics("", Own(), T("parent"), 0, 0);
    ASSERT_EQ(Rows(u, 13), 3) << Dump(u);
    EXPECT_LT(RowOf(u, 9, "label"), 0);
}

TEST_P(Catalog, SpecialColumnsPassesTheColumnType) {
    // psqlODBC gives the row version (SQL_ROWVER, 2) and no best row id for
    // these tables; SQLite the other way round.
    Variant best = st->SpecialColumns(1, "", Own(), T("child"), 2, 1);
    ExpectClosed();
    Variant ver = st->SpecialColumns(2, "", Own(), T("child"), 0, 1);
    ExpectClosed();
    Variant& rows = IsPg() ? ver : best;
    Variant& none = IsPg() ? best : ver;
    EXPECT_TRUE(none.IsNull()) << Dump(none);
    ASSERT_EQ(Rows(rows, 8), 1) << Dump(rows);
    EXPECT_EQ(Show(rows.At(2, 0)), IsPg() ? "'xmin'" : "'_ROWID_'");
    EXPECT_EQ(Show(rows.At(4, 0)), IsPg() ? "'xid'" : "'integer'");
    EXPECT_EQ(Show(rows.At(3, 0)), "kind3:4");                        // DATA_TYPE
    EXPECT_EQ(Show(rows.At(6, 0)), IsPg() ? "kind3:4" : "kind3:10");  // LENGTH, 32-bit
    EXPECT_EQ(Show(rows.At(8, 0)), "kind3:2");                        // PSEUDO_COLUMN
    // SCOPE: psqlODBC leaves it NULL.
    EXPECT_EQ(Show(rows.At(1, 0)), IsPg() ? "Null" : "kind3:2");
}

TEST_P(Catalog, ProcedureListGivesFiveColumns) {
    Variant a = st->ProcedureList("", Own(), "%");
    ExpectClosed();
    if (!IsPg()) {
        // SQLite lists no procedures.
        EXPECT_TRUE(a.IsNull()) << Dump(a);
        return;
    }
    ASSERT_EQ(Rows(a, 5), 1) << Dump(a);
    EXPECT_EQ(Show(a.At(1, 0)), "''");
    EXPECT_EQ(Show(a.At(2, 0)), Q(unique));
    EXPECT_EQ(Show(a.At(3, 0)), "'cat_bump'");
    EXPECT_EQ(Show(a.At(4, 0)), "''");  // REMARKS
    // PROCEDURE_TYPE stays a 16-bit integer; psqlODBC calls every routine a function.
    EXPECT_EQ(Show(a.At(5, 0)), "kind2:2");
}

TEST_P(Catalog, ProcColumnsPassesEveryArgumentAsText) {
    // psqlODBC lists procedure columns only for a null column-name pointer,
    // which the member never passes: a name or "" restricts, and nothing
    // matches. SQLite has no procedures.
    for (const char* col : {"", "%", "n"}) {
        SCOPED_TRACE(col);
        Variant a = st->ProcColumns("", Own(), "cat_bump", col);
        EXPECT_TRUE(a.IsNull()) << Dump(a);
        ExpectClosed();
        EXPECT_EQ(st->Result(), 0);
    }
}

TEST_P(Catalog, TablePrivilegeListOfTheKeyTable) {
    Variant a = st->TablePrivilegeList("", Own(), T("parent"));
    ExpectClosed();
    int32_t n = Rows(a, 7);
    ASSERT_GT(n, 0) << Dump(a);
    int32_t sel = RowOf(a, 6, "SELECT");
    ASSERT_GE(sel, 0) << Dump(a);
    EXPECT_EQ(Show(a.At(3, sel)), Q(T("parent")));
    // IS_GRANTABLE in its four-byte slot; SQLite leaves it NULL and the
    // grantor empty.
    EXPECT_EQ(Show(a.At(7, sel)), IsPg() ? "'YES'" : "Null");
    if (IsPg()) {
        EXPECT_TRUE(Has(Column(a, 5), Q(con->uid))) << Dump(a);
    } else {
        EXPECT_EQ(Show(a.At(4, sel)), "''");
    }
}

TEST_P(Catalog, EmptyResultIsNullAndTheStatementIsClosed) {
    Variant a = st->TableList(Variant::Null(), OwnV(), "cat_no_such_table", Variant::Null());
    EXPECT_TRUE(a.IsNull()) << Dump(a);
    ExpectClosed();
    // The last return code is that of closing the cursor, and the end of data
    // went through Fetch.
    EXPECT_EQ(st->Result(), 0);
    EXPECT_EQ(st->VBerr, vt::OdbcErrBase + 11046);
    // The statement is still good for a query of its own.
    ASSERT_TRUE(st->Prep("SELECT code FROM " + (IsPg() ? unique + "." : std::string()) + T("parent")));
    EXPECT_TRUE(st->InUse());
}

TEST_P(Catalog, PreparedStatementLosesItsPreparation) {
    const std::string table = (IsPg() ? unique + "." : std::string()) + T("parent");
    raw->exec("INSERT INTO " + table + " VALUES ('N', 1, 'one', 's1', 1.5)");
    raw->exec("INSERT INTO " + table + " VALUES ('N', 2, 'two', 's2', 2.5)");
    ASSERT_TRUE(st->Prep("SELECT region, code, label FROM " + table + " ORDER BY code"));
    ASSERT_TRUE(st->Execute());
    ASSERT_TRUE(st->Fetch());  // a cursor left open in the middle
    ASSERT_EQ(st->NCols(), 3);

    Variant a = st->PrimaryKeyList("", Own(), T("parent"));
    EXPECT_EQ(Rows(a, 6), 2) << Dump(a);
    ExpectClosed();
    // The old query is gone: nothing more to fetch.
    EXPECT_FALSE(st->Fetch());
}

TEST_P(Catalog, CallsInARowOnTheClosedStatement) {
    Variant pk = st->PrimaryKeyList("", Own(), T("parent"));
    Variant none = st->PrimaryKeyList("", Own(), T("view"));
    Variant fk = st->ForeignKeyList("", Own(), T("parent"), "", "", "");
    Variant ix = st->Statistics("", Own(), T("child"), 1, 0);
    EXPECT_EQ(Rows(pk, 6), 2) << Dump(pk);
    EXPECT_TRUE(none.IsNull()) << Dump(none);
    EXPECT_EQ(Rows(fk, 13), 2) << Dump(fk);
    EXPECT_EQ(Rows(ix, 13), 1) << Dump(ix);
    ExpectClosed();
}

// A catalog call the driver manager refuses gives error value 1 and leaves
// its return code and diagnostic in place.
struct FailCase {
    const char* what;
    const char* state;
    Variant (*call)(vt::odbcstmt& st, const std::string& own, const std::string& table);
};
const FailCase kFailCases[] = {
    // An empty table name is a null pointer for SpecialColumns ...
    {"SpecialColumns without a table", "S1009",
     [](vt::odbcstmt& st, const std::string& own, const std::string&) {
         return st.SpecialColumns(1, "", own, "", 0, 1);
     }},
    // ... and for both tables of ForeignKeyList.
    {"ForeignKeyList without tables", "S1009",
     [](vt::odbcstmt& st, const std::string&, const std::string&) {
         return st.ForeignKeyList("", "", "", "", "", "");
     }},
    {"SpecialColumns with an unknown column type", "S1097",
     [](vt::odbcstmt& st, const std::string& own, const std::string& t) {
         return st.SpecialColumns(9, "", own, t, 0, 1);
     }},
    {"Statistics with an unknown uniqueness option", "S1100",
     [](vt::odbcstmt& st, const std::string& own, const std::string& t) { return st.Statistics("", own, t, 7, 0); }},
    {"Statistics with an unknown accuracy option", "S1101",
     [](vt::odbcstmt& st, const std::string& own, const std::string& t) { return st.Statistics("", own, t, 1, 9); }},
};

TEST_P(Catalog, RefusedCallGivesErrorOneWithItsDiagnostic) {
    for (const FailCase& c : kFailCases) {
        SCOPED_TRACE(c.what);
        Variant a = c.call(*st, Own(), T("parent"));
        ASSERT_TRUE(a.IsError()) << Dump(a);
        EXPECT_EQ(a.ErrorCode(), 1);
        EXPECT_EQ(st->Result(), SQL_ERROR);
        EXPECT_FALSE(st->OK());
        Variant d = st->ErrData();
        EXPECT_EQ(Show(d.At(2)), Q(c.state)) << Show(d.At(3));
        // The next call works on the same statement.
        EXPECT_EQ(Rows(st->PrimaryKeyList("", Own(), T("parent")), 6), 2);
        ExpectClosed();
    }
}

TEST_P(Catalog, StatementWithoutHandleGivesErrorOne) {
    ASSERT_TRUE(st->Kill());
    Variant a = st->TableList(Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null());
    ASSERT_TRUE(a.IsError()) << Dump(a);
    EXPECT_EQ(a.ErrorCode(), 1);
    EXPECT_EQ(st->Result(), SQL_INVALID_HANDLE);
}

ODBCTEST_BOTH_DB(Catalog);

// SQLite takes table names far longer than a name slot: such a name comes
// back cut to what the slot holds, on a whole character, and the columns
// after it are intact.
class CatalogLongName : public odbctest::BothDb {};

TEST_P(CatalogLongName, NameLongerThanItsSlot) {
    std::string name = "t_catlong_" + std::to_string(::getpid()) + "_";
    while (name.size() < 600) name += "\xC3\xA9";  // é, two bytes
    raw->exec("CREATE TABLE \"" + name + "\" (x INTEGER)");
    Variant a = st->TableList(Variant::Null(), Variant::Null(), name.substr(0, 12) + "%", Variant::Null());
    raw->exec("DROP TABLE \"" + name + "\"");
    ASSERT_EQ(Rows(a, 5), 1) << Dump(a);
    const std::string got = a.At(3, 0).Text();
    // The slot holds 512 bytes of text; a character cut in two there is
    // left out.
    std::string expect = name.substr(0, 512);
    if ((static_cast<unsigned char>(expect.back()) & 0xC0) == 0xC0) expect.pop_back();
    EXPECT_EQ(got, expect);
    EXPECT_EQ(Show(a.At(4, 0)), "'TABLE'");
}

INSTANTIATE_TEST_SUITE_P(Db, CatalogLongName, ::testing::Values(odbctest::Db::Lite), odbctest::ParamName);

}  // namespace
