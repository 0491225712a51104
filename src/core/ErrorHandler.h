#pragma once

#include "core/AppErrors.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <string>

class TCommonLogger;

// Stands for a thrown value that is not a std::exception; carries the value's
// type name as its class name.
class EForeignException : public EAppError
{
public:
    EForeignException(QString message, std::string typeName)
        : EAppError(std::move(message)), FTypeName(std::move(typeName)) {}
    const char *className() const noexcept override { return FTypeName.c_str(); }

private:
    std::string FTypeName;
};

// The one application-wide handler of failures that escape an event handler.
// A failure the user can mend himself (ERecoverableError: a file he cannot
// write, a full disk) is told in a plain message and the program goes on;
// every other failure is fatal: the text is composed, logged when a log is
// linked, and shown in the error dialog.
class TErrorHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool LogOnly MEMBER LogOnly)

public:
    using TExceptionEvent = std::function<void(QObject *sender, const std::exception &e)>;
    using DialogShower = std::function<int(const QString &text, const QString &caption)>;
    using ProcessTerminator = std::function<void(int exitCode)>;

    // Installs itself as the application-wide handler.
    explicit TErrorHandler(QObject *parent = nullptr);
    // Leaves no application-wide handler behind (when it is the installed one).
    ~TErrorHandler() override;

    // Log receiving an entry for each failure; cleared when the log is destroyed.
    QPointer<TCommonLogger> Logger;
    // Called first for each failure.
    TExceptionEvent OnException;
    // Only log, show no dialog.
    bool LogOnly = false;

    // Entry point for an exception that escaped an event handler. A silent
    // abort (EAbort) shows and logs nothing; a recoverable failure goes to
    // ReportError, any other to ReportFatalError.
    void HandleAppException(QObject *sender, const std::exception &e);
    // Composes, logs and shows one failure. Called inside a catch block for an
    // EAbort it re-raises that abort.
    void ReportFatalError(const QString &message);
    // Logs (when a log is linked) and, unless LogOnly, tells one recoverable
    // failure through the prompter as an ordinary error message.
    void ReportError(const QString &message);
    // Shows the error dialog modally and returns its result.
    int ShowErrorDialog(const QString &text, const QString &caption);

    // The handler installed application-wide, or nullptr.
    static TErrorHandler *installed();
    // Hands the exception being handled (call inside a catch block) to the
    // installed handler; with none installed the message goes to stderr.
    // Never throws.
    static void handleCurrentException(QObject *sender);

    // The error dialog lives with the windows; its unit installs the shower.
    // Without one the text goes to stderr and the result is 1 (OK).
    static void setDialogShower(DialogShower shower);
    static bool hasDialogShower();

    // Ends the process at once with the exit code: no destructor runs, nothing
    // is saved. Tests replace the terminator; nullptr restores std::_Exit.
    static void terminateProcess(int exitCode);
    static void setProcessTerminator(ProcessTerminator terminator);

    // Class name for the log line: EAppError::className() for our failures,
    // else the demangled type name.
    static QString exceptionClassName(const std::exception &e);

private:
    // The exception HandleAppException is working on; the address line and the
    // silent-abort check use it.
    const std::exception *FHandling = nullptr;
};

// A refused file, a failed file operation or a refused book is an everyday
// event, not a program fault: runs work and tells its failure in a plain
// message, so the program goes on with what it has. A question the user
// declined (EAbort) ends it silently. True when the work went through.
bool toldIfRefused(const std::function<void()> &work);
