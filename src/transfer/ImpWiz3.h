// The import wizard's third step for a new table: the editable CREATE TABLE
// text, the rows per bind, and Import!, which creates the table and copies
// the records record by record or in blocks.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"
#include "ui/single_instance.h"

namespace vt {

class odbcstmt;
class ImportStatus;
namespace deskdb {
class Database;
class Recordset;
}  // namespace deskdb

class ImpWiz3 : public QWidget, public ui::SingleInstance<ImpWiz3> {
    Q_OBJECT
public:
    ImpWiz3();
    ~ImpWiz3() override;

    QLabel *Label1, *Label2, *Label3, *Label4;
    QPlainTextEdit* Text1;
    QLineEdit *Text2, *Text3;
    QPushButton *Command1, *Command3;

    Variant TBName, TBLib;
    std::shared_ptr<deskdb::Database> DBCon;
    std::shared_ptr<deskdb::Recordset> RecSet;

    void AddCols(const Variant& x);
    void MakeCreateStatement();
    void MakeInsertStatement(int32_t NRB);
    void MRimport(int32_t NRB);
    void Command1_Click();
    void Command3_Click();
    void Form_Unload();

    const Variant& InsertStatement() const { return InsertText; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    std::string TargetName() const;
    // The names of ImportCols, in import order.
    std::vector<std::string> ColumnNames() const;
    // The table created and the status window at "Preping Insert...";
    // false (status closed, statement dropped) when the CREATE failed.
    bool Opening();

    Variant ImportCols;
    Variant InsertText;
    std::shared_ptr<odbcstmt> stmt;
};

// The type text of the CREATE TABLE statement for an engine field type and
// size (" INTEGER", " CHAR(10)", ...; empty for a type without one).
std::string ImportTypeText(int type, int32_t size);

}  // namespace vt
