/*
 * Turns a failed write into a message the user can act on. reason looks at the target path and
 * compares the device's error text with the texts of known error codes, testing in a fixed order
 * so the most specific cause wins. writeMessage prefixes the file name, and throwWriteFailure
 * throws the result as EInOutError.
 */
#include "core/FileFailure.h"

#include "core/AppErrors.h"

#include <cerrno>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>

namespace FileFailure {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The device reports the system's error as text only: compare it with the
// text the same error code gives (translated alike when a translation is loaded).
bool saidAs(const QString &systemText, int code)
{
    // The device gives no errno, so matching text is the only sign of a code; a differently worded
    // message falls through to the generic branches.
    return systemText == qt_error_string(code);
}

} // namespace

QString reason(const QString &fileName, const QString &systemText)
{
    const QFileInfo file(fileName);
    const QString folderPath = file.absolutePath();
    const QFileInfo folder(folderPath);
    if (file.isDir())
        return QStringLiteral("«%1» — это папка, а не файл.").arg(shown(file.absoluteFilePath()));
    // Order matters here. A path naming a folder is told first, then a missing parent folder,
    // ahead of disk space or permissions, so "/out/a.txt" with no "/out" is reported as a missing
    // folder whatever the system said.
    if (!folder.isDir() || saidAs(systemText, ENOTDIR))
        return QStringLiteral("Папка «%1» не найдена.").arg(shown(folderPath));
    if (saidAs(systemText, ENOSPC) || saidAs(systemText, EDQUOT))
        return QStringLiteral("На диске нет свободного места. Освободите место или выберите другую папку.");
    if (saidAs(systemText, EROFS))
        return QStringLiteral("Папка «%1» находится на диске, доступном только для чтения.").arg(shown(folderPath));
    // An existing read-only file is blamed before its folder, because the folder may be writable
    // while the file is not.
    if (file.exists() && !file.isWritable())
        return QStringLiteral("Нет прав на запись в файл «%1».").arg(shown(file.absoluteFilePath()));
    if (saidAs(systemText, EACCES) || saidAs(systemText, EPERM) || !folder.isWritable())
        return QStringLiteral("Нет прав на запись в папку «%1».").arg(shown(folderPath));
    // An empty device text gets its own generic line instead of an empty reason.
    return systemText.isEmpty() ? QStringLiteral("Причина неизвестна.")
                                : QStringLiteral("Причина: %1.").arg(systemText);
}

QString writeMessage(const QString &fileName, const QString &systemText)
{
    return QStringLiteral("Не удалось записать файл «%1».\n%2").arg(shown(fileName), reason(fileName, systemText));
}

void throwWriteFailure(const QString &fileName, const QFileDevice &file)
{
    throwWriteFailure(fileName, file.errorString());
}

void throwWriteFailure(const QString &fileName, const QString &systemText)
{
    throw EInOutError(writeMessage(fileName, systemText));
}

} // namespace FileFailure
