/*
 * Fills the report menus from the definition files and runs a report when an entry is chosen.
 * Build loads each file, sorts the definitions by menu title and makes one action per definition
 * for the general menu, adding it by its group to one of the three group menus. Each action keeps
 * its unescaped title in its data. MakeReportClick matches that title against the part of each
 * FReportList line before the first "=" and runs the file at the same index of FReportFiles.
 */
#include "mainwindow/ReportMenus.h"

#include "core/ErrorHandler.h"
#include "core/Guarded.h"
#include "store/ReportQuery.h"
#include "widgets/dmStyleManagerUnit.h"
#include "dialogs/frmReportPreviewUnit.h"

#include <algorithm>
#include <QAction>
#include <QCollator>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>

ReportMenus::ReportMenus(QMenu *reports, QMenu *accounts, QMenu *incomings, QMenu *outcomings, QObject *parent)
    : QObject(parent), bsiReports(reports), FAccountsReportMenu(accounts), FIncomingsReportMenu(incomings),
      FOutcomingsReportMenu(outcomings)
{
    setObjectName(QStringLiteral("ReportMenus"));
}

void ReportMenus::Build()
{
    // The shipped definitions and the user's own, his in place of a shipped one of the same name.
    std::vector<ReportDefinition> definitions;
    for (const QString &file : ReportQuery::definitionFiles()) {
        // An unreadable file is reported and skipped, and the remaining files still load.
        try {
            definitions.push_back(ReportDefinition::load(file));
        } catch (...) {
            TErrorHandler::handleCurrentException(this);
        }
    }
    // Sorted by title as the user reads them, not in the folder's order.
    QCollator collator{QLocale()};
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The sort is stable, so definitions with equal titles keep their file order, and
    // MakeReportClick reaches the first of them.
    std::stable_sort(definitions.begin(), definitions.end(), [&collator](const auto &a, const auto &b) {
        return collator.compare(a.menuTitle(), b.menuTitle()) < 0;
    });
    for (const ReportDefinition &d : definitions) {
        FReportList << d.title + QLatin1Char('=') + d.fileName;
        FReportFiles << d.fileName;
        auto *entry = new QAction(TdmStyleManager::Image(12), d.menuTitle(), bsiReports);
        entry->setObjectName(QStringLiteral("miReport_") + QFileInfo(d.fileName).completeBaseName());
        // Menus treat "&" as a shortcut mark; the title shows as written.
        entry->setText(d.menuTitle().replace(QLatin1Char('&'), QStringLiteral("&&")));
        entry->setData(d.menuTitle());
        connect(entry, &QAction::triggered, this, guarded([this, entry] { MakeReportClick(entry); }));
        bsiReports->addAction(entry);
        // A definition of any other group appears only in the general menu.
        if (d.group == QLatin1String("ACCOUNTS"))
            FAccountsReportMenu->addAction(entry);
        else if (d.group == QLatin1String("INCOMINGS"))
            FIncomingsReportMenu->addAction(entry);
        else if (d.group == QLatin1String("OUTCOMINGS"))
            FOutcomingsReportMenu->addAction(entry);
    }
}

void ReportMenus::MakeReportClick(QAction *entry)
{
    const QString caption = entry->data().toString();
    // A linear search; when no title matches, nothing runs.
    for (int i = 0; i < FReportList.size(); ++i) {
        if (FReportList.at(i).section(QLatin1Char('='), 0, 0).compare(caption, Qt::CaseInsensitive) == 0) {
            MakeReport(FReportFiles.at(i));
            return;
        }
    }
}
