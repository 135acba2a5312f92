// The editor's hand-off to the export wizard.
#include "common/host.h"
#include "editor/form1.h"
#include "transfer/WizExport3.h"

namespace vt {

void form1::mnuExportCurrentStatement_Click() {
    const Variant s = get_sql_str();
    // Empty means no text, no ";" or a caret past the last one: in "select 1;" SelStart() of 8
    // finds the statement, 9 does not.
    if (s.IsEmpty()) {
        MsgBox("No statement! Ensure that you 1) have a statement, 2) the statement ends with a ';', 3) the cursor is "
               "positioned between the beginning of the statement and the ';'",
               vbOKOnly | vbQuestion, "User Error");
        return;
    }
    WizExport3::ShowWith(s);
}

}  // namespace vt
