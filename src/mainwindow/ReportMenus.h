#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QMenu;

// The report entries of the main window: the "Отчеты" menu lists every
// definition of the reports folder, and the drop-downs of the three "Отчет"
// buttons those of their GROUP.
class ReportMenus : public QObject
{
    Q_OBJECT
public:
    // The menus stay owned by the window; the entries are made here.
    ReportMenus(QMenu *bsiReports, QMenu *FAccountsReportMenu, QMenu *FIncomingsReportMenu,
                QMenu *FOutcomingsReportMenu, QObject *parent = nullptr);

    // Reads every "*.rep" of the reports folder and of the user's reports
    // folder (his own in place of a shipped one of the same name), sorted by
    // title. A definition that cannot be read is reported once and left out;
    // no folder, no entries.
    void Build();
    // Runs the report whose title the entry shows (the first one with that
    // title, letter case ignored).
    void MakeReportClick(QAction *entry);

    // One "TITLE=file name" line per definition, in menu order, and the
    // file names alone (a title may hold "=" itself).
    QStringList FReportList;
    QStringList FReportFiles;
    QMenu *bsiReports;
    QMenu *FAccountsReportMenu;
    QMenu *FIncomingsReportMenu;
    QMenu *FOutcomingsReportMenu;
};
