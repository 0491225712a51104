#include "app/LedgerlyLiteFree.h"

#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "core/TCommonLoggerUnit.h"
#include "store/BookFiles.h"
#include "store/dmDataManagerUnit.h"
#include "store/EngineLog.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/dmStyleManagerUnit.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "editors/frmAskValueUnit.h"
#include "editors/frmEditAccountUnit.h"
#include "editors/frmEditCategoriesUnit.h"
#include "editors/frmEditCurrencyUnit.h"
#include "editors/frmEditIncomingUnit.h"
#include "editors/frmEditOutcomingUnit.h"
#include "editors/frmIncomingsReferenceUnit.h"
#include "editors/frmOutcomingsReferenceUnit.h"
#include "dialogs/frmAboutUnit.h"
#include "dialogs/frmClearDBUnit.h"
#include "dialogs/frmCurrenciesUnit.h"
#include "dialogs/frmExportUnit.h"
#include "dialogs/frmReportFilterUnit.h"
#include "dialogs/frmReportPreviewUnit.h"
#include "dialogs/frmSettingsUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "mainwindow/frmProcessIndicatorUnit.h"
#include "mainwindow/SettingsDialogLink.h"
#include "app/frmSplashUnit.h"

#include <QAction>
#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void InitApplication()
{
    QCoreApplication::setOrganizationName(Settings::organization());
    QCoreApplication::setApplicationName(AppInfo::title());
    QCoreApplication::setApplicationVersion(AppInfo::versionString());
    // The desktop links the windows to the menu entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ledgerly_lite.LedgerlyLiteFree"));
    // No application display name: the platform would append it to every
    // window title (" — Ledgerly Lite FREE"), cutting the dialogs' own titles.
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

namespace {
// Why the system refused to open a file for reading, in the user's words: the
// system's own text is English.
QString readRefusal(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет прав на чтение файла");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("файл не найден");
    case ELOOP:
        return QStringLiteral("символическая ссылка ведёт по кругу");
    case EIO:
        return QStringLiteral("ошибка чтения с диска");
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return QStringLiteral("системе не хватает ресурсов, чтобы открыть файл");
    default:
        return QStringLiteral("система отказала в чтении (код ошибки %1)").arg(error);
    }
}

// The parser's complaint (English) in the user's words; the option it names is kept.
QString parseFailure(const QString &errorText)
{
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.+)'\\.$"));
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.+)'\\.$"));
    if (const QRegularExpressionMatch m = missing.match(errorText); m.hasMatch())
        return QStringLiteral("после ключа «%1» не указано значение.").arg(m.captured(1));
    if (const QRegularExpressionMatch m = unexpected.match(errorText); m.hasMatch())
        return QStringLiteral("ключ «%1» не принимает значения.").arg(m.captured(1));
    return QStringLiteral("её не удалось разобрать.");
}
} // namespace

