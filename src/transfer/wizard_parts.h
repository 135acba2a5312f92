// The pieces every window of the import wizard builds the same way: named
// labels and buttons (the names are what tests and the accessibility bus
// find them by), the row of buttons at a step's bottom right, showing a step
// in the frame, and closing the status window and the source of a copy.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <initializer_list>
#include <memory>

namespace vt {

class odbcstmt;
namespace deskdb {
class Database;
class Recordset;
}  // namespace deskdb

QLabel* WizardLabel(QWidget* parent, const char* text, const char* name, bool wordWrap = false);
QPushButton* WizardButton(QWidget* parent, const char* text, const char* name);

// The buttons right-aligned in one row, in the order given.
QHBoxLayout* WizardButtonRow(std::initializer_list<QWidget*> buttons);

// A step into the frame: added as a child window the first time, else shown
// again; then in front.
void ShowWizardStep(QWidget* step);

// The rows per bind typed in a step; false, after telling the user, when
// there are more than 1000.
bool ReadRowsPerBind(const QString& text, int32_t& rows);

// The insert statement of a copy was refused: the box, the statement
// dropped (when given) and the status window closed.
void ReportPrepFailed(odbcstmt* drop = nullptr);

// Closes the import's status window when it is open.
void CloseImportStatus();

// The end of a copy: the status window closed, the source recordset and its
// database closed (a source that is gone already leaves nothing to do) and
// let go.
void CloseImportSource(std::shared_ptr<deskdb::Recordset>& rs, std::shared_ptr<deskdb::Database>& db);

}  // namespace vt
