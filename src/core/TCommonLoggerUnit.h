#pragma once

#include <QDateTime>
#include <QFile>
#include <QObject>
#include <QString>
#include <functional>

// Event log: time-stamped lines in a text file in the user's temporary folder.
// The file is opened and closed for every entry, so each entry is on disk (and
// readable by other programs) as soon as the call returns.
class TCommonLogger : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString LogName READ LogName WRITE setLogName)
    Q_PROPERTY(bool Active READ Active WRITE setActive)

public:
    using TNotifyEvent = std::function<void(TCommonLogger *sender)>;

    explicit TCommonLogger(QObject *parent = nullptr);
    ~TCommonLogger() override;

    // Name of the log file inside the temporary folder. Setting it switches the
    // logger off first (which calls OnLogClose).
    QString LogName() const { return FLogName; }
    void setLogName(const QString &name);

    // Entries are written only while active. Switching on calls OnLogExists when
    // the file is already there; switching off always calls OnLogClose.
    bool Active() const { return FActive; }
    void setActive(bool value);

    TNotifyEvent OnLogExists;
    TNotifyEvent OnLogClose;
    TNotifyEvent OnLogDelete;

    // name + ": " + value. True when inactive or written, false when the write failed.
    bool LogEvent(const QString &name, const QString &value);
    // One stamped line ("<date time> text"); an empty text gives an empty line.
    // Throws EInOutError when the file could be neither opened nor created.
    bool WriteLine(const QString &text);
    // Switches an active logger off and removes its file; an inactive one does nothing.
    void DeleteLog();
    // Temporary folder + LogName.
    QString GetLogFileName() const;

    // The line as written for a text at a moment: "<short date> <long time> text"
    // in the user's formats, without the time-zone part that the long time
    // format carries on this platform; empty for an empty text.
    static QString FormatLine(const QString &text, const QDateTime &at);

protected:
    // Opens for appending; false when the file cannot be opened (missing file included).
    bool OpenLogFile();
    // Creates the file empty when appending failed.
    bool CreateLogFile();
    // Throws EInOutError when the file is not open or closing failed.
    void CloseLogFile();

private:
    QString FLogName;
    bool FActive = false;
    QFile FFile;
};
