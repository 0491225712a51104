#pragma once

#include <QString>
#include <QStringList>

class Settings;

// The books used last, most recent first, each path once. Stored as
// "MaxRecentDBFiles" and "DBFile0", "DBFile1", … under the main window's key.
class RecentFiles
{
public:
    static constexpr int DefaultMaximum = 10;
    // The lengths a user can choose (the settings window's range).
    static constexpr int MinimumLength = 4;
    static constexpr int MaximumLength = 20;

    const QStringList &files() const { return FFiles; }
    int maximum() const { return FMaximum; }
    // Drops the oldest entries beyond the new maximum.
    void setMaximum(int maximum);

    // Puts path at the top, moving it there when it is listed already.
    void touch(const QString &path);

    // Reads the maximum (the default when it cannot be read, brought into
    // MinimumLength … MaximumLength when a hand-edited file holds another
    // number) and DBFile0 … DBFile<maximum − 1>; empty values and repeats are
    // skipped.
    void read(const Settings &settings);
    // Writes the maximum and the list as DBFile0 …; values numbered beyond the
    // list are removed, so a later start reads exactly this list.
    void write(Settings &settings) const;

    // Two paths name one book: the same file after "." and ".." are resolved.
    static bool samePath(const QString &a, const QString &b);

private:
    QStringList FFiles;
    int FMaximum = DefaultMaximum;
};
