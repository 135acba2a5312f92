// The pieces every window of the import wizard builds the same way: named
// labels and buttons (the names are what tests and the accessibility bus
// find them by), the row of buttons at a step's bottom right, showing a step
// in the frame, the target's name, and closing the
// status window, the source and the step after a copy.
#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "common/variant.h"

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

// The target name of the generated statements: library, the data source's
// separator (gQualSep, "." when it told none) and table when the library,
// trimmed, is not empty; else the table. Both as typed.
std::string ImportTargetName(const Variant& lib, const Variant& table);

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

// The close-down of a step after its copy: the status window and the
// source closed, then the step's window.
void CloseCopyStep(QWidget* step, std::shared_ptr<deskdb::Recordset>& rs, std::shared_ptr<deskdb::Database>& db);

}  // namespace vt
