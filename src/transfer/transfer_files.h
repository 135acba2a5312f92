// What the import and export wizards share about desktop files: the file
// patterns of their open-file dialogs.
#pragma once

#include <string>

namespace vt::transfer {

// A dialog filter ("Name|pattern;pattern|Name|pattern") with the names kept
// as they are and, beside each pattern, the other file forms the desktop
// engine reads and writes for that kind: *.xlsx beside *.xls (a workbook
// named .xlsx is written as one) and *.wk1 beside *.wks (the worksheets
// written are WK1 files).
std::string WithEngineForms(const std::string& filter);

}  // namespace vt::transfer
