/*
 * Stands in for the operator at the port dialog, answering from preset fields.
 */
#include "tests/support/MemoryView.h"


namespace qm9::test {

bool MemoryView::choosePort(PortDialogModel& m) {
    if (!choosePortName.isEmpty()) {
        int i = static_cast<int>(m.ports.indexOf(choosePortName));
        // A name not in the list is appended: with two ports listed it becomes index 2.
        if (i < 0) {
            m.ports.append(choosePortName);
            i = static_cast<int>(m.ports.size()) - 1;
        }
        m.selected = i;
        m.shownPort = choosePortName;
    }
    m.autoCheck = chooseAutoCheck;
    // Applied even when the dialog is then cancelled.
    if (setRewriteMode >= 0 && core) core->SetRewriteMode(setRewriteMode != 0);
    lastPortDialog = m;
    return confirmPortDialog;
}

}  // namespace qm9::test
