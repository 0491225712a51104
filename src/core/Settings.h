#pragma once

#include <QByteArray>
#include <QDate>
#include <QSettings>
#include <QString>
#include <memory>

// Stand-in for the registry keys "\Software\Tarvik\<application>[\<key>]".
// Reads are typed: a value that is missing or cannot be read as the asked type
// leaves the caller's default.
class Settings
{
public:
    enum Scope { User, Machine };

    static QString applicationTitle() { return QStringLiteral("Ledgerly Lite FREE"); }
    // The fixed keys of the main window and the value prompt live here.
    static QString fixedApplication() { return QStringLiteral("Ledgerly Lite"); }
    static QString organization() { return QStringLiteral("Tarvik"); }

    explicit Settings(Scope scope = User, const QString &key = QString(),
                      const QString &application = applicationTitle());
    ~Settings();

    bool valueExists(const QString &name) const;
    QString readString(const QString &name, const QString &def = QString()) const;
    int readInteger(const QString &name, int def) const;
    bool readBool(const QString &name, bool def) const;
    double readFloat(const QString &name, double def) const;
    QDate readDate(const QString &name, const QDate &def) const;
    QByteArray readBinary(const QString &name, const QByteArray &def = QByteArray()) const;

    void writeString(const QString &name, const QString &value);
    void writeInteger(const QString &name, int value);
    void writeBool(const QString &name, bool value);
    void writeFloat(const QString &name, double value);
    void writeDate(const QString &name, const QDate &value);
    void writeBinary(const QString &name, const QByteArray &value);
    void deleteValue(const QString &name);
    void sync();

private:
    QVariant raw(const QString &name) const;
    std::unique_ptr<QSettings> FSettings;
    QString FPrefix;
};
