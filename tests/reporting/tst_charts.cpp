// The chart window on a small book: drill-down and back, "Прочее", the empty
// period, following the main window's period, pictures written.
#include "core/ErrorHandler.h"
#include "core/Paths.h"
#include "store/ChartData.h"
#include "store/dmDataManagerUnit.h"
#include "reporting/frmGraphPreviewUnit.h"
#include "ReportBook.h"
#include "TestSupport.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileInfo>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QtTest>

namespace {
QPieSeries *donut(TfrmGraphPreview *w)
{
    const QList<QAbstractSeries *> series = w->DBChart->chart()->series();
    return series.isEmpty() ? nullptr : qobject_cast<QPieSeries *>(series.first());
}

QStringList labels(QPieSeries *series)
{
    QStringList result;
    for (const QPieSlice *s : series->slices())
        result << s->label();
    return result;
}
} // namespace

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
    void drillDownAndBack();
    void smallCategoriesGatherIntoOther();
    void followsTheMainWindowsPeriod();
    void savesPictures_data();
    void savesPictures();
    void unwritablePictureIsReported();
    void printsThroughThePrintDialog();
    void remembersTheChosenChart();

private:
    TfrmGraphPreview *FWindow = nullptr;
    ScriptedPrompter *FPrompter = nullptr;
    TErrorHandler *FHandler = nullptr;
    QStringList FErrors;
};

void TestCharts::initTestCase()
{
    TestSupport::setUpEnvironment();
    dmDataManager = new TdmDataManager();
    dmDataManager->Connection->setConnectionString(TestSupport::connectionString(ReportBook::make(300)));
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
    FHandler->LogOnly = true;
    FErrors.clear();
    FHandler->OnException = [this](QObject *, const std::exception &e) { FErrors << QString::fromUtf8(e.what()); };
    dmDataManager->SetPeriod(QDate(2024, 1, 1), QDate(2024, 12, 31));
    FWindow = new TfrmGraphPreview();
    FWindow->show();
}

void TestCharts::cleanup()
{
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
    QCOMPARE(c->title() == QStringLiteral("Нет данных за период"), nothing);
    QCOMPARE(c->series().isEmpty(), nothing);
    if (nothing)
        return;
    if (chart <= TfrmGraphPreview::chOutcomings) {
        // The legend shows share and amount in the main currency.
        const QString shortTitle = dmDataManager->GetMainCurrency().ShortTitle;
        for (const QString &label : labels(donut(FWindow))) {
            QVERIFY2(label.contains(QStringLiteral(" %")), qPrintable(label));
            QVERIFY2(label.endsWith(shortTitle + QLatin1Char(')')), qPrintable(label));
        }
    } else if (chart == TfrmGraphPreview::chMonths) {
        auto *bars = qobject_cast<QBarSeries *>(c->series().first());
        QVERIFY(bars);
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
        QCOMPARE(total->at(total->count() - 1).y(), b.total.last().toDouble());
        const QList<QAction *> accounts = FWindow->btnAccounts->menu()->actions();
        QCOMPARE(accounts.size(), b.accounts.size());
        accounts.last()->trigger();
        QTRY_COMPARE(FWindow->DBChart->chart()->series().size(), 2);
        auto *line = qobject_cast<QLineSeries *>(FWindow->DBChart->chart()->series().last());
        QCOMPARE(line->name(), b.accounts.last().title);
        QCOMPARE(line->at(line->count() - 1).y(), b.accounts.last().values.last().toDouble());
        FWindow->btnAccounts->menu()->actions().last()->trigger();
        QTRY_COMPARE(FWindow->DBChart->chart()->series().size(), 1);
    }
}

void TestCharts::drillDownAndBack()
{
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QPieSeries *top = donut(FWindow);
    QVERIFY(top);
    const QStringList categories = labels(top);
    QVERIFY(!FWindow->btnBack->isVisible());
    const QString first = categories.first().left(categories.first().lastIndexOf(QStringLiteral(": ")));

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
    QVERIFY(qAbs(sum - sub.total.toDouble()) < 0.005);

    // Clicking inside the drill-down goes no deeper.
    const qint64 drilled = FWindow->DrilledCategory();
    const QString title = FWindow->DBChart->chart()->title();
    emit donut(FWindow)->clicked(donut(FWindow)->slices().first());
    QTest::qWait(20);
    QCOMPARE(FWindow->DrilledCategory(), drilled);
    QCOMPARE(FWindow->DBChart->chart()->title(), title);

    QTest::mouseClick(FWindow->btnBack, Qt::LeftButton);
    QCOMPARE(FWindow->DrilledCategory(), -1);
    QVERIFY(!FWindow->btnBack->isVisible());
    QCOMPARE(labels(donut(FWindow)), categories);
}

