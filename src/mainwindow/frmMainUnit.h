#pragma once

#include "core/RecentFiles.h"

#include <QDate>
#include <QMainWindow>
#include <QMenu>
#include <QStringList>

class QAction;
class QLabel;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;
class DBGrid;
class PeriodBar;
class ReportMenus;
class Settings;

// The "Сервис" menu with its painted side strip.
class SideStripMenu : public QMenu
{
    Q_OBJECT
public:
    explicit SideStripMenu(const QString &title, QWidget *parent = nullptr);
    static constexpr int StripWidth = 23;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The main window: incomes and expenses side by side, accounts below, the
// menus and bars bound to the command module, the period bar.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // Grey out a grid's text when it loses the focus; edited by the settings dialog.
    bool ShadeInactiveGrid = false;

    // Listens to the data store's change of file and of provider.
    void HookDataManager();
    void DatabaseFileChanged(QObject *sender);
    void ProviderChanged(QObject *sender);
    void UpdateCaption();

    // The recent books: the paths after "Открыть БД..." in bsiDBList, most
    // recent first. Public: the settings dialog edits the maximum.
    int MaxRecentDBFiles = RecentFiles::DefaultMaximum;
    const QStringList &RecentDBFiles() const { return FRecentDBFiles.files(); }
    // A shorter list drops its oldest books from the menu at once.
    void SetMaxRecentDBFiles(int count);
    // Opens the book of a recent entry (the entry's caption is its path).
    void RecentDBFileClick(QAction *entry);
    // Says so when the open book cannot be written (its file or folder).
    void TellReadOnly();

    // Tips from "hints.txt".
    void ShowTip(int index);
    void NextTip();
    void PreviousTip();
    int HintIndex() const { return FHintIndex; }
    const QStringList &Hints() const { return FHints; }

    // Panels, splitters and bars (objectNames as named here).
    QWidget *plIncomings = nullptr;
    QWidget *plOutcomings = nullptr;
    QWidget *plAccounts = nullptr;
    QSplitter *Splitter = nullptr;  // between incomes and expenses
    QSplitter *Splitter1 = nullptr; // above the accounts
    QToolBar *tbHelp = nullptr;
    QToolBar *tbFilter = nullptr;
    QToolBar *tbDefaults = nullptr;
    QToolBar *tbAccounts = nullptr;
    QToolBar *tbIncomings = nullptr;
    QToolBar *tbOutcomings = nullptr;
    QLabel *HintPanel = nullptr;
    PeriodBar *PeriodSelector = nullptr;
    DBGrid *dbgIncomings = nullptr;
    DBGrid *dbgOutcomings = nullptr;
    DBGrid *dbgAccounts = nullptr;
    QMenu *pmIncomings = nullptr;
    QMenu *pmOutcomings = nullptr;
    QMenu *pmAccounts = nullptr;
    QMenu *bsiDBList = nullptr;
    QMenu *bsiReports = nullptr;

    // The window's own commands (the rest are the command module's actions).
    QAction *btnHintHelp = nullptr;
    QAction *dxBarButton42 = nullptr; // previous tip
    QAction *dxBarButton43 = nullptr; // next tip
    QAction *btnIncomingsRepeatSelected = nullptr;
    QAction *btnOutcomingsRepeatSelected = nullptr;
    QAction *btnIncomingsDelete = nullptr;
    QAction *btnOutcomingsDelete = nullptr;
    QAction *btnIncomingsCopy = nullptr;
    QAction *btnOutcomingsCopy = nullptr;
    QAction *btnAccountsSaveAs = nullptr;
    QAction *btnIncomingsSaveAs = nullptr;
    QAction *btnOutcomingsSaveAs = nullptr;
    QAction *btnAccountsFiltering = nullptr;
    QAction *btnIncomingsFiltering = nullptr;
    QAction *btnOutcomingsFiltering = nullptr;
    QAction *btnAccountsGrouping = nullptr;
    QAction *btnIncomingsGrouping = nullptr;
    QAction *btnOutcomingsGrouping = nullptr;
    QAction *btnAccountsCustomizeColumns = nullptr;
    QAction *dxBarButton44 = nullptr; // incomes: customise columns
    QAction *dxBarButton46 = nullptr; // expenses: customise columns
    QAction *dxBarButton13 = nullptr; // accounts help
    QAction *dxBarButton17 = nullptr; // incomes help
    QAction *dxBarButton21 = nullptr; // expenses help
    QToolButton *btnAccReport = nullptr;
    QToolButton *btnInReport = nullptr;
    QToolButton *btnOutReport = nullptr;
    // The report entries of "Отчеты" and of the three "Отчет" buttons.
    ReportMenus *FReportMenus = nullptr;

    // Panel proportion kept across resizes.
    int FIncomingsWidth = 0;
    int FOutcomingsWidth = 0;
    void SplitterMoved();
    void RestoreProportion();
    // The accounts panel's share of the panels' height, kept as the window
    // grows or shrinks (maximised, it grows with the upper panels).
    double FAccountsShare = 0;
    void RestoreAccountsShare();

    // Grid commands.
    void btnDeleteIncomingClick();
    void btnDeleteOutcomingClick();
    void miIncomingsRepeatSelectedClick();
    void miOutcomingsRepeatSelectedClick();
    void miIncomingsCopyClick();
    void miOutcomingsCopyClick();
    void dbgGridEnter(DBGrid *grid);
    void dbgGridExit(DBGrid *grid);

    // Registry reading and writing (creation and destruction).
    void ReadSettings();
    void WriteSettings();

signals:
    // The first time the window is shown; start-up hides its splash on it.
    void shown();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void createBars();
    void createPanels();
    void createMenus();
    void createGrids();
    void bindGrids();
    void saveGridLayouts();
    void syncGridToggles();
    void focusGrids();
    void updateSelectionActions();
    void updateRecordActions();
    void deleteSelected(bool incomings);
    void repeatSelected(bool incomings);
    void copySelected(bool incomings);
    void loadHints();
    void FormShow();
    void readRecentFiles(const Settings &settings);
    void writeRecentFiles();
    // Rebuilds the entries after "Открыть БД..." from FRecentDBFiles.
    void fillRecentMenu();
    QSize usableMinimumSize() const;
    // The panels' height in the window's normal (not maximised) state.
    int normalPanelsHeight() const;

    bool FFirstShow = true;
    int FPeriod = 0;
    QDate FPeriodFrom;
    QDate FPeriodTo;
    int FAccountsPanelHeight = 189;
    double FWidthRatio = 1.0;
    QStringList FHints;
    RecentFiles FRecentDBFiles;
    int FHintIndex = 0;
    int FHintHelpContext = 0;
};

inline TfrmMain *frmMain = nullptr;
