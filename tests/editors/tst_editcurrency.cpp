// The currency editor: the main-currency rule, the rate as typed, required
// fields, texts kept as data, Esc and cancel, the calculator, and saves the
// database refuses.
#include "core/Paths.h"
#include "core/Settings.h"
#include "store/BookWrites.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/CalculatorDialog.h"
#include "editors/frmEditCurrencyUnit.h"
#include "editors/RateEdit.h"
#include "TestSupport.h"

#include <cmath>
#include <memory>
#include <optional>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolButton>
#include <QtTest>

// What the user finds in the dialog when it comes up.
struct Seen
{
    // Filled once per dialog showing by the handler that answerWith installs, before it changes
    // any field, so each entry records what the dialog offered and not what was then typed.
    QString caption;
    QString title;
    QString shortTitle;
    QString code;
    bool main = false;
    // The rate field's text as displayed, with a comma for the decimal separator, for example
    // "78,2267" for USD.
    QString scale;
    // mainCurrencyRule expects this to be the opposite of the main tick: a main currency's rate
    // field is disabled.
    bool scaleEnabled = false;
    bool listOpen = false; // the currency list query, while the dialog shows
};

// What the user does; unset fields are left as found.
struct Fill
{
    // std::nullopt leaves a field as the dialog offered it, while an engaged empty QString clears
    // it; requiredFields uses that to leave one required field blank.
    std::optional<QString> title;
    std::optional<QString> shortTitle;
    std::optional<QString> code;
    // Applied by clicking the box, and only when it differs from the current state, so a value
    // equal to the offered tick causes no click at all.
    std::optional<bool> main;
    std::optional<QString> scale; // typed text
};
// Registering Fill lets it serve as a QTest data column, as in mainCurrencyRule_data and
// requiredFields_data.
Q_DECLARE_METATYPE(Fill)

// A stored currency: title, main mark, rate.
struct Row
{
    QString title;
    // Read from the integer column as non-zero, so any non-zero stored value counts as marked.
    bool main;
    // operator== compares this double exactly, so expected rates must be written as the same
    // literals the store hands back, such as 78.2267.
    double scale;
    bool operator==(const Row &) const = default;
};
Q_DECLARE_METATYPE(Row)
using Rows = QList<Row>;

namespace QTest {
// Used by QCOMPARE on Row and Rows to print mismatches; 17 significant digits make two doubles
// that differ only in their last bits print differently. QTest frees the qstrdup copy with
// delete[].
template <> char *toString(const Row &r)
{
    return qstrdup(
        QStringLiteral("(%1, %2, %3)").arg(r.title).arg(r.main).arg(r.scale, 0, 'g', 17).toUtf8().constData());
}
} // namespace QTest

// Each test gets a new database file from init and loses it in cleanup, so rows written by one
// test never reach the next.
class TestEditCurrency : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before every other slot, so resource lookups point at the source tree for all
    // tests.
    void initTestCase() { Paths::setResourceDir(TestSupport::sourceResourceDir()); }
    void init();
    void cleanup();

    void mainCurrencyRule_data();
    void mainCurrencyRule();
    void addAfterEditOffersTitles();
    void editWithoutCurrenciesShowsNothing();
    void requiredFields_data();
    void requiredFields();
    void textsStoredAsTyped();
    void escapeAndCancelWriteNothing_data();
    void escapeAndCancelWriteNothing();
    void calculator();
    void calculatorKeepsRatePrecision_data();
    void calculatorKeepsRatePrecision();
    void rateCalculatorByKeys_data();
    void rateCalculatorByKeys();
    void rateArithmetic_data();
    void rateArithmetic();
    void storeRefusesRateOutsideRange_data();
    void storeRefusesRateOutsideRange();
    void refusedSave_data();
    void refusedSave();
    void rateText_data();
    void rateText();
    void rateTyping_data();
    void rateTyping();
    void layout();

private:
    // Installs the scripted answer for the next showings of the currency dialog; call it before
    // AddCurrency or EditCurrency.
    void answerWith(const Fill &fill);
    // Reads CURRENCIES directly through the connection, bypassing the dialog's datasets, so checks
    // see what the database holds.
    Rows rows();

    // Its modalHandlers map, keyed by the dialog's object name, answers a modal dialog in place of
    // a user; asked collects each message shown, with caption, text and icon.
    std::unique_ptr<ScriptedPrompter> prompter;
    // Points at the same object as the global frmEditCurrency; cleanup deletes it through the
    // global and clears both.
    TfrmEditCurrency *dialog = nullptr;
    // One entry per handler call that gets past the check for a return after a refused save.
    QList<Seen> seen;
    // True when the last OK click left the dialog Accepted, including a save the database then
    // refused.
    bool okClosed = false;
    // Counts handler calls that came back after an "Ошибка" message and gave up by cancelling.
    int reshown = 0;
};

// Order matters here: the maker that creates the file is scoped so it is gone before the data
// module opens the same file, the connection string is written to Settings before DataModuleCreate
// runs, and the editor is built last.
void TestEditCurrency::init()
{
    reshown = 0;
    // The directory is concatenated directly with the file name, so makeTempDir must return a path
    // ending in a separator.
    const QString file = TestSupport::makeTempDir() + QStringLiteral("book.db");
    {
        // RUB (main, 1), USD 78.2267, EUR 91.0479.
        TdmDataManager maker;
        // A failed creation fails the current test here, before any slot code runs.
        QVERIFY(maker.CreateDatabase(TestSupport::connectionString(file)));
    }
    Settings().writeString(QStringLiteral("ConnectionString"), TestSupport::connectionString(file));
    prompter = std::make_unique<ScriptedPrompter>();
    dmDataManager = new TdmDataManager();
    dmDataManager->DataModuleCreate();
    // Both the member and the global are set, since code under test may reach the editor through
    // the global.
    dialog = frmEditCurrency = new TfrmEditCurrency();
    seen.clear();
    okClosed = false;
}

