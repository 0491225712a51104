// Without a main currency the totals in the main currency mean nothing: the
// footers show them empty and the accounts footer says why, and the numbers
// come back once a currency is main again. Driven through the currency
// windows of the running program.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DBGrid.h"
#include "editors/frmEditCurrencyUnit.h"
#include "dialogs/frmCurrenciesUnit.h"
#include "commands/dmActionManagerUnit.h"
#include "mainwindow/frmMainUnit.h"
#include "app/LedgerlyLiteFree.h"
#include "TestSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

class TestNoMainCurrency : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void totalsEmptyWithoutMainCurrency_data();
    void totalsEmptyWithoutMainCurrency();

private:
    // The footers of the converted columns and of the title, as shown.
    QStringList footers();

    QString FBook;
    AppStartup *FApp = nullptr;
    ScriptedPrompter *FPrompter = nullptr;
};

void TestNoMainCurrency::init()
{
    // 100.00 in roubles (main, rate 1) and 10.00 in dollars at rate 30, each
    // from one income of today.
    FBook = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        TdmDataManager maker;
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(FBook)));
        DbConnection c;
        c.setConnectionString(TestSupport::connectionString(FBook));
        c.open();
        c.execute(QStringLiteral("DELETE FROM ACCOUNTS"));
        c.execute(QStringLiteral("UPDATE CURRENCIES SET scale = 30 WHERE id = 2"));
        c.execute(QStringLiteral("INSERT INTO ACCOUNTS (id, title, start_balance, cur_balance, currencyid) VALUES "
                                 "(1, 'Кошелёк', 0, 1000000, 1), (2, 'Валютный', 0, 100000, 2)"));
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) VALUES "
                                 "(?, 1, 1000000, 1, 1), (?, 2, 100000, 1, 1)"),
                  {today, today});
    }
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(FBook));
    FPrompter = new ScriptedPrompter;
    FApp = new AppStartup;
    FApp->Startup();
}

void TestNoMainCurrency::cleanup()
{
    if (FApp)
        FApp->Shutdown();
    delete FApp;
    FApp = nullptr;
    delete FPrompter;
    FPrompter = nullptr;
}

QStringList TestNoMainCurrency::footers()
{
    DBGrid *acc = frmMain->dbgAccounts;
    acc->invalidateSummary();
    QStringList texts;
    for (const char *name : {"colAccounts_Title", "colAccounts_CurBalance", "colAccounts_CurBalanceMain"})
        texts << acc->footerText(int(acc->columns().indexOf(acc->columnByName(QLatin1String(name)))));
    return texts;
}

void TestNoMainCurrency::totalsEmptyWithoutMainCurrency_data()
{
    QTest::addColumn<bool>("remove"); // remove the main currency rather than untick its mark
    QTest::newRow("main mark taken off") << false;
    QTest::newRow("main currency removed") << true;
}

void TestNoMainCurrency::totalsEmptyWithoutMainCurrency()
{
    QFETCH(bool, remove);
    const QString note = QStringLiteral("Итоги: не задана основная валюта");
    QCOMPARE(footers(), (QStringList{QString(), "400,00 руб.", "400,00 руб."}));
    DBGrid *in = frmMain->dbgIncomings;
    const int value = int(in->columns().indexOf(in->columnByName(QStringLiteral("colIncomings_Value"))));
    QCOMPARE(in->footerText(value), QStringLiteral("400,00 руб."));
    // The expenses are empty: their footer follows the main currency all the same.
    DBGrid *out = frmMain->dbgOutcomings;
    const int outValue = int(out->columns().indexOf(out->columnByName(QStringLiteral("colOutcomings_Value"))));
    QCOMPARE(out->rowCount(), 0);
    QCOMPARE(out->footerText(outValue), QStringLiteral("0,00 руб."));

    if (remove) {
        // The accounts move to the dollar first: then the rouble is unused.
        dmDataManager->Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET currencyid = 2"));
        dmDataManager->AccountsTable->refresh();
        FPrompter->answers << Prompter::Yes;
        QVERIFY(dmDataManager->CurrenciesTable->locate(1));
        FPrompter->modalHandlers[QStringLiteral("frmCurrencies")] = [](QObject *o) {
            qobject_cast<TfrmCurrencies *>(o)->btnRemove->click();
            return int(Prompter::Cancel);
        };
    } else {
        QVERIFY(dmDataManager->CurrenciesTable->locate(1));
        FPrompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [](QObject *o) {
            auto *d = qobject_cast<TfrmEditCurrency *>(o);
            d->cbMain->click();
            d->btnOk->click();
            return int(Prompter::Ok);
        };
        FPrompter->modalHandlers[QStringLiteral("frmCurrencies")] = [](QObject *o) {
            qobject_cast<TfrmCurrencies *>(o)->btnEdit->click();
            return int(Prompter::Cancel);
        };
    }
    dmActionManager->actEditCurrencies->trigger();
    QCOMPARE(dmDataManager->HasMainCurrency(), false);
    // Never a number that converts into nothing.
    QCOMPARE(footers(), (QStringList{note, QString(), QString()}));
    QCOMPARE(in->footerText(value), QString());
    QCOMPARE(out->footerText(outValue), QString());

    // The dollar made main: its rate is 1, and the totals are in dollars.
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    FPrompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        d->cbMain->click();
        d->btnOk->click();
        return int(Prompter::Ok);
    };
    FPrompter->modalHandlers[QStringLiteral("frmCurrencies")] = [](QObject *o) {
        qobject_cast<TfrmCurrencies *>(o)->btnEdit->click();
        return int(Prompter::Cancel);
    };
    dmActionManager->actEditCurrencies->trigger();
    const QString total = QStringLiteral("110,00 долл.");
    QCOMPARE(footers(), (QStringList{QString(), total, total}));
    QCOMPARE(in->footerText(value), total);
    QCOMPARE(out->footerText(outValue), QStringLiteral("0,00 долл."));
}

QTEST_MAIN(TestNoMainCurrency)
#include "tst_nomaincurrency.moc"
