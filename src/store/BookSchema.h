#pragma once

#include <QStringList>

class DbConnection;

// What makes a file a book of this program: the core tables with their
// columns. The reference-book tables came later and are added by the upgrade.
namespace BookSchema {

// Fails with EDatabaseError (NotABook) unless the open connection's file holds
// every core table with its columns. Reads only: a file that is not a book is
// left exactly as it was.
void verify(DbConnection &connection);

// True when both reference-book tables are among the tables given.
bool hasReferenceBooks(const QStringList &tables);

} // namespace BookSchema