// The editor goes before the data module it was created after, and the connection string written
// in init is removed so it does not outlive the test.
void TestEditCurrency::cleanup()
{
    delete frmEditCurrency;
    frmEditCurrency = dialog = nullptr;
    delete dmDataManager;
    dmDataManager = nullptr;
    prompter.reset();
    Settings().deleteValue(QStringLiteral("ConnectionString"));
}

// The lambda is copied into the handler map and may run several times for one call, for example
// when a refused save shows the dialog again. Its call operator is const, so the index of the
// accepted OK lives in a shared counter: -1 when no OK is pending, otherwise the size of
// prompter->asked when OK was accepted.
void TestEditCurrency::answerWith(const Fill &fill)
{
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [this, fill,
                                                                  okAt = std::make_shared<qsizetype>(-1)](QObject *o) {
        // Back after a refused save: in refusedSave, the first call accepts with asked empty, so
        // okAt becomes 0; the error message makes asked one long with caption "Ошибка", so the
        // second call matches, resets okAt, counts the reshow and cancels.
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        // Back after a refused save: the user gives up.
        if (*okAt >= 0 && prompter->asked.size() > *okAt &&
            prompter->asked.last().caption == QStringLiteral("Ошибка")) {
            *okAt = -1;
            ++reshown;
            d->btnCancel->click();
            return int(Prompter::Cancel);
        }
        // Snapshot taken before any fill, so it shows what the dialog prefilled, and whether the
        // currency list query is open while the dialog is up.
        seen << Seen{d->windowTitle(),          d->editTitle->text(),
                     d->editShortTitle->text(), d->editCode->text(),
                     d->cbMain->isChecked(),    d->editScale->text(),
                     d->editScale->isEnabled(), dmDataManager->qCurrencies->isOpen()};
        if (fill.title)
            d->editTitle->setText(*fill.title);
        if (fill.shortTitle)
            d->editShortTitle->setText(*fill.shortTitle);
        if (fill.code)
            d->editCode->setText(*fill.code);
        // click() toggles the box as a user does, emitting clicked as well as toggled, so whatever
        // the dialog does on a click runs too.
        if (fill.main && *fill.main != d->cbMain->isChecked())
            d->cbMain->click();
        if (fill.scale)
            d->editScale->setText(*fill.scale);
        // OK may be refused by the dialog's own checks, which leave it open with a warning; the
        // result is then not Accepted and the handler cancels below.
        d->btnOk->click();
        okClosed = d->result() == QDialog::Accepted;
        if (okClosed) {
            *okAt = prompter->asked.size();
            return int(Prompter::Ok);
        }
        // After a refused OK the dialog is still open; Cancel closes it so AddCurrency or
        // EditCurrency can return, with 2.
        d->btnCancel->click();
        return int(Prompter::Cancel);
    };
}

Rows TestEditCurrency::rows()
{
    Rows result;
    QSqlQuery q =
        dmDataManager->Connection->query(QStringLiteral("SELECT title, main, scale FROM CURRENCIES ORDER BY id"));
    while (q.next())
        result << Row{q.value(0).toString(), q.value(1).toLongLong() != 0, q.value(2).toDouble()};
    return result;
}

namespace {
// The three currencies the created database starts with, in id order; the data rows list them as
// the unchanged state.
const Row rub{QStringLiteral("Российский рубль"), true, 1};
const Row usd{QStringLiteral("Доллар США"), false, 78.2267};
const Row eur{QStringLiteral("Евро"), false, 91.0479};
} // namespace