void TestCharts::smallCategoriesGatherIntoOther()
{
    dmDataManager->SetPeriod(QDate(2026, 6, 1), QDate(2026, 6, 30));
    FWindow->ShowChart(TfrmGraphPreview::chOutcomings);
    QPieSeries *series = donut(FWindow);
    QVERIFY(series);
    const QStringList shown = labels(series);
    QCOMPARE(shown.size(), 3);
    QVERIFY2(shown.last().startsWith(QStringLiteral("Прочее: 2,3 %")), qPrintable(shown.last()));
    // "Прочее" is no category: a click on it stays where it is.
    emit series->clicked(series->slices().last());
    QTest::qWait(20);
    QCOMPARE(FWindow->DrilledCategory(), -1);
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
    QCOMPARE(donut(FWindow)->count(), 3);
}

void TestCharts::savesPictures_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("png") << "chart.png"
                         << "chart.png";
    QTest::newRow("svg") << "chart.svg"
                         << "chart.svg";
    QTest::newRow("no extension: png") << "chart"
                                       << "chart.png";
}

void TestCharts::savesPictures()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QString dir = TestSupport::makeTempDir();
    FWindow->resize(915, 534);
    FWindow->ShowChart(TfrmGraphPreview::chMonths);
    FPrompter->fileAnswers << dir + typed;
    QTest::mouseClick(FWindow->btnSaveAs, Qt::LeftButton);
    const QString file = dir + written;
    QVERIFY2(QFileInfo(file).size() > 0, qPrintable(file));
    if (written.endsWith(QLatin1String(".svg"))) {
        const QByteArray text = TestSupport::readAll(file);
        QVERIFY(text.contains("<svg"));
        QVERIFY(text.contains("<path") || text.contains("<rect"));
    } else {
        const QImage image(file);
        QCOMPARE(image.size(), FWindow->DBChart->size());
    }
}

void TestCharts::unwritablePictureIsReported()
{
    FWindow->ShowChart(TfrmGraphPreview::chIncomings);
    const QString file = TestSupport::makeTempDir() + QStringLiteral("нет/chart.png");
    FPrompter->fileAnswers << file;
    QTest::mouseClick(FWindow->btnSaveAs, Qt::LeftButton);
    QCOMPARE(FErrors.size(), 1);
    QVERIFY2(FErrors.first().contains(QStringLiteral("Не удалось записать рисунок")), qPrintable(FErrors.first()));
    QVERIFY(!QFileInfo::exists(file));
    FErrors.clear();
}

void TestCharts::printsThroughThePrintDialog()
{
    FWindow->ShowChart(TfrmGraphPreview::chBalances);
    const QString pdf = TestSupport::makeTempDir() + QStringLiteral("chart.pdf");
    FPrompter->anyModal = [&](QObject *dialog) {
        auto *print = qobject_cast<QPrintDialog *>(dialog);
        if (!print)
            return int(Prompter::Cancel);
        print->printer()->setOutputFormat(QPrinter::PdfFormat);
        print->printer()->setOutputFileName(pdf);
        return int(Prompter::Ok);
    };
    QTest::mouseClick(FWindow->btnPrint, Qt::LeftButton);
    QVERIFY(TestSupport::readAll(pdf).startsWith("%PDF"));

    // Cancelled: nothing printed.
    QFile::remove(pdf);
    FPrompter->anyModal = [](QObject *) { return int(Prompter::Cancel); };
    QTest::mouseClick(FWindow->btnPrint, Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(pdf));
}

void TestCharts::remembersTheChosenChart()
{
    FWindow->tbCharts->setCurrentIndex(TfrmGraphPreview::chBalances);
    TfrmGraphPreview again;
    QCOMPARE(again.CurrentChart(), TfrmGraphPreview::chBalances);
    FWindow->tbCharts->setCurrentIndex(TfrmGraphPreview::chIncomings);
}

QTEST_MAIN(TestCharts)
#include "tst_charts.moc"
