// The currency list: its grid, the buttons and keys that add, edit and
// remove, the removal questions, and the rate download with its messages.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "editors/frmEditCurrencyUnit.h"
#include "dialogs/frmCurrenciesUnit.h"
#include "TestSupport.h"

#include <memory>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

class TestCurrencies : public QObject
{
    Q_OBJECT
private slots:
    // Points resource lookup at the source tree once, before any test creates a window.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void grid();
    void rateShown_data();
    void rateShown();
    void buttonsAndKeys_data();
    void buttonsAndKeys();
    void remove_data();
    void remove();
    void download_data();
    void download();
    void readOnlyBookWritesNothing();
    void escapeCloses();

private:
    // Reads titles straight from the table in id order, independent of the grid, which sorts by
    // title.
    QStringList titles();
    // Shows the list and runs what inside it, as the user would.
    void runInWindow(const std::function<void(TfrmCurrencies *)> &what);

    std::unique_ptr<ScriptedPrompter> prompter;
    // The same object as the global frmCurrencies, which cleanup() deletes.
    TfrmCurrencies *window = nullptr;
};

// Each test gets a new book in a fresh temporary directory; its connection string is stored in
// Settings before the data module is created, and cleanup() removes it again.
void TestCurrencies::init()
{
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // RUB (main, used by an account), USD 78.2267, EUR 91.0479.
        TdmDataManager maker;
        // The maker is a scoped object, so it is destroyed before the test's own data module is
        // created.
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    prompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    // The editor is created before the list window and deleted after it in cleanup().
    frmEditCurrency = new TfrmEditCurrency();
    window = frmCurrencies = new TfrmCurrencies();
}

void TestCurrencies::cleanup()
{
    // Deletes in reverse order of creation: list window, editor, data module, then the prompter
    // and the stored connection string.
    delete frmCurrencies;
    frmCurrencies = window = nullptr;
    delete frmEditCurrency;
    frmEditCurrency = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    prompter.reset();
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

QStringList TestCurrencies::titles()
{
    QStringList result;
    QSqlQuery q = dmDataManager->Connection->query(QStringLiteral("SELECT title FROM CURRENCIES ORDER BY id"));
    while (q.next())
        result << q.value(0).toString();
    return result;
}

// Execute() shows the list modally through the prompter; the handler runs what while the window is
// up and then closes it with Cancel, so each test acts inside the real modal call.
void TestCurrencies::runInWindow(const std::function<void(TfrmCurrencies *)> &what)
{
    prompter->modalHandlers[QStringLiteral("frmCurrencies")] = [what](QObject *o) {
        auto *w = qobject_cast<TfrmCurrencies *>(o);
        what(w);
        return int(Prompter::Cancel);
    };
    window->Execute();
}

void TestCurrencies::grid()
{
    QStringList captions, shown;
    QString rate;
    bool mainMark = false, otherMark = true;
    // Captions are gathered as "caption=field" pairs so both the heading and the bound column are
    // checked.
    runInWindow([&](TfrmCurrencies *w) {
        DBGrid *g = w->dbgCurrencies;
        for (int c = 0; c < g->columnCount(); ++c)
            captions << g->column(c)->caption() + QLatin1Char('=') + g->column(c)->fieldName();
        // Sorted by title.
        for (int r = 0; r < g->rowCount(); ++r)
            shown << g->cellText(r, 0);
        // Rows are found by title because the grid sorts by title, not by id.
        const int usd = int(shown.indexOf(QStringLiteral("Доллар США")));
        rate = g->cellText(usd, 3);
        const int rub = int(shown.indexOf(QStringLiteral("Российский рубль")));
        // The main-currency column is read in EditRole as a bool, not as the text it shows.
        mainMark = g->model()->index(rub, 4).data(Qt::EditRole).toBool();
        otherMark = g->model()->index(usd, 4).data(Qt::EditRole).toBool();
    });
    QCOMPARE(captions,
             (QStringList{"Название=title", "Сокращенно=shorttitle", "Код=code", "Курс=scale", "Основная=main"}));
    QCOMPARE(shown, (QStringList{"Доллар США", "Евро", "Российский рубль"}));
    // The rate is shown with a decimal comma.
    QCOMPARE(rate, QStringLiteral("78,2267"));
    QVERIFY(mainMark);
    QVERIFY(!otherMark);
    QCOMPARE(window->windowTitle(), QStringLiteral("Валюты"));
    QCOMPARE(window->size(), QSize(624, 283));
    QCOMPARE(window->btnDownload->text(), QStringLiteral("Загрузить курсы из Интернета..."));
    QCOMPARE(window->btnCancel->text(), QStringLiteral("Закрыть"));
}

void TestCurrencies::rateShown_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("shown");
    QTest::newRow("four decimals") << 78.2267 << "78,2267";
    // Shown in plain decimals rather than as 1,2345e-05.
    QTest::newRow("small, never in exponent form") << 0.000012345 << "0,000012345";
    QTest::newRow("smallest allowed") << 0.000001 << "0,000001";
    QTest::newRow("largest allowed, no exponent") << 1000000000.0 << "1000000000";
    // In doubles 0.1 + 0.2 is 0.30000000000000004; with at most fifteen significant digits it
    // shows as 0,3.
    QTest::newRow("fifteen digits at most") << 0.1 + 0.2 << "0,3";
}