void TestEditCurrency::mainCurrencyRule_data()
{
    QTest::addColumn<QString>("before"); // SQL run first
    // Non-zero ids match positions in rows(): 2 is USD and 3 is EUR.
    QTest::addColumn<qint64>("edit");    // the currency edited; 0 adds one
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<bool>("offeredMain");
    // The rate field's text when the dialog opens, comma-separated.
    QTest::addColumn<QString>("offeredRate");
    QTest::addColumn<Rows>("after");

    // Title, short title and code only, leaving the main tick and rate as the dialog offers them.
    const Fill tenge{QStringLiteral("Тенге"), QStringLiteral("тнг."), QStringLiteral("KZT"), std::nullopt,
                     std::nullopt};
    // With an empty table the new currency is offered as main, with rate "1" in a disabled field.
    QTest::newRow("first currency is offered as main")
        << "DELETE FROM CURRENCIES" << qint64(0) << tenge << true << "1" << Rows{{"Тенге", true, 1}};
    QTest::newRow("later currency is not offered as main")
        << "" << qint64(0) << Fill{tenge.title, tenge.shortTitle, tenge.code, std::nullopt, QStringLiteral("0,2")}
        << false << "1" << Rows{rub, usd, eur, {"Тенге", false, 0.2}};
    // Ticking main on a new currency removes the mark from RUB, which keeps its rate of 1.
    QTest::newRow("second currency marked main takes the mark")
        << "" << qint64(0) << Fill{tenge.title, tenge.shortTitle, tenge.code, true, std::nullopt} << false << "1"
        << Rows{{rub.title, false, 1}, usd, eur, {"Тенге", true, 1}};
    // The typed rate of 5 is ignored: a currency saved as main is stored with rate 1.
    QTest::newRow("main saved with the rate 1 whatever the field shows")
        << "" << qint64(0) << Fill{tenge.title, tenge.shortTitle, tenge.code, true, QStringLiteral("5")} << false << "1"
        << Rows{{rub.title, false, 1}, usd, eur, {"Тенге", true, 1}};
    // RUB's stored rate is set to 2 first; the dialog offers "2", but confirming it unchanged
    // stores 1 again.
    QTest::newRow("main edited keeps the rate 1")
        << "UPDATE CURRENCIES SET scale = 2 WHERE id = 1" << qint64(1) << Fill{} << true << "2" << Rows{rub, usd, eur};
    // Unticking RUB and saving leaves no currency marked main, and RUB keeps its rate of 1.
    QTest::newRow("unticking the only main leaves none")
        << "" << qint64(1) << Fill{std::nullopt, std::nullopt, std::nullopt, false, std::nullopt} << true << "1"
        << Rows{{rub.title, false, 1}, usd, eur};
    QTest::newRow("edited currency made main")
        << "" << qint64(2) << Fill{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt} << false << "78,2267"
        << Rows{{rub.title, false, 1}, {usd.title, true, 1}, eur};
    // EUR is marked main beforehand, so RUB and EUR both hold the mark; making USD main clears it
    // from both, and EUR keeps its own rate.
    QTest::newRow("two marked mains become one")
        << "UPDATE CURRENCIES SET main = 1 WHERE id = 3" << qint64(2)
        << Fill{std::nullopt, std::nullopt, std::nullopt, true, std::nullopt} << false << "78,2267"
        << Rows{{rub.title, false, 1}, {usd.title, true, 1}, {eur.title, false, eur.scale}};
    // Comma and point both parse to 28.5 for the rate.
    QTest::newRow("rate with a comma") << "" << qint64(2)
                                       << Fill{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               QStringLiteral("28,5")}
                                       << false << "78,2267" << Rows{rub, {usd.title, false, 28.5}, eur};
    QTest::newRow("rate with a point") << "" << qint64(2)
                                       << Fill{std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               QStringLiteral("28.5")}
                                       << false << "78,2267" << Rows{rub, {usd.title, false, 28.5}, eur};
    // The rows from here cover the bounds of the accepted range, 0,000001 and 1 000 000 000, and a
    // rate carrying fifteen significant digits.
    QTest::newRow("smallest rate accepted")
        << "" << qint64(3) << Fill{std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("0,000001")}
        << false << "91,0479" << Rows{rub, usd, {eur.title, false, 0.000001}};
    QTest::newRow("largest rate accepted")
        << "" << qint64(3) << Fill{std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("1000000000")}
        << false << "91,0479" << Rows{rub, usd, {eur.title, false, 1000000000.0}};
    QTest::newRow("fifteen significant digits kept")
        << "" << qint64(3)
        << Fill{std::nullopt, std::nullopt, std::nullopt, std::nullopt, QStringLiteral("0,00123456789012345")} << false
        << "91,0479" << Rows{rub, usd, {eur.title, false, 0.00123456789012345}};
}

void TestEditCurrency::mainCurrencyRule()
{
    QFETCH(QString, before);
    QFETCH(qint64, edit);
    QFETCH(Fill, fill);
    QFETCH(bool, offeredMain);
    QFETCH(QString, offeredRate);
    QFETCH(Rows, after);

    // Raw SQL changes the table behind the dataset, so refresh is needed before locate can see the
    // new state.
    if (!before.isEmpty()) {
        dmDataManager->Connection->execute(before);
        dmDataManager->CurrenciesTable->refresh();
    }
    // Makes the edited row current; EditCurrency works on the current record, as the saved rows
    // show.
    if (edit)
        QVERIFY(dmDataManager->CurrenciesTable->locate(edit));
    answerWith(fill);
    // 1 when the dialog saved, 2 when it closed without saving, as the other tests expect too.
    QCOMPARE(edit ? dialog->EditCurrency() : dialog->AddCurrency(), 1);
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().caption,
             edit ? QStringLiteral("Редактирование валюты") : QStringLiteral("Добавление валюты"));
    QCOMPARE(seen.first().main, offeredMain);
    QCOMPARE(seen.first().scale, offeredRate);
    QCOMPARE(seen.first().scaleEnabled, !offeredMain);
    QVERIFY(seen.first().listOpen);
    // No message of any kind was shown on these successful saves.
    QVERIFY(prompter->asked.isEmpty());
    QCOMPARE(rows(), after);
    // The list shows what was saved, with the saved currency current; the
    // currency list query closed with the dialog.
    DataSet *t = dmDataManager->CurrenciesTable;
    QCOMPARE(t->recordCount(), after.size());
    // After a save the list's current record is the saved currency: for an edit the row at
    // position edit-1 (edit 2 gives after.at(1), USD), for an add the last row.
    QCOMPARE(t->asString(QStringLiteral("title")), edit ? after.at(int(edit) - 1).title : after.last().title);
    QVERIFY(!dmDataManager->qCurrencies->isOpen());
}

