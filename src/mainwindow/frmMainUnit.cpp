/*
 * Builds the main window and keeps its layout, settings, caption and tips in step with the data
 * store. The constructor runs a fixed order, each step using widgets the one before made: bars,
 * panels with their actions, menus, report menus, grids, the minimum size, then the stored
 * settings. The first show restores the period, focus, toolbar toggles and the accounts panel's
 * share of the height. Resizes then queue restores of both splitter proportions. The destructor
 * writes everything back, but only for a window that was shown. HookDataManager ties the caption,
 * read-only notice, recent books and grids to the data store.
 */
#include "mainwindow/frmMainUnit.h"

#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "core/Paths.h"
#include "core/PeriodMath.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/AppIcons.h"
#include "widgets/DBGrid.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/FormPlacement.h"
#include "widgets/GridSaveAs.h"
#include "widgets/Mnemonics.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/PeriodBar.h"
#include "mainwindow/ReportMenus.h"

#include <algorithm>
#include <cmath>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Nearest integer, halves to the even neighbour.
int roundHalfEven(double v) { return int(std::nearbyint(v)); }

// The action is parented to the given object, which owns and deletes it.
QAction *ownAction(QObject *parent, const char *name, const QString &caption, const QIcon &icon = QIcon(),
                   bool checkable = false)
{
    auto *a = new QAction(icon, caption, parent);
    a->setObjectName(QLatin1String(name));
    a->setCheckable(checkable);
    return a;
}

// A fixed 24-pixel strip with bold white text on the given colour, heading a record panel.
QWidget *captionStrip(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *strip = new QLabel(text, parent);
    strip->setFixedHeight(24);
    strip->setContentsMargins(6, 0, 6, 0);
    strip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-weight: bold; }").arg(colour.name()));
    return strip;
}

// An expanding blank widget pushes the actions after it to the far end of a toolbar.
QWidget *spacer(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return w;
}

// The picture of the "Сервис" menu's side strip: the product name written upwards.
QPixmap logoStrip()
{
    // The pixmap is 21 wide and 164 high. Moving the origin to the bottom and turning by -90°
    // makes the 160 by 21 text box run from bottom to top.
    QPixmap pixmap(21, 164);
    pixmap.fill(Qt::black);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.translate(0, 164);
    p.rotate(-90);
    p.drawText(QRect(4, 0, 160, 21), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Ledgerly Lite"));
    p.end();
    return pixmap;
}
} // namespace

// --- the "Сервис" menu ---------------------------------------------------------

SideStripMenu::SideStripMenu(const QString &title, QWidget *parent) : QMenu(title, parent)
{
    // The left margin keeps the menu's items clear of the strip painted over it.
    setContentsMargins(StripWidth, 0, 0, 0);
}

void SideStripMenu::paintEvent(QPaintEvent *event)
{
    // The menu paints first; the strip and logo then cover its left margin.
    QMenu::paintEvent(event);
    QPainter p(this);
    const QRect strip(0, 0, StripWidth, height());
    p.fillRect(strip, QColor(0x33, 0x99, 0xFF));
    // Built once for every menu of this class. The mask turns the black background transparent, so
    // only the text covers the blue.
    static const QPixmap logo = [] {
        QPixmap pm = logoStrip();
        pm.setMask(pm.createMaskFromColor(Qt::black)); // black pixels stay transparent
        return pm;
    }();
    // The logo is centred across the strip and sits at its bottom. It is drawn only where it fits
    // below a 1-pixel top: with the 164-high logo, bottom is height() - 1, so the menu must be at
    // least 166 high.
    const int left = (strip.left() + strip.right() - logo.width()) / 2;
    const int top = strip.bottom() - logo.height();
    if (top >= 1)
        p.drawPixmap(left, top, logo);
}

// --- creation ------------------------------------------------------------------

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    // The order of the calls below matters. Menus use the panels' report buttons and actions, the
    // report menus fill those buttons, and the grids need the panels and popups. The minimum size
    // measures the bars, and ReadSettings sizes the splitters.
    setObjectName(QStringLiteral("frmMain"));
    resize(915, 534);
    setWindowTitle(AppInfo::title());
    setWindowIcon(AppIcons::icon(QStringLiteral("office-chart-pie"), QStyle::SP_DesktopIcon, QStringLiteral("L")));

    createBars();
    createPanels();
    createMenus();
    FReportMenus = new ReportMenus(bsiReports, btnAccReport->menu(), btnInReport->menu(), btnOutReport->menu(), this);
    FReportMenus->Build();
    createGrids();
    setMinimumSize(usableMinimumSize());
    ReadSettings();
    // Widths as ReadSettings left them; FormShow takes them again once the window is laid out.
    FIncomingsWidth = plIncomings->width();
    FOutcomingsWidth = plOutcomings->width();
    loadHints();
    FormPlacement::attach(this, QStringLiteral("frmMain"), Settings::fixedApplication());
    // The action manager's exit request closes this window.
    if (dmActionManager)
        connect(dmActionManager, &TdmActionManager::exitRequested, this, &QWidget::close);
}

// An exception leaving a destructor would end the program, so a failure to write settings is
// handed to the error handler instead.
TfrmMain::~TfrmMain()
{
    try {
        WriteSettings();
    } catch (...) {
        TErrorHandler::handleCurrentException(this);
    }
}

