#include "frmMainUnit.h"

// The three grids and their commands.

void TfrmMain::createGrids() {}
void TfrmMain::updateSelectionActions() {}
void TfrmMain::refreshFooters() {}
void TfrmMain::btnDeleteIncomingClick() {}
void TfrmMain::btnDeleteOutcomingClick() {}
void TfrmMain::miIncomingsRepeatSelectedClick() {}
void TfrmMain::miOutcomingsRepeatSelectedClick() {}
void TfrmMain::miIncomingsCopyClick() {}
void TfrmMain::miOutcomingsCopyClick() {}
void TfrmMain::dbgGridEnter(TDBGrid *) {}
void TfrmMain::dbgGridExit(TDBGrid *) {}
void TfrmMain::deleteSelected(bool) {}
void TfrmMain::repeatSelected(bool) {}
void TfrmMain::copySelected(bool) {}
bool TfrmMain::eventFilter(QObject *watched, QEvent *event) { return QMainWindow::eventFilter(watched, event); }
