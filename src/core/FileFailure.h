#pragma once

#include <QString>

class QFileDevice;

// Why a file the user chose could not be written, in his words: the folder
// is missing or may not be written into, the disk is full, the name is a
// folder. The system's own text stays only where none of these fits.
namespace FileFailure {

// The reason alone ("Нет прав на запись в папку «/srv/out».").
// systemText is what the file device said (QFileDevice::errorString()).
QString reason(const QString &fileName, const QString &systemText);
// "Не удалось записать файл «…».", a line break and the reason.
QString writeMessage(const QString &fileName, const QString &systemText);
// Throws EInOutError with writeMessage for the device's last failure.
[[noreturn]] void throwWriteFailure(const QString &fileName, const QFileDevice &file);
[[noreturn]] void throwWriteFailure(const QString &fileName, const QString &systemText);

} // namespace FileFailure