// The tip bar fills the first toolbar row. A break then puts the period and work-date bars on the
// row below.
void TfrmMain::createBars()
{
    menuBar()->setObjectName(QStringLiteral("bmMainManager"));

    tbHelp = new QToolBar(QStringLiteral("Помощь"), this);
    tbHelp->setObjectName(QStringLiteral("tbHelp"));
    btnHintHelp = ownAction(this, "btnHintHelp", QStringLiteral("Справка по совету"),
                            AppIcons::icon(QStringLiteral("help-contextual"), QStyle::SP_DialogHelpButton, QStringLiteral("?")));
    dxBarButton42 = ownAction(this, "dxBarButton42", QStringLiteral("Предыдущий"),
                              AppIcons::icon(QStringLiteral("go-previous"), QStyle::SP_ArrowBack, QStringLiteral("<")));
    dxBarButton43 = ownAction(this, "dxBarButton43", QStringLiteral("Следующий"),
                              AppIcons::icon(QStringLiteral("go-next"), QStyle::SP_ArrowForward, QStringLiteral(">")));
    tbHelp->addAction(btnHintHelp);
    tbHelp->addSeparator();
    tbHelp->addAction(dxBarButton42);
    tbHelp->addAction(dxBarButton43);
    HintPanel = new QLabel(QStringLiteral("Используйте клавиши \"+\" и \"-\" для добавления доходов и расходов."), tbHelp);
    HintPanel->setObjectName(QStringLiteral("HintPanel"));
    HintPanel->setFrameShape(QFrame::Panel);
    HintPanel->setFrameShadow(QFrame::Raised);
    HintPanel->setContentsMargins(6, 2, 6, 2);
    HintPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbHelp->addWidget(HintPanel);
    // The help button opens the context of the tip currently shown; ShowTip keeps
    // FHintHelpContext.
    connect(btnHintHelp, &QAction::triggered, this, [this] {
        if (dmCommon)
            dmCommon->ShowHelpContext(FHintHelpContext);
    });
    connect(dxBarButton42, &QAction::triggered, this, &TfrmMain::PreviousTip);
    connect(dxBarButton43, &QAction::triggered, this, &TfrmMain::NextTip);
    addToolBar(Qt::TopToolBarArea, tbHelp);
    addToolBarBreak(Qt::TopToolBarArea);

    tbFilter = new QToolBar(QStringLiteral("Фильтр"), this);
    tbFilter->setObjectName(QStringLiteral("tbFilter"));
    tbDefaults = new QToolBar(QStringLiteral("Умолчания"), this);
    tbDefaults->setObjectName(QStringLiteral("tbDefaults"));
    // The period bar's four editors are placed in two toolbars, with a label before each.
    PeriodSelector = new PeriodBar(this);
    tbFilter->addWidget(new QLabel(QStringLiteral(" Период "), tbFilter));
    tbFilter->addWidget(PeriodSelector->cbPeriod);
    tbFilter->addWidget(new QLabel(QStringLiteral(" с "), tbFilter));
    tbFilter->addWidget(PeriodSelector->cbPeriodFrom);
    tbFilter->addWidget(new QLabel(QStringLiteral(" по "), tbFilter));
    tbFilter->addWidget(PeriodSelector->cbPeriodTo);
    tbDefaults->addWidget(new QLabel(QStringLiteral(" Рабочая дата "), tbDefaults));
    tbDefaults->addWidget(PeriodSelector->cbWorkDate);
    addToolBar(Qt::TopToolBarArea, tbFilter);
    addToolBar(Qt::TopToolBarArea, tbDefaults);
}

// Derives the minimum window size from the bars and fonts, never exceeding 915×534. For example,
// period bars 420 and 200 wide give 636, raised to 640. A 16-pixel font gives 24-pixel lines and a
// panel row of bar height plus 96.
QSize TfrmMain::usableMinimumSize() const
{
    // Narrower than the period bar, its fields fold into the overflow menu;
    // lower than this, the panels show their bars and headers but no rows.
    const int periodRow = tbFilter->sizeHint().width() + tbDefaults->sizeHint().width();
    const int line = fontMetrics().height() + 8;
    const int panelRow = tbIncomings->sizeHint().height() + 4 * line; // header and three rows
    const int bars = menuBar()->sizeHint().height() + tbHelp->sizeHint().height()
                     + qMax(tbFilter->sizeHint().height(), tbDefaults->sizeHint().height());
    const int slack = 16; // frames and the splitter handles
    return QSize(qMax(640, periodRow + slack), qMax(400, bars + 2 * panelRow + slack)).boundedTo(QSize(915, 534));
}

