#include "widgets/dmCommonUnit.h"

#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/RunMarker.h"
#include "core/TCommonLoggerUnit.h"
#include "widgets/frmErrorrDialogUnit.h"

TdmCommon *dmCommon = nullptr;

TdmCommon::TdmCommon(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("dmCommon"));
    // The global reference is valid while the creation handler runs, as for
    // every module.
    if (!dmCommon)
        dmCommon = this;

    // Created first: from here on every failure reaches the error dialog.
    ErrorHandler = new TErrorHandler(this);
    ErrorHandler->setObjectName(QStringLiteral("ErrorHandler"));
    TfrmErrorrDialog::InstallErrorDialogHook();

    Log = new TCommonLogger(this);
    Log->setObjectName(QStringLiteral("Log"));
    Log->setLogName(QStringLiteral("Vantrel.log"));

    // A failure here is reported and the rest of the handler skipped; the
    // module exists nonetheless.
    try {
        // Every running copy shares the one log; each marks that it runs, so
        // that one copy's normal end never deletes the log of another.
        FRunMarker = std::make_unique<RunMarker>(Log->GetLogFileName());
        Log->setActive(true);
        Log->LogEvent(QStringLiteral("AppStart"), Paths::programFile());
    } catch (...) {
        TErrorHandler::handleCurrentException(this);
    }
}

TdmCommon::~TdmCommon()
{
    try {
        Log->LogEvent(QStringLiteral("AppEnd"), Paths::programFile());
        if (FRunMarker)
            FRunMarker->release();
        // The last copy to end normally deletes the log; while another runs,
        // the log stays for it.
        if (RunMarker::anyRunning(Log->GetLogFileName()))
            Log->setActive(false);
        else
            Log->DeleteLog();
    } catch (...) {
        TErrorHandler::handleCurrentException(this);
    }
    if (dmCommon == this)
        dmCommon = nullptr;
    // The handler and the log go with QObject's destructor; the handler then
    // leaves no application-wide handler behind.
}

void TdmCommon::ShowHelpContents()
{
    if (OnShowHelpContents)
        OnShowHelpContents();
}

void TdmCommon::ShowHelpContext(int id)
{
    if (OnShowHelpContext)
        OnShowHelpContext(id);
}
