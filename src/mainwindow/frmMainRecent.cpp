// The main window's recent-books list: the entries after "Открыть БД..." in
// "Переключиться на другую БД", kept in step with the data store's book.
#include "mainwindow/frmMainUnit.h"

#include "core/Guarded.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "store/DbConnection.h"
#include "commands/dmActionManagerUnit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace {
const char *const kRecentProperty = "recentBook";

bool isOurProvider(const QString &provider)
{
    return provider.compare(DbConnection::providerName(), Qt::CaseInsensitive) == 0;
}
} // namespace

void TfrmMain::readRecentFiles(const Settings &settings)
{
    FRecentDBFiles.read(settings);
    MaxRecentDBFiles = FRecentDBFiles.maximum();
    fillRecentMenu();
}

void TfrmMain::writeRecentFiles()
{
    FRecentDBFiles.setMaximum(MaxRecentDBFiles);
    Settings s;
    FRecentDBFiles.write(s);
}

void TfrmMain::SetMaxRecentDBFiles(int count)
{
    MaxRecentDBFiles = count;
    writeRecentFiles();
    fillRecentMenu();
}

void TfrmMain::fillRecentMenu()
{
    if (!bsiDBList)
        return;
    // The entry clicked to switch books is among them: it goes once its
    // click has been handled.
    for (QAction *a : bsiDBList->actions()) {
        if (a->property(kRecentProperty).toBool()) {
            bsiDBList->removeAction(a);
            a->deleteLater();
        }
    }
    const QStringList &files = FRecentDBFiles.files();
    for (int i = 0; i < files.size(); ++i) {
        // Separators are actions too: the first entry starts the group.
        if (i == 0) {
            QAction *separator = bsiDBList->addSeparator();
            separator->setProperty(kRecentProperty, true);
        }
        QAction *entry = bsiDBList->addAction(QDir::toNativeSeparators(files[i]));
        entry->setObjectName(QStringLiteral("DBFile%1").arg(i));
        entry->setProperty(kRecentProperty, true);
        entry->setData(files[i]);
        connect(entry, &QAction::triggered, this, guarded([this, entry] { RecentDBFileClick(entry); }));
    }
    // A book moved away or on a drive not mounted shows disabled, and enabled
    // again once it is back.
    for (QAction *a : bsiDBList->actions())
        if (a->property(kRecentProperty).toBool() && !a->isSeparator())
            a->setEnabled(QFileInfo::exists(a->data().toString()));
    static const char *const kWatched = "recentWatched";
    if (!bsiDBList->property(kWatched).toBool()) {
        bsiDBList->setProperty(kWatched, true);
        connect(bsiDBList, &QMenu::aboutToShow, this, guarded([this] {
                    for (QAction *a : bsiDBList->actions())
                        if (a->property(kRecentProperty).toBool() && !a->isSeparator())
                            a->setEnabled(QFileInfo::exists(a->data().toString()));
                }));
    }
}

void TfrmMain::RecentDBFileClick(QAction *entry)
{
    if (dmActionManager && entry)
        dmActionManager->OpenBook(entry->data().toString());
}

void TfrmMain::DatabaseFileChanged(QObject *)
{
    if (!dmDataManager || !isOurProvider(dmDataManager->GetProvider()))
        return;
    const QString file = dmDataManager->GetDatabaseFile();
    if (!file.isEmpty()) {
        FRecentDBFiles.setMaximum(MaxRecentDBFiles);
        FRecentDBFiles.touch(QDir::cleanPath(QFileInfo(file).absoluteFilePath()));
        fillRecentMenu();
        // Kept at once: a run that ends abnormally still remembers the book.
        writeRecentFiles();
    }
    UpdateCaption();
}

void TfrmMain::ProviderChanged(QObject *)
{
    if (dmDataManager && bsiDBList)
        bsiDBList->menuAction()->setEnabled(isOurProvider(dmDataManager->GetProvider()));
}
