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
    if (IsPg()) raw->exec("CREATE FUNCTION " + name + ".cat_twice(n integer) RETURNS integer LANGUAGE sql AS 'SELECT n * 2'");
    if (!IsPg()) return;
    auto tryit = [&](const char* what, SQLCHAR* q, SQLSMALLINT ql, SQLCHAR* o, SQLSMALLINT ol, SQLCHAR* p, SQLSMALLINT pl, SQLCHAR* c, SQLSMALLINT cl) {
        SQLHSTMT h; SQLAllocHandle(SQL_HANDLE_STMT, raw->hdbc(), &h);
        SQLRETURN r = SQLProcedureColumns(h, q, ql, o, ol, p, pl, c, cl);
        int n = 0; while (SQL_SUCCEEDED(SQLFetch(h))) { ++n; char b[200]; SQLLEN l; for (int k=1;k<=5;++k){ SQLGetData(h, k, SQL_C_CHAR, b, 200, &l); std::cout << "<" << (l<0?"NULL":b) << ">"; } std::cout << "\n"; }
        std::cout << what << " rc " << r << " rows " << n << " " << testsupport::Diagnostics(SQL_HANDLE_STMT, h) << "\n";
        SQLFreeHandle(SQL_HANDLE_STMT, h);
    };
    std::string sch = name; std::string pn = "cat_twice"; std::string pc = "%";
    SQLCHAR* S = (SQLCHAR*)sch.data(); SQLCHAR* P = (SQLCHAR*)pn.data(); SQLCHAR* C = (SQLCHAR*)pc.data();
    SQLCHAR E[1] = {0};
    std::cout << Dump(st->ProcColumns("", name, "cat_twice", "n")) << Dump(st->ProcColumns("", name, "cat_bump", "step")) << Dump(st->ProcColumns("", name, "cat_bump", "n"));
    tryit("nulls", nullptr, 0, nullptr, 0, P, SQL_NTS, nullptr, 0);
    tryit("nulls+schema", nullptr, 0, S, SQL_NTS, P, SQL_NTS, nullptr, 0);
    tryit("empty q", E, 0, S, SQL_NTS, P, SQL_NTS, nullptr, 0);
    tryit("empty q, col %", E, 0, S, SQL_NTS, P, SQL_NTS, C, 1);
    tryit("null q, col %", nullptr, 0, S, SQL_NTS, P, SQL_NTS, C, 1);
    tryit("null q, col empty", nullptr, 0, S, SQL_NTS, P, SQL_NTS, E, 0);
    tryit("null q, col empty", nullptr, 0, S, SQL_NTS, P, SQL_NTS, E, 0);
}

ODBCTEST_BOTH_DB(Catalog);

}  // namespace
