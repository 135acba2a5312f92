// The import wizard's second step: the target library and table, probed in
// the catalog; an existing table leads to the mapping step, a new one to
// the CREATE TABLE step.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "common/variant.h"
#include "ui/single_instance.h"

namespace vt {

class odbcstmt;
namespace deskdb {
class Database;
class Recordset;
}  // namespace deskdb

class ImpWiz2 : public QWidget, public ui::SingleInstance<ImpWiz2> {
    Q_OBJECT
public:
    ImpWiz2();
    ~ImpWiz2() override;

    QLabel *Label1, *Label2, *Label3;
    QLineEdit *Lib, *Table;
    QPushButton *Command1, *Command3;

    std::shared_ptr<deskdb::Database> DBCon;
    std::shared_ptr<deskdb::Recordset> RecSet;

    void AddCols(const Variant& x);
    void Command1_Click();
    void Command3_Click();

    const Variant& ImportColumns() const { return ImportCols; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    Variant ImportCols;
    std::shared_ptr<odbcstmt> stmt;
};

// Copies the names of x (an array 0..n, element n empty) into cols (0..n,
// element n left empty); nothing when x is no array.
void ImportCopyColumns(const Variant& x, Variant& cols);

// Whether a catalog's table name matches the typed name as an ODBC search
// pattern (% and _ wildcards, backslash escape), without regard to case.
bool ImportNameMatches(const std::string& name, const std::string& pattern);

}  // namespace vt
