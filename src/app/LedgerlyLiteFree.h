#pragma once

#include <QStringList>
#include <functional>
#include <memory>

class Prompter;

// The program's start-up and shutdown: every module and window created once,
// in a fixed order, with the splash window, and destroyed in reverse order.
class AppStartup
{
public:
    // Creates everything up to the main window being shown. A step that fails
    // is reported through the error handler and start-up goes on.
    void Startup();
    // Destroys everything in reverse order; a failing step is reported and the
    // next one runs.
    void Shutdown();

    // Names of the modules and windows as they were created (for checks).
    QStringList CreatedOrder;
    QStringList DestroyedOrder;
    // Whether Startup shows the main window at its end.
    bool ShowMainWindow = true;
    // The user chose to quit at start-up (the book is open in another copy of
    // the program): the main window is not shown and no message loop runs.
    bool QuitRequested = false;
    // A book given on the command line, opened for this run in place of the
    // saved one. The saved ConnectionString stays the user's own unless the
    // user switches books in the program.
    QString BookFile;
    // Why the book could not be opened at start (the message the user was
    // shown); empty when it opened.
    QString BookFailure;
    // What the process returns once the message loop ended with loopResult:
    // 2 when the book named on the command line could not be opened, as for
    // a book the command line itself refuses.
    int exitCode(int loopResult) const { return !BookFile.isEmpty() && !BookFailure.isEmpty() ? 2 : loopResult; }

    AppStartup();
    ~AppStartup();

private:
    void step(const QString &name, const std::function<void()> &body);
    bool askBookInUse(const QString &file);
    bool askBookMarkedElsewhere(const QString &file, const QString &host);
    void openBook();
    bool offerRestore(const QString &failure);

    bool FStarting = false;
    // The user chose to restore the damaged book from a copy once the main
    // window shows.
    bool FRestoreRequested = false;
    // Hides the splash before any message of the start-up is shown.
    std::unique_ptr<Prompter> FSplashGuard;
    Prompter *FOuterPrompter = nullptr;
};

// What the command line asks of this run.
struct CommandLine
{
    enum Action { Start, ShowHelp, ShowVersion, Fail };
    Action action = Start;
    // The book to open for this run (an absolute path); empty: the saved one.
    QString bookFile;
    // The help or version text (for stdout), or why the command line was
    // refused (for stderr).
    QString text;
    // The process's exit code when the program does not start.
    int exitCode = 0;
};
// Reads the arguments (the program first) before any application object
// exists, so --help and --version work without a display. Qt's own options
// (-platform, -style, ...) are let through for the application object.
CommandLine ParseCommandLine(const QStringList &arguments);

// Application-wide set-up shared by the program and its tests: names, icon
// theme, Russian texts of standard buttons.
void InitApplication();
