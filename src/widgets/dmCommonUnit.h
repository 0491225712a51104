#pragma once

#include <QObject>
#include <functional>
#include <memory>

class RunMarker;
class TCommonLogger;
class TErrorHandler;

// The common module: the application-wide error handler, the event log that
// marks a run, and the help router.
class TdmCommon : public QObject
{
    Q_OBJECT

public:
    // Creation handler: the log is switched on and "AppStart" written.
    explicit TdmCommon(QObject *parent = nullptr);
    // Destruction handler: "AppEnd" written and the log file deleted, unless
    // another copy of the program still runs and writes to the same log.
    ~TdmCommon() override;

    TErrorHandler *ErrorHandler = nullptr;
    TCommonLogger *Log = nullptr;

    // Help router. The help window installs these; without them a request does nothing.
    std::function<void()> OnShowHelpContents;
    std::function<void(int helpContext)> OnShowHelpContext;
    void ShowHelpContents();
    void ShowHelpContext(int id);

private:
    // This copy's mark beside the log, held while it runs.
    std::unique_ptr<RunMarker> FRunMarker;
};

extern TdmCommon *dmCommon;
