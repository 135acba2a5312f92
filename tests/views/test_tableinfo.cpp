#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>

#include "views/catalog_windows.h"

using namespace vt;
using catalogtest::DataRows;
using catalogtest::Row;
using Rows = std::vector<std::vector<std::string>>;

namespace {

class TableInfo : public catalogtest::CatalogWindows {
protected:
    // Describe Table from the columns window on a fixture table.
    frmTableInfo* Describe(const std::string& stem) {
        outview* w = ColumnsOn(stem);
        if (!w) return nullptr;
        w->Command2_Click();
        guitest::Settle();
        return frmTableInfo::IfOpen();
    }
    // The index rows as name, "Uniq?", column; without the table-statistics
    // row a driver may send first.
    static Rows Indexes(const frmTableInfo* t) {
        Rows out;
        for (int i = 1; i < t->Grid3->Rows(); ++i) {
            auto r = Row(t->Grid3, i);
            if (!r[1].empty()) out.push_back({r[1], r[2], r[3], r[4]});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string Ix(const std::string& stem) const { return T(stem); }
    // Describe Table pressed again, the columns window active as a click on it makes it.
    static void DescribeAgain(outview* w) {
        ui::BringToFront(w);
        guitest::Settle();
        w->Command2_Click();
        guitest::Settle();
    }
};

INSTANTIATE_TEST_SUITE_P(Db, TableInfo, ::testing::Values(odbctest::Db::Pg, odbctest::Db::Lite), odbctest::ParamName);

TEST_P(TableInfo, KeysAndIndexesOfATableWithACompositeKey) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->windowTitle().toStdString(), "Table Information: " + Qual() + "." + Lib() + "." + T("parent"));
    EXPECT_EQ(Row(t->Grid1, 0), (std::vector<std::string>{"Key Seq", "Column Name", "Primary Key Identifier"}));
    EXPECT_EQ(t->Grid1->FixedRows(), 1);
    EXPECT_DOUBLE_EQ(t->Grid1->ColWidth(1), 2500);
    // Two key columns in key order.
    const std::string pkName = IsPg() ? "ti_parent_pk" : "";
    EXPECT_EQ(DataRows(t->Grid1), (Rows{{"1", "region", pkName}, {"2", "code", pkName}}));

    // Referred to by the child over both columns: "IN" rows.
    EXPECT_EQ(Row(t->Grid2, 0), (std::vector<std::string>{"Type", "Key Seq", "My Field", "Table Name", "Foreign Name",
                                                          "Foreign Key Identifier"}));
    const std::string fkName = IsPg() ? "ti_child_parent" : "";
    EXPECT_EQ(DataRows(t->Grid2), (Rows{{"IN", "1", "region", T("child"), "p_region", fkName},
                                        {"IN", "2", "code", T("child"), "p_code", fkName}}));

