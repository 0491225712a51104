#include "reporting/frmGraphPreviewUnit.h"

#include "core/AppErrors.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"

#include <cmath>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

const QColor kIncomeColor(0x2e, 0x7d, 0x32);
const QColor kExpenseColor(0xc6, 0x28, 0x28);
const QColor kSaldoColor(0x15, 0x65, 0xc0);
const QString kSettingsKey = QStringLiteral("frmGraphPreview");

// A value axis whose labels are the locale's numbers with grouped thousands
// (QValueAxis knows only printf formats): ticks at a round step.
QCategoryAxis *moneyAxis(double low, double high, const QString &unit)
{
    if (low > 0)
        low = 0;
    if (high < 0)
        high = 0;
    if (high - low < 1e-9)
        high = low + 1;
    const double raw = (high - low) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = f * magnitude;
        if (step >= raw)
            break;
    }
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    const int decimals = step < 1 ? 2 : 0;
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(first);
    const QLocale locale;
    for (double v = first; v <= last + step / 2; v += step) {
        const double shown = std::abs(v) < step / 2 ? 0.0 : v;
        axis->append(locale.toString(shown, 'f', decimals), shown);
    }
    axis->setRange(first, last);
    axis->setTitleText(unit);
    return axis;
}

QString percent(const Money &part, const Money &total)
{
    if (total.isZero())
        return QString();
    return QLocale().toString(part.toDouble() * 100 / total.toDouble(), 'f', 1) + QStringLiteral(" %");
}

} // namespace