// Creates the window's own actions and the three panels, each with its caption strip and button
// bar. Incomes and expenses side by side form the upper splitter, with the accounts below them.
void TfrmMain::createPanels()
{
    TdmActionManager *am = dmActionManager;
    // The default action makes a click run the panel's fixed report. The text is set afterwards
    // because setDefaultAction takes the action's text. ReportMenus fills the drop-down menu.
    auto makeReportButton = [this](const char *name, QAction *fixedReport, QWidget *parent) {
        auto *b = new QToolButton(parent);
        b->setObjectName(QLatin1String(name));
        b->setPopupMode(QToolButton::MenuButtonPopup);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (fixedReport)
            b->setDefaultAction(fixedReport);
        b->setText(QStringLiteral("Отчет"));
        b->setMenu(new QMenu(b));
        return b;
    };
    // Each panel's help action opens its own help context number when triggered.
    auto helpAction = [this](const char *name, const QString &caption, const QString &hint, int context) {
        QAction *a = ownAction(this, name, caption,
                               AppIcons::icon(QStringLiteral("help-contents"), QStyle::SP_DialogHelpButton, QStringLiteral("?")));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        connect(a, &QAction::triggered, this, [context] {
            if (dmCommon)
                dmCommon->ShowHelpContext(context);
        });
        a->setPriority(QAction::LowPriority); // a picture only beside the panel's other buttons
        return a;
    };
    const QIcon deleteIcon = AppIcons::icon(QStringLiteral("edit-delete"), QStyle::SP_TrashIcon, QStringLiteral("x"));

    btnIncomingsRepeatSelected =
        ownAction(this, "btnIncomingsRepeatSelected", QStringLiteral("&Повторить выделенное"),
                  AppIcons::icon(QStringLiteral("edit-copy"), QStyle::SP_FileDialogNewFolder, QStringLiteral("R")));
    btnOutcomingsRepeatSelected =
        ownAction(this, "btnOutcomingsRepeatSelected", QStringLiteral("&Повторить выделенное"),
                  btnIncomingsRepeatSelected->icon());
    btnIncomingsDelete = ownAction(this, "btnIncomingsDelete", QStringLiteral("&Удалить"), deleteIcon);
    btnOutcomingsDelete = ownAction(this, "btnOutcomingsDelete", QStringLiteral("&Удалить"), deleteIcon);
    btnIncomingsCopy =
        ownAction(this, "btnIncomingsCopy", QStringLiteral("&Копировать"),
                  AppIcons::icon(QStringLiteral("edit-copy"), QStyle::SP_DialogSaveButton, QStringLiteral("C")));
    btnOutcomingsCopy = ownAction(this, "btnOutcomingsCopy", QStringLiteral("&Копировать"), btnIncomingsCopy->icon());
    const QIcon saveAs = AppIcons::icon(QStringLiteral("document-save-as"), QStyle::SP_DialogSaveButton, QStringLiteral("S"));
    btnAccountsSaveAs = ownAction(this, "btnAccountsSaveAs", QStringLiteral("&Сохранить как..."), saveAs);
    btnIncomingsSaveAs = ownAction(this, "btnIncomingsSaveAs", QStringLiteral("&Сохранить как..."), saveAs);
    btnOutcomingsSaveAs = ownAction(this, "btnOutcomingsSaveAs", QStringLiteral("&Сохранить как..."), saveAs);
    // One save dialog for the three grids: it keeps the file type last chosen.
    auto *gridSaveAs = new GridSaveAs(this);
    // A pointer to member is read when clicked, because the grids do not exist yet: createGrids
    // runs after this.
    const auto saveGrid = [this, gridSaveAs](DBGrid *TfrmMain::*grid, const QString &title) {
        return guarded([this, gridSaveAs, grid, title] { gridSaveAs->Save(this->*grid, title); });
    };
    connect(btnAccountsSaveAs, &QAction::triggered, this,
            saveGrid(&TfrmMain::dbgAccounts, QStringLiteral("Сохранить счета как...")));
    connect(btnIncomingsSaveAs, &QAction::triggered, this,
            saveGrid(&TfrmMain::dbgIncomings, QStringLiteral("Сохранить доходы как...")));
    connect(btnOutcomingsSaveAs, &QAction::triggered, this,
            saveGrid(&TfrmMain::dbgOutcomings, QStringLiteral("Сохранить расходы как...")));
    const QIcon filterIcon = AppIcons::icon(QStringLiteral("view-filter"), QStyle::SP_FileDialogContentsView, QStringLiteral("F"));
    const QIcon groupIcon = AppIcons::icon(QStringLiteral("view-group"), QStyle::SP_FileDialogListView, QStringLiteral("G"));
    const QIcon columnsIcon = AppIcons::icon(QStringLiteral("configure"), QStyle::SP_FileDialogDetailedView, QStringLiteral("K"));
    btnAccountsFiltering = ownAction(this, "btnAccountsFiltering", QStringLiteral("&Фильтрация"), filterIcon, true);
    btnIncomingsFiltering = ownAction(this, "btnIncomingsFiltering", QStringLiteral("&Фильтрация"), filterIcon, true);
    btnOutcomingsFiltering = ownAction(this, "btnOutcomingsFiltering", QStringLiteral("&Фильтрация"), filterIcon, true);
    btnAccountsGrouping = ownAction(this, "btnAccountsGrouping", QStringLiteral("&Группировка"), groupIcon, true);
    btnIncomingsGrouping = ownAction(this, "btnIncomingsGrouping", QStringLiteral("&Группировка"), groupIcon, true);
    btnOutcomingsGrouping = ownAction(this, "btnOutcomingsGrouping", QStringLiteral("&Группировка"), groupIcon, true);
    btnAccountsCustomizeColumns =
        ownAction(this, "btnAccountsCustomizeColumns", QStringLiteral("Настроить ко&лонки..."), columnsIcon);
    dxBarButton44 = ownAction(this, "dxBarButton44", QStringLiteral("Настроить ко&лонки..."), columnsIcon);
    dxBarButton46 = ownAction(this, "dxBarButton46", QStringLiteral("Настроить ко&лонки"), columnsIcon);
    dxBarButton13 =
        helpAction("dxBarButton13", QStringLiteral("По&мощь"), QStringLiteral("Справка по разделу \"Счета\""), 1000);
    dxBarButton17 =
        helpAction("dxBarButton17", QStringLiteral("Спра&вка"), QStringLiteral("Справка по разделу \"Доходы\""), 2000);
    dxBarButton21 =
        helpAction("dxBarButton21", QStringLiteral("Спра&вка"), QStringLiteral("Справка по разделу \"Расходы\""), 3000);

    // The charts sit beside the reports in the panels' bars: a picture only,
    // so that the bars keep their other buttons in view at the designed size.
    if (am) {
        const std::pair<QAction *, QString> charts[] = {{am->actIncomingsGraph, QStringLiteral("График доходов")},
                                                        {am->actOutcomingsGraph, QStringLiteral("График расходов")},
                                                        {am->actAccountsGraph, QStringLiteral("График по счетам")}};
        for (const auto &[chart, tip] : charts) {
            chart->setPriority(QAction::LowPriority);
            chart->setToolTip(tip);
        }
    }

    // Upper part: incomes | expenses.
    auto panel = [](const char *name, QWidget *parent) {
        auto *w = new QWidget(parent);
        w->setObjectName(QLatin1String(name));
        w->setMinimumSize(30, 30);
        auto *l = new QVBoxLayout(w);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        return w;
    };
    auto panelBar = [](const char *name, const QString &title, QWidget *parent) {
        auto *tb = new QToolBar(title, parent);
        tb->setObjectName(QLatin1String(name));
        tb->setIconSize(QSize(16, 16));
        tb->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        tb->setFloatable(false);
        tb->setMovable(false);
        return tb;
    };

    // Splitter1 stacks the upper splitter (index 0) over the accounts panel (index 1); neither
    // splitter lets a panel collapse to nothing.
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);
    Splitter = new QSplitter(Qt::Horizontal, Splitter1);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setHandleWidth(5);
    Splitter->setChildrenCollapsible(false);

    plIncomings = panel("plIncomings", Splitter);
    plIncomings->layout()->addWidget(captionStrip(QStringLiteral("Доходы"), QColor(0x40, 0x80, 0x40), plIncomings));
    tbIncomings = panelBar("tbIncomings", QStringLiteral("Доходы"), plIncomings);
    if (am) {
        tbIncomings->addAction(am->actAddIncoming);
        tbIncomings->addAction(am->actEditIncoming);
    }
    tbIncomings->addAction(btnIncomingsDelete);
    tbIncomings->addSeparator();
    btnInReport = makeReportButton("btnInReport", am ? am->actIncomingsReport : nullptr, tbIncomings);
    tbIncomings->addWidget(btnInReport);
    if (am)
        tbIncomings->addAction(am->actIncomingsGraph);
    tbIncomings->addWidget(spacer(tbIncomings));
    tbIncomings->addAction(dxBarButton17);
    plIncomings->layout()->addWidget(tbIncomings);

    plOutcomings = panel("plOutcomings", Splitter);
    plOutcomings->layout()->addWidget(captionStrip(QStringLiteral("Расходы"), QColor(0x80, 0x40, 0x40), plOutcomings));
    tbOutcomings = panelBar("tbOutcomings", QStringLiteral("Расходы"), plOutcomings);
    if (am) {
        tbOutcomings->addAction(am->actAddOutcoming);
        tbOutcomings->addAction(am->actEditOutcoming);
    }
    tbOutcomings->addAction(btnOutcomingsDelete);
    tbOutcomings->addSeparator();
    btnOutReport = makeReportButton("btnOutReport", am ? am->actOutcomingsReport : nullptr, tbOutcomings);
    tbOutcomings->addWidget(btnOutReport);
    if (am)
        tbOutcomings->addAction(am->actOutcomingsGraph);
    tbOutcomings->addWidget(spacer(tbOutcomings));
    tbOutcomings->addAction(dxBarButton21);
    plOutcomings->layout()->addWidget(tbOutcomings);

    plAccounts = panel("plAccounts", Splitter1);
    tbAccounts = panelBar("tbAccounts", QStringLiteral("Счета"), plAccounts);
    if (am) {
        tbAccounts->addAction(am->actAddAccount);
        tbAccounts->addAction(am->actEditAccount);
        tbAccounts->addAction(am->actRemoveAccount);
        tbAccounts->addSeparator();
        tbAccounts->addAction(am->actRecalc);
        tbAccounts->addSeparator();
    }
    btnAccReport = makeReportButton("btnAccReport", am ? am->actAccountsReport : nullptr, tbAccounts);
    tbAccounts->addWidget(btnAccReport);
    if (am)
        tbAccounts->addAction(am->actAccountsGraph);
    tbAccounts->addWidget(spacer(tbAccounts));
    tbAccounts->addAction(dxBarButton13);
    plAccounts->layout()->addWidget(tbAccounts);

    // Extra height is shared equally between the upper panels and the accounts.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 1);
    setCentralWidget(Splitter1);
    connect(Splitter, &QSplitter::splitterMoved, this, &TfrmMain::SplitterMoved);
    // Only a drag changes the accounts share: for example, 300 above and 200 below give 0.4.
    connect(Splitter1, &QSplitter::splitterMoved, this, guarded([this] {
                const QList<int> sizes = Splitter1->sizes();
                if (sizes.value(0) + sizes.value(1) > 0)
                    FAccountsShare = double(sizes.value(1)) / double(sizes.value(0) + sizes.value(1));
            }));
}

