/*
 * Appends timestamped lines to a log file in the temporary folder, opening and closing the file
 * around each line. setActive gates every write and fires the OnLogExists and OnLogClose
 * callbacks. WriteLine appends to an existing file or creates a new one, then closes it in every
 * case, so a close failure surfaces as an exception even after a failed open or write.
 */
#include "core/TCommonLoggerUnit.h"

#include "core/AppErrors.h"
#include "core/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {

// The long time format here ends with the time zone ("HH:mm:ss t"); the log
// keeps to hours, minutes and seconds.
QString timeFormatWithoutZone(const QString &format)
{
    QString result;
    bool quoted = false;
    for (const QChar c : format) {
        // Quoted literal text is copied as is, so a 't' inside quotes stays; only the bare zone
        // letter is dropped, and trimming removes the blank it leaves: "HH:mm:ss t" gives
        // "HH:mm:ss".
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        result += c;
    }
    return result.trimmed();
}

// Entries written with embedded line breaks keep the file's CR LF convention.
QString withCrLf(const QString &text)
{
    QString result = text;
    // Folding CR LF to LF first keeps existing pairs from becoming CR CR LF.
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return result;
}

} // namespace

TCommonLogger::TCommonLogger(QObject *parent) : QObject(parent) {}

TCommonLogger::~TCommonLogger() = default;

void TCommonLogger::setLogName(const QString &name)
{
    // Switching names deactivates first, so OnLogClose fires while FLogName still names the old
    // file.
    setActive(false);
    FLogName = name;
}

void TCommonLogger::setActive(bool value)
{
    if (value) {
        // OnLogExists runs only when the file is already there at activation; a missing file is
        // created by the first write.
        if (QFileInfo::exists(GetLogFileName()) && OnLogExists)
            OnLogExists(this);
    } else if (OnLogClose) {
        OnLogClose(this);
    }
    FActive = value;
}

QString TCommonLogger::GetLogFileName() const { return Paths::tempDir() + FLogName; }

QString TCommonLogger::FormatLine(const QString &text, const QDateTime &at)
{
    if (text.isEmpty())
        return QString();
    const QLocale locale;
    // The line is "<", the short date, a blank, the long time without zone, "> " and the text;
    // empty text gives an empty line, which WriteLine still ends with CR LF.
    return QLatin1Char('<') + locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + locale.toString(at.time(), timeFormatWithoutZone(locale.timeFormat(QLocale::LongFormat)))
           + QStringLiteral("> ") + text;
}

bool TCommonLogger::OpenLogFile()
{
    FFile.setFileName(GetLogFileName());
    // Appending needs an existing file; a missing one is created by CreateLogFile.
    if (!QFileInfo::exists(FFile.fileName()))
        return false;
    // Unbuffered: a write error shows at the write, not later at closing.
    return FFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
}

bool TCommonLogger::CreateLogFile()
{
    FFile.setFileName(GetLogFileName());
    // Truncate starts the log over empty; this runs only when appending to an existing file was
    // impossible.
    return FFile.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
}

void TCommonLogger::CloseLogFile()
{
    // Closing a file that never opened throws, so WriteLine throws when neither open nor create
    // worked.
    if (!FFile.isOpen()) {
        throw EInOutError(QStringLiteral("Ошибка ввода-вывода: файл журнала \"%1\" не открыт (%2)")
                              .arg(QDir::toNativeSeparators(FFile.fileName()), FFile.errorString()));
    }
    FFile.close();
    if (FFile.error() != QFileDevice::NoError) {
        const QString reason = FFile.errorString();
        // The error is cleared before throwing, so the next open of FFile does not carry it.
        FFile.unsetError();
        throw EInOutError(QStringLiteral("Ошибка ввода-вывода при закрытии файла журнала \"%1\" (%2)")
                              .arg(QDir::toNativeSeparators(FFile.fileName()), reason));
    }
}

bool TCommonLogger::WriteLine(const QString &text)
{
    // An inactive logger reports success without touching the file.
    if (!FActive)
        return true;
    bool result = false;
    if (OpenLogFile() || CreateLogFile()) {
        // UTF-8 stands in for the system's ANSI code page.
        const QByteArray bytes = (withCrLf(FormatLine(text, QDateTime::currentDateTime())) + QStringLiteral("\r\n")).toUtf8();
        // Success means the whole line went out in one call; a short write returns false, but the
        // file is still closed below.
        result = FFile.write(bytes) == bytes.size();
    }
    CloseLogFile();
    return result;
}

bool TCommonLogger::LogEvent(const QString &name, const QString &value)
{
    if (!FActive)
        return true;
    return WriteLine(name + QStringLiteral(": ") + value);
}

void TCommonLogger::DeleteLog()
{
    if (!FActive)
        return;
    // Deactivating fires OnLogClose, then OnLogDelete runs, then the file is removed; a failed
    // remove is not reported.
    setActive(false);
    if (OnLogDelete)
        OnLogDelete(this);
    if (QFileInfo::exists(GetLogFileName()))
        QFile::remove(GetLogFileName());
}