TfrmGraphPreview::TfrmGraphPreview(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmGraphPreview"));
    setWindowTitle(QStringLiteral("Диаграммы и графики"));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(915, 534);

    tbCharts = new QTabBar(this);
    tbCharts->setObjectName(QStringLiteral("tbCharts"));
    tbCharts->addTab(QStringLiteral("Доходы по категориям"));
    tbCharts->addTab(QStringLiteral("Расходы по категориям"));
    tbCharts->addTab(QStringLiteral("По месяцам"));
    tbCharts->addTab(QStringLiteral("Остатки на счетах"));
    tbCharts->setExpanding(false);

    btnBack = new QPushButton(QStringLiteral("Назад"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnBack->setToolTip(QStringLiteral("Вернуться к категориям"));
    btnBack->hide();

    btnAccounts = new QToolButton(this);
    btnAccounts->setObjectName(QStringLiteral("btnAccounts"));
    btnAccounts->setText(QStringLiteral("Счета"));
    btnAccounts->setToolTip(QStringLiteral("Показать остатки отдельных счетов"));
    btnAccounts->setPopupMode(QToolButton::InstantPopup);
    btnAccounts->setMenu(new QMenu(btnAccounts));
    // Room for the menu arrow beside the text.
    btnAccounts->setMinimumWidth(btnAccounts->sizeHint().width() + 16);
    btnAccounts->hide();

    auto *chart = new QChart;
    chart->legend()->hide();
    DBChart = new QChartView(chart, this);
    DBChart->setObjectName(QStringLiteral("DBChart"));
    DBChart->setRenderHint(QPainter::Antialiasing);

    btnSaveAs = new QPushButton(QStringLiteral("Сохранить как..."), this);
    btnSaveAs->setObjectName(QStringLiteral("btnSaveAs"));
    btnPrint = new QPushButton(QStringLiteral("Печать..."), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    auto *top = new QHBoxLayout;
    top->addWidget(tbCharts);
    top->addStretch(1);
    top->addWidget(btnAccounts);
    top->addWidget(btnBack);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnSaveAs);
    buttons->addWidget(btnPrint);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(DBChart, 1);
    layout->addLayout(buttons);

    const int stored = Settings(Settings::User, kSettingsKey).readInteger(QStringLiteral("Chart"), chIncomings);
    tbCharts->setCurrentIndex(stored >= chIncomings && stored <= chBalances ? stored : chIncomings);

    connect(tbCharts, &QTabBar::currentChanged, this, guarded([this] {
                FDrilled = -1;
                Settings(Settings::User, kSettingsKey).writeInteger(QStringLiteral("Chart"), tbCharts->currentIndex());
                // A hidden window draws when it is shown.
                if (isVisible())
                    RefreshChart();
            }));
    connect(btnBack, &QPushButton::clicked, this, guarded(this, &TfrmGraphPreview::btnBackClick));
    connect(btnSaveAs, &QPushButton::clicked, this, guarded(this, &TfrmGraphPreview::btnSaveAsClick));
    connect(btnPrint, &QPushButton::clicked, this, guarded(this, &TfrmGraphPreview::btnPrintClick));
    connect(btnClose, &QPushButton::clicked, this, guarded(this, &TfrmGraphPreview::btnCloseClick));

    FormPlacement::attach(this, kSettingsKey);
}

TfrmGraphPreview::Chart TfrmGraphPreview::CurrentChart() const
{
    return Chart(tbCharts->currentIndex());
}

void TfrmGraphPreview::ShowChart(Chart chart)
{
    FDrilled = -1;
    if (tbCharts->currentIndex() == chart) {
        if (isVisible())
            RefreshChart();
    } else
        tbCharts->setCurrentIndex(chart);
}

void TfrmGraphPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The main window's period and book are followed while the window is open.
    if (dmDataManager && !FFollowing) {
        FFollowing = true;
        connect(dmDataManager, &TdmDataManager::periodChanged, this, guarded(this, &TfrmGraphPreview::checkPeriod));
        connect(dmDataManager, &TdmDataManager::bookStateChanged, this, guarded(this, &TfrmGraphPreview::checkPeriod));
    }
    // Records may have changed while the window was closed.
    guarded(this, &TfrmGraphPreview::RefreshChart)();
}

void TfrmGraphPreview::checkPeriod()
{
    // A hidden window draws when it is shown again.
    if (!isVisible())
        return;
    // A closed book leaves nothing to show.
    if (!dmDataManager || !dmDataManager->IsBookOpen()) {
        if (!DBChart->chart()->series().isEmpty())
            RefreshChart();
        return;
    }
    if (dmDataManager->PeriodFrom != FFrom || dmDataManager->PeriodTo != FTo)
        RefreshChart();
}

QString TfrmGraphPreview::money(const Money &m) const
{
    return FCurrency.isEmpty() ? m.toDisplayString() : m.toDisplayString() + QLatin1Char(' ') + FCurrency;
}

void TfrmGraphPreview::setChart(QChart *chart)
{
    FSliceIds.clear();
    chart->setAnimationOptions(QChart::NoAnimation);
    QChart *old = DBChart->chart();
    DBChart->setChart(chart);
    delete old;
}

void TfrmGraphPreview::drawEmpty(QChart *chart)
{
    chart->setTitle(QStringLiteral("Нет данных за период"));
    chart->legend()->hide();
}

void TfrmGraphPreview::RefreshChart()
{
    btnBack->setVisible(CurrentChart() <= chOutcomings && FDrilled >= 0);
    btnAccounts->setVisible(CurrentChart() == chBalances);
    if (!dmDataManager || !dmDataManager->IsBookOpen()) {
        auto *chart = new QChart;
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    const WaitCursor wait;
    FFrom = dmDataManager->PeriodFrom;
    FTo = dmDataManager->PeriodTo;
    FCurrency = dmDataManager->GetMainCurrency().ShortTitle;
    switch (CurrentChart()) {
    case chIncomings:
        drawShares(ChartData::Kind::Incomings);
        break;
    case chOutcomings:
        drawShares(ChartData::Kind::Outcomings);
        break;
    case chMonths:
        drawMonths();
        break;
    case chBalances:
        drawBalances();
        break;
    }
}

void TfrmGraphPreview::drawShares(ChartData::Kind kind)
{
    const ChartData::Shares shares = ChartData::categoryShares(*dmDataManager->Connection, kind, FFrom, FTo, FDrilled);
    auto *chart = new QChart;
    const QString what = kind == ChartData::Kind::Incomings ? QStringLiteral("Доходы") : QStringLiteral("Расходы");
    if (shares.slices.isEmpty()) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    chart->setTitle(FDrilled >= 0 ? QStringLiteral("%1: %2 — %3").arg(what, FDrilledTitle, money(shares.total))
                                  : QStringLiteral("%1 по категориям — %2").arg(what, money(shares.total)));
    auto *series = new QPieSeries;
    series->setHoleSize(0.45);
    series->setPieSize(0.85);
    QList<std::pair<QPieSlice *, qint64>> ids;
    for (const ChartData::Slice &s : shares.slices) {
        const QString label =
            QStringLiteral("%1: %2 (%3)").arg(s.title, percent(s.amount, shares.total), money(s.amount));
        QPieSlice *slice = series->append(label, s.amount.toDouble());
        slice->setLabelVisible(false);
        QString tip = label;
        for (const ChartData::Slice &m : s.members)
            tip += QStringLiteral("\n    %1: %2 (%3)").arg(m.title, percent(m.amount, shares.total), money(m.amount));
        if (FDrilled < 0 && s.id != ChartData::Slice::OtherId)
            tip += QStringLiteral("\nЩелчок — подкатегории");
        connect(slice, &QPieSlice::hovered, this, guarded([slice, tip](bool on) {
                    slice->setExploded(on);
                    if (on)
                        QToolTip::showText(QCursor::pos(), tip);
                    else
                        QToolTip::hideText();
                }));
        ids.append({slice, s.id});
    }
    connect(series, &QPieSeries::clicked, this, guarded(this, &TfrmGraphPreview::sliceClicked));
    chart->addSeries(series);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->show();
    setChart(chart);
    for (const auto &[slice, id] : ids)
        FSliceIds.insert(slice, id);
}

void TfrmGraphPreview::sliceClicked(QPieSlice *slice)
{
    if (FDrilled >= 0)
        return;
    const qint64 id = FSliceIds.value(slice, -1);
    if (id < 0)
        return;
    QString title = slice->label();
    title = title.left(title.lastIndexOf(QStringLiteral(": ")));
    // The window drops this slice while drawing the next chart.
    QTimer::singleShot(0, this, guarded([this, id, title] { DrillDown(id, title); }));
}

void TfrmGraphPreview::DrillDown(qint64 category, const QString &title)
{
    FDrilled = category;
    FDrilledTitle = title;
    RefreshChart();
}

void TfrmGraphPreview::DrillUp()
{
    FDrilled = -1;
    RefreshChart();
}

void TfrmGraphPreview::btnBackClick()
{
    DrillUp();
}

void TfrmGraphPreview::drawMonths()
{
    const QList<ChartData::Month> months = ChartData::months(*dmDataManager->Connection, FFrom, FTo);
    auto *chart = new QChart;
    bool any = false;
    for (const ChartData::Month &m : months)
        any = any || !m.incomings.isZero() || !m.outcomings.isZero();
    if (!any) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    chart->setTitle(QStringLiteral("Доходы и расходы по месяцам"));
    auto *incomes = new QBarSet(QStringLiteral("Доходы"));
    auto *expenses = new QBarSet(QStringLiteral("Расходы"));
    incomes->setColor(kIncomeColor);
    expenses->setColor(kExpenseColor);
    auto *saldo = new QLineSeries;
    saldo->setName(QStringLiteral("Сальдо"));
    saldo->setPen(QPen(kSaldoColor, 2));
    saldo->setPointsVisible(months.size() <= 24);
    QStringList labels;
    const QLocale locale;
    double low = 0;
    double high = 0;
    for (int i = 0; i < months.size(); ++i) {
        const ChartData::Month &m = months[i];
        labels << locale.toString(m.month, QStringLiteral("MM.yy"));
        const double in = m.incomings.toDouble();
        const double out = m.outcomings.toDouble();
        const double s = m.saldo().toDouble();
        *incomes << in;
        *expenses << out;
        saldo->append(i, s);
        low = std::min({low, in, out, s});
        high = std::max({high, in, out, s});
    }
    auto tip = [this, months](int index) {
        const ChartData::Month &m = months.at(index);
        return QStringLiteral("%1\nДоходы: %2\nРасходы: %3\nСальдо: %4")
            .arg(QLocale().toString(m.month, QStringLiteral("LLLL yyyy")), money(m.incomings), money(m.outcomings),
                 money(m.saldo()));
    };
    for (QBarSet *set : {incomes, expenses})
        connect(set, &QBarSet::hovered, this, guarded([tip](bool on, int index) {
                    if (on)
                        QToolTip::showText(QCursor::pos(), tip(index));
                    else
                        QToolTip::hideText();
                }));
    auto *bars = new QBarSeries;
    bars->append(incomes);
    bars->append(expenses);
    chart->addSeries(bars);
    chart->addSeries(saldo);
    auto *x = new QBarCategoryAxis;
    x->append(labels);
    chart->addAxis(x, Qt::AlignBottom);
    QCategoryAxis *y = moneyAxis(low, high, FCurrency);
    chart->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(x);
    bars->attachAxis(y);
    saldo->attachAxis(y);
    if (labels.size() <= 24) {
        saldo->attachAxis(x);
    } else {
        // Years of months: one label a year, at its January, on an axis of
        // the same range as the bars'.
        x->setVisible(false);
        auto *years = new QCategoryAxis;
        years->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        years->setStartValue(-0.5);
        for (int i = 0; i < months.size(); ++i)
            if (months[i].month.month() == 1)
                years->append(QString::number(months[i].month.year()), i);
        years->setRange(-0.5, double(months.size()) - 0.5);
        chart->addAxis(years, Qt::AlignBottom);
        saldo->attachAxis(years);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
    setChart(chart);
}

void TfrmGraphPreview::drawBalances()
{
    const ChartData::Balances b = ChartData::balances(*dmDataManager->Connection, FFrom, FTo);
    QMenu *menu = btnAccounts->menu();
    menu->clear();
    auto *chart = new QChart;
    if (b.points.isEmpty()) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    chart->setTitle(QStringLiteral("Остатки на счетах — %1 на конец периода").arg(money(b.total.last())));
    double low = 0;
    double high = 0;
    auto line = [&](const QString &name, const QList<Money> &values) {
        auto *series = new QLineSeries;
        series->setName(name);
        for (int i = 0; i < b.points.size(); ++i) {
            const double v = values[i].toDouble();
            series->append(double(b.points[i].startOfDay().toMSecsSinceEpoch()), v);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        connect(series, &QLineSeries::hovered, this, guarded([this, name, b](const QPointF &point, bool on) {
                    if (!on) {
                        QToolTip::hideText();
                        return;
                    }
                    const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(point.x())).date();
                    QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2").arg(
                                                           name, QLocale().toString(day, QLocale::ShortFormat)));
                }));
        chart->addSeries(series);
        return series;
    };
    QLineSeries *total = line(QStringLiteral("Все счета"), b.total);
    total->setPen(QPen(kSaldoColor, 3));
    for (const ChartData::AccountLine &account : b.accounts) {
        QAction *choice = menu->addAction(account.title);
        choice->setCheckable(true);
        const bool shown = FShownAccounts.contains(account.id);
        choice->setChecked(shown);
        const qint64 id = account.id;
        connect(choice, &QAction::toggled, this, guarded([this, id](bool on) {
                    if (on)
                        FShownAccounts.append(id);
                    else
                        FShownAccounts.removeAll(id);
                    // The menu is rebuilt by the redraw: not from within its own signal.
                    QTimer::singleShot(0, this, guarded(this, &TfrmGraphPreview::RefreshChart));
                }));
        if (shown)
            line(account.title, account.values);
    }
    auto *x = new QDateTimeAxis;
    x->setFormat(b.points.first().daysTo(b.points.last()) > 400 ? QStringLiteral("MM.yyyy")
                                                                : QStringLiteral("dd.MM.yy"));
    x->setRange(b.points.first().startOfDay(), b.points.last().startOfDay());
    x->setTickCount(std::min<int>(int(b.points.size()), 8));
    chart->addAxis(x, Qt::AlignBottom);
    QCategoryAxis *y = moneyAxis(low, high, FCurrency);
    chart->addAxis(y, Qt::AlignLeft);
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(y);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
    setChart(chart);
}

void TfrmGraphPreview::SaveChart(const QString &fileName)
{
    const bool svg = QFileInfo(fileName).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    bool written = false;
    if (svg) {
        QSvgGenerator generator;
        generator.setFileName(fileName);
        generator.setSize(DBChart->size());
        generator.setViewBox(QRect(QPoint(), DBChart->size()));
        generator.setTitle(windowTitle());
        QPainter painter;
        written = painter.begin(&generator);
        if (written) {
            DBChart->render(&painter);
            written = painter.end();
        }
        written = written && QFileInfo(fileName).size() > 0;
    } else {
        written = DBChart->grab().save(fileName, "PNG");
    }
    if (!written)
        throw EInOutError(QStringLiteral("Не удалось записать рисунок в файл «%1».").arg(fileName));
}

void TfrmGraphPreview::btnSaveAsClick()
{
    QString file = Prompter::instance()->getSaveFileName(QStringLiteral("Сохранить как"), QString(),
                                                         QStringLiteral("Рисунок PNG (*.png);;Рисунок SVG (*.svg)"));
    if (file.isEmpty())
        return;
    const QString suffix = QFileInfo(file).suffix().toLower();
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        file += QStringLiteral(".png");
    const WaitCursor wait;
    SaveChart(file);
}

void TfrmGraphPreview::btnPrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(DBChart->chart()->title());
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    if (Prompter::instance()->showModal(&dialog) != Prompter::Ok)
        return;
    const WaitCursor wait;
    QPainter painter;
    if (!painter.begin(&printer))
        throw EInOutError(QStringLiteral("Не удалось начать печать."));
    // The painter's origin is the printable area's corner.
    DBChart->render(&painter, QRectF(QPointF(), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
    painter.end();
}

void TfrmGraphPreview::btnCloseClick()
{
    reject();
}