void TfrmMain::createMenus()
{
    TdmActionManager *am = dmActionManager;
    QMenuBar *bar = menuBar();

    // Every menu opens with Alt and its marked letter; no two share one.
    auto *service = new SideStripMenu(QStringLiteral("&Сервис"), bar);
    service->setObjectName(QStringLiteral("dxBarSubItem1"));
    bar->addMenu(service);
    // The recent-books menu; its entries after the open action are kept by fillRecentMenu.
    bsiDBList = new QMenu(QStringLiteral("&Переключиться на другую БД"), service);
    bsiDBList->setObjectName(QStringLiteral("bsiDBList"));
    auto *references = bar->addMenu(QStringLiteral("Спра&вочники"));
    references->setObjectName(QStringLiteral("dxBarSubItem5"));
    auto *accounts = bar->addMenu(QStringLiteral("С&чета"));
    accounts->setObjectName(QStringLiteral("dxBarSubItem6"));
    auto *incomings = bar->addMenu(QStringLiteral("&Доходы"));
    incomings->setObjectName(QStringLiteral("dxBarSubItem2"));
    auto *outcomings = bar->addMenu(QStringLiteral("&Расходы"));
    outcomings->setObjectName(QStringLiteral("dxBarSubItem3"));
    bsiReports = bar->addMenu(QStringLiteral("&Отчеты"));
    bsiReports->setObjectName(QStringLiteral("bsiReports"));
    auto *help = bar->addMenu(QStringLiteral("С&правка"));
    help->setObjectName(QStringLiteral("dxBarSubItem4"));
    // The report entries come from the reports folder: marked when shown.
    connect(bsiReports, &QMenu::aboutToShow, this, [this] { Mnemonics::assign(bsiReports); });

    pmIncomings = new QMenu(this);
    pmIncomings->setObjectName(QStringLiteral("pmIncomings"));
    pmOutcomings = new QMenu(this);
    pmOutcomings->setObjectName(QStringLiteral("pmOutcomings"));
    pmAccounts = new QMenu(this);
    pmAccounts->setObjectName(QStringLiteral("pmAccounts"));

    // "Отчет" of a panel: its fixed report (what the panel's button runs)
    // first and in bold, then the other reports of its group from the
    // button's drop-down, which is filled from the reports folder.
    auto reportMenu = [this](const char *name, QToolButton *button, const QString &fixedFile) {
        auto *menu = new QMenu(QStringLiteral("&Отчет"), this);
        menu->setObjectName(QLatin1String(name));
        menu->menuAction()->setIcon(button->icon());
        QAction *fixed = button->defaultAction();
        QAction *first = nullptr;
        if (fixed) {
            first = new QAction(fixed->icon(), fixed->text(), menu);
            first->setObjectName(QLatin1String(name) + QStringLiteral("_Fixed"));
            first->setToolTip(fixed->toolTip());
            first->setStatusTip(fixed->statusTip());
            first->setEnabled(fixed->isEnabled());
            connect(first, &QAction::triggered, fixed, &QAction::trigger);
            // The copy stays enabled exactly as the fixed report's action is.
            connect(fixed, &QAction::changed, first, [first, fixed] { first->setEnabled(fixed->isEnabled()); });
        }
        // For example, "incomings.rep" gives "miReport_incomings", the entry left out of the rest
        // because it is already first.
        const QString fixedEntry = QStringLiteral("miReport_") + QFileInfo(fixedFile).completeBaseName();
        connect(menu, &QMenu::aboutToShow, this, guarded([this, menu, button, first, fixedFile, fixedEntry] {
                    // The group's entries belong to the report lists; only the separator is ours.
                    for (QAction *a : menu->actions()) {
                        menu->removeAction(a);
                        if (a->isSeparator())
                            delete a;
                    }
                    // Marked across all reports first: the entries are shared with "Отчеты".
                    Mnemonics::assign(bsiReports);
                    if (first) {
                        QString title;
                        if (FReportMenus) {
                            // The fixed report's title is the part before '=' in the list line at
                            // the same index as its file; ampersands are doubled so they show as
                            // text.
                            const qsizetype i = FReportMenus->FReportFiles.indexOf(fixedFile, 0);
                            if (i >= 0)
                                title = FReportMenus->FReportList.at(i).section(QLatin1Char('='), 0, 0);
                        }
                        first->setText(title.isEmpty() ? QStringLiteral("Отчет")
                                                       : title.replace(QLatin1Char('&'), QStringLiteral("&&")));
                        menu->addAction(first);
                        menu->setDefaultAction(first);
                    }
                    QList<QAction *> others;
                    for (QAction *a : button->menu()->actions())
                        if (a->objectName() != fixedEntry)
                            others << a;
                    if (first && !others.isEmpty())
                        menu->addSeparator();
                    menu->addActions(others);
                    // The letters the other entries use are collected so the first entry gets a
                    // mnemonic none of them has.
                    QSet<QChar> taken;
                    for (QAction *a : std::as_const(others))
                        taken.insert(Mnemonics::of(a->text()));
                    if (first)
                        first->setText(Mnemonics::marked(first->text(), taken));
                }));
        return menu;
    };
    QMenu *inReport = reportMenu("bsiInReport", btnInReport, QStringLiteral("incomings.rep"));
    QMenu *outReport = reportMenu("bsiOutReport", btnOutReport, QStringLiteral("outcomings.rep"));
    QMenu *accReport = reportMenu("bsiAccReport", btnAccReport, QStringLiteral("accounts.rep"));

    // Without the action manager the menus and popups stay empty.
    if (am) {
        service->addAction(am->actEditSettings);
        service->addSeparator();
        service->addActions({am->actCreateNewDB, am->actCompactDB, am->actBackupDB, am->actRecoveryDB, am->actClearDB});
        service->addSeparator();
        service->addActions({am->actImport, am->actExport});
        service->addSeparator();
        bsiDBList->addAction(am->actOpenDB);
        service->addMenu(bsiDBList);
        service->addSeparator();
        service->addAction(am->actExit);

        references->addActions({am->actEditCurrencies, am->actEditCategories, am->actIncomingsReference,
                                am->actOutcomingReference});

        accounts->addActions({am->actAddAccount, am->actEditAccount, am->actRemoveAccount, am->actRecalc});
        accounts->addSeparator();
        accounts->addAction(am->actAccountsGraph);
        accounts->addSeparator();
        accounts->addAction(btnAccountsSaveAs);

        incomings->addActions({am->actAddIncoming, btnIncomingsRepeatSelected, am->actEditIncoming, btnIncomingsDelete});
        incomings->addSeparator();
        incomings->addActions({am->actAddIncomingFromReference, am->actAddIncomingToReference});
        incomings->addSeparator();
        incomings->addMenu(inReport);
        incomings->addAction(am->actIncomingsGraph);
        incomings->addSeparator();
        incomings->addAction(btnIncomingsSaveAs);

        outcomings->addActions({am->actAddOutcoming, btnOutcomingsRepeatSelected, am->actEditOutcoming, btnOutcomingsDelete});
        outcomings->addSeparator();
        outcomings->addActions({am->actAddOutcomingFromReference, am->actAddOutcomingToreference});
        outcomings->addSeparator();
        outcomings->addMenu(outReport);
        outcomings->addAction(am->actOutcomingsGraph);
        outcomings->addSeparator();
        outcomings->addAction(btnOutcomingsSaveAs);

        help->addAction(am->actContents);
        help->addSeparator();
        help->addAction(am->actProductSite);
        help->addSeparator();
        help->addAction(am->actAbout);

        pmIncomings->addActions({am->actAddIncoming, btnIncomingsRepeatSelected, am->actEditIncoming});
        pmIncomings->addSeparator();
        pmIncomings->addActions({btnIncomingsCopy, btnIncomingsDelete});
        pmIncomings->addSeparator();
        pmIncomings->addActions({am->actAddIncomingFromReference, am->actAddIncomingToReference});
        pmIncomings->addSeparator();
        pmIncomings->addMenu(inReport);
        pmIncomings->addActions({am->actIncomingsGraph, btnIncomingsSaveAs});
        pmIncomings->addSeparator();
        pmIncomings->addActions({btnIncomingsFiltering, btnIncomingsGrouping, dxBarButton44});
        pmIncomings->addSeparator();
        pmIncomings->addAction(dxBarButton17);

        pmOutcomings->addActions({am->actAddOutcoming, btnOutcomingsRepeatSelected, am->actEditOutcoming});
        pmOutcomings->addSeparator();
        pmOutcomings->addActions({btnOutcomingsCopy, btnOutcomingsDelete});
        pmOutcomings->addSeparator();
        pmOutcomings->addActions({am->actAddOutcomingFromReference, am->actAddOutcomingToreference});
        pmOutcomings->addSeparator();
        pmOutcomings->addMenu(outReport);
        pmOutcomings->addActions({am->actOutcomingsGraph, btnOutcomingsSaveAs});
        pmOutcomings->addSeparator();
        pmOutcomings->addActions({btnOutcomingsFiltering, btnOutcomingsGrouping, dxBarButton46});
        pmOutcomings->addSeparator();
        pmOutcomings->addAction(dxBarButton21);

        pmAccounts->addActions({am->actAddAccount, am->actEditAccount, am->actRemoveAccount});
        pmAccounts->addSeparator();
        pmAccounts->addAction(am->actRecalc);
        pmAccounts->addSeparator();
        pmAccounts->addMenu(accReport);
        pmAccounts->addActions({am->actAccountsGraph, btnAccountsSaveAs});
        pmAccounts->addSeparator();
        pmAccounts->addActions({btnAccountsFiltering, btnAccountsGrouping, btnAccountsCustomizeColumns});
        pmAccounts->addSeparator();
        pmAccounts->addAction(dxBarButton13);
    }
}

