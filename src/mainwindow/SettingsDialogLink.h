#pragma once

class TfrmMain;
class TfrmSettings;

// Lends the main window's settings to the settings dialog, which sits below
// it: the dialog reads them at each showing and OK hands them back. The
// shading takes effect on the grids at once, not at their next change of focus.
void LinkSettingsDialog(TfrmMain *main, TfrmSettings *settings);