    // Unique and non-unique indexes, the key's own index among them.
    EXPECT_EQ(Row(t->Grid3, 0),
              (std::vector<std::string>{"Index Qualifier", "Index Name", "Uniq?", "Seq", "Column Name", "Order"}));
    EXPECT_DOUBLE_EQ(t->Grid3->ColWidth(2), 750);
    EXPECT_DOUBLE_EQ(t->Grid3->ColWidth(5), 1000);
    Rows ix = Indexes(t);
    auto has = [&](const std::vector<std::string>& want) { return std::find(ix.begin(), ix.end(), want) != ix.end(); };
    EXPECT_TRUE(has({Ix("parent_serial"), "Y", "1", "serial_no"})) << ::testing::PrintToString(ix);
    EXPECT_TRUE(has({Ix("parent_label"), "N", "1", "label"})) << ::testing::PrintToString(ix);
    if (IsPg()) {
        EXPECT_TRUE(has({"ti_parent_pk", "Y", "1", "region"}));
        EXPECT_TRUE(has({"ti_parent_pk", "Y", "2", "code"}));
    }
    // A row whose NON_UNIQUE is NULL (table statistics) has an empty cell.
    for (const auto& r : DataRows(t->Grid3))
        EXPECT_TRUE(r[2] == "Y" || r[2] == "N" || (r[2].empty() && r[1].empty())) << ::testing::PrintToString(r);
}

TEST_P(TableInfo, OutgoingKeysAndASelfReference) {
    frmTableInfo* t = Describe("child");
    ASSERT_TRUE(t);
    const std::string fkName = IsPg() ? "ti_child_parent" : "";
    const std::string pkName = IsPg() ? "ti_parent_pk" : "";
    // "OUT": this table's column first, then the other table's side.
    EXPECT_EQ(DataRows(t->Grid2), (Rows{{"OUT", "1", "p_region", T("parent"), "region", pkName},
                                        {"OUT", "2", "p_code", T("parent"), "code", pkName}}));

    t = Describe("node");
    ASSERT_TRUE(t);
    const std::string up = IsPg() ? "ti_node_up" : "", nodePk = IsPg() ? "ti_node_pk" : "";
    EXPECT_EQ(DataRows(t->Grid2), (Rows{{"IN", "1", "id", T("node"), "up_id", up},
                                        {"OUT", "1", "up_id", T("node"), "id", nodePk}}));
    EXPECT_EQ(DataRows(t->Grid1), (Rows{{"1", "id", nodePk}}));
}

TEST_P(TableInfo, NoRowsLeaveOnlyAnOrdinaryHeaderRow) {
    frmTableInfo* t = Describe("bare");
    ASSERT_TRUE(t);
    for (ui::FlexGrid* g : {t->Grid1, t->Grid2}) {
        EXPECT_EQ(g->Rows(), 1);
        EXPECT_EQ(g->FixedRows(), 0);  // shown as a row, not as a header
        EXPECT_EQ(g->model()->rowCount(), 1);
    }
    EXPECT_EQ(t->Grid1->TextMatrix(0, 2), "Primary Key Identifier");
    EXPECT_EQ(t->Grid2->TextMatrix(0, 5), "Foreign Key Identifier");
    // Statistics may still bring the table's own statistics row.
    EXPECT_TRUE(Indexes(t).empty()) << ::testing::PrintToString(DataRows(t->Grid3));
    if (t->Grid3->Rows() == 1) {
        EXPECT_EQ(t->Grid3->FixedRows(), 0);
        EXPECT_EQ(t->Grid3->TextMatrix(0, 2), "Uniq?");
    }

    // A table that does not exist: every grid its header alone.
    t = Describe("no_such_table");
    ASSERT_TRUE(t);
    for (ui::FlexGrid* g : {t->Grid1, t->Grid2, t->Grid3}) {
        EXPECT_EQ(g->Rows(), 1);
        EXPECT_EQ(g->FixedRows(), 0);
    }
}

TEST_P(TableInfo, NamesBeyondAscii) {
    frmTableInfo* t = Describe("Straße");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->windowTitle().toStdString(), "Table Information: " + Qual() + "." + Lib() + "." + T("Straße"));
    ASSERT_EQ(DataRows(t->Grid1).size(), 1u);
    EXPECT_EQ(DataRows(t->Grid1)[0][1], "größe");
    if (IsPg()) EXPECT_EQ(DataRows(t->Grid1)[0][2], "ti_Straße_pk");
}

TEST_P(TableInfo, TheCatalogIsReadOnlyWhenTheTableChanges) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    const size_t before = Indexes(t).size();
    const std::string on = " ON " + (IsPg() ? prefix + "." : std::string()) + T("parent");
    auto shows = [&](frmTableInfo* w, const std::string& index) {
        for (const auto& r : Indexes(w))
            if (r[0] == index) return true;
        return false;
    };
    raw->exec("CREATE INDEX " + Ix("parent_one") + on + " (code)");

    // Described again while open, activated and focused again: the same
    // table, so the grids stay as they were.
    t = Describe("parent");
    ASSERT_TRUE(t);
    ui::BringToFront(t);
    t->setFocus();
    guitest::Settle();
    EXPECT_EQ(Indexes(t).size(), before);
    EXPECT_FALSE(shows(t, Ix("parent_one")));

    // Closed and described again: read afresh, the same rows and the new one.
    t->Command1_Click();
    guitest::Settle();
    EXPECT_FALSE(frmTableInfo::IfOpen());
    t = Describe("parent");
    ASSERT_TRUE(t);
    EXPECT_TRUE(shows(t, Ix("parent_one")));
    EXPECT_EQ(Indexes(t).size(), before + 1);

    // The same name in capitals is another table to the window (both
    // drivers find the same table under it).
    raw->exec("CREATE INDEX " + Ix("parent_two") + on + " (label, code)");
    outview* w = outview::IfOpen();
    w->tables->setEditText(QString::fromStdString(IsPg() ? std::string("TI_PARENT") : prefix + "PARENT"));
    DescribeAgain(w);
    EXPECT_TRUE(shows(t, Ix("parent_two")));
    EXPECT_EQ(Indexes(t).size(), before + 3);
}

