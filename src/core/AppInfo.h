#pragma once

#include <QString>

// Fixed facts about the program.
namespace AppInfo {

inline QString title() { return QStringLiteral("Ledgerly Lite FREE"); }
// Built-in support address (the error dialog always uses this one).
inline QString supportEMail() { return QStringLiteral("support@ledgerly-lite.org"); }
inline QString productSite() { return QStringLiteral("https://ledgerly-lite.org/"); }

// "major.minor.release.build" of the program, from the build's project version.
inline QString versionString()
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(LEDGERLY_VERSION_MAJOR)
        .arg(LEDGERLY_VERSION_MINOR)
        .arg(LEDGERLY_VERSION_PATCH)
        .arg(LEDGERLY_VERSION_TWEAK);
}

} // namespace AppInfo

inline QString GetVersionString() { return AppInfo::versionString(); }
