// The commands on the book file as a whole: open, create, back up, restore,
// compact and clear. The file work itself lives in the store (BookFiles).
#include "commands/dmActionManagerUnit.h"

#include "core/AppErrors.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/Prompter.h"
#include "store/BookFiles.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/WaitCursor.h"
#include "dialogs/frmClearDBUnit.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QLockFile>
#include <exception>
#include <memory>

namespace {
const QString kOpenFilter = QStringLiteral("Файл базы данных SQLite (*.db)");
const QString kBookFilter = QStringLiteral("База данных SQLite (*.db)");

QString shown(const QString &path) { return QDir::toNativeSeparators(path); }

// The save dialogs' default extension: a name typed without one gets ".db".
QString withBookSuffix(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QStringLiteral(".db");
}

// Runs work on the book file with the data store's datasets and connection
// closed and the book's lock held by this command, so neither this copy nor
// another one uses the file meanwhile; the book is opened again afterwards,
// whether the work succeeded or not. The work's failure wins over a failure
// to reopen.
void withBookClosed(const std::function<void()> &work)
{
    const QString book = dmDataManager->GetDatabaseFile();
    const bool wasOpen = dmDataManager->IsBookOpen();
    dmDataManager->CloseDataSets();
    std::exception_ptr failure;
    {
        QLockFile lock(BookFiles::lockFileOf(book));
        try {
            if (!BookFiles::tryLockBook(lock) && lock.error() == QLockFile::LockFailedError)
                throw EDatabaseError(
                    QStringLiteral("Книга «%1» открыта в другом окне программы: сначала закройте её там.").arg(shown(book)),
                    EDatabaseError::Locked);
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // A book that did not open before (missing, damaged) is opened only when
    // the work put a book in its place.
    if (wasOpen || !failure) {
        try {
            dmDataManager->OpenDataSets();
        } catch (...) {
            if (!failure)
                throw;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QString dataSize(qint64 bytes) { return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat); }
} // namespace

void TdmActionManager::actOpenDBExecute()
{
    if (!dmDataManager)
        return;
    const QString path =
        Prompter::instance()->getOpenFileName(QStringLiteral("Файл базы данных"), Paths::dataDir(), kOpenFilter);
    if (!path.isEmpty())
        OpenBook(path);
}

bool TdmActionManager::OpenBook(const QString &path)
{
    if (!dmDataManager)
        return false;
    WaitCursor wait;
    // A file that is missing or not a book is refused before the open book
    // is given up.
    return toldIfRefused([&] { dmDataManager->SetDatabaseFile(path); });
}

bool TdmActionManager::dlgNewDBSaveCanClose(const QString &path)
{
    // The connection string separates its pairs with ";".
    if (path.contains(QLatin1Char(';'))) {
        Prompter::error(QStringLiteral("Имя файла книги не может содержать знак «;»."));
        return false;
    }
    if (!QFileInfo::exists(path))
        return true;
    Prompter::message(QStringLiteral("Файл [%1] уже существует!").arg(shown(path)), QStringLiteral("Ошибка"),
                      Prompter::Critical);
    return false;
}

void TdmActionManager::actCreateNewDBExecute()
{
    if (!dmDataManager)
        return;
    // A refused name brings the dialog back with that name.
    QString path = Paths::dataDir();
    do {
        path = withBookSuffix(
            Prompter::instance()->getNewFileName(QStringLiteral("Новая база данных"), path, kBookFilter));
        if (path.isEmpty())
            return;
    } while (!dlgNewDBSaveCanClose(path));

    bool created = false;
    {
        WaitCursor wait;
        // Tells its own failure; the open book stays open either way.
        created = dmDataManager->CreateDatabase(
            TdmDataManager::RewriteDataSource(dmDataManager->GetConnectionString(), path));
    }
    if (!created)
        return;
    if (Prompter::message(QStringLiteral("Создана новая база данных «%1».\n\nОткрыть её сейчас?").arg(shown(path)),
                          QStringLiteral("Новая база данных"), Prompter::Question, Prompter::YesNo,
                          Prompter::No) == Prompter::Yes)
        OpenBook(path);
}

void TdmActionManager::actBackupDBExecute()
{
    if (!dmDataManager || !dmDataManager->IsBookOpen())
        return;
    const QString chosen = Prompter::instance()->getSaveFileName(QStringLiteral("Резервное копирование данных"),
                                                                 Paths::backupDir(), kBookFilter);
    const QString target = withBookSuffix(chosen);
    if (target.isEmpty() || (target != chosen && !Prompter::confirmReplace(target)))
        return;
    const bool done = toldIfRefused([&] {
        WaitCursor wait;
        // Only reads the book: its datasets stay open, and nothing uncommitted
        // can be in the copy.
        BookFiles::backUp(dmDataManager->GetDatabaseFile(), target);
    });
    if (!done)
        return;
    Prompter::message(QStringLiteral("Резервная копия сохранена в файле «%1».").arg(shown(target)),
                      QStringLiteral("Резервное копирование данных"), Prompter::Information);
}

void TdmActionManager::actRecoveryDBExecute()
{
    if (!dmDataManager)
        return;
    // A damaged or missing book is exactly what a backup is restored over; an
    // open one must be ours to write.
    if (dmDataManager->IsBookOpen())
        dmDataManager->RequireWritable();
    const QString book = dmDataManager->GetDatabaseFile();
    if (book.isEmpty())
        return;
    const QString source = Prompter::instance()->getOpenFileName(QStringLiteral("Восстановление данных"),
                                                                 Paths::backupDir(), kBookFilter);
    if (source.isEmpty())
        return;
    QString kept;
    const bool done = toldIfRefused([&] {
        WaitCursor wait;
        withBookClosed([&] { kept = BookFiles::restore(source, book, Paths::backupDir()); });
    });
    if (!done)
        return;
    QString text = QStringLiteral("Данные восстановлены из файла «%1».").arg(shown(source));
    if (!kept.isEmpty())
        text += QStringLiteral("\n\nПрежняя книга сохранена в файле «%1».").arg(shown(kept));
    Prompter::message(text, QStringLiteral("Восстановление данных"), Prompter::Information);
}

void TdmActionManager::actCompactDBExecute()
{
    if (!dmDataManager)
        return;
    dmDataManager->RequireWritable();
    const QString book = dmDataManager->GetDatabaseFile();
    const qint64 before = QFileInfo(book).size();
    QString kept;
    const bool done = toldIfRefused([&] {
        WaitCursor wait;
        withBookClosed([&] { kept = BookFiles::compact(*dmDataManager, Paths::backupDir()); });
    });
    // An empty name: the compaction was refused and the user told why.
    if (!done || kept.isEmpty())
        return;
    Prompter::message(QStringLiteral("База данных сжата: было %1, стало %2.\n\nНесжатая копия сохранена в файле «%3».")
                          .arg(dataSize(before), dataSize(QFileInfo(book).size()), shown(kept)),
                      QStringLiteral("Сжатие базы данных"), Prompter::Information);
}

void TdmActionManager::actClearDBExecute()
{
    if (!dmDataManager || !frmClearDB)
        return;
    dmDataManager->RequireWritable();
    Prompter::instance()->showModal(frmClearDB);
}
