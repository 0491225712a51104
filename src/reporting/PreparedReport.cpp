/*
 * Holds a report's rows, context and optional data-set lookup, and turns a template into a
 * ReportLayout. build(ReportTemplate) picks the rows that feed the template: the report's own rows
 * when the template names no data set or frRepDataSet, otherwise the rows FDataSets returns for
 * that name. reload replaces the layout only after a new one is built, and layoutFrom builds
 * without storing anything, so a tried layout can then be kept through adopt.
 */
#include "reporting/PreparedReport.h"

PreparedReport::PreparedReport(QString templateFile, ReportTable rows, ReportContext context, DataSetSource dataSets)
    : FTemplateFile(std::move(templateFile)), FRows(std::move(rows)), FContext(std::move(context)),
      FDataSets(std::move(dataSets))
{
    FLayout = build();
}

std::unique_ptr<ReportLayout> PreparedReport::build() const
{
    return build(ReportTemplate::load(FTemplateFile));
}

std::unique_ptr<ReportLayout> PreparedReport::layoutFrom(const QByteArray &text, const QString &file) const
{
    return build(ReportTemplate::parse(text, file));
}

void PreparedReport::adopt(std::unique_ptr<ReportLayout> layout, const QString &file)
{
    // A null layout leaves both the pages and the template file unchanged.
    if (!layout)
        return;
    FLayout = std::move(layout);
    FTemplateFile = file;
}

std::unique_ptr<ReportLayout> PreparedReport::build(ReportTemplate t) const
{
    if (t.dataSet.isEmpty() || t.dataSet.compare(QLatin1String("frRepDataSet"), Qt::CaseInsensitive) == 0)
        return std::make_unique<ReportLayout>(std::move(t), FRows, FContext);
    if (!FDataSets)
        t.fail(1, QStringLiteral("набор данных \"%1\" недоступен").arg(t.dataSet));
    ReportTable named;
    try {
        named = FDataSets(t.dataSet);
    } catch (const EAppError &e) {
        t.fail(1, e.message());
    }
    return std::make_unique<ReportLayout>(std::move(t), std::move(named), FContext);
}

void PreparedReport::reload()
{
    FLayout = build();
}