// --- settings ------------------------------------------------------------------

void TfrmMain::ReadSettings()
{
    const Settings s;
    readRecentFiles(s);
    // Shading is on only when the stored value is exactly 1.
    ShadeInactiveGrid = s.readInteger(QStringLiteral("ShadeInactiveGrid"), 0) == 1;
    FAccountsPanelHeight = s.readInteger(QStringLiteral("AccountsPanelHeight"), 189);
    FWidthRatio = s.readFloat(QStringLiteral("WidthRatio"), 1.0);
    // The negated test also catches NaN, so any zero, negative, NaN or infinite ratio falls back
    // to equal halves.
    if (!(FWidthRatio > 0) || !std::isfinite(FWidthRatio))
        FWidthRatio = 1.0;
    FPeriod = s.readInteger(QStringLiteral("Period"), 0);
    FPeriodFrom = s.readDate(QStringLiteral("PeriodFrom"), QDate());
    FPeriodTo = s.readDate(QStringLiteral("PeriodTo"), QDate());
    // The record tables may load filtered to the period the window will apply
    // when shown (the saved one, or the type's period around today), instead
    // of loading every record first.
    if (FPeriod >= 0 && FPeriod < PeriodMath::AllTime) {
        const PeriodMath::Range r = FPeriodFrom.isValid() && FPeriodTo.isValid()
                                        ? PeriodMath::Range{FPeriodFrom, FPeriodTo}
                                        : PeriodMath::forIndex(FPeriod, QDate::currentDate(), QDate(), QDate());
        if (r.from.isValid() && r.to.isValid())
            TdmDataManager::PresetPeriodFilter(r.from, r.to);
    }

    // Panel sizes: the accounts panel's height, then the upper proportion.
    const int total = 534 - 100;
    Splitter1->setSizes({qMax(30, total - FAccountsPanelHeight), qMax(30, FAccountsPanelHeight)});
    const int upper = 915;
    // inc = 915·r/(1 + r). With r = 1, 457.5 rounds to the even 458, leaving 457; with r = 2, it
    // gives 610 and 305.
    const int inc = roundHalfEven(upper / (1.0 / FWidthRatio + 1.0));
    Splitter->setSizes({inc, upper - inc});

    // The bars' stored arrangement is applied only when one was saved.
    const QByteArray bars = Settings(Settings::User, QStringLiteral("bmMainManager")).readBinary(QStringLiteral("State"));
    if (!bars.isEmpty())
        restoreState(bars);
}

