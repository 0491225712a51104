// Takes the pictures a person checks before a release: the main window at
// its designed size and maximised, grouping on, every account column, the
// column chooser, a popup menu, the "Сервис" menu, the record and account
// editors, the categories (both pages and the picker), the value prompt, the
// error dialog, the splash and the help window. Runs the program's own
// start-up on the book its settings name, under a real X server (Xvfb), and
// writes PNG files into the given folder.
//
//   screenshots <folder>     (scripts/screenshots.sh runs it, with a private home and book)

#include "core/Prompter.h"
#include "core/Settings.h"
#include "widgets/DBGrid.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "widgets/LedgerlyApplication.h"
#include "widgets/MoneyEdit.h"
#include "editors/frmAskValueUnit.h"
#include "editors/frmEditAccountUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "editors/RecordEditor.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/frmSplashUnit.h"
#include "app/LedgerlyLiteFree.h"

#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QTimer>

#include <cstdio>

namespace {

QString folder;

void settle(int ms = 150)
{
    const qint64 until = QDateTime::currentMSecsSinceEpoch() + ms;
    while (QDateTime::currentMSecsSinceEpoch() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

void save(const QPixmap &picture, const QString &name)
{
    const QString file = QDir(folder).filePath(name + QStringLiteral(".png"));
    if (!picture.save(file))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    else
        std::printf("%s\n", qPrintable(file));
}

// The whole screen: menus and pop-ups are windows of their own.
void shootScreen(const QString &name) { save(QGuiApplication::primaryScreen()->grabWindow(0), name); }

// Shows the editors without waiting for a click: the picture, then Отмена.
class ShootingPrompter : public ConsolePrompter
{
public:
    QString name;
    int showModal(QObject *dialog) override
    {
        auto *w = qobject_cast<QDialog *>(dialog);
        if (!w)
            return Cancel;
        if (auto *editor = qobject_cast<RecordEditor *>(w)) {
            editor->editValue->setValue(Money::fromUnits(1234'5600));
            editor->editComments->setPlainText(QStringLiteral("Пример примечания к записи"));
        }
        w->show();
        settle();
        // Every page of a dialog with pages.
        if (auto *pages = w->findChild<QTabBar *>()) {
            for (int i = 0; i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                settle();
                save(w->grab(), name + QStringLiteral("-%1").arg(i + 1));
            }
        } else {
            save(w->grab(), name);
        }
        w->hide();
        return Cancel;
    }
};

void run()
{
    TfrmMain *m = frmMain;
    m->resize(915, 534);
    m->move(0, 0);
    settle(400);
    save(m->grab(), QStringLiteral("main-designed"));

    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    m->resize(screen);
    settle(400);
    save(m->grab(), QStringLiteral("main-maximised"));
    m->resize(915, 534);
    settle(300);

    // Grouping by category in the incomes.
    DBGrid *in = m->dbgIncomings;
    in->setGroupPanelVisible(true);
    for (int c = 0; c < in->columns().size(); ++c)
        if (in->columns()[c]->objectName() == QStringLiteral("colIncomings_Category"))
            in->groupByColumn(c);
    settle(300);
    save(m->grab(), QStringLiteral("main-grouped"));
    in->setGroupPanelVisible(false);

    // The accounts with every statistic column, at the designed size and maximised.
    DBGrid *accounts = m->dbgAccounts;
    QList<int> hidden;
    for (int c = 0; c < accounts->columnCount(); ++c)
        if (!accounts->isColumnVisible(c)) {
            hidden << c;
            accounts->setColumnVisible(c, true);
        }
    settle(300);
    save(m->grab(), QStringLiteral("main-accounts-all-columns"));
    m->resize(screen);
    settle(400);
    save(m->grab(), QStringLiteral("main-accounts-all-columns-maximised"));
    m->resize(915, 534);
    settle(300);
    for (int c : hidden)
        accounts->setColumnVisible(c, false);

    // The column chooser of the expenses.
    m->dbgOutcomings->showColumnChooser();
    settle(300);
    shootScreen(QStringLiteral("main-column-chooser"));
    m->dbgOutcomings->hideColumnChooser();

    // The incomes' popup menu over the grid.
    QTimer::singleShot(400, [] {
        shootScreen(QStringLiteral("main-popup"));
        frmMain->pmIncomings->close();
    });
    m->pmIncomings->exec(in->mapToGlobal(QPoint(120, 80)));

    // The "Сервис" menu with its side strip, opened from the menu bar.
    for (QAction *a : m->menuBar()->actions()) {
        if (a->text().remove(QLatin1Char('&')) != QStringLiteral("Сервис") || !a->menu())
            continue;
        QMenu *service = a->menu();
        QTimer::singleShot(400, [service] {
            shootScreen(QStringLiteral("main-service-menu"));
            service->close();
        });
        service->exec(m->mapToGlobal(m->menuBar()->actionGeometry(a).bottomLeft()));
    }

    // The dialogs (each shown through the prompter), the splash, the help window.
    auto *prompter = static_cast<ShootingPrompter *>(Prompter::instance());
    prompter->name = QStringLiteral("editor-incoming");
    frmEditIncoming->AddIncoming();
    prompter->name = QStringLiteral("editor-outcoming");
    frmEditOutcoming->AddOutcoming();
    prompter->name = QStringLiteral("editor-account");
    frmEditAccount->AddAccount();
    prompter->name = QStringLiteral("categories");
    frmEditCategories->Execute();
    prompter->name = QStringLiteral("categories-picker");
    frmEditCategories->SelectOutcomingCategory();
    prompter->name = QStringLiteral("ask-value");
    QString value = QStringLiteral("Кафе и рестораны");
    frmAskValue->AskValue(QStringLiteral("Переименование"), QStringLiteral("Новое название категории:"), value);
    prompter->name = QStringLiteral("error-dialog");
    TfrmErrorrDialog::ShowModalError(QStringLiteral("Ошибка при открытии базы данных: файл не является базой данных."),
                                     QStringLiteral("Ledgerly Lite FREE"));
    {
        TfrmSplash splash;
        splash.show();
        for (int i = 0; i < 12; ++i)
            splash.StepProgress();
        settle(300);
        save(splash.grab(), QStringLiteral("splash"));
    }
    dmActionManager->actContents->trigger();
    settle(400);
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("frmHelp") && w->isVisible()) {
            save(w->grab(), QStringLiteral("help"));
            w->close();
        }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: screenshots <folder>\n");
        return 2;
    }
    folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    LedgerlyApplication app(argc, argv);
    ShootingPrompter prompter;
    Prompter::setInstance(&prompter);
    AppStartup startup;
    startup.Startup();
    QTimer::singleShot(300, &app, run);
    LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    return 0;
}
