/*
 * Tests the error handler and its fatal-error dialog: which failures show the dialog, what text
 * and log entries they leave, and when the process is told to end. A ScriptedPrompter made anew
 * for each test answers modal dialogs and message boxes. The process terminator is replaced so
 * that an end is only recorded in FExitCodes. Failures come either straight through
 * HandleAppException or from a Thrower's event handler, sent or posted, so that they pass through
 * the program's own application object created in main. The last test runs this executable again
 * in child mode, where leaving through the dialog ends the process.
 */
#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "core/TCommonLoggerUnit.h"
#include "widgets/dmCommonUnit.h"
#include "widgets/frmErrorrDialogUnit.h"
#include "widgets/LedgerlyApplication.h"
#include "TestSupport.h"

#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <memory>
#include <stdexcept>

namespace {

// The line the handler adds under a fatal error's text, both in the dialog and in the log.
const QString kTerminated = QStringLiteral("Выполнение программы будет прекращено.");
// The question asked after the user picks btnClose on a fatal error. continueWorking expects it
// with a warning icon and Yes/No buttons.
const QString kWarning = QStringLiteral(
    "Ошибка считается критической, рекомендуется закрыть программу!\n"
    "Отменив закрытие Вы действуете на свой страх и риск!\n"
    "Закрыть программу?");

// The text of a recoverable file failure. recoverableFailureIsToldPlainly expects it unchanged in
// a plain message box.
const QString kFileFailure = QStringLiteral("Не удалось записать файл «/srv/out/март.csv».\n"
                                            "Нет прав на запись в папку «/srv/out».");

// Child runs of this program that end from the error dialog for real.
const char *const kChildMode = "TST_ERRORHANDLER_CHILD";

// Throws from its event handler what the event asks for.
class Thrower : public QObject
{
public:
    // The values start past QEvent::User so that they clash with no Qt event. Each one makes
    // event() throw a different kind of failure, including a bare int that belongs to no exception
    // class.
    enum Kind { AppError = QEvent::User + 1, StdError, Abort, Foreign, FileError };

protected:
    bool event(QEvent *e) override
    {
        switch (int(e->type())) {
        case AppError: throw EDatabaseError(QStringLiteral("Нет связи с базой данных"));
        case StdError: throw std::runtime_error("disk on fire");
        case Abort: throw EAbort();
        case Foreign: throw 42;
        case FileError:
            throw EInOutError(kFileFailure);
        // Any other event, including those Qt sends itself, goes to the base handler.
        default: return QObject::event(e);
        }
    }
};

QPushButton *buttonOf(QObject *dialog, const char *name)
{
    return dialog->findChild<QPushButton *>(QLatin1String(name));
}

QString memoText(QObject *dialog)
{
    // Memo1 holds the text the dialog shows; reading it through findChild lets the modal handlers
    // work from a plain QObject.
    return dialog->findChild<QPlainTextEdit *>(QStringLiteral("Memo1"))->toPlainText();
}

// What the shown dialog held.
struct Shown {
    QString text;
    QString caption;
};

// The result a modal run of the dialog would give once a button was pressed.
int resultOf(QObject *dialog)
{
    // Once a button has closed the dialog, its result is what a modal run would return. Rejected
    // becomes Prompter::Cancel and any other result passes through as it is.
    const int result = qobject_cast<QDialog *>(dialog)->result();
    return result == QDialog::Rejected ? Prompter::Cancel : result;
}

// The widget Tab moves to from w.
QWidget *nextTabStop(QWidget *w)
{
    // Follows the focus chain to the next widget that takes Tab focus. If none does, the loop ends
    // after one full round and returns w itself.
    QWidget *next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Starts this executable again with kChildMode set to mode and its error output forwarded to this
// process. It returns -1 when the child runs past two minutes or does not exit normally, and its
// exit code otherwise.
int runChild(const QString &mode)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildMode), mode);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit)
        return -1;
    return child.exitCode();
}

} // namespace

class TestErrorHandler : public QObject
{
    Q_OBJECT

private:
    // Made in init and dropped in cleanup, so each test starts with empty records of messages
    // asked, dialogs shown and links opened.
    std::unique_ptr<ScriptedPrompter> FPrompter;
    // Codes handed to the terminator installed in initTestCase. An empty list means the program
    // was not told to end.
    QList<int> FExitCodes;
    // One log name per test function. It is removed before and after each test, so checks of the
    // log's content or absence see only that test's entries.
    QString FLogName;

