// The chart window on a small book: drill-down and back, "Прочее", the empty
// period, following the main window's period, pictures written.
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "store/ChartData.h"
#include "store/DbConnection.h"
#include "store/dmDataManagerUnit.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "ReportBook.h"
#include "TestSupport.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QtTest>

namespace {
// Gives null when the chart has no series, as for an empty period, or when its first series is not
// a pie.
QPieSeries *donut(TfrmGraphPreview *w)
{
    const QList<QAbstractSeries *> series = w->DBChart->chart()->series();
    return series.isEmpty() ? nullptr : qobject_cast<QPieSeries *>(series.first());
}

QList<QAction *> accountChoices(TfrmGraphPreview *w)
{
    QList<QAction *> result;
    for (QAction *a : w->btnAccounts->menu()->actions())
        if (!a->isSeparator() && a->objectName() != QLatin1String("actShowTotal"))
            result << a;
    return result;
}

// The texts of the chart's legend and axes that are cut short.
QStringList cutTexts(TfrmGraphPreview *w, int *count)
{
    // Counts every visible, non-empty text item through count, so a caller can tell that texts
    // were drawn at all. A text counts as cut when it ends in three dots or in the single ellipsis
    // character U+2026.
    QStringList cut;
    *count = 0;
    for (QGraphicsItem *item : w->DBChart->scene()->items()) {
        auto *text = qgraphicsitem_cast<QGraphicsTextItem *>(item);
        if (!text || !text->isVisible() || text->toPlainText().isEmpty())
            continue;
        ++*count;
        const QString plain = text->toPlainText();
        if (plain.endsWith(QLatin1String("...")) || plain.endsWith(QChar(0x2026)))
            cut << plain;
    }
    return cut;
}

QAbstractAxis *verticalAxis(QAbstractSeries *series)
{
    for (QAbstractAxis *axis : series->attachedAxes())
        if (axis->orientation() == Qt::Vertical)
            return axis;
    return nullptr;
}

QStringList labels(QPieSeries *series)
{
    QStringList result;
    for (const QPieSlice *s : series->slices())
        result << s->label();
    return result;
}
} // namespace

// Every test shares one dmDataManager and book from initTestCase. Each test gets a new window,
// prompter and error handler. Exceptions that reach the handler are collected in FErrors and fail
// the test in cleanup, unless the test clears them because it expects the error.
class TestCharts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void eachChartDraws_data();
    void eachChartDraws();
    void monthTipNamesTheMonth_data();
    void monthTipNamesTheMonth();
    void drillDownAndBack();
    void smallCategoriesGatherIntoOther();
    void twelveSlicesHaveTwelveColours();
    void legendAndAxisTextsAreWhole_data();
    void legendAndAxisTextsAreWhole();
    void longPeriodsGroupMonthsIntoYears_data();
    void longPeriodsGroupMonthsIntoYears();
    void chosenAccountHasItsOwnAxis();
    void followsTheMainWindowsPeriod();
    void savesPictures_data();
    void savesPictures();
    void unwritablePictureIsReported_data();
    void unwritablePictureIsReported();
    void printsThroughThePrintDialog();
    void remembersTheChosenChart();

private:
    TfrmGraphPreview *FWindow = nullptr;
    ScriptedPrompter *FPrompter = nullptr;
    TErrorHandler *FHandler = nullptr;
    // Filled by FHandler's OnException with each exception's message.
    QStringList FErrors;
};

// The book is ReportBook::make with 300 random records. Its records run from 2024 to 2025, and the
// June 2026 expenses below extend them to June 2026.
void TestCharts::initTestCase()
{
    TestSupport::setUpEnvironment();
    dmDataManager = new TdmDataManager();
    dmDataManager->Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(300)));
    // In units of a ten-thousandth: 1000000, 15000, 10000 and 40000 add up to 1065000. The shares
    // are about 93.9 %, 1.4 %, 0.9 % and 3.8 %.
    dmDataManager->OpenDataSets();
    // One month of main-currency expenses: 100, 1.5 and 1 (each below 2 %), 4.
    for (const auto &[category, units] : {std::pair{1, 1000000}, {2, 15000}, {3, 10000}, {4, 40000}})
        dmDataManager->Connection->execute(
            QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                           "VALUES ('2026-06-10', 1, ?, ?, -1)"),
            {units, category});
}