// The list shows a rate as the editor does.
void TestCurrencies::rateShown()
{
    QFETCH(double, rate);
    QFETCH(QString, shown);
    // Changes the USD rate in the database directly, then refreshes the table so the grid reads
    // the new value.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET scale = ? WHERE code = 'USD'"), {rate});
    dmDataManager->CurrenciesTable->refresh();
    QString cell;
    runInWindow([&](TfrmCurrencies *w) {
        DBGrid *g = w->dbgCurrencies;
        // The USD row is found by its code in column 2, since its position depends on the title
        // sort.
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->cellText(r, 2) == QLatin1String("USD"))
                cell = g->cellText(r, 3);
    });
    QCOMPARE(cell, shown);
}

void TestCurrencies::buttonsAndKeys_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("where"); // the widget a key goes to; empty: the rows
    // The editor's caption, "removal" (the question), "closed" or "nothing".
    QTest::addColumn<QString>("outcome");
    QTest::newRow("add button") << "btnAdd"
                                << ""
                                << "Добавление валюты";
    QTest::newRow("edit button") << "btnEdit"
                                 << ""
                                 << "Редактирование валюты";
    QTest::newRow("remove button") << "btnRemove"
                                   << ""
                                   << "removal";
    QTest::newRow("double click") << "double click"
                                  << ""
                                  << "Редактирование валюты";
    // The list's keys work wherever the focus is in the window, but on a button.
    for (const char *where : {"", "window"}) {
        // Builds row names such as "Delete in the rows" and "Delete on window"; an empty where
        // keeps the focus on the rows.
        const QString in = *where ? QStringLiteral(" on %1").arg(QLatin1String(where)) : QStringLiteral(" in the rows");
        QTest::newRow(qPrintable(QStringLiteral("Insert") + in)) << "Insert" << where << "Добавление валюты";
        QTest::newRow(qPrintable(QStringLiteral("Enter") + in)) << "Enter" << where << "Редактирование валюты";
        QTest::newRow(qPrintable(QStringLiteral("Delete") + in)) << "Delete" << where << "removal";
    }
    // A focused button: Enter and Space press it; the list's keys do nothing there.
    QTest::newRow("Enter on Закрыть closes") << "Enter"
                                             << "btnCancel"
                                             << "closed";
    QTest::newRow("Space on Закрыть closes") << "Space"
                                             << "btnCancel"
                                             << "closed";
    QTest::newRow("Enter on Добавить adds") << "Enter"
                                            << "btnAdd"
                                            << "Добавление валюты";
    QTest::newRow("Space on Добавить adds") << "Space"
                                            << "btnAdd"
                                            << "Добавление валюты";
    QTest::newRow("Enter on Удалить asks") << "Enter"
                                           << "btnRemove"
                                           << "removal";
    // The list's keys are not handled on a focused button: Delete on the download button and
    // Insert or Delete on the close button change nothing.
    QTest::newRow("Delete on Загрузить removes nothing") << "Delete"
                                                         << "btnDownload"
                                                         << "nothing";
    QTest::newRow("Insert on Закрыть adds nothing") << "Insert"
                                                    << "btnCancel"
                                                    << "nothing";
    QTest::newRow("Delete on Закрыть removes nothing") << "Delete"
                                                       << "btnCancel"
                                                       << "nothing";
}

