#pragma once

#include "core/AppErrors.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

class DbConnection;

// A report definition: the "key=value" lines of a ".rep" file in the reports
// folder. Keys match without regard to case, the first line with a key wins,
// the value is everything after the first "=" and is kept exactly.
struct ReportDefinition
{
    QString fileName; // without folder
    QString title;
    QString group;
    QString sql;
    QString frf;
    QString config;

    // Only the exact value asks; "period" does not.
    bool asksPeriod() const { return config == QLatin1String("PERIOD"); }
    // The caption of the report's menu entries: the title up to its first "=".
    QString menuTitle() const { return title.section(QLatin1Char('='), 0, 0); }

    static ReportDefinition parse(const QString &text);
    // Throws EInOutError naming the file when it cannot be read.
    static ReportDefinition load(const QString &path);
};

// The rows of a report's query as the engine reads them: integers, doubles,
// texts or Null (an invalid QVariant).
struct ReportRows
{
    QStringList columns;
    std::vector<QVector<QVariant>> rows;
};

namespace ReportQuery {

// The reports folder beside the program; ends with "/".
QString reportsDir();
// The user's own reports folder, <user data>/reports/ (not created here);
// ends with "/". Edited and added reports go there, since the folder of an
// installed program may not be written; its files take the place of the
// shipped ones of the same name.
QString userReportsDir();
// Where a file of the reports (a definition, SQL or template file, named
// relative to the folder) is read from: the user's folder when it holds the
// file, else the shipped one.
QString reportFile(const QString &name);
// A path of either folder as the name relative to it; a path in neither
// keeps only its file name.
QString reportName(const QString &path);
// Every definition ("*.rep") of both folders, one per file name, the user's
// in place of a shipped one of that name; sorted by file name. Broken links
// are listed (reading them tells the failure); other non-files are not.
QStringList definitionFiles();
// The whole text of a file of the reports folder; throws EInOutError naming it.
QString readText(const QString &path);
// "30 December 1899": the date the report parameters get when no period was asked.
QDate zeroDate();
// Runs one SELECT on the connection so that it cannot change the book: a
// statement that would write, or more than one statement, is refused with
// EDatabaseError before anything runs. :MinDate and :MaxDate receive the
// dates (as ISO text) only when the text uses them.
ReportRows run(DbConnection &connection, const QString &sql, const QDate &minDate, const QDate &maxDate);

} // namespace ReportQuery