void TestCharts::init()
{
    FPrompter = new ScriptedPrompter();
    FHandler = new TErrorHandler(this);
    // LogOnly keeps errors out of message boxes during normal tests; unwritablePictureIsReported
    // turns it off.
    FHandler->LogOnly = true;
    FErrors.clear();
    FHandler->OnException = [this](QObject *, const std::exception &e) { FErrors << QString::fromUtf8(e.what()); };
    // Each test starts on the year 2024 unless it sets a period of its own.
    dmDataManager->SetPeriod(QDate(2024, 1, 1), QDate(2024, 12, 31));
    FWindow = new TfrmGraphPreview();
    // Shown so that layout sizes, tooltips and button visibility are real.
    FWindow->show();
}

void TestCharts::cleanup()
{
    // The window is deleted before FErrors is checked, so errors raised while it closes count too.
    delete FWindow;
    FWindow = nullptr;
    QVERIFY2(FErrors.isEmpty(), qPrintable(FErrors.join(QLatin1Char('\n'))));
    delete FHandler;
    FHandler = nullptr;
    delete FPrompter;
    FPrompter = nullptr;
}

void TestCharts::cleanupTestCase()
{
    delete dmDataManager;
    dmDataManager = nullptr;
}

void TestCharts::eachChartDraws_data()
{
    QTest::addColumn<int>("chart");
    QTest::addColumn<bool>("empty");
    const char *names[] = {"incomes", "expenses", "months", "balances"};
    // Rows are named by names[chart], so the four chart values must run from 0 to 3 in this order.
    for (int chart = TfrmGraphPreview::chIncomings; chart <= TfrmGraphPreview::chBalances; ++chart) {
        QTest::addRow("%s for a year", names[chart]) << chart << false;
        QTest::addRow("%s for an empty period", names[chart]) << chart << true;
    }
}

void TestCharts::eachChartDraws()
{
    QFETCH(int, chart);
    QFETCH(bool, empty);
    if (empty)
        dmDataManager->SetPeriod(QDate(2031, 1, 1), QDate(2031, 3, 31));
    FWindow->ShowChart(TfrmGraphPreview::Chart(chart));
    QCOMPARE(FWindow->tbCharts->currentIndex(), chart);
    QChart *c = FWindow->DBChart->chart();
    // An empty period still has its balances (the start balances stay); the
    // other charts say there is nothing to show.
    const bool nothing = empty && chart != TfrmGraphPreview::chBalances;
    // The title and the lack of series must both agree with nothing: the "no data" title is shown
    // exactly when there are no series.
    QCOMPARE(c->title() == QStringLiteral("Нет данных за период"), nothing);
    QCOMPARE(c->series().isEmpty(), nothing);
    if (nothing)
        return;
    // Incomes and expenses are both pies, and both come before chOutcomings ends.
    if (chart <= TfrmGraphPreview::chOutcomings) {
        // The legend shows each share; hovering a slice tells its amount in the main currency.
        const QString shortTitle = dmDataManager->GetMainCurrency().ShortTitle;
        for (QPieSlice *slice : donut(FWindow)->slices()) {
            QVERIFY2(slice->label().endsWith(QStringLiteral(" %")), qPrintable(slice->label()));
            // The hover is emitted directly rather than by moving the mouse, and the tooltip is
            // read back at once.
            emit slice->hovered(true);
            QVERIFY2(QToolTip::text().startsWith(slice->label() + QStringLiteral(" (")), qPrintable(QToolTip::text()));
            QVERIFY2(QToolTip::text().contains(shortTitle + QLatin1Char(')')), qPrintable(QToolTip::text()));
            emit slice->hovered(false);
        }
    } else if (chart == TfrmGraphPreview::chMonths) {
        auto *bars = qobject_cast<QBarSeries *>(c->series().first());
        QVERIFY(bars);
        // The year 2024 gives twelve monthly bars. Set 0 holds incomes and set 1 expenses, each
        // matched against ChartData::months.
        QCOMPARE(bars->barSets()[0]->count(), 12);
        const QList<ChartData::Month> months =
            ChartData::months(*dmDataManager->Connection, dmDataManager->PeriodFrom, dmDataManager->PeriodTo);
        for (int i = 0; i < months.size(); ++i) {
            QCOMPARE(bars->barSets()[0]->at(i), months[i].incomings.toDouble());
            QCOMPARE(bars->barSets()[1]->at(i), months[i].outcomings.toDouble());
        }
    } else {
        // The total alone until accounts are chosen, then a line per chosen account.
        QCOMPARE(c->series().size(), 1);
        const ChartData::Balances b =
            ChartData::balances(*dmDataManager->Connection, dmDataManager->PeriodFrom, dmDataManager->PeriodTo);
        auto *total = qobject_cast<QLineSeries *>(c->series().first());
        QCOMPARE(total->count(), b.points.size());
        // The total line ends on the last total from ChartData::balances.
        QCOMPARE(total->at(total->count() - 1).y(), b.total.last().toDouble());
        const QList<QAction *> accounts = accountChoices(FWindow);
        QCOMPARE(accounts.size(), b.accounts.size());
        // Choosing the last account adds its line beside the total. QTRY waits in case the redraw
        // is queued; choosing the same account again removes the line.
        accounts.last()->trigger();
        QTRY_COMPARE(FWindow->DBChart->chart()->series().size(), 2);
        auto *line = qobject_cast<QLineSeries *>(FWindow->DBChart->chart()->series().last());
        QCOMPARE(line->name(), b.accounts.last().title);
        QCOMPARE(line->at(line->count() - 1).y(), b.accounts.last().values.last().toDouble());
        accountChoices(FWindow).last()->trigger();
        QTRY_COMPARE(FWindow->DBChart->chart()->series().size(), 1);
    }
}

