#include "mainwindow/SettingsDialogLink.h"

#include "widgets/DBGrid.h"
#include "dialogs/frmSettingsUnit.h"
#include "mainwindow/frmMainUnit.h"

void LinkSettingsDialog(TfrmMain *main, TfrmSettings *settings)
{
    if (!main || !settings)
        return;
    settings->MainWindow.maxRecentDBFiles = [main] { return main->MaxRecentDBFiles; };
    settings->MainWindow.setMaxRecentDBFiles = [main](int count) { main->SetMaxRecentDBFiles(count); };
    settings->MainWindow.shadeInactiveGrid = [main] { return main->ShadeInactiveGrid; };
    settings->MainWindow.setShadeInactiveGrid = [main](bool on) {
        main->ShadeInactiveGrid = on;
        // The grid the window's focus is in stays as it is; the others take
        // the new look now, as if the focus had just left them.
        const QWidget *focus = main->focusWidget();
        for (DBGrid *grid : {main->dbgIncomings, main->dbgOutcomings, main->dbgAccounts}) {
            if (!grid || (focus && (focus == grid || grid->isAncestorOf(focus))))
                continue;
            if (on)
                main->dbgGridExit(grid);
            else
                main->dbgGridEnter(grid);
        }
    };
}