// After USD is edited and stays current, AddCurrency prefills title and short title from it but
// leaves the code empty, the rate at "1" and main unticked; the empty code then makes OK fail, so
// the call returns 2.
void TestEditCurrency::addAfterEditOffersTitles()
{
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    answerWith({});
    QCOMPARE(dialog->EditCurrency(), 1);
    QCOMPARE(seen.last().title, QStringLiteral("Доллар США"));
    QCOMPARE(seen.last().code, QStringLiteral("USD"));

    // Every member unset, so the handler clicks OK on exactly what was prefilled.
    answerWith({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    QCOMPARE(dialog->AddCurrency(), 2); // the code is empty: required
    QCOMPARE(seen.last().title, QStringLiteral("Доллар США"));
    QCOMPARE(seen.last().shortTitle, QStringLiteral("долл."));
    QCOMPARE(seen.last().code, QString());
    QCOMPARE(seen.last().scale, QStringLiteral("1"));
    QVERIFY(!seen.last().main);
}

// With no currencies EditCurrency returns 2 without showing any modal dialog.
void TestEditCurrency::editWithoutCurrenciesShowsNothing()
{
    dmDataManager->Connection->execute(QStringLiteral("DELETE FROM CURRENCIES"));
    dmDataManager->CurrenciesTable->refresh();
    QCOMPARE(dialog->EditCurrency(), 2);
    QVERIFY(prompter->modalShown.isEmpty());
}

void TestEditCurrency::requiredFields_data()
{
    QTest::addColumn<Fill>("fill");
    QTest::addColumn<QString>("message");
    // Three different warnings: an empty required field, a text of whitespace only, and a rate
    // that is not a number in range.
    const QString required = QStringLiteral("Не все обязательные поля заполнены!");
    const QString blank = QStringLiteral("Наименование, сокращение и код валюты не могут состоять из одних пробелов.");
    const QString rate = QStringLiteral("Курс валюты должен быть числом от 0,000001 до 1 000 000 000.");
    const QString t = QStringLiteral("Тенге"), s = QStringLiteral("тнг."), c = QStringLiteral("KZT");
    QTest::newRow("no title") << Fill{QString(), s, c, false, QStringLiteral("0,2")} << required;
    QTest::newRow("no short title") << Fill{t, QString(), c, false, QStringLiteral("0,2")} << required;
    QTest::newRow("no code") << Fill{t, s, QString(), false, QStringLiteral("0,2")} << required;
    // An empty rate counts as a missing field, while a lone separator below gets the rate message
    // instead.
    QTest::newRow("no rate") << Fill{t, s, c, false, QString()} << required;
    QTest::newRow("title of blanks") << Fill{QStringLiteral("  "), s, c, false, QStringLiteral("0,2")} << blank;
    // A tab counts as blank, as spaces do.
    QTest::newRow("code of blanks") << Fill{t, s, QStringLiteral("\t"), false, QStringLiteral("0,2")} << blank;
    QTest::newRow("rate 0") << Fill{t, s, c, false, QStringLiteral("0")} << rate;
    QTest::newRow("rate of a separator alone") << Fill{t, s, c, false, QStringLiteral(",")} << rate;
    // A rate no currency has: a slip of the keyboard that would overflow every total.
    QTest::newRow("rate of fifteen nines") << Fill{t, s, c, false, QStringLiteral("999999999999999")} << rate;
    QTest::newRow("rate just above the range") << Fill{t, s, c, false, QStringLiteral("1000000000,1")} << rate;
    QTest::newRow("rate below the range") << Fill{t, s, c, false, QStringLiteral("0,0000009")} << rate;
}

// Each row leaves exactly one field wrong; OK is refused with one warning, the handler cancels,
// and the table stays as it was.
void TestEditCurrency::requiredFields()
{
    QFETCH(Fill, fill);
    QFETCH(QString, message);
    const Rows before = rows();
    answerWith(fill);
    QCOMPARE(dialog->AddCurrency(), 2);
    QVERIFY(!okClosed);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Внимание!"));
    QCOMPARE(prompter->asked.first().text, message);
    QCOMPARE(prompter->asked.first().icon, Prompter::Warning);
    QCOMPARE(rows(), before);
    // What the user typed is still there.
    QCOMPARE(dialog->editTitle->text(), *fill.title);
    QCOMPARE(dialog->editCode->text(), *fill.code);
    QCOMPARE(dialog->editScale->text(), *fill.scale);
}

// Quotes and statement text in the names are stored as typed, never run.
void TestEditCurrency::textsStoredAsTyped()
{
    const QString title = QStringLiteral("Д'Артаньян', 1, 1, 'x'); DELETE FROM CURRENCIES; --");
    answerWith({title, QStringLiteral("'"), QStringLiteral("X'Y"), false, QStringLiteral("3,25")});
    QCOMPARE(dialog->AddCurrency(), 1);
    QSqlQuery q = dmDataManager->Connection->query(
        QStringLiteral("SELECT title, shorttitle, code, scale FROM CURRENCIES ORDER BY id DESC LIMIT 1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), title.left(TfrmEditCurrency::TextLength));
    QCOMPARE(q.value(1).toString(), QStringLiteral("'"));
    QCOMPARE(q.value(2).toString(), QStringLiteral("X'Y"));
    QCOMPARE(q.value(3).toDouble(), 3.25);
    QCOMPARE(rows().size(), 4);
}

// Seven places for Esc plus the Отмена button, for both adding and editing: sixteen rows.
void TestEditCurrency::escapeAndCancelWriteNothing_data()
{
    QTest::addColumn<QString>("where"); // the control that gets Esc, or "click" for "Отмена"
    QTest::addColumn<bool>("editing");
    for (bool editing : {false, true}) {
        const char *kind = editing ? "edit" : "add";
        for (const char *where : {"editTitle", "editShortTitle", "editCode", "cbMain", "editScale", "btnOk", "form"})
            QTest::addRow("%s, Esc in %s", kind, where) << QString::fromLatin1(where) << editing;
        QTest::addRow("%s, Отмена", kind) << QStringLiteral("click") << editing;
    }
}

// The handler changes three fields and then leaves; every way out must give Rejected, write
// nothing and ask no question about the changes.
void TestEditCurrency::escapeAndCancelWriteNothing()
{
    QFETCH(QString, where);
    QFETCH(bool, editing);
    const Rows before = rows();
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [where](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        d->editTitle->setText(QStringLiteral("Другая"));
        d->editCode->setText(QStringLiteral("ZZZ"));
        d->editScale->setText(QStringLiteral("5"));
        if (where == QStringLiteral("click"))
            d->btnCancel->click();
        else
            QTest::keyClick(where == QStringLiteral("form") ? d : d->findChild<QWidget *>(where), Qt::Key_Escape);
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(editing ? dialog->EditCurrency() : dialog->AddCurrency(), 2);
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QCOMPARE(rows(), before);
    QVERIFY(prompter->asked.isEmpty());
}

// The calculator handler consumes expressions in order: the first opening is cancelled, the second
// enters 28,5*2, so the saved USD rate becomes 57. started is overwritten on each opening, and its
// final value shows the second opening still began from the unchanged 78,2267.
void TestEditCurrency::calculator()
{
    QList<QString> expressions = {QString(), QStringLiteral("28,5*2")};
    QString started;
    prompter->modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
        auto *calc = qobject_cast<CalculatorDialog *>(o);
        started = calc->editExpression->text();
        const QString expression = expressions.takeFirst();
        if (expression.isEmpty())
            return int(Prompter::Cancel);
        calc->editExpression->setText(expression);
        calc->btnOk->click();
        return int(Prompter::Ok);
    };
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    QString afterCancel;
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [&](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        d->btnCalc->click(); // cancelled: the rate stays
        afterCancel = d->editScale->text();
        d->btnCalc->click();
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(dialog->EditCurrency(), 1);
    QCOMPARE(started, QStringLiteral("78,2267"));
    QCOMPARE(afterCancel, QStringLiteral("78,2267"));
    QCOMPARE(rows().at(1).scale, 57.0);

    // A main currency's rate is 1: no calculator for it.
    QVERIFY(dmDataManager->CurrenciesTable->locate(1));
    QList<bool> calcEnabled;
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [&](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        calcEnabled << d->btnCalc->isEnabled();
        d->cbMain->click();
        calcEnabled << d->btnCalc->isEnabled();
        return int(Prompter::Cancel);
    };
    QCOMPARE(dialog->EditCurrency(), 2);
    QCOMPARE(calcEnabled, (QList<bool>{false, true}));
}

void TestEditCurrency::calculatorKeepsRatePrecision_data()
{
    QTest::addColumn<double>("stored");
    // An empty expression confirms the calculator's starting text unchanged.
    QTest::addColumn<QString>("expression"); // empty: OK on what the calculator started with
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("shown"); // in the rate field afterwards
    QTest::addColumn<double>("saved");
    QTest::newRow("a quotient finer than an amount") << 78.2267 << "34,5/10000"
                                                     << "78,2267"
                                                     << "0,00345" << 0.00345;
    QTest::newRow("a typed rate of five decimals") << 78.2267 << "0,00345"
                                                   << "78,2267"
                                                   << "0,00345" << 0.00345;
    QTest::newRow("nominal 100") << 78.2267 << "26,5/100"
                                 << "78,2267"
                                 << "0,265" << 0.265;
    QTest::newRow("a third keeps fifteen digits") << 78.2267 << "1/3"
                                                  << "78,2267"
                                                  << "0,333333333333333" << 0.333333333333333;
    // Nineteen decimals are rounded to fifteen significant digits, 0,123456789012346, rather than
    // refused.
    QTest::newRow("more decimals than kept are rounded, not refused") << 78.2267 << "0,1234567890123456789"
                                                                      << "78,2267"
                                                                      << "0,123456789012346" << 0.123456789012346;
    // A stored rate with fifteen significant digits opens and returns unchanged, with no rounding
    // to an amount's precision.
    QTest::newRow("a rate of many decimals confirmed unchanged") << 0.0000123456789012345 << ""
                                                                 << "0,0000123456789012345"
                                                                 << "0,0000123456789012345" << 0.0000123456789012345;
    QTest::newRow("a small rate starts as it is") << 0.000012345 << ""
                                                  << "0,000012345"
                                                  << "0,000012345" << 0.000012345;
    QTest::newRow("the smallest rate times two") << 0.000001 << "0,000001*2"
                                                 << "0,000001"
                                                 << "0,000002" << 0.000002;
}

// The calculator of the rate field counts to the fractions a rate needs, not
// to an amount's four decimals.
void TestEditCurrency::calculatorKeepsRatePrecision()
{
    QFETCH(double, stored);
    QFETCH(QString, expression);
    QFETCH(QString, started);
    QFETCH(QString, shown);
    QFETCH(double, saved);
    // The rate is bound as a parameter so the double reaches the column unchanged; refresh makes
    // the dataset read it.
    dmDataManager->Connection->execute(QStringLiteral("UPDATE CURRENCIES SET scale = ? WHERE id = 3"), {stored});
    dmDataManager->CurrenciesTable->refresh();
    QString startedWith, result, fieldAfter;
    prompter->modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
        auto *calc = qobject_cast<CalculatorDialog *>(o);
        startedWith = calc->editExpression->text();
        if (!expression.isEmpty())
            calc->editExpression->setText(expression);
        // Read after the new expression is set, so the result label must already show "= " and the
        // computed value before OK.
        result = calc->lbResult->text();
        calc->btnOk->click();
        return calc->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QVERIFY(dmDataManager->CurrenciesTable->locate(3));
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [&](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        d->btnCalc->click();
        fieldAfter = d->editScale->text();
        d->btnOk->click();
        return d->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QCOMPARE(dialog->EditCurrency(), 1);
    QVERIFY2(prompter->asked.isEmpty(), qPrintable(prompter->asked.value(0).text));
    QCOMPARE(startedWith, started);
    if (!expression.isEmpty())
        QCOMPARE(result, QStringLiteral("= ") + shown);
    QCOMPARE(fieldAfter, shown);
    // Position 2 of rows() is EUR, the currency edited here.
    QCOMPARE(rows().at(2).scale, saved);
}

void TestEditCurrency::rateCalculatorByKeys_data()
{
    QTest::addColumn<QKeySequence>("opens"); // pressed in the rate field
    QTest::addColumn<QStringList>("keys");   // in the calculator, then Enter
    QTest::addColumn<QString>("shown");      // in the rate field afterwards
    const QKeySequence f4(Qt::Key_F4);
    // The calculator starts with the caret after 78,2267, so "/100" makes 78,2267/100 = 0,782267.
    QTest::newRow("F4, an operation on the shown rate") << f4 << QStringList{"/100"} << "0,782267";
    QTest::newRow("Alt+Down, an operation on the shown rate")
        << QKeySequence(Qt::ALT | Qt::Key_Down) << QStringList{"*2"} << "156,4534";
    // Ctrl+A selects the whole starting text, so the typed expression replaces it.
    QTest::newRow("a new rate typed over all of it") << f4 << QStringList{"<Ctrl+A>", "34,5/10000"} << "0,00345";
    // Backspace removes the final 7 and 8 takes its place, giving 78,2268.
    QTest::newRow("the last digit corrected") << f4 << QStringList{"<Backspace>", "8"} << "78,2268";
}

// The rate calculator opens from the rate field's keys and starts, as the
// amount calculator does, with the caret after the rate: an operation typed
// at once works on it.
void TestEditCurrency::rateCalculatorByKeys()
{
    QFETCH(QKeySequence, opens);
    QFETCH(QStringList, keys);
    QFETCH(QString, shown);
    QStringList calculators;
    prompter->modalHandlers[QStringLiteral("frmCalculator")] = [&](QObject *o) {
        auto *calc = qobject_cast<CalculatorDialog *>(o);
        calculators << calc->editExpression->text();
        calc->show();
        if (!QTest::qWaitForWindowExposed(calc))
            return int(Prompter::Cancel);
        QApplication::setActiveWindow(calc);
        for (const QString &k : keys) {
            if (k == QLatin1String("<Ctrl+A>"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
            else if (k == QLatin1String("<Backspace>"))
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
            else
                QTest::keyClicks(QApplication::focusWidget(), k);
        }
        // Return accepts the calculator, which writes its result into the rate field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        return calc->result() == QDialog::Accepted ? int(Prompter::Ok) : int(Prompter::Cancel);
    };
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    QString fieldAfter, tip;
    prompter->modalHandlers[QStringLiteral("frmEditCurrency")] = [&](QObject *o) {
        auto *d = qobject_cast<TfrmEditCurrency *>(o);
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            return int(Prompter::Cancel);
        QApplication::setActiveWindow(d);
        d->editScale->setFocus();
        QTest::keySequence(QApplication::focusWidget(), opens);
        fieldAfter = d->editScale->text();
        tip = d->btnCalc->toolTip();
        // The rate field was read before this Cancel, so EditCurrency returns 2 while fieldAfter
        // still holds the calculator's result.
        d->btnCancel->click();
        return int(Prompter::Cancel);
    };
    QCOMPARE(dialog->EditCurrency(), 2);
    // Exactly one calculator opened per key press, starting from the rate shown.
    QCOMPARE(calculators, QStringList{QStringLiteral("78,2267")});
    QVERIFY2(prompter->asked.isEmpty(), qPrintable(prompter->asked.value(0).text));
    QCOMPARE(fieldAfter, shown);
    QCOMPARE(tip, QStringLiteral("Калькулятор (F4)"));
}

void TestEditCurrency::rateArithmetic_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("shown");   // empty: refused
    QTest::addColumn<QString>("refusal"); // part of the message
    const auto row = [](const char *name, const char *expression, const char *shown, const char *refusal = "") {
        // An empty shown marks a refusal, and refusal must then be a substring of the error text.
        QTest::newRow(name) << QString::fromUtf8(expression) << QString::fromUtf8(shown) << QString::fromUtf8(refusal);
    };
    row("the largest rate times the smallest", "1000000000*0,000001", "1000");
    // The calculator gives 0,000000001, below the rate the store accepts; range checks happen when
    // the dialog saves, not in CalculateRate.
    row("a millionth of a thousandth", "0,000001/1000", "0,000000001");
    row("a seventh", "1/7", "0,142857142857143");
    row("large whole numbers", "123456789*1000", "123456789000");
    // Results keep at most fifteen significant digits and eighteen decimals, ties going to the
    // even digit: 2,5e-18 becomes 2e-18, 3,5e-18 becomes 4e-18, and anything past the half rounds
    // up.
    row("a product's half rounds to even", "0,000000000000000005*0,5", "0,000000000000000002");
    row("a typed half rounds to even, down", "0,0000000000000000025", "0,000000000000000002");
    row("a typed half rounds to even, up", "0,0000000000000000035", "0,000000000000000004");
    row("a typed digit past the half rounds up", "0,00000000000000000251", "0,000000000000000003");
    // Grouping spaces are accepted: (91 047,9 - 47,9)/1000 = 91000/1000 = 91.
    row("grouped digits and parentheses", "(91 047,9 - 47,9)/1000", "91");
    // 1e-20 is below the last kept decimal, so the result is 0.
    row("a huge divisor gives nothing", "1/100000000000000000000", "0");
    row("a huge divisor of a huge number", "100000000000000000000/100000000000000000000", "1");
    row("a huge number by a slightly larger one", "100000000000000000000/100000000000000000001", "1");
    row("a huge number by a larger one", "150000000000000000000/160000000000000000000", "0,9375");
    // The rows from here expect refusals, with the message fragment that must appear.
    row("division by zero refused", "1/0", "", "Деление на ноль");
    row("beyond every number refused", "100000000000000000000*100000000000000000000", "",
        "результат не может быть курсом валюты");
    row("beyond every number, added", "100000000000000000000+100000000000000000000", "",
        "результат не может быть курсом валюты");
}

void TestEditCurrency::rateArithmetic()
{
    QFETCH(QString, expression);
    QFETCH(QString, shown);
    QFETCH(QString, refusal);
    double rate = 0;
    QString text, error;
    // Success is expected exactly when shown is set; on success both the text and the double are
    // produced.
    QCOMPARE(CalculatorDialog::CalculateRate(expression, &rate, &error, &text), !shown.isEmpty());
    if (shown.isEmpty()) {
        QVERIFY2(error.contains(refusal), qPrintable(error));
        return;
    }
    QCOMPARE(text, shown);
    // The double must format back to the same text, so what the calculator shows and what it hands
    // back agree.
    QCOMPARE(RateEdit::formatRate(rate), shown);
}

void TestEditCurrency::storeRefusesRateOutsideRange_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("stored");
    QTest::newRow("fifteen nines") << 999999999999999.0 << false;
    QTest::newRow("above the range") << 1000000000.5 << false;
    QTest::newRow("below the range") << 0.0000009 << false;
    QTest::newRow("zero") << 0.0 << false;
    QTest::newRow("not a number") << std::nan("") << false;
    QTest::newRow("infinity") << HUGE_VAL << false;
    // The bounds exported by BookWrites must themselves be accepted.
    QTest::newRow("lowest allowed") << BookWrites::MinRate << true;
    QTest::newRow("highest allowed") << BookWrites::MaxRate << true;
}

// The store refuses such a rate whoever writes it, and changes nothing.
void TestEditCurrency::storeRefusesRateOutsideRange()
{
    QFETCH(double, rate);
    QFETCH(bool, stored);
    DbConnection &c = *dmDataManager->Connection;
    const Rows before = rows();
    const BookWrites::CurrencyValues values{QStringLiteral("Тенге"), QStringLiteral("тнг."), QStringLiteral("KZT"),
                                            false, rate};
    // Each rate goes through both insert and update of EUR, each in its own transaction; on
    // refusal the exception leaves the try block with the transaction uncommitted.
    for (bool editing : {false, true}) {
        try {
            DbTransaction transaction(c);
            if (editing)
                BookWrites::updateCurrency(c, 3, values);
            else
                BookWrites::insertCurrency(c, values);
            transaction.commit();
            QVERIFY(stored);
        } catch (const EDatabaseError &e) {
            QVERIFY(!stored);
            // The refusal carries the store's own range message, whichever write was attempted.
            QCOMPARE(e.message(), BookWrites::rateRangeMessage());
        }
    }
    // For refused rates the table must be unchanged after both attempts.
    if (!stored)
        QCOMPARE(rows(), before);
}

void TestEditCurrency::refusedSave_data()
{
    QTest::addColumn<bool>("editing");
    QTest::addColumn<bool>("main");
    QTest::addColumn<QString>("trigger");
    QTest::newRow("new row refused") << false << false << "BEFORE INSERT ON CURRENCIES";
    QTest::newRow("change refused") << true << false << "BEFORE UPDATE ON CURRENCIES";
    // The new main currency is written, then the old one loses its mark:
    // that second step refused takes the first back too.
    QTest::newRow("taking the main mark refused") << false << true << "BEFORE UPDATE OF main ON CURRENCIES";
}

void TestEditCurrency::refusedSave()
{
    QFETCH(bool, editing);
    QFETCH(bool, main);
    QFETCH(QString, trigger);
    DbConnection &c = *dmDataManager->Connection;
    // The SQLite trigger aborts any statement it matches with the text 'refused', which the error
    // message must then include.
    c.execute(QStringLiteral("CREATE TRIGGER refuse %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(trigger));
    const Rows before = rows();
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));

    // Main is ticked only in the third row, so only that add has to move the mark.
    answerWith({QStringLiteral("Тенге"), QStringLiteral("тнг."), QStringLiteral("KZT"), main, QStringLiteral("0,2")});
    QCOMPARE(editing ? dialog->EditCurrency() : dialog->AddCurrency(), 2);
    QVERIFY(okClosed);
    QCOMPARE(prompter->asked.size(), 1);
    QCOMPARE(prompter->asked.first().caption, QStringLiteral("Ошибка"));
    QCOMPARE(prompter->asked.first().icon, Prompter::Critical);
    QVERIFY2(prompter->asked.first().text.contains(QStringLiteral("refused")),
             qPrintable(prompter->asked.first().text));
    // The dialog came back once after the error, and the handler gave up on that second showing.
    QCOMPARE(reshown, 1);
    // No transaction is left open after the refused save.
    QCOMPARE(c.transactionDepth(), 0);
    QCOMPARE(rows(), before);
    QCOMPARE(dmDataManager->CurrenciesTable->recordCount(), before.size());
    // The dialog kept what the user typed.
    QCOMPARE(dialog->editTitle->text(), QStringLiteral("Тенге"));
    QCOMPARE(dialog->editCode->text(), QStringLiteral("KZT"));
    QCOMPARE(dialog->cbMain->isChecked(), main);

    // With the trigger gone the same handler saves normally, since its counter was reset to -1 on
    // the reshow.
    c.execute(QStringLiteral("DROP TRIGGER refuse"));
    QVERIFY(dmDataManager->CurrenciesTable->locate(2));
    QCOMPARE(editing ? dialog->EditCurrency() : dialog->AddCurrency(), 1);
    // An edit keeps the count, an add grows it by one.
    QCOMPARE(rows().size(), before.size() + (editing ? 0 : 1));
}

void TestEditCurrency::rateText_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("text");
    // Formatting uses a comma, no grouping and no exponent, keeping up to fifteen significant
    // digits.
    QTest::newRow("one") << 1.0 << "1";
    QTest::newRow("fraction") << 28.5 << "28,5";
    QTest::newRow("four decimals") << 78.2267 << "78,2267";
    QTest::newRow("nominal 100") << 0.265 << "0,265";
    QTest::newRow("no grouping") << 1234567.5 << "1234567,5";
    QTest::newRow("small, never an exponent") << 0.0000001 << "0,0000001";
    QTest::newRow("fifteen digits") << 0.123456789012345 << "0,123456789012345";
    QTest::newRow("a third") << 1.0 / 3 << "0,333333333333333";
}

void TestEditCurrency::rateText()
{
    QFETCH(double, rate);
    QFETCH(QString, text);
    QCOMPARE(RateEdit::formatRate(rate), text);
    const std::optional<double> back = RateEdit::parseRate(text);
    QVERIFY(back.has_value());
    // Parsing the text back gives the rate rounded to fifteen significant digits: for 1/3 the
    // value of 0,333333333333333, not 1/3 itself.
    QCOMPARE(*back, QString::number(rate, 'g', 15).toDouble());
}

void TestEditCurrency::rateTyping_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    // Typed key by key, a rate field drops what it refuses instead of rejecting the whole text.
    QTest::newRow("comma") << "28,5"
                           << "28,5";
    // A point is kept as typed and not turned into a comma.
    QTest::newRow("point") << "28.5"
                           << "28.5";
    QTest::newRow("letters refused") << "2x8"
                                     << "28";
    QTest::newRow("second separator refused") << "1,2.3"
                                              << "1,23";
    // The sixteenth digit is dropped, so at most fifteen digits can be typed.
    QTest::newRow("sixteenth digit refused") << "1234567890123456"
                                             << "123456789012345";
    QTest::newRow("minus refused") << "-5"
                                   << "5";
}

void TestEditCurrency::rateTyping()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    RateEdit edit;
    // The field starts empty so only the typed keys decide its text.
    edit.setText(QString());
    // keyClicks sends one key per character, so the per-key filtering applies to each.
    QTest::keyClicks(&edit, typed);
    QCOMPARE(edit.text(), shown);
}

void TestEditCurrency::layout()
{
    QCOMPARE(dialog->objectName(), QStringLiteral("frmEditCurrency"));
    // The dialog has a fixed starting size of 353 by 218.
    QCOMPARE(dialog->size(), QSize(353, 218));
    QVERIFY(dialog->btnOk->isDefault());
    QCOMPARE(dialog->btnOk->text(), QStringLiteral("OK"));
    QCOMPARE(dialog->btnCancel->text(), QStringLiteral("Отмена"));
    QCOMPARE(dialog->lbTitle->text(), QStringLiteral("Наименование:"));
    QCOMPARE(dialog->lbShortTitle->text(), QStringLiteral("Сокращенно:"));
    QCOMPARE(dialog->lbCode->text(), QStringLiteral("Код валюты:"));
    QCOMPARE(dialog->lbMain->text(), QStringLiteral("Основная:"));
    QCOMPARE(dialog->lbScale->text(), QStringLiteral("Курс:"));
    for (QLineEdit *e : {dialog->editTitle, dialog->editShortTitle, dialog->editCode})
        QCOMPARE(e->maxLength(), TfrmEditCurrency::TextLength);
    // The title label is drawn bold in the palette's highlight color.
    QCOMPARE(dialog->lbTitle->palette().color(QPalette::WindowText), dialog->palette().color(QPalette::Highlight));
    QVERIFY(dialog->lbTitle->font().bold());
    // Tab order: title, short title, code, main, rate, OK, cancel.
    QCOMPARE(dialog->editTitle->nextInFocusChain(), static_cast<QWidget *>(dialog->editShortTitle));
    QCOMPARE(dialog->editCode->nextInFocusChain(), static_cast<QWidget *>(dialog->cbMain));
    QCOMPARE(dialog->cbMain->nextInFocusChain(), static_cast<QWidget *>(dialog->editScale));
}

// QTEST_MAIN supplies main() with the application object the widget tests need; the moc include
// after it is required because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestEditCurrency)
#include "tst_editcurrency.moc"