void TestCharts::monthTipNamesTheMonth_data()
{
    QTest::addColumn<int>("set");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("month");
    // Index is zero-based within the year: 4 is May.
    QTest::newRow("incomes of January") << 0 << 0 << "Январь 2024";
    QTest::newRow("expenses of May") << 1 << 4 << "Май 2024";
    QTest::newRow("incomes of December") << 0 << 11 << "Декабрь 2024";
}

void TestCharts::monthTipNamesTheMonth()
{
    QFETCH(int, set);
    QFETCH(int, index);
    QFETCH(QString, month);
    FWindow->ShowChart(TfrmGraphPreview::chMonths);
    auto *bars = qobject_cast<QBarSeries *>(FWindow->DBChart->chart()->series().first());
    QVERIFY(bars);
    // Set 0 is incomes and set 1 expenses. The tooltip starts with the month's name and year on
    // its own line.
    emit bars->barSets()[set]->hovered(true, index);
    QVERIFY2(QToolTip::text().startsWith(month + QLatin1Char('\n')), qPrintable(QToolTip::text()));
    QVERIFY2(QToolTip::text().contains(QStringLiteral("Сальдо: ")), qPrintable(QToolTip::text()));
    emit bars->barSets()[set]->hovered(false, index);
}

void TestCharts::drillDownAndBack()
{
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QPieSeries *top = donut(FWindow);
    QVERIFY(top);
    const QStringList categories = labels(top);
    QVERIFY(!FWindow->btnBack->isVisible());
    // Labels read "title: share %", so cutting at the last ": " keeps the category title, which
    // the drilled title must contain.
    const QString first = categories.first().left(categories.first().lastIndexOf(QStringLiteral(": ")));

    // Clicking a top slice drills into that category; QTRY waits in case the drill is queued.
    emit top->clicked(top->slices().first());
    QTRY_VERIFY(FWindow->DrilledCategory() >= 0);
    QVERIFY(FWindow->btnBack->isVisible());
    QVERIFY2(FWindow->DBChart->chart()->title().contains(first), qPrintable(FWindow->DBChart->chart()->title()));
    const ChartData::Shares sub =
        ChartData::categoryShares(*dmDataManager->Connection, ChartData::Kind::Outcomings, dmDataManager->PeriodFrom,
                                  dmDataManager->PeriodTo, FWindow->DrilledCategory());
    QCOMPARE(donut(FWindow)->count(), sub.slices.size());
    double sum = 0;
    for (const QPieSlice *s : donut(FWindow)->slices())
        sum += s->value();
    // Slice values are doubles, so the sum is allowed to differ from the category total by less
    // than 0.005.
    QVERIFY(qAbs(sum - sub.total.toDouble()) < 0.005);

    // Clicking inside the drill-down goes no deeper.
    const qint64 drilled = FWindow->DrilledCategory();
    const QString title = FWindow->DBChart->chart()->title();
    emit donut(FWindow)->clicked(donut(FWindow)->slices().first());
    // Gives any queued drill-down time to happen before checking that nothing changed.
    QTest::qWait(20);
    QCOMPARE(FWindow->DrilledCategory(), drilled);
    QCOMPARE(FWindow->DBChart->chart()->title(), title);

    // Back returns to level -1, hides itself and shows the same top labels as before.
    QTest::mouseClick(FWindow->btnBack, Qt::LeftButton);
    QCOMPARE(FWindow->DrilledCategory(), -1);
    QVERIFY(!FWindow->btnBack->isVisible());
    QCOMPARE(labels(donut(FWindow)), categories);
}

