#include "app/LedgerlyLiteFree.h"

#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "widgets/PlaceholderWindows.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "editors/frmAskValueUnit.h"
#include "editors/frmEditAccountUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/frmProcessIndicatorUnit.h"
#include "app/frmSplashUnit.h"

#include <QApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void InitApplication()
{
    QCoreApplication::setOrganizationName(Settings::organization());
    QCoreApplication::setApplicationName(AppInfo::title());
    QCoreApplication::setApplicationVersion(AppInfo::versionString());
    QGuiApplication::setApplicationDisplayName(AppInfo::title());
    // The offscreen platform looks for themes in resources only.
    QStringList themePaths = QIcon::themeSearchPaths();
    if (!themePaths.contains(QStringLiteral("/usr/share/icons")))
        QIcon::setThemeSearchPaths(themePaths << QStringLiteral("/usr/share/icons"));
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("breeze"));
    // Without regional settings (the "C" locale) the program keeps its own
    // language's formats: Russian dates, separators and weekday names.
    if (QLocale().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // Standard buttons read "Да"/"Нет"/"Отмена".
    static QTranslator qtTranslator;
    if (qtTranslator.load(QStringLiteral("qtbase_ru"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslator);
}

void AppStartup::step(const QString &name, const std::function<void()> &body)
{
    try {
        body();
    } catch (...) {
        TErrorHandler::handleCurrentException(nullptr);
    }
    if (!name.isEmpty())
        CreatedOrder << name;
}


void AppStartup::Startup()
{
    // 1. The application object exists and carries the title.
    InitApplication();
    // 2. From here on the error handler is in place.
    dmCommon = new TdmCommon();
    CreatedOrder << QStringLiteral("dmCommon");
    TfrmErrorrDialog::InstallErrorDialogHook();
    // 3-4.
    step(QStringLiteral("dmActionManager"), [] { dmActionManager = new TdmActionManager(); });
    step(QStringLiteral("dmStyleManager"), [] { dmStyleManager = new TdmStyleManager(); });
    // 5-6. The main window stays hidden until the end.
    step(QStringLiteral("frmMain"), [] { frmMain = new TfrmMain(); });
    // 7. The splash is shown at once.
    step(QStringLiteral("frmSplash"), [] {
        frmSplash = new TfrmSplash();
        QObject::connect(frmMain, &TfrmMain::shown, frmSplash, &QWidget::hide);
    });
    // 8. The data store opens the database with ten progress steps.
    dmDataManager = new TdmDataManager();
    dmDataManager->OnStepProgress = [] {
        if (frmSplash)
            frmSplash->StepProgress();
    };
    step(QStringLiteral("dmDataManager"), [] { dmDataManager->DataModuleCreate(); });
    frmSplash->StepProgress();
    // 9. The dialogs, one progress step each.
    auto dialog = [this](const QString &name, auto &instance) {
        step(name, [&instance] { instance = new std::remove_reference_t<decltype(*instance)>(frmMain); });
        frmSplash->StepProgress();
    };
    dialog(QStringLiteral("frmExport"), frmExport);
    dialog(QStringLiteral("frmReportPreview"), frmReportPreview);
    dialog(QStringLiteral("frmEditCurrency"), frmEditCurrency);
    dialog(QStringLiteral("frmCurrencies"), frmCurrencies);
    dialog(QStringLiteral("frmReportFilter"), frmReportFilter);
    dialog(QStringLiteral("frmEditAccount"), frmEditAccount);
    dialog(QStringLiteral("frmAbout"), frmAbout);
    dialog(QStringLiteral("frmEditIncoming"), frmEditIncoming);
    dialog(QStringLiteral("frmEditCategories"), frmEditCategories);
    dialog(QStringLiteral("frmAskValue"), frmAskValue);
    dialog(QStringLiteral("frmEditOutcoming"), frmEditOutcoming);
    dialog(QStringLiteral("frmClearDB"), frmClearDB);
    dialog(QStringLiteral("frmSettings"), frmSettings);
    dialog(QStringLiteral("frmIncomingsReference"), frmIncomingsReference);
    dialog(QStringLiteral("frmOutcomingsReference"), frmOutcomingsReference);
    dialog(QStringLiteral("frmGraphPreview"), frmGraphPreview);
    dialog(QStringLiteral("frmProcessIndicator"), frmProcessIndicator);
    // 10.
    step(QString(), [] { frmMain->HookDataManager(); });
    // 11. Showing the main window hides the splash and applies the period.
    if (ShowMainWindow)
        step(QString(), [] { frmMain->show(); });
}

namespace {
template <typename T>
void destroyInstance(T *&instance)
{
    T *doomed = instance;
    instance = nullptr;
    delete doomed;
}
} // namespace

void AppStartup::Shutdown()
{
    auto destroy = [this](const QString &name, auto &instance) {
        try {
            destroyInstance(instance);
        } catch (...) {
            TErrorHandler::handleCurrentException(nullptr);
        }
        DestroyedOrder << name;
    };
    destroy(QStringLiteral("frmProcessIndicator"), frmProcessIndicator);
    destroy(QStringLiteral("frmGraphPreview"), frmGraphPreview);
    destroy(QStringLiteral("frmOutcomingsReference"), frmOutcomingsReference);
    destroy(QStringLiteral("frmIncomingsReference"), frmIncomingsReference);
    destroy(QStringLiteral("frmSettings"), frmSettings);
    destroy(QStringLiteral("frmClearDB"), frmClearDB);
    destroy(QStringLiteral("frmEditOutcoming"), frmEditOutcoming);
    destroy(QStringLiteral("frmAskValue"), frmAskValue);
    destroy(QStringLiteral("frmEditCategories"), frmEditCategories);
    destroy(QStringLiteral("frmEditIncoming"), frmEditIncoming);
    destroy(QStringLiteral("frmAbout"), frmAbout);
    destroy(QStringLiteral("frmEditAccount"), frmEditAccount);
    destroy(QStringLiteral("frmReportFilter"), frmReportFilter);
    destroy(QStringLiteral("frmCurrencies"), frmCurrencies);
    destroy(QStringLiteral("frmEditCurrency"), frmEditCurrency);
    destroy(QStringLiteral("frmReportPreview"), frmReportPreview);
    destroy(QStringLiteral("frmExport"), frmExport);
    // The data store closes its datasets and saves its settings first.
    if (dmDataManager) {
        try {
            dmDataManager->DataModuleDestroy();
        } catch (...) {
            TErrorHandler::handleCurrentException(nullptr);
        }
    }
    destroy(QStringLiteral("dmDataManager"), dmDataManager);
    destroy(QStringLiteral("frmSplash"), frmSplash);
    destroy(QStringLiteral("frmMain"), frmMain);
    destroy(QStringLiteral("dmStyleManager"), dmStyleManager);
    destroy(QStringLiteral("dmActionManager"), dmActionManager);
    destroy(QStringLiteral("dmCommon"), dmCommon);
}
