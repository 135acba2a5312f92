// Catalog queries of odbcstmt against a fixture schema on both drivers.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "odbc_test_env.h"

namespace {

using odbctest::Db;
using vt::Variant;

std::string Show(const Variant& v) {
    if (v.IsNull()) return "Null";
    if (v.IsEmpty()) return "Empty";
    if (v.IsError()) return "Error " + std::to_string(v.ErrorCode());
    if (v.IsText()) return "'" + v.Text() + "'";
    if (v.IsArray()) return "array";
    return "k" + std::to_string(v.VarType()) + ":" + std::to_string(v.IntValue());
}

std::string Dump(const Variant& a) {
    if (!a.IsArray()) return Show(a) + "\n";
    std::ostringstream os;
    for (int r = a.LBound(2); r <= a.UBound(2); ++r) {
        for (int c = a.LBound(1); c <= a.UBound(1); ++c) os << Show(a.At(c, r)) << " | ";
        os << "\n";
    }
    return os.str();
}

class Catalog : public odbctest::BothDb {
protected:
    void SetUp() override {
        BothDb::SetUp();
        if (HasFatalFailure()) return;
        name = odbctest::UniqueName("cat");
        std::ifstream in(std::string(VANTOREL_FIXTURES) + (IsPg() ? "/catalog_pg.sql" : "/catalog_lite.sql"));
        ASSERT_TRUE(in) << "fixture missing";
        std::string line, stmt;
        while (std::getline(in, line)) {
            if (line.rfind("--", 0) == 0) continue;
            for (size_t p; (p = line.find(IsPg() ? "@S@" : "@P@")) != std::string::npos;)
                line.replace(p, 3, IsPg() ? name : name + "_");
            stmt += line + "\n";
            if (!line.empty() && line.back() == ';') {
                raw->exec(stmt);
                stmt.clear();
            }
        }
        loaded = true;
    }
    void TearDown() override {
        BothDb::TearDown();
        if (!loaded) return;
        if (IsPg()) raw->exec("DROP SCHEMA " + name + " CASCADE");
        else
            for (const char* t : {"view", "child", "node", "parent"})
                raw->exec(std::string(t) == "view" ? "DROP VIEW " + name + "_view" : "DROP TABLE " + name + "_" + t);
        if (!IsPg()) raw->exec("DROP TABLE \"" + name + "_pad \"");
    }
    std::string name;
    bool loaded = false;
};

TEST_P(Catalog, Probe) {
    std::string own = IsPg() ? name : "";
    std::string t = [&](const char* s) { return IsPg() ? std::string("cat_") + s : name + "_" + s; }("parent");
    std::string pre = IsPg() ? "cat_" : name + "_";
    std::cout << "TableList\n" << Dump(st->TableList(Variant::Null(), IsPg() ? Variant(name) : Variant::Null(), Variant(pre + "%"), Variant::Null()));
    std::cout << "TableList %\n" << Dump(st->TableList("%", "", "", ""));
    std::cout << "TableList owner %\n" << Dump(st->TableList("", "%", "", ""));
    std::cout << "Priv\n" << Dump(st->TablePrivilegeList("", own, pre + "parent"));
    std::cout << "PK\n" << Dump(st->PrimaryKeyList("", own, pre + "parent"));
    std::cout << "FK\n" << Dump(st->ForeignKeyList("", own, pre + "parent", "", "", ""));
    std::cout << "FK2\n" << Dump(st->ForeignKeyList("", "", "", "", own, pre + "child"));
    std::cout << "FK3\n" << Dump(st->ForeignKeyList("", own, pre + "node", "", own, pre + "node"));
    std::cout << "Special\n" << Dump(st->SpecialColumns(1, "", own, pre + "child", 0, 1));
    std::cout << "Special2\n" << Dump(st->SpecialColumns(1, "", own, pre + "parent", 0, 1));
    std::cout << "Stat\n" << Dump(st->Statistics("", own, pre + "parent", 1, 0));
    std::cout << "Col\n" << Dump(st->ColumnList(Variant::Null(), IsPg() ? Variant(name) : Variant::Null(), Variant(pre + "%"), Variant::Null()));
    std::cout << "Proc\n" << Dump(st->ProcedureList("", own, "%"));
    std::cout << "ProcCol\n" << Dump(st->ProcColumns("", own, "%", "%"));
}

ODBCTEST_BOTH_DB(Catalog);

}  // namespace