void TestCharts::smallCategoriesGatherIntoOther()
{
    // June 2026 holds only the four expenses from initTestCase. The 1.4 % and 0.9 % shares fall
    // under the 2 % bar and are gathered into "Прочее": 1.4 + 0.9 gives 2.3 %, next to 93.9 % and
    // 3.8 %, so three slices.
    dmDataManager->SetPeriod(QDate(2026, 6, 1), QDate(2026, 6, 30));
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QPieSeries *series = donut(FWindow);
    QVERIFY(series);
    const QStringList shown = labels(series);
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown.last().startsWith(QStringLiteral("Прочее: 2,3 %")), qPrintable(shown.last()));

    // "Прочее" opens the categories it gathers, their shares those of the whole period.
    emit series->clicked(series->slices().last());
    // "Прочее" is drilled under ChartData::Slice::OtherId, not under a real category id.
    QTRY_COMPARE(FWindow->DrilledCategory(), ChartData::Slice::OtherId);
    QVERIFY(FWindow->btnBack->isVisible());
    QVERIFY2(FWindow->DBChart->chart()->title().contains(QStringLiteral("Прочее")),
             qPrintable(FWindow->DBChart->chart()->title()));
    const QStringList members = labels(donut(FWindow));
    QCOMPARE(members.size(), 2);
    // Inside "Прочее" the members keep their shares of the whole period, not of the 2.3 %.
    QVERIFY2(members[0].startsWith(QStringLiteral("Жильё и коммунальные услуги: 1,4 %")), qPrintable(members[0]));
    QVERIFY2(members[1].startsWith(QStringLiteral("Транспорт: 0,9 %")), qPrintable(members[1]));

    // One of them opens its subcategories; "Назад" comes back to the others, then to all.
    emit donut(FWindow)->clicked(donut(FWindow)->slices().first());
    // The first member, the 1.4 % one, is category 2, so drilling into it sets DrilledCategory to
    // 2.
    QTRY_COMPARE(FWindow->DrilledCategory(), qint64(2));
    // Back goes one level at a time: first to the members of "Прочее", then to the top level.
    QTest::mouseClick(FWindow->btnBack, Qt::LeftButton);
    QCOMPARE(FWindow->DrilledCategory(), ChartData::Slice::OtherId);
    QCOMPARE(labels(donut(FWindow)), members);
    QTest::mouseClick(FWindow->btnBack, Qt::LeftButton);
    QCOMPARE(FWindow->DrilledCategory(), -1);
    QVERIFY(!FWindow->btnBack->isVisible());
    QCOMPARE(labels(donut(FWindow)), shown);
}

