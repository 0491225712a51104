/*
 * Routes exceptions that escape slots to one application-wide TErrorHandler.
 * handleCurrentException sorts the caught value: it drops an EAbort silently, wraps a non-std
 * value in EForeignException, and passes the rest through dispatch to the installed handler, or to
 * stderr when none is installed. HandleAppException records the exception in FHandling, calls
 * OnException, and then sends recoverable failures to ReportError and all others to
 * ReportFatalError, which reads FHandling for the class name. The installed handler, the dialog
 * shower and the terminator are file-level state shared by every instance.
 */
#include "core/ErrorHandler.h"

#include "core/Prompter.h"
#include "core/TCommonLoggerUnit.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace {

// Holds the most recently constructed handler, so a later construction replaces it. A destructor
// clears it only while it still points at that object, so destroying an older handler leaves a
// newer one installed.
TErrorHandler *g_installed = nullptr;

// Function-local so that a hook installed during static initialisation of
// another unit is not wiped out afterwards.
TErrorHandler::DialogShower &dialogShower()
{
    static TErrorHandler::DialogShower shower;
    return shower;
}

// Function-local for the same reason as the dialog shower; it stays empty until
// setProcessTerminator gives it a hook.
TErrorHandler::ProcessTerminator &terminator()
{
    static TErrorHandler::ProcessTerminator hook;
    return hook;
}

QString demangled(const std::type_info *type)
{
    if (!type)
        return QStringLiteral("unknown");
    int status = 0;
    // __cxa_demangle returns a malloc'd buffer, which is released here with std::free. A nonzero
    // status or a null result falls back to the raw name from type_info.
    std::unique_ptr<char, void (*)(void *)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return QString::fromUtf8(status == 0 && name ? name.get() : type->name());
}

QString lineBreak() { return QStringLiteral("\n"); }

void toStderr(const QString &text) { std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData()); }

// Hands one exception to the installed handler; a failure while reporting must
// not escape into the event loop.
void dispatch(QObject *sender, const std::exception &e)
{
    try {
        if (TErrorHandler *handler = TErrorHandler::installed())
            handler->HandleAppException(sender, e);
        else
            toStderr(QStringLiteral("%1: %2").arg(TErrorHandler::exceptionClassName(e), QString::fromUtf8(e.what())));
    } catch (const std::exception &nested) {
        toStderr(QStringLiteral("Error while reporting a failure: %1").arg(QString::fromUtf8(nested.what())));
    } catch (...) {
        toStderr(QStringLiteral("Error while reporting a failure"));
    }
}

// An EAppError supplies its text through message(); any other exception contributes what(),
// decoded as UTF-8.
QString messageOf(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const EAppError *>(&e))
        return app->message();
    return QString::fromUtf8(e.what());
}

} // namespace

TErrorHandler::TErrorHandler(QObject *parent) : QObject(parent)
{
    g_installed = this;
}

TErrorHandler::~TErrorHandler()
{
    if (g_installed == this)
        g_installed = nullptr;
}

TErrorHandler *TErrorHandler::installed() { return g_installed; }

QString TErrorHandler::exceptionClassName(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const EAppError *>(&e))
        return QString::fromUtf8(app->className());
    return demangled(&typeid(e));
}

void TErrorHandler::HandleAppException(QObject *sender, const std::exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    // Saving and restoring the previous value lets a nested call, such as one made from
    // OnException, hand the outer exception back to ReportFatalError afterwards. The catch below
    // also restores it before rethrowing, so FHandling is reset on both paths out.
    const std::exception *previous = FHandling;
    FHandling = &e;
    try {
        // OnException runs before any logging or dialog; if it throws, nothing is reported here
        // and the exception leaves this method.
        if (OnException)
            OnException(sender, e);
        if (const auto *recoverable = dynamic_cast<const ERecoverableError *>(&e))
            ReportError(recoverable->message());
        else
            ReportFatalError(messageOf(e));
    } catch (...) {
        FHandling = previous;
        throw;
    }
    FHandling = previous;
}

