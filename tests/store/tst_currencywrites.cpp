// The store's currency writes: the main-currency rule whoever calls them,
// values that are refused, and a removal refused while an account uses the
// currency.
#include "core/AppErrors.h"
#include "core/Paths.h"
#include "store/BookWrites.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "TestSupport.h"

#include <cmath>
#include <limits>
#include <memory>
#include <QSqlQuery>
#include <QtTest>

using BookWrites::CurrencyValues;
// Registers CurrencyValues with Qt's meta-type system, so QTest::addColumn<CurrencyValues> and
// QFETCH can carry whole currency records as data rows.
Q_DECLARE_METATYPE(CurrencyValues)

class TestCurrencyWrites : public QObject
{
    Q_OBJECT
private slots:
    // Resources are read from the source tree, so the book that init builds uses the project's own
    // creation scripts.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void refusedValues_data();
    void refusedValues();
    void mainMarkMovesOnWrite();
    void removal();

private:
    // id:main:scale of every currency.
    QStringList state();
    // The connection to the book of the current test. init makes it for each test and data row,
    // and cleanup drops it.
    std::unique_ptr<DbConnection> c;
};

// QtTest calls this before every test function and every data row, so each starts from a new book
// in a new temporary folder, with no rows left by an earlier test.
void TestCurrencyWrites::init()
{
    // RUB (main, used by an account), USD 78.2267, EUR 91.0479.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    TdmDataManager maker;
    // If the book cannot be built, QVERIFY ends init there, and the test does not run on a
    // half-made connection.
    QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    c = std::make_unique<DbConnection>();
    c->setConnectionString(TestSupport::connectionString(file));
    c->open();
}

void TestCurrencyWrites::cleanup()
{
    // Destroying the connection here means the next init's new book is the only one any test talks
    // to.
    c.reset();
}

QStringList TestCurrencyWrites::state()
{
    QStringList rows;
    // Sorted by id, so two calls on an unchanged table give equal lists and a QCOMPARE of before
    // and after is exact.
    QSqlQuery q = c->query(QStringLiteral("SELECT id, main, scale FROM CURRENCIES ORDER BY id"));
    while (q.next())
        rows << QStringLiteral("%1:%2:%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return rows;
}

void TestCurrencyWrites::refusedValues_data()
{
    // Each row breaks exactly one rule and keeps every other field valid, so the refusal can come
    // only from that field.
    QTest::addColumn<CurrencyValues>("values");
    const QString t = QStringLiteral("Тенге"), s = QStringLiteral("тнг."), k = QStringLiteral("KZT");
    // A single space, not an empty string, so the title is checked after trimming and not only for
    // emptiness.
    QTest::newRow("blank title") << CurrencyValues{QStringLiteral(" "), s, k, false, 0.2};
    QTest::newRow("blank short title") << CurrencyValues{t, QString(), k, false, 0.2};
    // A tab as the code also counts as blank once trimmed.
    QTest::newRow("blank code") << CurrencyValues{t, s, QStringLiteral("\t"), false, 0.2};
    // Zero, negative, NaN and infinite rates are all refused: only a finite positive rate may be
    // stored.
    QTest::newRow("rate 0") << CurrencyValues{t, s, k, false, 0.0};
    QTest::newRow("negative rate") << CurrencyValues{t, s, k, false, -1.0};
    QTest::newRow("rate not a number") << CurrencyValues{t, s, k, false, std::nan("")};
    QTest::newRow("infinite rate") << CurrencyValues{t, s, k, false, std::numeric_limits<double>::infinity()};
}

void TestCurrencyWrites::refusedValues()
{
    QFETCH(CurrencyValues, values);
    const QStringList before = state();
    // Both the insert and the update of the existing USD row (id 2) must raise EDatabaseError for
    // the same values.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, BookWrites::insertCurrency(*c, values));
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, BookWrites::updateCurrency(*c, 2, values));
    // The table is unchanged after both refusals: nothing is written part way, even for the update
    // of an existing row.
    QCOMPARE(state(), before);
}

void TestCurrencyWrites::mainMarkMovesOnWrite()
{
    // Names are stored trimmed; a main currency gets the rate 1 whatever it was given.
    const qint64 id = BookWrites::insertCurrency(
        *c, {QStringLiteral(" Тенге "), QStringLiteral("тнг."), QStringLiteral(" KZT"), true, 0.2});
    // The new main currency takes the mark from RUB (1:1:1 becomes 1:0:1), so exactly one row
    // stays main. Its scale is stored as 1, not the 0.2 it was given.
    QCOMPARE(state(), (QStringList{"1:0:1", "2:0:78.2267", "3:0:91.0479", QStringLiteral("%1:1:1").arg(id)}));
    // readCurrency returns an empty optional for an unknown id, so stored is checked before it is
    // dereferenced.
    const std::optional<CurrencyValues> stored = BookWrites::readCurrency(*c, id);
    QVERIFY(stored);
    QCOMPARE(stored->title, QStringLiteral("Тенге"));
    QCOMPARE(stored->code, QStringLiteral("KZT"));

    // Updating EUR to main with rate 5 moves the mark again. EUR becomes 3:1:1 and the tenge keeps
    // scale 1, not the 0.2 it was first given.
    BookWrites::updateCurrency(*c, 3, {QStringLiteral("Евро"), QStringLiteral("евро"), QStringLiteral("EUR"), true, 5});
    QCOMPARE(state(), (QStringList{"1:0:1", "2:0:78.2267", "3:1:1", QStringLiteral("%1:0:1").arg(id)}));
    // An update of an id that does not exist (99) raises instead of silently changing no row.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError,
                             BookWrites::updateCurrency(
                                 *c, 99, {QStringLiteral("Нет"), QStringLiteral("н"), QStringLiteral("NO"), false, 1}));
}

void TestCurrencyWrites::removal()
{
    // Removing EUR succeeds: no account uses it.
    QVERIFY(BookWrites::removeCurrency(*c, 3));
    // A second removal of the same id returns false rather than raising: a missing row is not an
    // error.
    QVERIFY(!BookWrites::removeCurrency(*c, 3));
    // The rouble is used by an account: refused, whatever the window asked before.
    try {
        // RUB (id 1) is used by an account, so the removal raises, whatever was asked before it.
        BookWrites::removeCurrency(*c, 1);
        QFAIL("removed a currency an account uses");
    } catch (const EDatabaseError &e) {
        // The message names the currency by its stored title.
        QCOMPARE(
            e.message(),
            QStringLiteral("Валюта [Российский рубль] не может быть удален, так как используется другой таблицей"));
    }
    // Only EUR is gone: RUB keeps its main mark and USD its rate.
    QCOMPARE(state(), (QStringList{"1:1:1", "2:0:78.2267"}));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCurrencyWrites)
#include "tst_currencywrites.moc"