void TestCharts::twelveSlicesHaveTwelveColours()
{
    // Twelve categories of about equal size in one month, for this test only.
    DbConnection &c = *dmDataManager->Connection;
    DbTransaction t(c);
    for (int id = 9; id <= 12; ++id)
        c.execute(QStringLiteral("INSERT INTO OUTCOMING_CATEGORIES (id, title) VALUES (?, ?)"),
                  {id, QStringLiteral("Категория %1").arg(id)});
    for (int id = 1; id <= 12; ++id)
        c.execute(QStringLiteral("INSERT INTO OUTCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES ('2027-02-10', 1, ?, ?, -1)"),
                  {qlonglong(1000000 + id * 10000), id});
    dmDataManager->SetPeriod(QDate(2027, 2, 1), QDate(2027, 2, 28));
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QPieSeries *series = donut(FWindow);
    QVERIFY(series);
    QCOMPARE(series->count(), 12);
    const QList<QPieSlice *> slices = series->slices();
    for (int i = 0; i < slices.size(); ++i)
        for (int j = i + 1; j < slices.size(); ++j) {
            const QColor a = slices[i]->color();
            const QColor b = slices[j]->color();
            // Each pair of slice colours must lie at least 60 apart in RGB space.
            const double distance = std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
            QVERIFY2(distance >= 60, qPrintable(QStringLiteral("slices %1 (%2) and %3 (%4) look alike")
                                                    .arg(i + 1)
                                                    .arg(a.name())
                                                    .arg(j + 1)
                                                    .arg(b.name())));
        }
}

void TestCharts::legendAndAxisTextsAreWhole_data()
{
    QTest::addColumn<int>("chart");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QSize>("size");
    // The same 915 by 534 size savesPictures gives the window.
    const QSize designed(915, 534);
    const QSize small(520, 380);
    const QDate from(2024, 1, 1);
    const QDate year(2024, 12, 31);
    const QDate twoYears(2025, 12, 31);
    QTest::newRow("incomes, designed size") << int(TfrmGraphPreview::chIncomings) << from << year << designed;
    QTest::newRow("expenses, designed size") << int(TfrmGraphPreview::chOutcomings) << from << twoYears << designed;
    // Narrower than designed: the legend's font gives way.
    QTest::newRow("expenses, 640 px window") << int(TfrmGraphPreview::chOutcomings) << from << year << QSize(640, 420);
    QTest::newRow("12 months, designed size") << int(TfrmGraphPreview::chMonths) << from << year << designed;
    QTest::newRow("24 months, designed size") << int(TfrmGraphPreview::chMonths) << from << twoYears << designed;
    QTest::newRow("12 months, small window") << int(TfrmGraphPreview::chMonths) << from << year << small;
    QTest::newRow("24 months, small window") << int(TfrmGraphPreview::chMonths) << from << twoYears << small;
    QTest::newRow("balances, small window") << int(TfrmGraphPreview::chBalances) << from << twoYears << small;
    // Adding 100 marks the row "with an account": chart % 100 picks the chart, and 100 or more
    // makes the test choose the last account.
    QTest::newRow("balances with an account, small window")
        << int(TfrmGraphPreview::chBalances + 100) << from << twoYears << small;
}

void TestCharts::legendAndAxisTextsAreWhole()
{
    QFETCH(int, chart);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QSize, size);
    dmDataManager->SetPeriod(from, to);
    FWindow->resize(size);
    FWindow->ShowChart(TfrmGraphPreview::Chart(chart % 100));
    // An account chosen beside the total: two value axes.
    if (chart >= 100) {
        accountChoices(FWindow).last()->trigger();
        QTRY_COMPARE(FWindow->DBChart->chart()->series().size(), 2);
    }
    // Laid out anew when the window's size changes.
    QTest::qWait(50);
    int count = 0;
    const QStringList cut = cutTexts(FWindow, &count);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String(" | "))));
    // Guards against passing when no texts were found at all.
    QVERIFY(count > 3);
    if (chart >= 100)
        accountChoices(FWindow).last()->trigger();
}