CommandLine ParseCommandLine(const QStringList &arguments)
{
    CommandLine result;
    const QString program =
        arguments.isEmpty() ? QStringLiteral("ledgerly-lite") : QFileInfo(arguments.first()).fileName();
    auto fail = [&](const QString &why) {
        result.action = CommandLine::Fail;
        result.text = program + QStringLiteral(": ") + why;
        result.exitCode = 2;
        return result;
    };

    QCommandLineParser parser;
    // Qt's own options come with one dash ("-platform offscreen").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Показать справку и выйти."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию программы и выйти."));
    parser.addOption(help);
    parser.addOption(version);
    // The application object reads these from the command line itself.
    for (const char *name :
         {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
          "session", "display", "style", "stylesheet", "geometry", "title", "name", "qmljsdebugger"}) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    parser.addPositionalArgument(QStringLiteral("книга"), QStringLiteral("Файл книги, открываемый в этот раз."));

    const QString helpHint = QStringLiteral("\nСправка: %1 --help").arg(program);
    if (!parser.parse(arguments.isEmpty() ? QStringList{program} : arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return fail(QStringLiteral("неизвестный ключ «%1».").arg(unknown.first()) + helpHint);
        return fail(QStringLiteral("неверная командная строка: %1").arg(parseFailure(parser.errorText())) + helpHint);
    }
    if (parser.isSet(help)) {
        result.action = CommandLine::ShowHelp;
        result.text = QStringLiteral("Использование: %1 [ключи] [книга]\n"
                                     "%2 %3 — домашняя бухгалтерия: счета, доходы и расходы.\n\n"
                                     "Ключи:\n"
                                     "  -h, --help       Показать эту справку и выйти.\n"
                                     "  -v, --version    Показать версию программы и выйти.\n\n"
                                     "Аргументы:\n"
                                     "  книга            Файл книги (.db), открываемый в этот раз. Книга, которую\n"
                                     "                   программа открывает при обычном запуске, остаётся прежней,\n"
                                     "                   пока в программе не открыта другая книга.")
                          .arg(program, AppInfo::title(), AppInfo::versionString());
        return result;
    }
    if (parser.isSet(version)) {
        result.action = CommandLine::ShowVersion;
        result.text = AppInfo::title() + QLatin1Char(' ') + AppInfo::versionString();
        return result;
    }
    const QStringList books = parser.positionalArguments();
    if (books.size() > 1)
        return fail(QStringLiteral("можно открыть только одну книгу, а указано файлов: %1.").arg(books.size()) +
                    helpHint);
    if (books.isEmpty())
        return result;

    // Checked before any window: a book that cannot be read is told where the
    // command was typed, and the saved book is not touched.
    const QFileInfo info(books.first());
    const QString path = QDir::toNativeSeparators(info.absoluteFilePath());
    if (!info.exists())
        return fail(QStringLiteral("книга «%1» не найдена.").arg(path));
    // A folder, or a pipe or device whose reading would never end.
    if (!info.isFile())
        return fail(QStringLiteral("«%1» — не файл книги.").arg(path));
    const int fd = ::open(QFile::encodeName(info.absoluteFilePath()).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("книгу «%1» нельзя прочитать: %2.").arg(path, readRefusal(errno)));
    ::close(fd);
    try {
        // A name the connection string cannot carry is refused with the
        // store's own words.
        TdmDataManager::RewriteDataSource(QString(), info.absoluteFilePath());
    } catch (const EDatabaseError &e) {
        return fail(e.message());
    }
    result.bookFile = QDir::cleanPath(info.absoluteFilePath());
    return result;
}

namespace {
// Forwards to the program's prompter, hiding the splash first: the splash
// stays on top and would cover the message and its buttons.
class SplashHidingPrompter : public Prompter
{
public:
    explicit SplashHidingPrompter(Prompter *outer) : FOuter(outer) {}
    int messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                   Button defaultButton) override
    {
        hideSplash();
        return outer()->messageBox(text, caption, icon, buttons, defaultButton);
    }
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        hideSplash();
        return outer()->getOpenFileName(caption, dir, filter);
    }
    QString getSaveFileName(const QString &caption, const QString &dir, const QString &filter) override
    {
        hideSplash();
        return outer()->getSaveFileName(caption, dir, filter);
    }
    QString getExistingDirectory(const QString &caption, const QString &dir) override
    {
        hideSplash();
        return outer()->getExistingDirectory(caption, dir);
    }
    int showModal(QObject *dialog) override
    {
        hideSplash();
        return outer()->showModal(dialog);
    }
    void openUrl(const QUrl &url) override { outer()->openUrl(url); }

private:
    static void hideSplash()
    {
        if (frmSplash)
            frmSplash->hide();
    }
    Prompter *outer() const
    {
        static ConsolePrompter fallback;
        return FOuter ? FOuter : &fallback;
    }
    Prompter *FOuter;
};
} // namespace

AppStartup::AppStartup() = default;

AppStartup::~AppStartup()
{
    if (FSplashGuard && Prompter::installed() == FSplashGuard.get())
        Prompter::setInstance(FOuterPrompter);
}

bool AppStartup::askBookInUse(const QString &file)
{
    const QString text =
        QStringLiteral("Книга «%1» уже открыта в другом окне программы.\n\n"
                       "Если менять одну книгу из двух окон сразу, остатки на счетах могут разойтись с записями.\n\n"
                       "Открыть книгу только для чтения?\n"
                       "«Да» — открыть только для чтения, «Нет» — %2.")
            .arg(QDir::toNativeSeparators(file),
                 FStarting ? QStringLiteral("выйти из программы") : QStringLiteral("не открывать её"));
    const bool readOnly =
        Prompter::message(text, QStringLiteral("Подтверждение"), Prompter::Question, Prompter::YesNo) == Prompter::Yes;
    if (!readOnly && FStarting)
        QuitRequested = true;
    return readOnly;
}

bool AppStartup::askBookMarkedElsewhere(const QString &file, const QString &host)
{
    const QString text =
        QStringLiteral("Книга «%1» отмечена как открытая в программе на другом компьютере («%2»).\n\n"
                       "Если там программа закрыта, отметка осталась от синхронизации папки или от сбоя, "
                       "и её можно снять.\n\n"
                       "Снять отметку и открыть книгу для изменений?\n"
                       "«Да» — открыть для изменений, «Нет» — открыть только для чтения.")
            .arg(QDir::toNativeSeparators(file), host);
    return Prompter::message(text, QStringLiteral("Подтверждение"), Prompter::Question, Prompter::YesNo) ==
           Prompter::Yes;
}

