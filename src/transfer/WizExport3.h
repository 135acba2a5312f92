// The export wizard: one child window of the frame that writes the result of
// one SQL statement into a new table of a desktop database or file. Its grid
// describes the statement's result columns and is at the same time the
// structure of the table to create; the user picks the kind of target, its
// path and the table's name, may change grid cells in place, and Export runs
// the statement again and copies its rows through the desktop engine.
#pragma once

#include <QLineEdit>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "common/variant.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vt {
class odbcstmt;
namespace deskdb {
class Database;
class Recordset;
class TableDef;
}  // namespace deskdb
namespace ui {
class FlexGrid;
class StatusPanels;
}  // namespace ui

// The browse button's dialog: it keeps the name of its last use.
struct ExportFileDialog {
    std::string Filter;
    std::string FileName;
    // Shows the open-file dialog; a cancel leaves FileName as it was.
    void ShowOpen();
};

class WizExport3 : public QWidget {
    Q_OBJECT
public:
    explicit WizExport3(QWidget* parent = nullptr);
    ~WizExport3() override;

    // The one export window (created on first use) and the open one, if any.
    static WizExport3* Instance();
    static WizExport3* IfOpen();
    // The editor's hand-off: the statement described, the window shown in
    // the frame (or brought to the front when it is open already).
    static WizExport3* ShowWith(const Variant& s);

    // ---- public interface ---------------------------------------------------
    Variant STM;
    int16_t ExpType = 0;
    Variant EXPSource;
    bool CheckTableExists(const Variant& Tb);
    bool CreateDatabase(const Variant& Tb);
    void SetStmt(const Variant& s);

    // ---- controls -------------------------------------------------------------
    QLabel *Label1, *Label2, *Label3, *Label4;
    QComboBox* Combo2;
    QLineEdit* TargetFileName;
    QPushButton* Command3;
    QLineEdit* txtTable;
    ui::FlexGrid* EG;
    QLineEdit* Text1;
    QPushButton* Command1;
    QPushButton* Command2;
    ExportFileDialog CommonDialog1;
    ui::StatusPanels* mSB;

    // The window's statement (for looking at its life between runs).
    const std::shared_ptr<odbcstmt>& Statement() const { return ExpStmt; }
    // The definition of the table the last run made.
    const std::shared_ptr<deskdb::TableDef>& TableDefinition() const { return ExpTableDef; }

    // The texts of panel 1 at the end of a run.
    static constexpr const char* kComplete = "Complete!";
    static constexpr const char* kFailed = "Failed!";

public slots:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    // Key codes as the grid and the editor report them (Qt::Key); set
    // *handled to consume the key.
    void EG_KeyDown(int key, int shift, bool* handled);
    void Text1_KeyDown(int key, int shift, bool* handled);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void Form_Load();
    void RunExport();
    // Refuses grid rows that cannot become fields before anything is
    // opened: the boxes are shown here; false when the run must stop.
    bool CheckStructure();
    // The steps of CreateDatabase. The counters of one run: rows read and
    // written, the start time, and whether the copy has started.
    struct RunCounts {
        int32_t read = 0, written = 0;
        float start = 0;
        bool started = false;
    };
    // Opens the target into ExpDB; false after the "Problem with export" box.
    bool OpenTarget();
    // Makes the new table from the grid's rows (the engine raises).
    void MakeTable(const std::string& table);
    // Copies every row of the statement into ExpRecSet with the counters in
    // the status bar (the engine raises).
    void CopyRows(RunCounts& run);
    // Panels 3 and 5: the rows written and the rate.
    void ShowWritten(const RunCounts& run);
    // Closes the recordset and the database, the rows written so far
    // reaching the file; the first error on the way in *problem.
    void CloseTarget(std::string* problem);
    // The "Problem with export" box and the failed end of a run.
    void ReportProblem(const std::string& description);

    std::shared_ptr<odbcstmt> ExpStmt;
    std::shared_ptr<deskdb::Database> ExpDB;
    std::shared_ptr<deskdb::TableDef> ExpTableDef;
    std::shared_ptr<deskdb::Recordset> ExpRecSet;
    bool loaded_ = false;
    double defaultColTwips_ = 0;  // the grid's own column width
};

}  // namespace vt