void TestCharts::longPeriodsGroupMonthsIntoYears_data()
{
    QTest::addColumn<QDate>("earliest");
    QTest::addColumn<int>("bars");
    QTest::addColumn<bool>("byYear");
    // The book's records run from January 2024 to June 2026.
    QTest::newRow("30 months: a bar a month") << QDate() << 30 << false;
    QTest::newRow("exactly 36 months: a bar a month") << QDate(2023, 7, 15) << 36 << false;
    QTest::newRow("37 months: a bar a year") << QDate(2023, 6, 15) << 4 << true;
    QTest::newRow("six years: a bar a year") << QDate(2020, 3, 15) << 7 << true;
}

void TestCharts::longPeriodsGroupMonthsIntoYears()
{
    QFETCH(QDate, earliest);
    QFETCH(int, bars);
    QFETCH(bool, byYear);
    DbConnection &c = *dmDataManager->Connection;
    DbTransaction t(c);
    // An invalid date means no extra record, so the book's own 30 months are used.
    if (earliest.isValid())
        c.execute(QStringLiteral("INSERT INTO INCOMINGS (cdate, accountid, cvalue, categoryid, subcategoryid) "
                                 "VALUES (?, 1, 1234500, 1, -1)"),
                  {earliest.toString(Qt::ISODate)});
    dmDataManager->SetPeriod(QDate(), QDate()); // "все время"
    FWindow->ShowChart(TfrmGraphPreview::chMonths);
    auto *series = qobject_cast<QBarSeries *>(FWindow->DBChart->chart()->series().first());
    QVERIFY(series);
    QCOMPARE(series->barSets()[0]->count(), bars);
    QCOMPARE(FWindow->DBChart->chart()->title().contains(QStringLiteral("по годам")), byYear);
    if (!byYear)
        return;
    // Each year's bars are the sums of its months.
    const QList<ChartData::Month> months = ChartData::months(c, QDate(), QDate());
    for (int i = 0; i < bars; ++i) {
        // Bar i stands for year earliest.year() + i, and its value must be the sum of that year's
        // months.
        const int year = earliest.year() + i;
        Money in, out;
        for (const ChartData::Month &m : months)
            if (m.month.year() == year) {
                in += m.incomings;
                out += m.outcomings;
            }
        QCOMPARE(series->barSets()[0]->at(i), in.toDouble());
        QCOMPARE(series->barSets()[1]->at(i), out.toDouble());
    }
    auto *axis = qobject_cast<QBarCategoryAxis *>(series->attachedAxes().first());
    QVERIFY(axis);
    QCOMPARE(axis->categories().first(), QString::number(earliest.year()));
    QCOMPARE(axis->categories().last(), QStringLiteral("2026"));
    // A yearly bar's tooltip starts with the year followed by "год".
    emit series->barSets()[0]->hovered(true, 0);
    QVERIFY2(QToolTip::text().startsWith(QStringLiteral("%1 год\n").arg(earliest.year())),
             qPrintable(QToolTip::text()));
}

void TestCharts::chosenAccountHasItsOwnAxis()
{
    FWindow->ShowChart(TfrmGraphPreview::chBalances);
    // Re-reads the series on each call, since the chart is rebuilt after each choice.
    auto series = [this] { return FWindow->DBChart->chart()->series(); };
    QCOMPARE(series().size(), 1);
    QAction *total = FWindow->btnAccounts->menu()->findChild<QAction *>(QStringLiteral("actShowTotal"));
    QVERIFY(total);
    QVERIFY(total->isChecked());
    // The total alone cannot be hidden: there would be nothing left.
    QVERIFY(!total->isEnabled());

    accountChoices(FWindow).first()->trigger();
    QTRY_COMPARE(series().size(), 2);
    // With an account chosen, the total keeps the left value axis and the account line gets the
    // right one.
    QCOMPARE(verticalAxis(series()[0])->alignment(), Qt::AlignLeft);
    QCOMPARE(verticalAxis(series()[1])->alignment(), Qt::AlignRight);
    const QString account = series()[1]->name();

    total = FWindow->btnAccounts->menu()->findChild<QAction *>(QStringLiteral("actShowTotal"));
    QVERIFY(total->isEnabled());
    // Hiding the total leaves the account alone, and its axis moves to the left.
    total->trigger();
    QTRY_COMPARE(series().size(), 1);
    QCOMPARE(series()[0]->name(), account);
    QCOMPARE(verticalAxis(series()[0])->alignment(), Qt::AlignLeft);

    // Without a chosen account the total comes back.
    accountChoices(FWindow).first()->trigger();
    QTRY_COMPARE(series()[0]->name(), QStringLiteral("Все счета"));
    QCOMPARE(series().size(), 1);
    // Triggering the total entry again leaves it checked, which restores the starting state.
    FWindow->btnAccounts->menu()->findChild<QAction *>(QStringLiteral("actShowTotal"))->trigger();
    QTRY_VERIFY(FWindow->btnAccounts->menu()->findChild<QAction *>(QStringLiteral("actShowTotal"))->isChecked());
}

