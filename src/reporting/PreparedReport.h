#pragma once

#include "reporting/ReportLayout.h"

#include <functional>
#include <memory>
#include <QByteArray>
#include <QString>

// A report ready to show: its template file, its rows and the page model.
// The template can be read again after it was edited; the rows stay.
class PreparedReport
{
public:
    // The rows of a data set a template names instead of the query's rows
    // ("frdsAccountsTable"); throws when there is no such data set.
    using DataSetSource = std::function<ReportTable(const QString &name)>;

    PreparedReport(QString templateFile, ReportTable rows, ReportContext context, DataSetSource dataSets = {});

    // Reads the template again and lays the pages out anew. A template that
    // cannot be read or bound throws (file and line) and the pages shown
    // before stay as they were.
    void reload();
    // Lays the pages out from a template's text (its messages name file)
    // without changing the report: an edited template is tried before it is
    // kept. Throws (file and line) when the text cannot be read or bound.
    std::unique_ptr<ReportLayout> layoutFrom(const QByteArray &text, const QString &file) const;
    // Shows pages laid out by layoutFrom; file is the report's template from now on.
    void adopt(std::unique_ptr<ReportLayout> layout, const QString &file);
    const ReportLayout &layout() const { return *FLayout; }
    QString templateFile() const { return FTemplateFile; }

private:
    std::unique_ptr<ReportLayout> build() const;
    std::unique_ptr<ReportLayout> build(ReportTemplate t) const;

    QString FTemplateFile;
    ReportTable FRows;
    ReportContext FContext;
    DataSetSource FDataSets;
    std::unique_ptr<ReportLayout> FLayout;
};
