/*
 * Checks whether an open database is a book of this program and whether a table list includes both
 * reference-book tables. verify reads every table's columns in one query and stores them in a map
 * from upper-cased table name to a set of lower-cased column names. It then walks the fixed list
 * of core tables and stops at the first table or column that is missing. The message tells the
 * user the file was left unchanged, and the missing item becomes the error's detail.
 */
#include "store/BookSchema.h"

#include "core/AppErrors.h"
#include "store/DbConnection.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QSqlQuery>

namespace BookSchema {

namespace {
// Built once on first use. Table names must stay upper-case and column names lower-case, because
// verify compares against names it has normalized that way; an entry with any other case would
// never match.
const QList<std::pair<QString, QStringList>> &coreTables()
{
    static const QStringList records = {"id",         "cdate",         "accountid", "cvalue",
                                        "categoryid", "subcategoryid", "comments"};
    static const QList<std::pair<QString, QStringList>> tables = {
        {"CURRENCIES", {"id", "title", "scale", "code", "main", "shorttitle"}},
        {"ACCOUNTS", {"id", "title", "comments", "start_balance", "cur_balance", "currencyid"}},
        {"INCOMINGS", records},
        {"OUTCOMINGS", records},
        {"INCOMING_CATEGORIES", {"id", "title"}},
        {"OUTCOMING_CATEGORIES", {"id", "title"}},
        {"INCOMING_SUBCATEGORIES", {"id", "title", "parentid"}},
        {"OUTCOMING_SUBCATEGORIES", {"id", "title", "parentid"}},
    };
    return tables;
}
} // namespace

void verify(DbConnection &connection)
{
    // Table and column names compare without regard to case, as the engine does.
    QHash<QString, QSet<QString>> columns;
    QSqlQuery q =
        connection.query(QStringLiteral("SELECT m.name, p.name FROM sqlite_master m, pragma_table_info(m.name) p "
                                        "WHERE m.type = 'table'"));
    while (q.next())
        columns[q.value(0).toString().toUpper()].insert(q.value(1).toString().toLower());
    // The rows are already in columns; finish releases the statement before the connection is used
    // again.
    q.finish();

    QString missing;
    // Tables are checked in list order, and only the first gap is reported. For example, a file
    // that lacks ACCOUNTS gets the detail for ACCOUNTS, even if later tables are missing too.
    for (const auto &[table, wanted] : coreTables()) {
        const auto it = columns.constFind(table);
        if (it == columns.cend()) {
            missing = QStringLiteral("нет таблицы %1").arg(table);
            break;
        }
        for (const QString &column : wanted) {
            if (!it->contains(column)) {
                missing = QStringLiteral("в таблице %1 нет столбца %2").arg(table, column);
                // This break leaves only the column loop; the check below stops the table loop.
                break;
            }
        }
        if (!missing.isEmpty())
            break;
    }
    if (!missing.isEmpty())
        throw EDatabaseError(QStringLiteral("Файл «%1» не является книгой программы. Файл оставлен без изменений.")
                                 .arg(QDir::toNativeSeparators(connection.databaseFile())),
                             EDatabaseError::NotABook, missing);
}

// Both names must be present, in any letter case. A list with only one of them gives false.
bool hasReferenceBooks(const QStringList &tables)
{
    return tables.contains(QStringLiteral("INCOMINGS_REFERENCE"), Qt::CaseInsensitive) &&
           tables.contains(QStringLiteral("OUTCOMINGS_REFERENCE"), Qt::CaseInsensitive);
}

} // namespace BookSchema
