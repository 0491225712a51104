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

    AppStartup();
    ~AppStartup();

private:
    void step(const QString &name, const std::function<void()> &body);
    bool askBookInUse(const QString &file);
    bool askBookMarkedElsewhere(const QString &file, const QString &host);

    bool FStarting = false;
    // Hides the splash before any message of the start-up is shown.
    std::unique_ptr<Prompter> FSplashGuard;
    Prompter *FOuterPrompter = nullptr;
};

// Application-wide set-up shared by the program and its tests: names, icon
// theme, Russian texts of standard buttons.
void InitApplication();