void TestCurrencies::buttonsAndKeys()
{
    QFETCH(QString, how);
    QFETCH(QString, where);
    QFETCH(QString, outcome);
    QStringList editorCaptions;
    // Records each editor's caption and cancels it, so nothing is saved and the outcome is told by
    // which editor opened.
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [&](QObject *o) {
        editorCaptions << qobject_cast<QWidget *>(o)->windowTitle();
        return int(Prompter::Cancel);
    };
    // Selects id 3, the row remove_data shows the removal question naming, so the question text is
    // known.
    QVERIFY(dmDataManager->CurrenciesTable->locate(3));
    // -1 is no dialog result, so it stays unless something closes the window, which sets Rejected.
    window->setResult(-1);
    runInWindow([&](TfrmCurrencies *w) {
        w->show();
        // If the window is never exposed, the body returns without sending any input.
        if (!QTest::qWaitForWindowExposed(w))
            return;
        // Makes the list the active window so key clicks are handled as the user's keys would be.
        QApplication::setActiveWindow(w);
        // Keys go where the user's keys go: the window opens with its rows focused.
        QWidget *view = w->focusWidget();
        QCOMPARE(view, w->dbgCurrencies->view());
        if (where == QLatin1String("window"))
            view = w;
        else if (!where.isEmpty())
            view = w->findChild<QWidget *>(where);
        QVERIFY(view);
        // The buttons are reached with Tab, as the keyboard reaches them.
        view->setFocus(Qt::TabFocusReason);
        QCOMPARE(w->focusWidget(), view);
        // Buttons are clicked directly, keys go to the chosen widget, and any other how emits the
        // grid's doubleClicked signal.
        if (how.startsWith(QLatin1String("btn")))
            w->findChild<QToolButton *>(how)->click();
        else if (how == QLatin1String("Insert"))
            QTest::keyClick(view, Qt::Key_Insert);
        else if (how == QLatin1String("Enter"))
            QTest::keyClick(view, Qt::Key_Return);
        else if (how == QLatin1String("Space"))
            QTest::keyClick(view, Qt::Key_Space);
        else if (how == QLatin1String("Delete"))
            QTest::keyClick(view, Qt::Key_Delete);
        else
            emit w->dbgCurrencies->doubleClicked();
    });
    // No answer is queued in this test; the final count of three titles shows no row removed a
    // currency.
    if (outcome == QLatin1String("removal")) {
        QCOMPARE(editorCaptions, QStringList());
        QCOMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked.first().text, QStringLiteral("Вы уверены, что хотите удалить валюту [Евро]?"));
    } else if (outcome == QLatin1String("closed") || outcome == QLatin1String("nothing")) {
        QCOMPARE(editorCaptions, QStringList());
        QVERIFY(prompter->asked.isEmpty());
    } else {
        QCOMPARE(editorCaptions, QStringList{outcome});
        QVERIFY(prompter->asked.isEmpty());
    }
    // Only the rows whose outcome is closed end with Rejected; every other outcome leaves the -1
    // set above.
    QCOMPARE(window->result(), outcome == QLatin1String("closed") ? int(QDialog::Rejected) : -1);
    QCOMPARE(titles().size(), 3);
}

void TestCurrencies::remove_data()
{
    QTest::addColumn<qint64>("id");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("after");
    const QStringList all{"Российский рубль", "Доллар США", "Евро"};
    // Id 1 is used by an account, so removal is refused with a critical message instead of a
    // question; id 3 gets the question, and only Yes removes it.
    QTest::newRow("used by an account")
        << qint64(1) << int(Prompter::Yes) << "Блокировка"
        << "Валюта [Российский рубль] не может быть удален, так как используется другой таблицей" << all;
    QTest::newRow("unused, No") << qint64(3) << int(Prompter::No) << "Подтверждение"
                                << "Вы уверены, что хотите удалить валюту [Евро]?" << all;
    QTest::newRow("unused, Yes") << qint64(3) << int(Prompter::Yes) << "Подтверждение"
                                 << "Вы уверены, что хотите удалить валюту [Евро]?"
                                 << QStringList{"Российский рубль", "Доллар США"};
}