bool AppStartup::offerRestore(const QString &failure)
{
    // The copies in the backup folder: the day's uncompacted book kept by a
    // compaction, a book kept before a restore, the user's own backups. The
    // newest first.
    QFileInfoList copies =
        QDir(Paths::backupDir()).entryInfoList({QStringLiteral("*.db")}, QDir::Files | QDir::Readable, QDir::Time);
    constexpr int Shown = 5;
    QString listed;
    for (int i = 0; i < std::min<qsizetype>(copies.size(), Shown); ++i)
        listed += QStringLiteral("\n    %1 (%2)")
                      .arg(copies[i].fileName(), QLocale().toString(copies[i].lastModified(), QLocale::ShortFormat));
    if (copies.size() > Shown)
        listed += QStringLiteral("\n    … и ещё %1").arg(copies.size() - Shown);
    QString text = failure + QStringLiteral("\n\nПрограмма продолжит работу без книги. Данные можно вернуть из "
                                            "резервной копии: меню «Сервис», «Восстановить БД из резервной копии...».");
    if (!listed.isEmpty())
        text += QStringLiteral("\n\nКопии в папке резервных копий «%1»:")
                    .arg(QDir::toNativeSeparators(Paths::backupDir())) +
                listed;
    text += QStringLiteral("\n\nВосстановить книгу из резервной копии сейчас?");
    return Prompter::message(text, QStringLiteral("Ошибка"), Prompter::Critical, Prompter::YesNo, Prompter::Yes) ==
           Prompter::Yes;
}

void AppStartup::openBook()
{
    try {
        dmDataManager->DataModuleCreate();
    } catch (const EDatabaseError &e) {
        BookFailure = e.message();
        // A damaged book of the program is what a backup is restored over:
        // the way out is offered at once. A file that is no book is someone's
        // own and is never replaced.
        if (e.kind() == EDatabaseError::Damaged) {
            FRestoreRequested = offerRestore(e.message());
            return;
        }
        // A book that cannot be opened is not the end of the program: it
        // stays open without a book, ready to open or create another.
        Prompter::message(e.message() +
                              QStringLiteral("\n\nПрограмма продолжит работу без книги: откройте другую книгу "
                                             "или создайте новую (меню «Сервис»)."),
                          QStringLiteral("Ошибка"), Prompter::Critical);
        return;
    }
    // What a copy stopped during a backup, a restore or a compaction left
    // behind; only while no other copy has the book.
    if (dmDataManager->IsBookWritable())
        BookFiles::removeStrayFiles(dmDataManager->GetDatabaseFile(), Paths::backupDir());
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
    FStarting = true;
    FOuterPrompter = Prompter::installed();
    FSplashGuard = std::make_unique<SplashHidingPrompter>(FOuterPrompter);
    Prompter::setInstance(FSplashGuard.get());
    // The application object first: everything after it carries the title.
    InitApplication();
    // From here on a failure reaches the error handler and its dialog.
    dmCommon = new TdmCommon();
    CreatedOrder << QStringLiteral("dmCommon");
    TfrmErrorrDialog::InstallErrorDialogHook();
    // The engine's own words about a damaged file are kept in the log.
    EngineLog::setSink([](const QString &file, const QString &text) {
        if (dmCommon && dmCommon->Log)
            dmCommon->Log->LogEvent(QStringLiteral("Ядро базы данных"),
                                    QDir::toNativeSeparators(file) + QStringLiteral(": ") + text);
    });
    // The shared modules the windows bind to: commands and styles.
    step(QStringLiteral("dmActionManager"), [] { dmActionManager = new TdmActionManager(); });
    step(QStringLiteral("dmStyleManager"), [] { dmStyleManager = new TdmStyleManager(); });
    // The main window exists before the store, hidden until the end.
    step(QStringLiteral("frmMain"), [] { frmMain = new TfrmMain(); });
    // The splash shows at once and counts the steps below.
    step(QStringLiteral("frmSplash"), [] {
        frmSplash = new TfrmSplash();
        QObject::connect(frmMain, &TfrmMain::shown, frmSplash, &QWidget::hide);
    });
    // The data store opens the book, moving the splash on per dataset.
    dmDataManager = new TdmDataManager();
    dmDataManager->OnStepProgress = [] {
        if (frmSplash)
            frmSplash->StepProgress();
    };
    dmDataManager->OnBookInUse = [this](const QString &file) { return askBookInUse(file); };
    dmDataManager->OnBookMarkedElsewhere = [this](const QString &file, const QString &host) {
        return askBookMarkedElsewhere(file, host);
    };
    TdmDataManager::PresetBookForThisRun(BookFile);
    step(QStringLiteral("dmDataManager"), [this] { openBook(); });
    frmSplash->StepProgress();
    // Every dialog exists once, for the whole run.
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
    // The window and the commands follow the book from now on.
    step(QString(), [] {
        frmMain->HookDataManager();
        dmActionManager->HookDataManager();
        LinkSettingsDialog(frmMain, frmSettings);
    });
    // Showing the main window hides the splash and applies the saved period.
    if (ShowMainWindow && !QuitRequested)
        step(QString(), [] { frmMain->show(); });
    Prompter::setInstance(FOuterPrompter);
    FStarting = false;
    // Over the main window, as when the user chooses the command.
    if (FRestoreRequested && dmActionManager && dmActionManager->actRecoveryDB->isEnabled())
        dmActionManager->actRecoveryDB->trigger();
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
    EngineLog::setSink(nullptr);
    destroy(QStringLiteral("dmCommon"), dmCommon);
}
