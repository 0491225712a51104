/*
 * Gives every test program a sandboxed environment at start-up: unless already marked, home, XDG
 * and temp variables point into a folder for this process, the folders are made, and the locale is
 * fixed. Temporary folders handed out stay alive in a static list until exit. The helpers build
 * SQLite connection strings, read and write files, check stored balances against the records, and
 * create or open a book. ScriptedPrompter logs each prompt and answers it from queued replies, and
 * FatalDialogCatcher collects error-dialog texts while it lives.
 */
#include "TestSupport.h"

#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"

#include <memory>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Runs before main(): the folders the test's environment points at must exist,
// and the locale is fixed so formatting is the same on every machine.
struct EnvironmentSetUp {
    EnvironmentSetUp() { TestSupport::setUpEnvironment(); }
} g_environmentSetUp;

// Each QTemporaryDir deletes its folder when destroyed, so keeping them here keeps every folder
// until the program exits.
std::vector<std::unique_ptr<QTemporaryDir>> &tempDirs()
{
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    return dirs;
}
} // namespace

namespace TestSupport {

void setUpEnvironment()
{
    // Run by hand (not by ctest): still never touch the real user's files.
    if (qEnvironmentVariableIsEmpty("LEDGERLY_TEST_SANDBOX")) {
        const QString root = QDir::tempPath() + QStringLiteral("/ledgerly-test-%1").arg(QCoreApplication::applicationPid());
        for (const auto &[var, sub] : {std::pair{"HOME", "home"}, std::pair{"XDG_CONFIG_HOME", "config"},
                                       std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CONFIG_DIRS", "etc"},
                                       std::pair{"XDG_RUNTIME_DIR", "run"}, std::pair{"TMPDIR", "tmp"}})
            qputenv(var, (root + QLatin1Char('/') + QLatin1String(sub)).toLocal8Bit());
        // Marks the environment, so a later call, or a child process that inherits it, keeps these
        // folders.
        qputenv("LEDGERLY_TEST_SANDBOX", "1");
    }
    for (const char *var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CONFIG_DIRS", "TMPDIR", "XDG_RUNTIME_DIR"}) {
        const QString dir = qEnvironmentVariable(var);
        if (!dir.isEmpty())
            QDir().mkpath(dir);
    }
    if (!qEnvironmentVariable("XDG_RUNTIME_DIR").isEmpty())
        QFile::setPermissions(qEnvironmentVariable("XDG_RUNTIME_DIR"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

QString makeTempDir()
{
    auto dir = std::make_unique<QTemporaryDir>();
    const QString path = dir->path();
    tempDirs().push_back(std::move(dir));
    return path + QLatin1Char('/');
}

QString unwritableDir()
{
    // A folder without the right to write, as a user meets it. The superuser
    // passes over permissions by one capability: the program gives it up for
    // the rest of its run (it keeps every other), so that the folder refuses
    // him as it would refuse anyone (a read-only disk would give another
    // reason).
    if (::geteuid() == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) == 0) {
            // Only the effective bit of CAP_DAC_OVERRIDE is cleared; CAP_TO_INDEX picks which of
            // the two 32-bit words holds it.
            data[CAP_TO_INDEX(CAP_DAC_OVERRIDE)].effective &= ~CAP_TO_MASK(CAP_DAC_OVERRIDE);
            ::syscall(SYS_capset, &header, data);
        }
    }
    const QString dir = makeTempDir() + QStringLiteral("read-only/");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ExeGroup);
    // If a file can still be written, the folder is of no use, so the write is discarded and an
    // empty string is returned for the caller to check.
    QSaveFile probe(dir + QStringLiteral("probe.txt"));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.cancelWriting();
        return QString();
    }
    return dir;
}

QString sourceResourceDir() { return QStringLiteral(LEDGERLY_SOURCE_DIR "/resources/"); }

QString connectionString(const QString &file)
{
    return QStringLiteral("Provider=SQLite;Data Source=") + file;
}

// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Any failure, including a short write, ends the program rather than letting a test go on with
    // a wrong file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush())
        qFatal("cannot write %s", qPrintable(path));
}

// The expected balance is start_balance plus all incomings minus all outcomings; for example, 1000
// + 300 - 200 gives 1100, and a cur_balance of 1100 stored as real is still a breach because
// typeof is not integer. An empty list means every account agrees.
QStringList balanceRuleBreaches(DbConnection &connection)
{
    QSqlQuery q = connection.query(QStringLiteral(
        "SELECT a.id, a.title, typeof(a.cur_balance), a.cur_balance, a.start_balance"
        " + COALESCE((SELECT SUM(cvalue) FROM INCOMINGS WHERE accountid = a.id), 0)"
        " - COALESCE((SELECT SUM(cvalue) FROM OUTCOMINGS WHERE accountid = a.id), 0) FROM ACCOUNTS a ORDER BY a.id"));
    QStringList breaches;
    while (q.next()) {
        const bool exact = q.value(2).toString() == QLatin1String("integer");
        if (!exact || q.value(3).toLongLong() != q.value(4).toLongLong())
            breaches << QStringLiteral("account %1 (%2): cur_balance %3 (%4), records give %5")
                            .arg(q.value(0).toString(), q.value(1).toString(), q.value(3).toString(),
                                 q.value(2).toString(), q.value(4).toString());
    }
    return breaches;
}

void createBook(const QString &file)
{
    TdmDataManager maker;
    if (!maker.CreateDatabase(connectionString(file)))
        qFatal("could not create a book");
}

std::unique_ptr<TdmDataManager> openBook(const QString &file)
{
    // DataModuleCreate is given no file, so the book reaches it through this setting, written
    // first.
    Settings().writeString(QStringLiteral("ConnectionString"), connectionString(file));
    auto dm = std::make_unique<TdmDataManager>();
    dm->DataModuleCreate();
    return dm;
}

} // namespace TestSupport

// Every call is logged, then answered by the next queued answer, else by the caller's default
// button, else with No for a yes/no question and Ok otherwise.
int ScriptedPrompter::messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                                 Button defaultButton)
{
    asked << Asked{text, caption, icon, buttons};
    if (!answers.isEmpty())
        return answers.takeFirst();
    if (defaultButton != NoButton)
        return defaultButton;
    return (buttons == YesNo || buttons == YesNoCancel) ? No : Ok;
}

// The dialog's object name picks a handler; without one, anyModal decides, and with neither the
// dialog is cancelled. A null dialog is logged under an empty name.
int ScriptedPrompter::showModal(QObject *dialog)
{
    const QString name = dialog ? dialog->objectName() : QString();
    modalShown << name;
    if (auto it = modalHandlers.find(name); it != modalHandlers.end())
        return it.value()(dialog);
    if (anyModal)
        return anyModal(dialog);
    return Cancel;
}

FatalDialogCatcher::FatalDialogCatcher()
{
    // Each error-dialog text is collected and answered with Ok; the destructor sets the shower
    // back to nullptr.
    TErrorHandler::setDialogShower([this](const QString &text, const QString &) {
        texts << text;
        return int(Prompter::Ok);
    });
}

FatalDialogCatcher::~FatalDialogCatcher() { TErrorHandler::setDialogShower(nullptr); }