// Runs from the destructor.
void TfrmMain::WriteSettings()
{
    // A window never shown applied none of its settings (the program ended
    // at start-up): what is stored stays as it is.
    if (FFirstShow)
        return;
    Settings s;
    s.writeInteger(QStringLiteral("ShadeInactiveGrid"), ShadeInactiveGrid ? 1 : 0);
    const QList<int> inc = Splitter->sizes();
    // The ratio is written only while the right panel has width, so it never divides by zero.
    if (inc.size() == 2 && inc[1] > 0)
        s.writeFloat(QStringLiteral("WidthRatio"), double(inc[0]) / double(inc[1]));
    // The height in the window's normal state: a maximised window read back
    // at its normal size would give the accounts almost all of it.
    const int accounts =
        FAccountsShare > 0 ? roundHalfEven(FAccountsShare * normalPanelsHeight()) : plAccounts->height();
    s.writeInteger(QStringLiteral("AccountsPanelHeight"), accounts);
    s.writeInteger(QStringLiteral("Period"), PeriodSelector->cbPeriod->currentIndex());
    s.writeDate(QStringLiteral("PeriodFrom"), PeriodSelector->cbPeriodFrom->date());
    s.writeDate(QStringLiteral("PeriodTo"), PeriodSelector->cbPeriodTo->date());
    Settings(Settings::User, QStringLiteral("bmMainManager")).writeBinary(QStringLiteral("State"), saveState());
    saveGridLayouts();
    writeRecentFiles();
}