    // Answers the error dialog by pressing one of its buttons and keeps what it showed.
    void answerDialogWith(const char *button, QList<Shown> *shown)
    {
        // Copies button and shown into the handler. The handler records the memo text and window
        // title, clicks the named button and returns the result a modal run would give. The list
        // behind shown has to outlive the dialog's run.
        FPrompter->modalHandlers[QStringLiteral("frmErrorrDialog")] = [=](QObject *dialog) {
            *shown << Shown{memoText(dialog), qobject_cast<QWidget *>(dialog)->windowTitle()};
            buttonOf(dialog, button)->click();
            return resultOf(dialog);
        };
    }

private slots:
    void initTestCase()
    {
        QIcon::setThemeName(QStringLiteral("breeze"));
        TfrmErrorrDialog::InstallErrorDialogHook();
        // Records the exit code instead of ending the process; cleanupTestCase sets it back to
        // nullptr.
        TErrorHandler::setProcessTerminator([this](int code) { FExitCodes << code; });
    }
    void cleanupTestCase() { TErrorHandler::setProcessTerminator(nullptr); }

    void init()
    {
        FPrompter = std::make_unique<ScriptedPrompter>();
        FExitCodes.clear();
        FLogName = QStringLiteral("tst_errorhandler-%1.log").arg(QLatin1String(QTest::currentTestFunction()));
        // Paths::tempDir() is joined to file names with no separator here and in every path below.
        QFile::remove(Paths::tempDir() + FLogName);
    }
    void cleanup()
    {
        FPrompter.reset();
        QFile::remove(Paths::tempDir() + FLogName);
        // The common module's own log, which the TdmCommon tests create.
        QFile::remove(Paths::tempDir() + QStringLiteral("Vantrel.log"));
    }

    // installed() gives the newest handler still alive. Destroying an older one leaves it
    // unchanged, and with none alive it is null.
    void handlerIsInstalledWhileItLives()
    {
        QVERIFY(!TErrorHandler::installed());
        auto first = std::make_unique<TErrorHandler>();
        QCOMPARE(TErrorHandler::installed(), first.get());
        auto second = std::make_unique<TErrorHandler>();
        QCOMPARE(TErrorHandler::installed(), second.get());
        // Destroying an older handler leaves the newer one in place.
        first.reset();
        QCOMPARE(TErrorHandler::installed(), second.get());
        second.reset();
        QVERIFY(!TErrorHandler::installed());
    }

    // With no Logger linked, the dialog text is the message and the termination line only.
    // OnException runs first with the sender given to HandleAppException, and btnExit then ends
    // the program with code 1.
    void failureTextWithoutLogger()
    {
        TErrorHandler handler;
        QList<Shown> shown;
        answerDialogWith("btnExit", &shown);
        QStringList told;
        handler.OnException = [&](QObject *sender, const std::exception &e) {
            QCOMPARE(sender, this);
            QCOMPARE(shown.size(), 0); // called before the dialog
            told << QString::fromUtf8(e.what());
        };
        handler.HandleAppException(this, EDatabaseError(QStringLiteral("Нет связи с базой данных")));
        QCOMPARE(told, QStringList{QStringLiteral("Нет связи с базой данных")});
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Нет связи с базой данных\n") + kTerminated);
        QCOMPARE(shown[0].caption, QStringLiteral("Фатальная ошибка"));
        QCOMPARE(FExitCodes, QList<int>{1});
    }