void TestCharts::followsTheMainWindowsPeriod()
{
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QVERIFY(donut(FWindow));
    // Redrawn at once when the period changes, not on a later poll.
    dmDataManager->SetPeriod(QDate(2031, 1, 1), QDate(2031, 1, 31));
    QCOMPARE(FWindow->DBChart->chart()->title(), QStringLiteral("Нет данных за период"));
    dmDataManager->SetPeriod(QDate(2026, 6, 1), QDate(2026, 6, 30));
    QVERIFY(donut(FWindow));
    // June 2026 gives the same three slices as in smallCategoriesGatherIntoOther.
    QCOMPARE(donut(FWindow)->count(), 3);
}

void TestCharts::savesPictures_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QSize>("size"); // invalid: the size shown
    QTest::newRow("png as shown") << "chart.png"
                                  << "chart.png" << QSize();
    QTest::newRow("png at a chosen size") << "chart.png"
                                          << "chart.png" << QSize(1600, 900);
    QTest::newRow("png smaller than shown") << "chart.png"
                                            << "chart.png" << QSize(400, 300);
    QTest::newRow("svg") << "chart.svg"
                         << "chart.svg" << QSize();
    QTest::newRow("no extension: png") << "chart"
                                       << "chart.png" << QSize(1280, 720);
}

void TestCharts::savesPictures()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QSize, size);
    const QString dir = TestSupport::makeTempDir();
    // A fixed window size makes shown the same in every row.
    FWindow->resize(915, 534);
    FWindow->ShowChart(TfrmGraphPreview::chMonths);
    const QSize shown = FWindow->DBChart->size();
    // The queued answer to the save-file question.
    FPrompter->fileAnswers << dir + typed;
    // Captures size, shown and the window by reference. If the proposed size is not the shown one,
    // the handler cancels, so no file is written and the size check below fails.
    FPrompter->modalHandlers[QStringLiteral("frmPictureSize")] = [&](QObject *) {
        // The size shown is proposed.
        if (FWindow->editPictureWidth->value() != shown.width() ||
            FWindow->editPictureHeight->value() != shown.height())
            return int(Prompter::Cancel);
        if (size.isValid()) {
            FWindow->editPictureWidth->setValue(size.width());
            FWindow->editPictureHeight->setValue(size.height());
        }
        return int(Prompter::Ok);
    };
    QTest::mouseClick(FWindow->btnSaveAs, Qt::LeftButton);
    const QString file = dir + written;
    QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    // Only raster pictures ask for a size; SVG is saved without the question.
    QCOMPARE(FPrompter->modalShown.contains(QStringLiteral("frmPictureSize")),
             !written.endsWith(QLatin1String(".svg")));
    if (written.endsWith(QLatin1String(".svg"))) {
        const QByteArray text = TestSupport::readAll(file);
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("<path") || text.contains("<rect"));
    } else {
        const QImage image(file);
        // The PNG takes the size typed in the dialog, or the shown size when the row leaves it
        // invalid.
        QCOMPARE(image.size(), size.isValid() ? size : shown);
    }
    // The window shows the chart as before.
    QCOMPARE(FWindow->DBChart->size(), shown);

    // The size question cancelled: nothing is written.
    QFile::remove(file);
    FPrompter->fileAnswers << file;
    FPrompter->modalHandlers[QStringLiteral("frmPictureSize")] = [](QObject *) { return int(Prompter::Cancel); };
    QTest::mouseClick(FWindow->btnSaveAs, Qt::LeftButton);
    QCOMPARE(QFileInfo::exists(file), written.endsWith(QLatin1String(".svg")));
}

