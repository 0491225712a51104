/*
 * Wraps one QSettings opened at user or system scope under the fixed organization, entered into a
 * group for the key. Every typed read goes through raw and asText, so a missing value, a store
 * with a read error or a stored type that is not plain text gives the caller's default. Writes
 * pass values straight to QSettings.
 */
#include "core/Settings.h"

#include <QMetaType>

Settings::Settings(Scope scope, const QString &key, const QString &application)
    : FSettings(std::make_unique<QSettings>(QSettings::NativeFormat,
                                            scope == User ? QSettings::UserScope : QSettings::SystemScope,
                                            organization(), application))
{
    // Machine-scope reads must not fall back to anything else.
    FSettings->setFallbacksEnabled(false);
    QString k = key;
    // Registry-style keys such as \Sub\Key become the group Sub/Key; leading separators are
    // dropped, so a key of only slashes opens no group.
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    if (!k.isEmpty())
        FSettings->beginGroup(k);
}

Settings::~Settings() = default;

QVariant Settings::raw(const QString &name) const
{
    // A store that failed to load or parse answers as if empty, so every typed read returns its
    // default.
    if (FSettings->status() != QSettings::NoError)
        return {};
    return FSettings->value(name);
}

bool Settings::valueExists(const QString &name) const { return FSettings->contains(name); }

namespace {
// Text values only: lists, byte arrays and other stored types count as unreadable.
bool asText(const QVariant &v, QString *out)
{
    if (!v.isValid())
        return false;
    // Numbers and booleans are turned into their text, so a value written by writeInteger or
    // writeBool reads back through the same parsing as a string.
    const int t = v.metaType().id();
    if (t == QMetaType::QString || t == QMetaType::Int || t == QMetaType::LongLong
        || t == QMetaType::Double || t == QMetaType::Bool || t == QMetaType::UInt
        || t == QMetaType::ULongLong) {
        *out = v.toString();
        return true;
    }
    return false;
}
} // namespace

QString Settings::readString(const QString &name, const QString &def) const
{
    QString s;
    return asText(raw(name), &s) ? s : def;
}

int Settings::readInteger(const QString &name, int def) const
{
    QString s;
    if (!asText(raw(name), &s))
        return def;
    bool ok = false;
    // Surrounding blanks are ignored: " 42" reads as 42, while "4.2" or empty text gives def.
    const int v = s.trimmed().toInt(&ok);
    return ok ? v : def;
}

bool Settings::readBool(const QString &name, bool def) const
{
    QString s;
    if (!asText(raw(name), &s))
        return def;
    s = s.trimmed().toLower();
    // Case is ignored: "TRUE" and "1" are true, "False" and "0" are false, and anything else such
    // as "yes" gives def.
    if (s == QLatin1String("true") || s == QLatin1String("1"))
        return true;
    if (s == QLatin1String("false") || s == QLatin1String("0"))
        return false;
    return def;
}

double Settings::readFloat(const QString &name, double def) const
{
    QString s;
    if (!asText(raw(name), &s))
        return def;
    bool ok = false;
    const double v = s.trimmed().toDouble(&ok);
    return ok ? v : def;
}

QDate Settings::readDate(const QString &name, const QDate &def) const
{
    QString s;
    if (!asText(raw(name), &s))
        return def;
    // Only the ISO form that writeDate stores is accepted; any other text or an impossible date
    // gives def.
    const QDate d = QDate::fromString(s.trimmed(), Qt::ISODate);
    return d.isValid() ? d : def;
}

QByteArray Settings::readBinary(const QString &name, const QByteArray &def) const
{
    const QVariant v = raw(name);
    // Binary values skip asText: only a stored byte array counts, and a string value gives def.
    if (v.metaType().id() != QMetaType::QByteArray)
        return def;
    return v.toByteArray();
}

void Settings::writeString(const QString &name, const QString &value) { FSettings->setValue(name, value); }
void Settings::writeInteger(const QString &name, int value) { FSettings->setValue(name, value); }
void Settings::writeBool(const QString &name, bool value) { FSettings->setValue(name, value); }
void Settings::writeFloat(const QString &name, double value) { FSettings->setValue(name, value); }
void Settings::writeDate(const QString &name, const QDate &value)
{
    // Stored as ISO text, the one form readDate parses back.
    FSettings->setValue(name, value.toString(Qt::ISODate));
}
void Settings::writeBinary(const QString &name, const QByteArray &value) { FSettings->setValue(name, value); }
// QSettings::remove also drops any values grouped under this name.
void Settings::deleteValue(const QString &name) { FSettings->remove(name); }
void Settings::sync() { FSettings->sync(); }