    // Each row makes the Thrower throw one kind of failure; className is the name the handler
    // gives the thrown type.
    void linkedLoggerGetsTheClassNameLine_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("className");
        QTest::newRow("ourError") << int(Thrower::AppError) << QStringLiteral("Нет связи с базой данных") << QStringLiteral("EDatabaseError");
        QTest::newRow("stdException") << int(Thrower::StdError) << QStringLiteral("disk on fire") << QStringLiteral("std::runtime_error");
        QTest::newRow("foreignValue") << int(Thrower::Foreign) << QStringLiteral("Исключение неизвестного типа (int)") << QStringLiteral("int");
    }
    // With a Logger linked, the dialog text gains a third line naming the exception's type at
    // address 0x00000000. The log receives one entry: a bracketed time stamp, the fatal caption,
    // then the same text with CRLF line ends and a closing CRLF. The \A and \z anchors require
    // that this entry is all the file holds.
    void linkedLoggerGetsTheClassNameLine()
    {
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QString, className);
        TCommonLogger log;
        log.setLogName(FLogName);
        log.setActive(true);
        TErrorHandler handler;
        handler.Logger = &log;
        QList<Shown> shown;
        answerDialogWith("btnClose", &shown);

        // Through the application object, as a failure in an event handler.
        Thrower thrower;
        QEvent event(static_cast<QEvent::Type>(kind));
        // Sent through QCoreApplication, so the throw passes through the application object before
        // the handler sees it.
        QCoreApplication::sendEvent(&thrower, &event);

        const QString expected = message + QLatin1Char('\n') + kTerminated + QLatin1Char('\n')
                                 + QStringLiteral("Исключение типа %1, адрес 0x00000000").arg(className) + QLatin1Char('\n');
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, expected);

        QFile file(log.GetLogFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(file.readAll());
        QString expectedEntry = QStringLiteral("Фатальная ошибка: ") + expected;
        // The log writes CRLF line ends where the dialog has LF.
        expectedEntry.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        QVERIFY2(QRegularExpression(QStringLiteral("\\A<[^>]+> ") + QRegularExpression::escape(expectedEntry + QStringLiteral("\r\n")) + QStringLiteral("\\z"))
                     .match(logged)
                     .hasMatch(),
                 qPrintable(logged));
    }

    // With LogOnly set, neither the fatal failure nor the recoverable one shows a dialog or a
    // message box. Both still reach the log, the fatal one with its caption and the file failure
    // with the plain error prefix.
    void logOnlyShowsNoDialog()
    {
        TCommonLogger log;
        log.setLogName(FLogName);
        log.setActive(true);
        TErrorHandler handler;
        handler.Logger = &log;
        handler.LogOnly = true;
        handler.HandleAppException(nullptr, EDatabaseError(QStringLiteral("Нет связи с базой данных")));
        handler.HandleAppException(nullptr, EInOutError(kFileFailure));
        QVERIFY(FPrompter->modalShown.isEmpty());
        QVERIFY(FPrompter->asked.isEmpty());
        QFile file(log.GetLogFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(file.readAll());
        QVERIFY(logged.contains(QStringLiteral("Фатальная ошибка: Нет связи с базой данных\r\n")));
        QVERIFY(logged.contains(QStringLiteral("Ошибка: Не удалось записать файл")));
    }

    void recoverableFailureIsToldPlainly_data()
    {
        QTest::addColumn<bool>("posted");
        QTest::addColumn<bool>("logged");
        QTest::newRow("sent, no log") << false << false;
        QTest::newRow("posted, logged") << true << true;
    }
    void recoverableFailureIsToldPlainly()
    {
        // A file the user cannot write is his to mend: a plain message, and
        // neither the fatal dialog nor an end of the program.
        QFETCH(bool, posted);
        QFETCH(bool, logged);
        TCommonLogger log;
        log.setLogName(FLogName);
        log.setActive(true);
        TErrorHandler handler;
        if (logged)
            handler.Logger = &log;
        // Set by OnException to the sender. Whether the event is sent or posted, this has to be
        // the Thrower.
        QObject *failedIn = nullptr;
        handler.OnException = [&](QObject *sender, const std::exception &) { failedIn = sender; };
        QList<Shown> shown;
        answerDialogWith("btnExit", &shown);

        Thrower thrower;
        if (posted) {
            // A posted event is delivered by processEvents through the event loop rather than
            // directly, and has to reach the handler just the same.
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::FileError)));
            QCoreApplication::processEvents();
        } else {
            QEvent event(QEvent::Type(Thrower::FileError));
            QCoreApplication::sendEvent(&thrower, &event);
        }
        QCOMPARE(failedIn, &thrower);
        QVERIFY(shown.isEmpty());
        QVERIFY(FExitCodes.isEmpty());
        // Exactly one message box, showing the failure's own text with a critical icon and an OK
        // button only.
        QCOMPARE(FPrompter->asked.size(), 1);
        QCOMPARE(FPrompter->asked[0].text, kFileFailure);
        QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
        QCOMPARE(FPrompter->asked[0].icon, Prompter::Critical);
        QCOMPARE(FPrompter->asked[0].buttons, Prompter::OkOnly);
        const QString logText = QString::fromUtf8(TestSupport::readAll(log.GetLogFileName()));
        // Only a linked Logger records the file failure, and never as a fatal one.
        QCOMPARE(logText.contains(QStringLiteral("Ошибка: Не удалось записать файл")), logged);
        QVERIFY(!logText.contains(QStringLiteral("Фатальная")));
    }

    // Called outside any catch, ReportFatalError has no current exception, so the text has no type
    // line even with a Logger linked.
    void failureOutsideAnExceptionHasNoClassLine()
    {
        TCommonLogger log;
        log.setLogName(FLogName);
        log.setActive(true);
        TErrorHandler handler;
        handler.Logger = &log;
        QList<Shown> shown;
        answerDialogWith("btnClose", &shown);
        handler.ReportFatalError(QStringLiteral("Сбой"));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, QStringLiteral("Сбой\n") + kTerminated);
    }

    // EAbort stays silent whether it is handed over directly, sent or posted: OnException is not
    // called, no dialog appears and the log file is never created.
    void silentAbortShowsAndLogsNothing()
    {
        TCommonLogger log;
        log.setLogName(FLogName);
        log.setActive(true);
        TErrorHandler handler;
        handler.Logger = &log;
        bool told = false;
        handler.OnException = [&](QObject *, const std::exception &) { told = true; };

        handler.HandleAppException(nullptr, EAbort());
        Thrower thrower;
        QEvent event(QEvent::Type(Thrower::Abort));
        QCoreApplication::sendEvent(&thrower, &event);
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(Thrower::Abort)));
        // Delivers at once only the events queued for the Thrower.
        QCoreApplication::sendPostedEvents(&thrower);

        QVERIFY(!told);
        QVERIFY(FPrompter->modalShown.isEmpty());
        QVERIFY(!QFileInfo::exists(log.GetLogFileName()));
        // Reporting while an abort is being handled passes the abort on.
        QVERIFY_THROWS_EXCEPTION(EAbort, [&] {
            try {
                throw EAbort();
            } catch (...) {
                handler.ReportFatalError(QStringLiteral("x"));
            }
        }());
        QVERIFY(FPrompter->modalShown.isEmpty());
    }

    void eventHandlerFailureReachesTheHandler_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("posted");
        QTest::addColumn<QString>("message");
        QTest::newRow("ourErrorSent") << int(Thrower::AppError) << false << QStringLiteral("Нет связи с базой данных");
        QTest::newRow("ourErrorPosted") << int(Thrower::AppError) << true << QStringLiteral("Нет связи с базой данных");
        QTest::newRow("stdExceptionPosted") << int(Thrower::StdError) << true << QStringLiteral("disk on fire");
        QTest::newRow("foreignValuePosted") << int(Thrower::Foreign) << true << QStringLiteral("Исключение неизвестного типа (int)");
    }
    void eventHandlerFailureReachesTheHandler()
    {
        QFETCH(int, kind);
        QFETCH(bool, posted);
        QFETCH(QString, message);
        // The failure only takes the program's path when main has created the program's own
        // application object.
        QVERIFY(qobject_cast<LedgerlyApplication *>(QCoreApplication::instance()));
        TErrorHandler handler;
        QObject *failedIn = nullptr;
        handler.OnException = [&](QObject *sender, const std::exception &) { failedIn = sender; };
        QList<Shown> shown;
        answerDialogWith("btnClose", &shown);

        Thrower thrower;
        if (posted) {
            QCoreApplication::postEvent(&thrower, new QEvent(QEvent::Type(kind)));
            QCoreApplication::processEvents();
        } else {
            QEvent event(static_cast<QEvent::Type>(kind));
            QCoreApplication::sendEvent(&thrower, &event);
        }
        // With no Logger linked, the dialog shows two lines, and leaving through btnClose does not
        // end the program.
        QCOMPARE(failedIn, &thrower);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].text, message + QLatin1Char('\n') + kTerminated);
        QVERIFY(FExitCodes.isEmpty());
    }

    void dialogLayout()
    {
        TfrmErrorrDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.objectName(), QStringLiteral("frmErrorrDialog"));
        // The pixel sizes rely on main setting Qt::AA_Use96Dpi.
        QCOMPARE(dialog.size(), QSize(496, 212));
        QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
        QVERIFY(dialog.windowFlags() & Qt::WindowCloseButtonHint);
        QVERIFY(!(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint)));

        const QPlainTextEdit *memo = dialog.findChild<QPlainTextEdit *>(QStringLiteral("Memo1"));
        QVERIFY(memo && memo->isReadOnly());
        // The memo's background matches the window's.
        QCOMPARE(memo->palette().color(QPalette::Base), dialog.palette().color(QPalette::Window));
        const QLabel *picture = dialog.findChild<QLabel *>(QStringLiteral("imgError"));
        QVERIFY(picture && !picture->pixmap().isNull());
        QCOMPARE(picture->pixmap().deviceIndependentSize().toSize(), QSize(48, 48));

        const QList<QPair<const char *, QString>> buttons{
            {"btnSendToDevelopers", QStringLiteral("Отправить разработчикам")},
            {"btnCopy", QStringLiteral("Копировать в буфер")},
            {"btnClose", QStringLiteral("Продолжить работу")},
            {"btnExit", QStringLiteral("Закрыть программу")},
        };
        // The tab order runs from Memo1 through the four buttons in the listed order. Each pass
        // checks the next tab stop after the previous widget.
        QWidget *previous = dialog.Memo1;
        for (const auto &[name, caption] : buttons) {
            QPushButton *button = buttonOf(&dialog, name);
            QVERIFY2(button, name);
            QCOMPARE(button->text(), caption);
            QVERIFY2(!button->icon().pixmap(16, 16).isNull(), name);
            // Captions are not cut off and the column fits the window.
            QVERIFY2(button->width() >= button->sizeHint().width(), name);
            QVERIFY2(dialog.rect().contains(button->geometry()), name);
            QVERIFY2(button->x() > dialog.Memo1->geometry().right(), name);
            // Only btnExit is the default button.
            QCOMPARE(button->isDefault(), qstrcmp(name, "btnExit") == 0);
            QCOMPARE(nextTabStop(previous), button);
            previous = button;
        }
        // Buttons stand top to bottom.
        QVERIFY(dialog.btnSendToDevelopers->y() < dialog.btnCopy->y());
        QVERIFY(dialog.btnCopy->y() < dialog.btnClose->y());
        QVERIFY(dialog.btnClose->y() < dialog.btnExit->y());
    }

    void memoHasTheFocusAndKeepsEnter()
    {
        TfrmErrorrDialog dialog;
        dialog.Memo1->setPlainText(QStringLiteral("Сбой"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Memo1 takes the focus when the dialog shows. Return pressed there has to stay in the
        // memo rather than press the default btnExit.
        QCOMPARE(dialog.focusWidget(), dialog.Memo1);
        // Enter while reading the text must not end the program.
        QTest::keyClick(dialog.Memo1, Qt::Key_Return);
        QVERIFY(FExitCodes.isEmpty());
        QVERIFY(dialog.isVisible());
    }

    void mailToAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("body");
        // MailToAddress adds one line break at the end. It writes each CRLF pair or lone LF as
        // "%0A%0D", so the first row's two breaks plus the added one give three. The last row
        // shows that no other character is encoded.
        QTest::newRow("crLfPairs") << QStringLiteral("Сбой\r\nВыполнение\r\n") << QStringLiteral("Сбой%0A%0DВыполнение%0A%0D%0A%0D");
        QTest::newRow("loneLineFeeds") << QStringLiteral("Сбой\nВыполнение") << QStringLiteral("Сбой%0A%0DВыполнение%0A%0D");
        QTest::newRow("noLineBreak") << QStringLiteral("Сбой") << QStringLiteral("Сбой%0A%0D");
        QTest::newRow("nothingElseEncoded") << QStringLiteral("a b?c=d") << QStringLiteral("a b?c=d%0A%0D");
    }
    void mailToAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, body);
        QCOMPARE(TfrmErrorrDialog::MailToAddress(text),
                 QStringLiteral("mailto:") + AppInfo::supportEMail()
                     + QStringLiteral("?subject=Ledgerly Lite FREE:1.0.3.0:Critical Error&body=") + body);
    }

    void sendToDevelopersOpensTheMailAddress()
    {
        // Unlike MailToAddress, the URL that is opened has to carry these characters encoded
        // within the body.
        TfrmErrorrDialog dialog;
        // "%", "#" and "&" of the text must not cut or re-read the body.
        const QString text = QStringLiteral("Нет места: 100% занято #1 & всё\nВыполнение программы будет прекращено.");
        dialog.Memo1->setPlainText(text);
        dialog.btnSendToDevelopers->click();
        QCOMPARE(FPrompter->urlsOpened.size(), 1);
        const QUrl url = FPrompter->urlsOpened.first();
        QCOMPARE(url.scheme(), QStringLiteral("mailto"));
        QCOMPARE(url.path(), AppInfo::supportEMail());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded),
                 QStringLiteral("Ledgerly Lite FREE:1.0.3.0:Critical Error"));
        QString expectedBody = text + QLatin1Char('\n');
        // The body as it reads once decoded: each LF, including the one added at the end, becomes
        // LF followed by CR.
        expectedBody.replace(QLatin1Char('\n'), QStringLiteral("\n\r")); // "%0A%0D" decoded
        QCOMPARE(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), expectedBody);
        // The button opens exactly the URL MailToUrl builds from the memo text.
        QCOMPARE(url, TfrmErrorrDialog::MailToUrl(text));
        // A text without those characters goes out as built.
        QCOMPARE(TfrmErrorrDialog::MailToUrl(QStringLiteral("Сбой\nстрока")),
                 QUrl(TfrmErrorrDialog::MailToAddress(QStringLiteral("Сбой\nстрока"))));
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // the dialog stays open
    }

    void copyPutsTheWholeTextOnTheClipboard()
    {
        TfrmErrorrDialog dialog;
        const QString text = QStringLiteral("Первая строка\nВторая строка");
        dialog.Memo1->setPlainText(text);
        QGuiApplication::clipboard()->clear();
        dialog.btnCopy->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        // The copy also selects the whole memo text.
        QCOMPARE(dialog.Memo1->textCursor().selectedText().size(), text.size());
    }

    // After btnClose the handler asks kWarning. No keeps the program running and makes
    // ShowErrorDialog return Ok; Yes ends it with code 1 and makes it return Cancel.
    void continueWorking_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("exitCodes");
        QTest::addColumn<int>("result");
        QTest::newRow("noKeepsRunning") << int(Prompter::No) << QList<int>{} << int(Prompter::Ok);
        QTest::newRow("yesEndsWithCode1") << int(Prompter::Yes) << QList<int>{1} << int(Prompter::Cancel);
    }
    void continueWorking()
    {
        QFETCH(int, answer);
        QFETCH(QList<int>, exitCodes);
        QFETCH(int, result);
        TErrorHandler handler;
        QList<Shown> shown;
        answerDialogWith("btnClose", &shown);
        FPrompter->answers = {answer};
        QCOMPARE(handler.ShowErrorDialog(QStringLiteral("Сбой"), QStringLiteral("Фатальная ошибка")), result);
        QCOMPARE(FExitCodes, exitCodes);
        QCOMPARE(FPrompter->asked.size(), 1);
        const ScriptedPrompter::Asked &asked = FPrompter->asked.first();
        QCOMPARE(asked.caption, QStringLiteral("Внимание"));
        QCOMPARE(asked.text, kWarning);
        QCOMPARE(asked.icon, Prompter::Warning);
        QCOMPARE(asked.buttons, Prompter::YesNo);
    }

    // btnExit ends the program with code 1 at once and asks nothing.
    void exitEndsWithCode1()
    {
        TErrorHandler handler;
        QList<Shown> shown;
        answerDialogWith("btnExit", &shown);
        handler.ShowErrorDialog(QStringLiteral("Сбой"), QStringLiteral("Фатальная ошибка"));
        QCOMPARE(FExitCodes, QList<int>{1});
        QVERIFY(FPrompter->asked.isEmpty());
    }

    // A TdmCommon sets the global dmCommon and installs its ErrorHandler with no Logger and
    // LogOnly off. Its own Log is active and ends with an AppStart entry for the program file.
    // Once the module is destroyed normally, dmCommon and the installed handler are null and the
    // log file is gone.
    void commonModuleLeavesNoLogAfterANormalRun()
    {
        {
            TdmCommon module;
            QCOMPARE(dmCommon, &module);
            QCOMPARE(module.objectName(), QStringLiteral("dmCommon"));
            QCOMPARE(TErrorHandler::installed(), module.ErrorHandler);
            QVERIFY(!module.ErrorHandler->Logger);
            QVERIFY(!module.ErrorHandler->LogOnly);
            QCOMPARE(module.Log->LogName(), QStringLiteral("Vantrel.log"));
            QVERIFY(module.Log->Active());
            QCOMPARE(module.Log->GetLogFileName(), Paths::tempDir() + QStringLiteral("Vantrel.log"));
            QFile file(module.Log->GetLogFileName());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(QString::fromUtf8(file.readAll()).endsWith(QStringLiteral("> AppStart: ") + Paths::programFile() + QStringLiteral("\r\n")));
        }
        QVERIFY(!dmCommon);
        QVERIFY(!TErrorHandler::installed());
        QVERIFY(!QFileInfo::exists(Paths::tempDir() + QStringLiteral("Vantrel.log")));
    }

    // A log left by an earlier run is appended to, not replaced: the new AppStart entry follows
    // the earlier bytes.
    void commonModuleAppendsToTheLogOfAnAbnormalRun()
    {
        const QString path = Paths::tempDir() + QStringLiteral("Vantrel.log");
        const QByteArray earlier = QByteArrayLiteral("<01.01.2020 10:00:00> AppStart: /old/program\r\n");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(earlier);
        }
        TdmCommon module;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith(earlier));
        QVERIFY(bytes.mid(earlier.size()).endsWith("> AppStart: " + Paths::programFile().toUtf8() + "\r\n"));
    }

    // Before the hooks are set, help requests do nothing. After that each request goes to its
    // hook, and the context request passes its id.
    void helpRequestsGoToTheRouterHooks()
    {
        TdmCommon module;
        module.ShowHelpContents(); // no router yet: nothing happens
        module.ShowHelpContext(1000);
        QStringList asked;
        module.OnShowHelpContents = [&] { asked << QStringLiteral("contents"); };
        module.OnShowHelpContext = [&](int id) { asked << QString::number(id); };
        module.ShowHelpContents();
        module.ShowHelpContext(2000);
        QCOMPARE(asked, (QStringList{QStringLiteral("contents"), QStringLiteral("2000")}));
    }

    // Two runs ended from the error dialog for real: exit code 1 each, and the
    // log keeps both "AppStart" entries, oldest first.
    void runsEndedFromTheDialogKeepTheLog()
    {
        const QString path = Paths::tempDir() + QStringLiteral("Vantrel.log");
        // Removed first so that the log holds only the two children's entries.
        QFile::remove(path);
        QCOMPARE(runChild(QStringLiteral("exit")), 1);
        // In this mode the child presses btnClose and answers Yes to kWarning, so it also ends
        // with code 1.
        QCOMPARE(runChild(QStringLiteral("continue-yes")), 1);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Split on CRLF; SkipEmptyParts drops the empty piece after the final CRLF.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QList<QDateTime> stamps;
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^<([^>]+)> AppStart: (.*)$")).match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            QCOMPARE(m.captured(2), Paths::programFile());
            stamps << QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
            QVERIFY(stamps.last().isValid());
        }
        // The second run's entry follows the first. The comparison is <= because both runs can
        // fall within the same second.
        QVERIFY(stamps[0] <= stamps[1]);
    }
};