void TestCharts::unwritablePictureIsReported_data()
{
    QTest::addColumn<QString>("folder"); // empty: a folder that refuses new files
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("png, no such folder") << "нет/"
                                         << "chart.png"
                                         << "Папка «%1» не найдена.";
    QTest::newRow("png, folder without the right to write") << QString() << "chart.png"
                                                            << "Нет прав на запись в папку «%1».";
    QTest::newRow("svg, folder without the right to write") << QString() << "chart.svg"
                                                            << "Нет прав на запись в папку «%1».";
}

void TestCharts::unwritablePictureIsReported()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString dir = folder.isEmpty() ? TestSupport::unwritableDir() : TestSupport::makeTempDir() + folder;
    // TestSupport::unwritableDir gives an empty path when no such folder exists here, and the row
    // is skipped.
    if (dir.isEmpty())
        QSKIP("no folder here refuses new files");
    const QString file = dir + name;
    // With LogOnly off the error reaches a message box. FatalDialogCatcher confirms it is an
    // ordinary message and not the fatal dialog.
    FHandler->LogOnly = false;
    FatalDialogCatcher fatal;
    FWindow->ShowChart(TfrmGraphPreview::chIncomings);
    FPrompter->modalHandlers[QStringLiteral("frmPictureSize")] = [](QObject *) { return int(Prompter::Ok); };
    FPrompter->fileAnswers << file;
    QTest::mouseClick(FWindow->btnSaveAs, Qt::LeftButton);
    // An ordinary message names the file and says why; the program goes on.
    VERIFY_NO_FATAL_DIALOG(fatal);
    QCOMPARE(FPrompter->asked.size(), 1);
    QCOMPARE(FPrompter->asked[0].caption, QStringLiteral("Ошибка"));
    const QString text = FPrompter->asked[0].text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(file)), qPrintable(text));
    const QString folderShown = QDir::toNativeSeparators(QFileInfo(file).absolutePath());
    QVERIFY2(text.contains(reason.arg(folderShown)), qPrintable(text));
    QVERIFY(!QFileInfo::exists(file));
    // The failed write is expected here, so its error is cleared to keep cleanup from failing the
    // test.
    FErrors.clear();
}

void TestCharts::printsThroughThePrintDialog()
{
    FWindow->ShowChart(TfrmGraphPreview::chBalances);
    const QString pdf = TestSupport::makeTempDir() + QStringLiteral("chart.pdf");
    // Every modal dialog passes through this handler. Only the print dialog is accepted, with its
    // printer redirected to a PDF file; any other dialog is cancelled.
    FPrompter->anyModal = [&](QObject *dialog) {
        auto *print = qobject_cast<QPrintDialog *>(dialog);
        if (!print)
            return int(Prompter::Cancel);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(Prompter::Ok);
    };
    QTest::mouseClick(FWindow->btnPrint, Qt::LeftButton);
    // A written PDF starts with the "%PDF" header.
    QVERIFY(TestSupport::readAll(pdf).startsWith("%PDF"));

    // Cancelled: nothing printed.
    QFile::remove(pdf);
    // The print dialog is cancelled, so no file may appear.
    FPrompter->anyModal = [](QObject *) { return int(Prompter::Cancel); };
    QTest::mouseClick(FWindow->btnPrint, Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(pdf));
}

void TestCharts::remembersTheChosenChart()
{
    FWindow->tbCharts->setCurrentIndex(TfrmGraphPreview::chBalances);
    // A second window opened after the tab change starts on the chart chosen in the first.
    TfrmGraphPreview again;
    QCOMPARE(again.CurrentChart(), TfrmGraphPreview::chBalances);
    // Set back to incomes so the stored choice is not left on balances.
    FWindow->tbCharts->setCurrentIndex(TfrmGraphPreview::chIncomings);
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