// --- proportion ----------------------------------------------------------------

void TfrmMain::SplitterMoved()
{
    // Stored as the proportion that resizes restore.
    const QList<int> sizes = Splitter->sizes();
    FIncomingsWidth = sizes.value(0);
    FOutcomingsWidth = sizes.value(1);
}

// Scales the last chosen widths to the splitter's current total. For example, 458 and 457 over
// 1200 give 600.66, rounded to 601, and 599. The product is taken in 64 bits, and any zero among
// the sums skips the restore.
void TfrmMain::RestoreProportion()
{
    const QList<int> sizes = Splitter->sizes();
    const int c = sizes.value(0) + sizes.value(1);
    const long long a = FIncomingsWidth;
    const long long b = FOutcomingsWidth;
    if ((a + b) * c == 0)
        return;
    const int inc = roundHalfEven(double(a) / double(a + b) * c);
    Splitter->setSizes({inc, c - inc});
}

// For example, a share of 0.4 with 500 in total gives 200 to the accounts; sizes already right are
// not set again.
void TfrmMain::RestoreAccountsShare()
{
    const QList<int> sizes = Splitter1->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    if (total <= 0 || !(FAccountsShare > 0))
        return;
    const int accounts = roundHalfEven(FAccountsShare * total);
    if (accounts != sizes.value(1))
        Splitter1->setSizes({total - accounts, accounts});
}

// The height the two panels would have in the normal state. For example, a 900-high maximised
// window whose normal height is 534 takes 366 off the current total.
int TfrmMain::normalPanelsHeight() const
{
    const QList<int> sizes = Splitter1->sizes();
    int total = sizes.value(0) + sizes.value(1);
    // The bars keep their height: the panels take all the difference.
    if (isMaximized() || isFullScreen())
        total -= height() - normalGeometry().height();
    return total;
}

// Restores are queued only once a proportion is known.
void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The splitter lays out its children after this; keep the proportion then.
    if (FIncomingsWidth + FOutcomingsWidth > 0)
        QMetaObject::invokeMethod(this, &TfrmMain::RestoreProportion, Qt::QueuedConnection);
    if (FAccountsShare > 0)
        QMetaObject::invokeMethod(this, &TfrmMain::RestoreAccountsShare, Qt::QueuedConnection);
}

// --- showing, caption, keys ----------------------------------------------------

void TfrmMain::showEvent(QShowEvent *event)
{
    // FormShow runs on the first show only.
    QMainWindow::showEvent(event);
    if (!FFirstShow)
        return;
    FFirstShow = false;
    FormShow();
}

void TfrmMain::FormShow()
{
    // shown is emitted before the period and grids are set up.
    emit shown();
    // The saved period is applied with or without a book: a book opened
    // later gets it, and it is what is saved again at the end.
    if (dmDataManager) {
        try {
            // A failure to restore the period is reported, and the rest of the first show still
            // runs.
            PeriodSelector->Restore(FPeriod, FPeriodFrom, FPeriodTo);
        } catch (...) {
            TErrorHandler::handleCurrentException(this);
        }
    }
    // Still unmapped: the grids' totals and layout are ready before the
    // window first shows.
    for (DBGrid *grid : {dbgAccounts, dbgIncomings, dbgOutcomings})
        if (grid)
            grid->prepareToShow();
    // The read-only notice for a book open at start-up is given here; later ones come from
    // bookStateChanged.
    TellReadOnly();
    focusGrids();
    syncGridToggles();
    UpdateCaption();
    const QList<int> sizes = Splitter->sizes();
    FIncomingsWidth = sizes.value(0);
    FOutcomingsWidth = sizes.value(1);
    // The saved height is the accounts panel's in the window's normal state;
    // from here on it keeps its share of whatever height the window has.
    const int panels = normalPanelsHeight();
    if (panels > 0)
        FAccountsShare = std::clamp(double(qMax(30, FAccountsPanelHeight)) / panels, 0.05, 0.95);
    RestoreAccountsShare();
}