// A child run: start the common module, fail in an event handler and leave the
// error dialog by the way the mode names. Reaching the end is a failure.
static int childRun(const QString &mode)
{
    ScriptedPrompter prompter;
    // The Yes answers kWarning after btnClose, so that mode also ends the program.
    prompter.answers = {Prompter::Yes};
    prompter.modalHandlers[QStringLiteral("frmErrorrDialog")] = [&](QObject *dialog) {
        // Only the mode "exit" presses btnExit; any other mode presses btnClose.
        buttonOf(dialog, mode == QLatin1String("exit") ? "btnExit" : "btnClose")->click();
        return resultOf(dialog);
    };
    // The module installs the handler that the sent failure reaches. The child does not replace
    // the terminator, so leaving the dialog ends the process with code 1 before the return is
    // reached.
    TdmCommon module;
    Thrower thrower;
    QEvent event(QEvent::Type(Thrower::AppError));
    QCoreApplication::sendEvent(&thrower, &event);
    return 3;
}

// As QTEST_MAIN, but the application object is the program's own, so that
// failures in event handlers take the program's way.
int main(int argc, char *argv[])
{
    // The program's application object, so that failures thrown in event handlers go the same way
    // as in the program itself.
    LedgerlyApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    // In a child run no tests are executed; the run's exit code comes from the error dialog.
    if (qEnvironmentVariableIsSet(kChildMode))
        return childRun(qEnvironmentVariable(kChildMode));
    TestErrorHandler tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_errorhandler.moc"
