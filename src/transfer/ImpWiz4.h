// The import wizard's third step for an existing table: the source columns
// paired with the table's columns, then Finish, which copies the records
// through an INSERT with the paired column list.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/variant.h"
#include "ui/flexgrid.h"
#include "ui/single_instance.h"

namespace vt {

class odbcstmt;
class ImportStatus;
namespace deskdb {
class Database;
class Recordset;
}  // namespace deskdb

class ImpWiz4 : public QWidget, public ui::SingleInstance<ImpWiz4> {
    Q_OBJECT
public:
    ImpWiz4();
    ~ImpWiz4() override;

    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QListWidget *List1, *List2;
    ui::FlexGrid* GR;
    QPushButton *cbAddRelationship, *Command1;
    QLineEdit *Text2, *Text3;

    std::shared_ptr<deskdb::Database> DBCon;
    std::shared_ptr<deskdb::Recordset> RecSet;
    Variant TBName, TBLib;

    void AddCols(const Variant& x);
    void MRimport(int32_t NRB, const std::string& stms);
    void cbAddRelationship_Click();
    void Command1_Click();
    void Form_Load();
    // Key codes as the grid reports them (Qt::Key); Delete removes the pair
    // of the current row.
    void GR_KeyDown(int key);

    // The mapping, in the order the pairs were added: (source, target).
    const std::vector<std::pair<std::string, std::string>>& Mapping() const { return pairs_; }
    // The statement texts Finish builds from the mapping (block: with the
    // row clause where the database takes one).
    std::string SingleRowText() const;
    std::string BlockText() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void ShowMapping();
    std::string Head() const;
    std::string ValuePart() const;
    // The source column of each pair, in mapping order.
    std::vector<std::string> SourceColumns() const;
    // The statement made and the status window at "Preping Insert...".
    ImportStatus* StartStatus();

    std::vector<std::pair<std::string, std::string>> pairs_;
    std::shared_ptr<odbcstmt> stmt;
    bool loaded_ = false;
};

}  // namespace vt