void TErrorHandler::ReportFatalError(const QString &message)
{
    // Which exception is being handled, if any: the one passed to
    // HandleAppException, else the one of the enclosing catch block.
    bool handling = false;
    bool silentAbort = false;
    QString className;
    // When called through HandleAppException, the class name comes from the recorded exception.
    // When called directly inside a catch block, the current exception is rethrown and caught by
    // type to find it.
    if (FHandling) {
        handling = true;
        silentAbort = dynamic_cast<const EAbort *>(FHandling) != nullptr;
        className = exceptionClassName(*FHandling);
    } else if (std::exception_ptr current = std::current_exception()) {
        handling = true;
        try {
            std::rethrow_exception(current);
        } catch (const EAbort &) {
            silentAbort = true;
        } catch (const std::exception &e) {
            className = exceptionClassName(e);
        } catch (...) {
            className = demangled(abi::__cxa_current_exception_type());
        }
        // An EAbort found here propagates out of ReportFatalError into the caller's catch block,
        // so a silent abort keeps unwinding instead of being reported.
        if (silentAbort)
            std::rethrow_exception(current);
    }
    if (silentAbort)
        return;

    QString text = message + lineBreak() + QStringLiteral("Выполнение программы будет прекращено.");
    // The type and address line is added only when a log is linked, so without a logger the dialog
    // text lacks it as well.
    if (Logger) {
        if (handling) {
            // The code address of a C++ throw is not known at run time; zero
            // stands for it rather than a made-up value.
            text += lineBreak()
                    + QStringLiteral("Исключение типа %1, адрес 0x%2").arg(className).arg(0u, 8, 16, QLatin1Char('0'))
                    + lineBreak();
        }
        try {
            Logger->LogEvent(QStringLiteral("Фатальная ошибка"), text);
        } catch (const std::exception &e) {
            // The failure itself still has to reach the user.
            toStderr(QStringLiteral("Event log not written: %1").arg(messageOf(e)));
        }
    }
    // Logging comes first, so with LogOnly the failure is still recorded but no modal dialog
    // blocks.
    if (!LogOnly)
        ShowErrorDialog(text, QStringLiteral("Фатальная ошибка"));
}

void TErrorHandler::ReportError(const QString &message)
{
    if (Logger) {
        try {
            Logger->LogEvent(QStringLiteral("Ошибка"), message);
        } catch (const std::exception &e) {
            toStderr(QStringLiteral("Event log not written: %1").arg(messageOf(e)));
        }
    }
    if (!LogOnly)
        Prompter::error(message);
}

int TErrorHandler::ShowErrorDialog(const QString &text, const QString &caption)
{
    if (const DialogShower &shower = dialogShower())
        return shower(text, caption);
    toStderr(QStringLiteral("[%1] %2").arg(caption, text));
    return 1;
}

void TErrorHandler::handleCurrentException(QObject *sender)
{
    std::exception_ptr current = std::current_exception();
    if (!current)
        return;
    try {
        std::rethrow_exception(current);
    } catch (const EAbort &) {
        // Silent abort: the operation is abandoned and nothing is shown.
    } catch (const std::exception &e) {
        dispatch(sender, e);
    } catch (...) {
        const QString type = demangled(abi::__cxa_current_exception_type());
        // A thrown value outside std::exception, such as an int, is wrapped so the handler sees an
        // EAppError whose className() is the demangled type, here "int".
        const EForeignException wrapped(QStringLiteral("Исключение неизвестного типа (%1)").arg(type), type.toStdString());
        dispatch(sender, wrapped);
    }
}

void TErrorHandler::setDialogShower(DialogShower shower) { dialogShower() = std::move(shower); }

bool TErrorHandler::hasDialogShower() { return static_cast<bool>(dialogShower()); }

void TErrorHandler::terminateProcess(int exitCode)
{
    if (const ProcessTerminator &hook = terminator())
        hook(exitCode);
    else
        std::_Exit(exitCode);
}

void TErrorHandler::setProcessTerminator(ProcessTerminator hook) { terminator() = std::move(hook); }

// Only EAbort and EAppError are caught; any other exception, such as std::bad_alloc, leaves for
// the caller or a guarded slot. EAbort is caught first, so it returns false without a message.
bool toldIfRefused(const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const EAppError &e) {
        Prompter::error(e.message());
        return false;
    }
}
