#pragma once

#include <QString>

// Where things live: resources beside the program, the user's data folder,
// the temporary folder.
namespace Paths {

// Full path of the running program file.
QString programFile();
// Folder holding data/sql, reports, help and hints.txt; ends with "/".
QString resourceDir();
// Where the resources of a program in programDir are: beside it (the build
// folder), else ../share/ledgerly-lite/ (an installed program); empty when
// neither holds data/sql. Ends with "/".
QString findResourceDir(const QString &programDir);
// Tests and tools may point the resources elsewhere.
void setResourceDir(const QString &dir);
// data/sql folder under the resources; ends with "/".
QString sqlDir();
QString helpDir();
// The user data folder (created on demand); ends with "/".
QString userDataDir();
// <user data>/data/ (created on demand): where books are made and looked for.
QString dataDir();
// <user data>/data/db.db
QString defaultDatabaseFile();
// <user data>/data/backup/ (created on demand)
QString backupDir();
// The user's temporary folder; ends with "/".
QString tempDir();

} // namespace Paths