TEST_P(TableInfo, ANewTableShowsOnTheNextActivation) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    // Set while the window is not active: it still shows the first table.
    outview* w = outview::IfOpen();
    ui::BringToFront(w);
    guitest::Settle();
    t->Table = Variant(T("node"));
    EXPECT_EQ(DataRows(t->Grid1).size(), 2u);
    ui::BringToFront(t);
    guitest::Settle();
    ASSERT_EQ(DataRows(t->Grid1).size(), 1u);
    EXPECT_EQ(DataRows(t->Grid1)[0][1], "id");
}

TEST_P(TableInfo, AnotherQualifierIsReadAnew) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    const size_t before = Indexes(t).size();
    raw->exec("CREATE INDEX " + Ix("parent_q") + " ON " + (IsPg() ? prefix + "." : std::string()) + T("parent") +
              " (code)");
    // The same library and table under another qualifier typed in (neither
    // driver restricts by it): the catalog is read again.
    outview* w = outview::IfOpen();
    w->quals->setEditText(QStringLiteral("vt_other"));
    DescribeAgain(w);
    EXPECT_EQ(t->Qualifier.Text(), "vt_other");
    EXPECT_EQ(Indexes(t).size(), before + 1) << ::testing::PrintToString(Indexes(t));
}

// SQLite has no libraries.
class TableInfoPg : public TableInfo {};
INSTANTIATE_TEST_SUITE_P(Db, TableInfoPg, ::testing::Values(odbctest::Db::Pg), odbctest::ParamName);

TEST_P(TableInfoPg, AnotherLibraryIsReadAnew) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    const std::string other = prefix + "_b";
    raw->exec("CREATE SCHEMA " + other);
    drops.insert(drops.begin(), "DROP SCHEMA " + other + " CASCADE");
    raw->exec("CREATE TABLE " + other + ".ti_parent (only_key INTEGER PRIMARY KEY)");
    outview* w = outview::IfOpen();
    w->Libs->setEditText(QString::fromStdString(other));
    w->tables->setEditText(QStringLiteral("ti_parent"));
    DescribeAgain(w);
    EXPECT_EQ(DataRows(t->Grid1), (Rows{{"1", "only_key", "ti_parent_pkey"}}));
    EXPECT_EQ(t->Grid2->Rows(), 1);
}

TEST_P(TableInfo, ARestoredWindowAndTheCloseKeys) {
    frmTableInfo* t = Describe("parent");
    ASSERT_TRUE(t);
    QMdiSubWindow* sub = ui::SubWindowOf(t);
    ASSERT_TRUE(sub);
    sub->showMinimized();
    guitest::Settle();
    ASSERT_TRUE(sub->isMinimized());
    t = Describe("node");
    ASSERT_TRUE(t);
    EXPECT_FALSE(sub->isMinimized());
    EXPECT_EQ(DataRows(t->Grid1).size(), 1u);
    EXPECT_TRUE(t->Command1->isDefault());

    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        t = Describe("parent");
        ASSERT_TRUE(t);
        t->Grid1->setFocus();
        QTest::keyClick(t->Grid1, key);
        guitest::Settle();
        EXPECT_FALSE(frmTableInfo::IfOpen()) << key;
    }
}

}  // namespace
