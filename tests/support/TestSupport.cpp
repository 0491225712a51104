
#include "core/Paths.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <vector>

namespace {
// Runs before main(): the folders the test's environment points at must exist,
// and the locale is fixed so formatting is the same on every machine.
struct EnvironmentSetUp {
    EnvironmentSetUp() { TestSupport::setUpEnvironment(); }
} g_environmentSetUp;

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

QString sourceResourceDir() { return QStringLiteral(LEDGERLY_SOURCE_DIR "/resources/"); }

} // namespace TestSupport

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