// Runs once the data store exists. It links the recent-books list, caption, notices and grids to
// the data store, then binds the grids last.
void TfrmMain::HookDataManager()
{
    if (!dmDataManager)
        return;
    // The data store calls back for each change of book file and provider.
    dmDataManager->OnDatabaseFileChange = [this](QObject *sender) { DatabaseFileChanged(sender); };
    dmDataManager->OnProviderChange = [this](QObject *sender) { ProviderChanged(sender); };
    // The book opened at start-up joins the list too: it is the one the user
    // most likely switches back to.
    if (dmDataManager->IsBookOpen())
        DatabaseFileChanged(dmDataManager);
    connect(dmDataManager, &TdmDataManager::bookStateChanged, this, guarded([this] {
                UpdateCaption();
                // Before the first show FormShow gives the notice, so it is not given twice.
                if (!FFirstShow)
                    TellReadOnly();
            }));
    // Told after the operation that found it, not in its middle.
    connect(dmDataManager, &TdmDataManager::statisticsWarning, this, guarded([](const QString &text) {
                if (!text.isEmpty())
                    Prompter::message(text, QStringLiteral("Внимание!"), Prompter::Warning);
            }),
            Qt::QueuedConnection);
    bindGrids();
}

// Only a book that is read-only because its file can't be written gets this notice; any other
// reason shows in the caption alone.
void TfrmMain::TellReadOnly()
{
    if (!dmDataManager || !dmDataManager->IsBookOpen() ||
        dmDataManager->GetReadOnlyReason() != TdmDataManager::ReadOnlyFile)
        return;
    Prompter::message(QStringLiteral("Книга «%1» доступна только для чтения: у программы нет права записи в файл "
                                     "или в его папку.\n\nКнигу можно просматривать, но изменения сохранить нельзя.")
                          .arg(QDir::toNativeSeparators(dmDataManager->GetDatabaseFile())),
                      QStringLiteral("Внимание!"), Prompter::Warning);
}

// The caption is the title, the book's file name in brackets and, where it applies, the book's
// state: for example "… [book.db] — только для чтения".
void TfrmMain::UpdateCaption()
{
    QString caption = AppInfo::title();
    if (dmDataManager) {
        caption += QStringLiteral(" [") + QFileInfo(dmDataManager->GetDatabaseFile()).fileName() + QLatin1Char(']');
        if (!dmDataManager->IsBookOpen())
            caption += QStringLiteral(" — книга не открыта");
        else if (dmDataManager->IsReadOnly())
            caption += QStringLiteral(" — только для чтения");
    }
    setWindowTitle(caption);
}

// The keys are matched by the text they type, so any key giving "+" or "-" adds a record.
void TfrmMain::keyPressEvent(QKeyEvent *event)
{
    // Without a book there is nothing to add a record to.
    if (!dmDataManager || !dmDataManager->IsBookOpen()) {
        QMainWindow::keyPressEvent(event);
        return;
    }
    if (dmActionManager && event->text() == QLatin1String("+")) {
        dmActionManager->actAddIncoming->trigger();
        return;
    }
    if (dmActionManager && event->text() == QLatin1String("-")) {
        dmActionManager->actAddOutcoming->trigger();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// --- tips ------------------------------------------------------------------------

void TfrmMain::loadHints()
{
    // A missing tips file leaves no tips and says nothing; a file that can't be read is reported.
    // CR endings are cut and empty lines skipped.
    FHints.clear();
    FHintIndex = 0;
    QFile f(Paths::resourceDir() + QStringLiteral("hints.txt"));
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Prompter::message(QStringLiteral("Не удалось прочитать файл советов «%1».").arg(f.fileName()),
                          QStringLiteral("Ошибка"), Prompter::Critical);
        return;
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.isEmpty())
            FHints << line;
    }
    ShowTip(0);
}

void TfrmMain::ShowTip(int index)
{
    if (index < 0 || index >= FHints.size())
        return;
    FHintIndex = index;
    // The part before '=' is shown; the part after it is the help context.
    const QString text = FHints[index].section(QLatin1Char('='), 0, 0);
    HintPanel->setText(text);
    FHintHelpContext = 0;
    // The first line whose text matches, case aside, gives the number, so with "A=12" the context
    // is 12. An empty number leaves 0 and disables the help button.
    for (const QString &line : std::as_const(FHints)) {
        if (line.section(QLatin1Char('='), 0, 0).compare(text, Qt::CaseInsensitive) != 0)
            continue;
        const QString number = line.section(QLatin1Char('='), 1).trimmed();
        if (number.isEmpty())
            break;
        bool ok = false;
        const int context = number.toInt(&ok);
        if (ok) {
            FHintHelpContext = context;
        } else {
            // A broken line in the tips file costs its help link, not the program.
            Prompter::message(QStringLiteral("В файле советов у совета «%1» неверный номер раздела справки «%2».")
                                  .arg(text, number),
                              QStringLiteral("Внимание!"), Prompter::Warning);
        }
        break;
    }
    btnHintHelp->setEnabled(FHintHelpContext != 0);
}

void TfrmMain::NextTip()
{
    if (FHints.isEmpty())
        return;
    // The last tip wraps to the first: with three tips, index 2 goes to 0.
    ShowTip(FHintIndex < FHints.size() - 1 ? FHintIndex + 1 : 0);
}

void TfrmMain::PreviousTip()
{
    if (FHints.isEmpty())
        return;
    // The first tip wraps to the last: with three tips, index 0 goes to 2.
    ShowTip(FHintIndex > 0 ? FHintIndex - 1 : FHints.size() - 1);
}
