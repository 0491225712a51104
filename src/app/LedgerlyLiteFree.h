#pragma once

#include <QStringList>
#include <functional>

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

private:
    void step(const QString &name, const std::function<void()> &body);
};

// Application-wide set-up shared by the program and its tests: names, icon
// theme, Russian texts of standard buttons.
void InitApplication();
