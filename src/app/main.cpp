#include "widgets/LedgerlyApplication.h"
#include "widgets/WidgetPrompter.h"
#include "app/LedgerlyLiteFree.h"

#include <QFileInfo>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Read before the application object: --help and --version need no display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine line = ParseCommandLine(arguments);
    if (line.action != CommandLine::Start) {
        std::fputs(qPrintable(line.text + QLatin1Char('\n')), line.action == CommandLine::Fail ? stderr : stdout);
        return line.exitCode;
    }

    LedgerlyApplication app(argc, argv);
    WidgetPrompter prompter;
    Prompter::setInstance(&prompter);
    AppStartup startup;
    startup.BookFile = line.bookFile;
    startup.Startup();
    // A book named on the command line that could not be opened is told where
    // the command was typed too.
    if (!line.bookFile.isEmpty() && !startup.BookFailure.isEmpty())
        std::fputs(qPrintable(QFileInfo(arguments.first()).fileName() + QStringLiteral(": ") + startup.BookFailure +
                              QLatin1Char('\n')),
                   stderr);
    const int result = startup.QuitRequested ? 0 : LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    return startup.exitCode(result);
}