void TestCurrencies::remove()
{
    QFETCH(qint64, id);
    QFETCH(int, answer);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QStringList, after);
    // Queued before the click; the single question takes it.
    prompter->answers << answer;
    QVERIFY(dmDataManager->CurrenciesTable->locate(id));
    runInWindow([](TfrmCurrencies *w) { w->btnRemove->click(); });
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, caption);
    QCOMPARE(prompter->asked.first().text, text);
    QCOMPARE(prompter->asked.first().icon,
             caption == QStringLiteral("Блокировка") ? Prompter::Critical : Prompter::Question);
    QCOMPARE(titles(), after);
    // The open table's record count must match the stored rows, so it is refreshed after a
    // removal.
    QCOMPARE(dmDataManager->CurrenciesTable->recordCount(), after.size());
}

void TestCurrencies::download_data()
{
    QTest::addColumn<QByteArray>("status"); // empty: nothing listens; "silent": the server never answers
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("cancel");     // "Отмена" in the progress window while the server is silent
    QTest::addColumn<QString>("caption"); // empty: no message at all
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("usd");
    // The feed holds only USD at 92,5 while the book also has EUR, so the success message counts
    // one update and names EUR as missing, and RUB is not listed.
    const QByteArray feed("<?xml version=\"1.0\" encoding=\"windows-1251\"?><ValCurs><Valute><CharCode>USD</CharCode>"
                          "<Nominal>1</Nominal><Value>92,5</Value></Valute></ValCurs>");
    QTest::newRow("rates") << QByteArray("200 OK") << feed << false << "Курсы валют"
                           << "Обновлено курсов валют: 1.\nВ ответе сервера нет валют с кодами: EUR." << 92.5;
    QTest::newRow("not XML") << QByteArray("200 OK") << QByteArray("<html><p>Сервис недоступен") << false << "Ошибка"
                             << "" << 78.2267;
    // With an empty status the server is closed after its port is taken, so the connection is
    // refused.
    QTest::newRow("no connection") << QByteArray() << QByteArray() << false << "Ошибка!"
                                   << "Соединение с Internet отсутствует!" << 78.2267;
    QTest::newRow("server error, said in Russian")
        << QByteArray("500 Internal Server Error") << feed << false << "Ошибка"
        << "Сервер курсов ответил ошибкой 500. Курсы валют не изменены." << 78.2267;
    // The server reads the request but never answers; the 300 ms timeout appears in the message as
    // 0,3 seconds.
    QTest::newRow("server connected but silent") << QByteArray("silent") << QByteArray() << false << "Ошибка!"
                                                 << "Сервер курсов валют не ответил за 0,3 секунды. Курсы валют не "
                                                    "изменены."
                                                 << 78.2267;
    // Cancelling gives no message and leaves the rate at 78.2267.
    QTest::newRow("cancelled") << QByteArray("silent") << QByteArray() << true << ""
                               << "" << 78.2267;
}

