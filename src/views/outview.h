// The columns window: pick a qualifier, a library and a table from the ODBC
// catalog, see the table's columns, and collect column names (bare or
// qualified) into a list that goes to the clipboard as one comma-separated
// text. Describe Table opens the table information window on the same table.
// The window exists once; it lists tables on a statement of its own and
// reads columns through the program-wide statement.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <vector>

#include "common/variant.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vt {
class odbcstmt;
namespace ui {
class FlexGrid;
}

class outview : public QWidget {
    Q_OBJECT
public:
    explicit outview(QWidget* parent = nullptr);
    ~outview() override;
    static outview* Instance();
    static outview* IfOpen();
    // Shows the window in the frame, or brings the open one back.
    static void ShowWindow();

    void load_tables();
    void grid_clear();
    void grid_populate();

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr;
    QComboBox *quals = nullptr, *Libs = nullptr, *tables = nullptr;
    QListWidget* List1 = nullptr;
    QPushButton *Command1 = nullptr, *Command2 = nullptr, *Command3 = nullptr, *Command4 = nullptr,
                *Command5 = nullptr;
    QGroupBox* Frame1 = nullptr;
    std::array<QRadioButton*, 4> Option1{};
    ui::FlexGrid* GRID = nullptr;

public slots:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void Command4_Click();
    void Command5_Click();
    void tables_Click();
    void Libs_Click();
    void GRID_DblClick();
    void List1_DblClick();

    // The window's inside: 9048 by 4980 twips.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Form_Load();
    void Form_Unload();
    // The value a combo box stands for in a catalog call: Null when it is
    // disabled, else its text (the picked item, or what was typed).
    static Variant CurrentValue(const QComboBox* box);
    // Fills a sorted combo box with texts, leaving nothing picked.
    static void FillSorted(QComboBox* box, const std::vector<QString>& items);

    std::shared_ptr<odbcstmt> stmt_;
    bool loaded_ = false;
    bool unloaded_ = false;
};

}  // namespace vt
