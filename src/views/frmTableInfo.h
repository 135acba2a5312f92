// The table information window: the primary key, the foreign keys in both
// directions and the indexes of one table, read from the ODBC catalog. The
// columns window names the table (Qualifier, Owner, Table) and shows it; the
// window refreshes itself when it loads, is activated or gets the focus, and
// reads the catalog only when the table differs from the one it shows.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "common/variant.h"

class QLabel;
class QPushButton;

namespace vt {
class odbcstmt;
namespace ui {
class FlexGrid;
}

class frmTableInfo : public QWidget {
    Q_OBJECT
public:
    explicit frmTableInfo(QWidget* parent = nullptr);
    ~frmTableInfo() override;
    // The one window, created when there is none; nullptr when none is open.
    static frmTableInfo* Instance();
    static frmTableInfo* IfOpen();

    // The table to describe: catalog qualifier, library, table name.
    Variant Qualifier, Owner, Table;

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    ui::FlexGrid *Grid1 = nullptr, *Grid2 = nullptr, *Grid3 = nullptr;
    QPushButton* Command1 = nullptr;

public slots:
    void Command1_Click();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Form_Load();
    void Form_Activate();
    void Form_GotFocus();
    void Form_Unload();
    void RefreshGrids();
    // Starts a grid afresh: no fixed cells, the headers in its single row.
    static void StartGrid(ui::FlexGrid* g, const std::vector<const char*>& headers, const std::vector<double>& widths);

    std::shared_ptr<odbcstmt> stmt_;
    // The table of the last refresh; none right after loading.
    bool shown_ = false;
    Variant lastTable_, lastOwner_, lastQualifier_;
    bool loaded_ = false;
    bool unloaded_ = false;
    bool watching_ = false;  // connected to the frame's activations
};

// The text of a catalog value in a grid cell: Null gives an empty cell,
// numbers their plain decimal form.
std::string CatalogCellText(const Variant& v);

// Appends one row to g whose cells, from column 0 on, hold the texts given.
void AddGridRow(ui::FlexGrid* g, const std::vector<std::string>& cells);

}  // namespace vt