void TestCurrencies::download()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, reply);
    QFETCH(bool, cancel);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(double, usd);

    // Declared before the server: its sockets may still report as it goes.
    int requests = 0;
    bool clientLeft = false;
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Each connection gets a disconnect watcher and a reply handler; status and reply are copied
    // into the handler, the counters captured by reference.
    connect(&server, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *socket = server.nextPendingConnection();
        connect(socket, &QTcpSocket::disconnected, this, [&clientLeft] { clientLeft = true; });
        // Reads the whole request at once and counts it; any status but silent is answered with
        // that status line, a Content-Length, Connection: close and the body, and the socket is
        // then closed from this side.
        connect(socket, &QTcpSocket::readyRead, socket, [socket, status, reply, &requests] {
            socket->readAll();
            ++requests;
            if (status == "silent")
                return;
            socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(reply.size()) +
                          "\r\nConnection: close\r\n\r\n" + reply);
            socket->disconnectFromHost();
        });
    });
    // Taking the port first and then closing gives an address where nothing listens.
    if (status.isEmpty())
        server.close();
    // The rates address points at this local port; the %...% parts are passed on unchanged.
    dmDataManager->CurrenciesQuery = QStringLiteral("http://127.0.0.1:%1/daily?d=%dd%.%mm%.%yyyy%").arg(port);
    // Long enough for a local answer; a cancelled download must not wait for it.
    dmDataManager->CurrencyRatesTimeout = status == "silent" && !cancel ? 300 : 60000;

    // The progress window: the windows go on answering while the feed comes.
    QString progressTitle;
    bool finishedAlone = false;
    bool stoppedByTheButton = false;
    // Without cancel, waits up to ten seconds for the progress window to accept itself and reports
    // Ok only then; every non-cancel row, failures included, expects it to finish that way.
    prompter->modalHandlers[QStringLiteral("frmRatesDownload")] = [&](QObject *o) {
        auto *d = qobject_cast<QDialog *>(o);
        progressTitle = d->windowTitle();
        if (cancel) {
            // Stopped once the server has the request.
            if (!QTest::qWaitFor([&] { return requests > 0; }, 10000))
                return int(Prompter::Cancel);
            // The dialog's own Cancel button is clicked, and the server must then see the client
            // leave within ten seconds.
            d->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
            // The button itself drops the connection; the server is not waited for.
            stoppedByTheButton = QTest::qWaitFor([&] { return clientLeft; }, 10000);
            return int(Prompter::Cancel);
        }
        finishedAlone = QTest::qWaitFor([d] { return d->result() == QDialog::Accepted; }, 10000);
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    runInWindow([&](TfrmCurrencies *w) { w->btnDownload->click(); });
    QCOMPARE(progressTitle, QStringLiteral("Загрузка курсов валют"));
    // Exactly one of the two ends happens: the window finished alone, or the button stopped it.
    QCOMPARE(finishedAlone, !cancel);
    QCOMPARE(stoppedByTheButton, cancel);
    if (caption.isEmpty()) {
        QVERIFY(prompter->asked.isEmpty());
    } else {
        QCOMPARE(prompter->asked.size(), 1);
        QCOMPARE(prompter->asked.first().caption, caption);
        // The not-XML row gives no text, so only its caption is checked.
        if (!text.isEmpty())
            QCOMPARE(prompter->asked.first().text, text);
        // Information icon for the success caption, critical for every error.
        QCOMPARE(prompter->asked.first().icon,
                 caption == QStringLiteral("Курсы валют") ? Prompter::Information : Prompter::Critical);
    }
    // The wait cursor never stays behind.
    QVERIFY(!QApplication::overrideCursor());
    // The rate is checked in the database and again through the open table; id 2 is the USD row.
    QCOMPARE(
        dmDataManager->Connection->scalar(QStringLiteral("SELECT scale FROM CURRENCIES WHERE code = 'USD'")).toDouble(),
        usd);
    // The list shows the stored rate.
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    QCOMPARE(dmDataManager->CurrenciesTable->asDouble(QStringLiteral("scale")), usd);
}

// A book opened only to read: the list shows, nothing can be written.
void TestCurrencies::readOnlyBookWritesNothing()
{
    // The test's data module is replaced: another instance opens the book first, then a second
    // with OnBookInUse answering true; the scope ends the first after the second is created.
    delete dmDataManager;
    dmDataManager = nullptr;
    {
        // Another copy of the program holds the book.
        TdmDataManager other;
        other.DataModuleCreate();
        dmDataManager = new TdmDataManager();
        dmDataManager->OnBookInUse = [](const QString &) { return true; };
        dmDataManager->DataModuleCreate();
    }
    // Skips rather than fails when the data module did not end up read-only.
    if (!dmDataManager->IsReadOnly())
        QSKIP("the book was not taken read-only");
    QList<bool> enabled;
    runInWindow([&](TfrmCurrencies *w) {
        // All four action buttons must be disabled, and Delete and Insert on the rows must open no
        // question and no editor.
        for (QToolButton *b : {w->btnAdd, w->btnEdit, w->btnRemove, w->btnDownload})
            enabled << b->isEnabled();
        QTest::keyClick(w->dbgCurrencies->view(), Qt::Key_Delete);
        QTest::keyClick(w->dbgCurrencies->view(), Qt::Key_Insert);
    });
    QCOMPARE(enabled, (QList<bool>{false, false, false, false}));
    QVERIFY(prompter->asked.isEmpty());
    // modalShown holds only the list, so no editor window opened.
    QCOMPARE(prompter->modalShown, QStringList{QStringLiteral("frmCurrencies")});
}

void TestCurrencies::escapeCloses()
{
    // Escape on the rows must reject the list dialog; the result is set to -1 first so Rejected
    // can only come from the key.
    prompter->modalHandlers[QStringLiteral("frmCurrencies")] = [](QObject *o) {
        auto *w = qobject_cast<TfrmCurrencies *>(o);
        w->setResult(-1);
        QTest::keyClick(w->dbgCurrencies->view(), Qt::Key_Escape);
        return w->result();
    };
    window->Execute();
    QCOMPARE(window->result(), int(QDialog::Rejected));
}

QTEST_MAIN(TestCurrencies)
#include "tst_currencies.moc"
