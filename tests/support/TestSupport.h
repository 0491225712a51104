#pragma once

#include "core/Prompter.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QUrl>
#include <QSqlError>
#include <QString>
#include <QTest>
#include <functional>
#include <memory>

class DbConnection;
class TdmDataManager;

// Prints the driver's message when an SQL step fails.
#define SQL_VERIFY(q, step)                                                                 \
    do {                                                                                    \
        if (!(step))                                                                        \
            QFAIL(qPrintable(QStringLiteral("SQL failed: ") + (q).lastError().text()));     \
    } while (false)

namespace TestSupport {
// Fixes the locale to ru_RU and makes sure the per-test folders exist.
void setUpEnvironment();
// A fresh empty folder for one test; removed at exit.
QString makeTempDir();
// A folder that refuses new files (ends with "/") for want of the right to
// write; empty where none can be had. Run as the superuser, the test program
// no longer overrides file permissions from then on.
QString unwritableDir();
// The source tree's resources folder (statement lists and their files).
QString sourceResourceDir();
// The connection string of an SQLite book file.
QString connectionString(const QString &file);
// A file's bytes; empty when it cannot be read.
QByteArray readAll(const QString &path);
// Writes a file whole; a file that cannot be written ends the test program.
void writeFile(const QString &path, const QByteArray &bytes);
// Where the balance rule is broken: every account's current balance must be
// an integer equal to its start balance plus its incomes minus its expenses,
// to the ten-thousandth. One line per account that breaks it; empty when it holds.
QStringList balanceRuleBreaches(DbConnection &connection);
// A new book from the creation list, as the data store makes it; a book that
// cannot be made ends the test program.
void createBook(const QString &file);
// A data store on the book, as the program opens it at start (the book made
// the one in the settings).
std::unique_ptr<TdmDataManager> openBook(const QString &file);
} // namespace TestSupport

// Fails the test with the accounts that break the balance rule.
#define VERIFY_BALANCE_RULE(connection, context)                                                                       \
    do {                                                                                                               \
        const QStringList breaches_ = TestSupport::balanceRuleBreaches(connection);                                    \
        QVERIFY2(breaches_.isEmpty(),                                                                                  \
                 qPrintable(QString(context) + QLatin1Char(' ') + breaches_.join(QStringLiteral("; "))));              \
    } while (false)

// Answers the program's questions from a script instead of a screen, and keeps
// what was asked so tests can check captions and texts.
class ScriptedPrompter : public Prompter
{
public:
    struct Asked {
        QString text;
        QString caption;
        Icon icon;
        Buttons buttons;
    };

    ScriptedPrompter() { Prompter::setInstance(this); }
    ~ScriptedPrompter() override { Prompter::setInstance(nullptr); }

    // Answers for message boxes, taken in order; when none is left the answer is
    // the default button, else Ok/No.
    QList<int> answers;
    QList<Asked> asked;
    // Answers for file and folder choices, taken in order (empty = cancel).
    QList<QString> fileAnswers;
    // Called for showModal: receives the dialog, returns its result.
    // A handler registered for the dialog's objectName wins over the general one.
    QHash<QString, std::function<int(QObject *)>> modalHandlers;
    std::function<int(QObject *)> anyModal;
    QStringList modalShown;
    QList<QUrl> urlsOpened;

    int messageBox(const QString &text, const QString &caption, Icon icon, Buttons buttons,
                   Button defaultButton) override;
    // The captions and start folders of the file choices asked, in order.
    QStringList fileCaptions;
    QStringList fileFolders;
    QString getOpenFileName(const QString &caption, const QString &dir, const QString &) override
    {
        return nextFile(caption, dir);
    }
    QString getSaveFileName(const QString &caption, const QString &dir, const QString &) override
    {
        return nextFile(caption, dir);
    }
    QString getExistingDirectory(const QString &caption, const QString &dir) override { return nextFile(caption, dir); }
    int showModal(QObject *dialog) override;
    void openUrl(const QUrl &url) override { urlsOpened << url; }

private:
    QString nextFile(const QString &caption, const QString &dir)
    {
        fileCaptions << caption;
        fileFolders << dir;
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
};

// Keeps the texts the error handler would show in its fatal dialog while it
// lives, instead of a window; the dialog is answered Ok.
class FatalDialogCatcher
{
public:
    FatalDialogCatcher();
    ~FatalDialogCatcher();
    FatalDialogCatcher(const FatalDialogCatcher &) = delete;
    FatalDialogCatcher &operator=(const FatalDialogCatcher &) = delete;

    QStringList texts;
};

// Fails the test with the texts of the fatal dialogs that were reached.
#define VERIFY_NO_FATAL_DIALOG(catcher) QVERIFY2((catcher).texts.isEmpty(), qPrintable((catcher).texts.join(QLatin1Char('\n'))))
