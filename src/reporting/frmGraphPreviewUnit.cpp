/*
 * Draws the open book's figures for the main window's period as one of four charts chosen by tab.
 * The pie charts show incomings or outcomings by category. A bar and line chart shows incomings,
 * outcomings and saldo by month or by year, and line charts show account balances over time.
 * RefreshChart reads the period, currency and book state from dmDataManager and hands off to one
 * draw method per tab. Each draw builds a fresh QChart and passes it to setChart, which installs
 * it and deletes the previous one. Pie drilling lives in FDrilled and FDrilledFromOther; the
 * balance chart's choices live in FShownAccounts and FShowTotal. The chart shown can be saved as
 * PNG or SVG, or printed.
 */
#include "reporting/frmGraphPreviewUnit.h"

#include "core/AppErrors.h"
#include "core/FileFailure.h"
#include "core/Guarded.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/dmDataManagerUnit.h"
#include "widgets/DialogParts.h"
#include "widgets/FormPlacement.h"
#include "widgets/WaitCursor.h"
#include "reporting/ReportLayout.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QCursor>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGraphicsLayout>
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
#include <QSaveFile>
#include <QScopeGuard>
#include <QSpinBox>
#include <QSvgGenerator>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// Slices in colours told apart at a glance, not shades of one hue; "Прочее"
// in grey, as the rest of the others.
const QColor kSliceColors[] = {QColor(0x00, 0x67, 0xa5), QColor(0xf3, 0x84, 0x00), QColor(0x00, 0x88, 0x56),
                               QColor(0xbe, 0x00, 0x32), QColor(0x87, 0x56, 0x92), QColor(0xf3, 0xc3, 0x00),
                               QColor(0x88, 0x2d, 0x17), QColor(0xa1, 0xca, 0xf1), QColor(0xe6, 0x8f, 0xac),
                               QColor(0x8d, 0xb6, 0x00), QColor(0x40, 0xe0, 0xd0), QColor(0xc2, 0xb2, 0x80)};
// Colour of the slice that gathers the remaining categories. It is kept outside the palette, so no
// category is ever given it.
const QColor kOtherColor(0x9e, 0x9e, 0x9e);

// Cycles through the 12 palette entries. Indexes 0 to 11 are taken as they are. Index 12 is the
// first entry lightened to 135, and index 25 is the second entry lightened to 170.
QColor sliceColor(int index)
{
    const int count = int(std::size(kSliceColors));
    const QColor base = kSliceColors[index % count];
    // Past the palette the colours come round lighter, so neighbours still differ.
    return index < count ? base : base.lighter(100 + 35 * (index / count));
}

const QColor kIncomeColor(0x2e, 0x7d, 0x32);
const QColor kExpenseColor(0xc6, 0x28, 0x28);
const QColor kSaldoColor(0x15, 0x65, 0xc0);
// Names both the stored tab and the window placement.
const QString kSettingsKey = QStringLiteral("frmGraphPreview");

// A value axis whose labels are the locale's numbers with grouped thousands
// (QValueAxis knows only printf formats): ticks at a round step.
QCategoryAxis *moneyAxis(double low, double high, const QString &unit)
{
    // The range always includes zero, and an empty range is widened to 1, so log10 is never taken
    // of zero.
    if (low > 0)
        low = 0;
    if (high < 0)
        high = 0;
    if (high - low < 1e-9)
        high = low + 1;
    // Aims at about six intervals, rounding raw up to 1, 2, 2.5, 5 or 10 times its power of ten.
    // Example: from 0 to 1 300 000, raw is about 216 667. The magnitude is 100 000, and 250 000 is
    // the first candidate that reaches raw. The axis then runs from 0 to 1 500 000.
    const double raw = (high - low) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    double step = magnitude;
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        step = f * magnitude;
        if (step >= raw)
            break;
    }
    // Both ends are rounded outward to multiples of step, so they are ticks themselves.
    const double first = std::floor(low / step) * step;
    const double last = std::ceil(high / step) * step;
    // Millions and billions in words: "600 млн" stays readable where
    // "600 000 000" would be cut in a small window.
    const double biggest = std::max(std::abs(first), std::abs(last));
    double scale = 1;
    QString suffix;
    // Scaling applies only when the step is at least a hundredth of the unit, so two decimals
    // always suffice.
    if (biggest >= 1e9 && step >= 1e7) {
        scale = 1e9;
        suffix = QStringLiteral(" млрд");
    } else if (biggest >= 1e6 && step >= 1e4) {
        scale = 1e6;
        suffix = QStringLiteral(" млн");
    }
    // As many decimals as the step needs (2,5 млн), at most those of money.
    int decimals = 0;
    // Counts the decimals the scaled step needs, at most 2. In the example above 250 000 is 0.25
    // million, which needs 2, so labels read 0,25 млн, 0,50 млн and so on, as the locale writes
    // them.
    for (double scaled = step / scale; decimals < 2; ++decimals, scaled *= 10)
        if (std::abs(scaled - std::round(scaled)) < 1e-6)
            break;
    auto *axis = new QCategoryAxis;
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    axis->setStartValue(first);
    const QLocale locale;
    // The half-step slack keeps accumulated floating error from dropping the last tick.
    for (double v = first; v <= last + step / 2; v += step) {
        // A value within half a step of zero prints as "0", never as a tiny negative.
        const double shown = std::abs(v) < step / 2 ? 0.0 : v;
        axis->append(shown == 0 ? QStringLiteral("0") : locale.toString(shown / scale, 'f', decimals) + suffix, shown);
    }
    axis->setRange(first, last);
    axis->setTitleText(unit);
    return axis;
}

// Returns empty for a zero total, avoiding division by zero. Example: 250 of 1000 gives 25.0 % or
// 25,0 %, as the locale writes it.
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
    // The menu belongs to the button and is rebuilt by each balance chart.
    btnAccounts->setMenu(new QMenu(btnAccounts));
    // Room for the menu arrow beside the text.
    btnAccounts->setMinimumWidth(btnAccounts->sizeHint().width() + 16);
    // RefreshChart shows it only on the balances tab.
    btnAccounts->hide();

    // A placeholder chart, replaced by setChart on the first refresh.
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

    // Asks for the pixel size of a PNG export, from 200 to 8000 each way.
    frmPictureSize = new QDialog(this);
    frmPictureSize->setObjectName(QStringLiteral("frmPictureSize"));
    frmPictureSize->setWindowTitle(QStringLiteral("Размер рисунка"));
    editPictureWidth = new QSpinBox(frmPictureSize);
    editPictureWidth->setObjectName(QStringLiteral("editPictureWidth"));
    editPictureHeight = new QSpinBox(frmPictureSize);
    editPictureHeight->setObjectName(QStringLiteral("editPictureHeight"));
    for (QSpinBox *edit : {editPictureWidth, editPictureHeight}) {
        edit->setRange(200, 8000);
        edit->setSuffix(QStringLiteral(" пикс."));
    }
    {
        auto *form = new QFormLayout;
        form->addRow(QStringLiteral("Ширина:"), editPictureWidth);
        form->addRow(QStringLiteral("Высота:"), editPictureHeight);
        QPushButton *ok = DialogParts::okButton(frmPictureSize);
        QPushButton *cancel = DialogParts::cancelButton(frmPictureSize);
        connect(ok, &QPushButton::clicked, frmPictureSize, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, frmPictureSize, &QDialog::reject);
        auto *box = new QVBoxLayout(frmPictureSize);
        box->addLayout(form);
        box->addLayout(DialogParts::buttonRow(ok, cancel));
    }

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

    // A stored value out of range falls back to incomings. This runs before currentChanged is
    // connected, so it neither writes settings nor draws.
    const int stored = Settings(Settings::User, kSettingsKey).readInteger(QStringLiteral("Chart"), chIncomings);
    tbCharts->setCurrentIndex(stored >= chIncomings && stored <= chBalances ? stored : chIncomings);

    connect(tbCharts, &QTabBar::currentChanged, this, guarded([this] {
                // A drilled category belongs to the previous pie, so changing tab resets drilling.
                FDrilled = -1;
                FDrilledFromOther = false;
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

// The tab index is cast straight to Chart. The tabs added in the constructor and the Chart values
// must therefore stay in the same order.
TfrmGraphPreview::Chart TfrmGraphPreview::CurrentChart() const
{
    return Chart(tbCharts->currentIndex());
}

void TfrmGraphPreview::ShowChart(Chart chart)
{
    FDrilled = -1;
    FDrilledFromOther = false;
    // setCurrentIndex emits nothing for the tab already shown, so that case is redrawn directly.
    // Otherwise the tab handler redraws.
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
        // With no open book, redraw only while the chart still has series, so the empty chart is
        // not rebuilt on every signal.
        if (!DBChart->chart()->series().isEmpty())
            RefreshChart();
        return;
    }
    // Compared with the period last drawn. A state change that leaves the period as it was does
    // not redraw.
    if (dmDataManager->PeriodFrom != FFrom || dmDataManager->PeriodTo != FTo)
        RefreshChart();
}

QString TfrmGraphPreview::money(const Money &m) const
{
    return FCurrency.isEmpty() ? m.toDisplayString() : m.toDisplayString() + QLatin1Char(' ') + FCurrency;
}

// The new chart is installed before the old one is deleted, so the view never holds a freed chart.
// FSliceIds is cleared because its keys are slices of the old chart.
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
    // Back is visible on the pie tabs only while a category or the others slice is drilled into.
    btnBack->setVisible(CurrentChart() <= chOutcomings && (FDrilled >= 0 || FDrilled == ChartData::Slice::OtherId));
    btnAccounts->setVisible(CurrentChart() == chBalances);
    if (!dmDataManager || !dmDataManager->IsBookOpen()) {
        auto *chart = new QChart;
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    const WaitCursor wait;
    // Kept so checkPeriod can tell whether the period has moved.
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
    const bool other = FDrilled == ChartData::Slice::OtherId;
    // -1 asks for the top level, as when nothing is drilled. Drilling into the others slice uses
    // the top level and picks out its members below.
    ChartData::Shares shares =
        ChartData::categoryShares(*dmDataManager->Connection, kind, FFrom, FTo, other ? -1 : FDrilled);
    // Shares stay those of all the period's records, also among the others.
    const Money all = shares.total;
    // The others slice's members become the slices, with its amount as their total. all keeps the
    // whole period's total, so a member of 120 within others of 300 out of 1000 shows 12,0 %, not
    // 40 %.
    if (other) {
        ChartData::Shares members;
        for (const ChartData::Slice &s : std::as_const(shares.slices))
            if (s.id == ChartData::Slice::OtherId) {
                members.slices = s.members;
                members.total = s.amount;
            }
        shares = members;
    }
    auto *chart = new QChart;
    const QString what = kind == ChartData::Kind::Incomings ? QStringLiteral("Доходы") : QStringLiteral("Расходы");
    if (shares.slices.isEmpty()) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    chart->setTitle(FDrilled >= 0 || other ? QStringLiteral("%1: %2 — %3").arg(what, FDrilledTitle, money(shares.total))
                                           : QStringLiteral("%1 по категориям — %2").arg(what, money(shares.total)));
    auto *series = new QPieSeries;
    series->setHoleSize(0.45);
    series->setPieSize(0.85);
    // Slice ids are gathered here and entered only after setChart, which clears FSliceIds.
    QList<std::pair<QPieSlice *, qint64>> ids;
    // The counter advances only for real categories, so the others slice does not use up a palette
    // colour.
    int colour = 0;
    for (const ChartData::Slice &s : std::as_const(shares.slices)) {
        // The legend takes at most two fifths of the chart: the share fits
        // there beside a long title, the amount is told on hovering.
        const QString label = QStringLiteral("%1: %2").arg(s.title, percent(s.amount, all));
        QPieSlice *slice = series->append(label, s.amount.toDouble());
        // Pie labels are hidden; their text appears in the legend.
        slice->setLabelVisible(false);
        const bool isOther = s.id == ChartData::Slice::OtherId;
        slice->setColor(isOther ? kOtherColor : sliceColor(colour++));
        slice->setBorderColor(Qt::white);
        QString tip = QStringLiteral("%1 (%2)").arg(label, money(s.amount));
        for (const ChartData::Slice &m : s.members)
            tip += QStringLiteral("\n    %1: %2 (%3)").arg(m.title, percent(m.amount, all), money(m.amount));
        if (isOther)
            tip += QStringLiteral("\nЩелчок — эти категории");
        else if (FDrilled < 0 && s.id >= 0)
            tip += QStringLiteral("\nЩелчок — подкатегории");
        // The slice and its tip are captured by value for the hover handler. It pulls the slice
        // out while hovered and shows the tip at the cursor.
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
    chart->legend()->setShowToolTips(true);
    // In a small window the legend's font gives way before its texts are cut.
    QStringList legendTexts;
    for (const QPieSlice *slice : series->slices())
        legendTexts << slice->label();
    const QFont legendFont = chart->legend()->font();
    connect(chart, &QGraphicsWidget::geometryChanged, chart, guarded([chart, legendTexts, legendFont] {
                // The legend is given up to two fifths of the chart; its markers take the rest.
                const QMargins margins = chart->margins();
                // Example: with a chart 900 wide, margins of 20 each and a font height of 16, room
                // is 860 * 0.4 - 16 - 40 = 288. A widest text of 360 at 9 pt gives 7.2 pt, and no
                // size goes below 7.
                const double room = (chart->size().width() - margins.left() - margins.right()) * 0.4 -
                                    QFontMetricsF(legendFont).height() - 40;
                double widest = 0;
                for (const QString &text : legendTexts)
                    widest = std::max(widest, QFontMetricsF(legendFont).horizontalAdvance(text));
                QFont font = legendFont;
                // A room of zero or less leaves the font alone. The font is set only when it
                // differs, so a resize that keeps the size does not re-lay the legend.
                if (widest > room && room > 0)
                    font.setPointSizeF(std::max(7.0, legendFont.pointSizeF() * room / widest));
                if (chart->legend()->font() != font)
                    chart->legend()->setFont(font);
            }));
    chart->legend()->show();
    setChart(chart);
    for (const auto &[slice, id] : ids)
        FSliceIds.insert(slice, id);
}

void TfrmGraphPreview::sliceClicked(QPieSlice *slice)
{
    // Subcategories go no deeper.
    if (FDrilled >= 0)
        return;
    // A slice not in the map reads as -1 and is ignored, as is any negative id other than the
    // others slice.
    const qint64 id = FSliceIds.value(slice, -1);
    if (id < 0 && id != ChartData::Slice::OtherId)
        return;
    QString title = slice->label();
    // Cuts at the last ": ", so a title that itself holds ": " stays whole. For example "A: B:
    // 12,5 %" gives "A: B".
    title = title.left(title.lastIndexOf(QStringLiteral(": ")));
    // The window drops this slice while drawing the next chart.
    QTimer::singleShot(0, this, guarded([this, id, title] { DrillDown(id, title); }));
}

void TfrmGraphPreview::DrillDown(qint64 category, const QString &title)
{
    // True only when stepping from the others view into one of its categories, so Back returns
    // there rather than to the top level.
    FDrilledFromOther = FDrilled == ChartData::Slice::OtherId && category >= 0;
    FDrilled = category;
    FDrilledTitle = title;
    RefreshChart();
}

void TfrmGraphPreview::DrillUp()
{
    if (FDrilledFromOther) {
        FDrilledFromOther = false;
        FDrilled = ChartData::Slice::OtherId;
        // The others view's title is restored as DrillDown would have set it.
        FDrilledTitle = QStringLiteral("Прочее");
    } else {
        FDrilled = -1;
    }
    RefreshChart();
}

void TfrmGraphPreview::btnBackClick()
{
    DrillUp();
}

// The heading is "<year> год" for yearly bars, or the month in the report's month format. It is
// followed by incomings, outcomings and saldo.
QString TfrmGraphPreview::monthTip(const ChartData::Month &m, bool year) const
{
    return QStringLiteral("%1\nДоходы: %2\nРасходы: %3\nСальдо: %4")
        .arg(year ? QStringLiteral("%1 год").arg(m.month.year())
                  : ReportLayout::formatValue(m.month, QStringLiteral("month")),
             money(m.incomings), money(m.outcomings), money(m.saldo()));
}

void TfrmGraphPreview::drawMonths()
{
    QList<ChartData::Month> months = ChartData::months(*dmDataManager->Connection, FFrom, FTo);
    auto *chart = new QChart;
    bool any = false;
    // Nothing is drawn unless some month has incomings or outcomings.
    for (const ChartData::Month &m : months)
        any = any || !m.incomings.isZero() || !m.outcomings.isZero();
    if (!any) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    // Years of months make bars too thin to see: a bar a year.
    const bool byYear = months.size() > MaxMonthBars;
    if (byYear)
        months = ChartData::years(months);
    chart->setTitle(byYear ? QStringLiteral("Доходы и расходы по годам")
                           : QStringLiteral("Доходы и расходы по месяцам"));
    auto *incomes = new QBarSet(QStringLiteral("Доходы"));
    auto *expenses = new QBarSet(QStringLiteral("Расходы"));
    incomes->setColor(kIncomeColor);
    expenses->setColor(kExpenseColor);
    auto *saldo = new QLineSeries;
    saldo->setName(QStringLiteral("Сальдо"));
    saldo->setPen(QPen(kSaldoColor, 2));
    // Points are marked only on up to 24 values.
    saldo->setPointsVisible(months.size() <= 24);
    QStringList labels;
    const QLocale locale;
    // Starting at zero keeps zero inside the value axis.
    double low = 0;
    double high = 0;
    for (int i = 0; i < months.size(); ++i) {
        const ChartData::Month &m = months[i];
        labels << (byYear ? QString::number(m.month.year()) : locale.toString(m.month, QStringLiteral("MM.yy")));
        const double in = m.incomings.toDouble();
        const double out = m.outcomings.toDouble();
        const double s = m.saldo().toDouble();
        *incomes << in;
        *expenses << out;
        // The saldo's x is the bar's index, so point i lines up with bar i on the named axis.
        saldo->append(i, s);
        low = std::min({low, in, out, s});
        high = std::max({high, in, out, s});
    }
    for (QBarSet *set : {incomes, expenses})
        connect(set, &QBarSet::hovered, this, guarded([this, months, byYear](bool on, int index) {
                    if (on)
                        QToolTip::showText(QCursor::pos(), monthTip(months.at(index), byYear));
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
    // The bars' own axis cannot leave a label out: where they do not fit
    // side by side it cuts every one to "...". An axis of the same range
    // names the bars instead: each one, or every second, third... month
    // (year) as the width allows, and again when the window is resized.
    x->setVisible(false);
    auto *named = new QCategoryAxis;
    named->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    chart->addAxis(named, Qt::AlignBottom);
    // Candidate intervals: label every s-th bar.
    const QList<int> steps = byYear ? QList<int>{1, 2, 5, 10, 20, 50} : QList<int>{1, 2, 3, 4, 6, 12, 24};
    // Shared by the first call and by the connected copy of relabel. An unchanged step returns
    // early instead of rebuilding the axis on every plot change.
    auto shownStep = std::make_shared<int>(0);
    auto relabel = [named, labels, steps, shownStep](double width) {
        const QFontMetricsF metrics(named->labelsFont());
        double widest = 0;
        for (const QString &label : labels)
            widest = std::max(widest, metrics.horizontalAdvance(label));
        // Takes the first step whose s slots hold the widest label plus 12. Example: 600 pixels
        // for 36 bars gives slots of about 16.7. With a 32-pixel label, step 3 is the first to
        // reach 44. If none fits, the largest step is used.
        const double slot = width / std::max<qsizetype>(1, labels.size());
        int step = steps.last();
        for (const int s : steps)
            if (s * slot >= widest + 12) {
                step = s;
                break;
            }
        if (step == *shownStep)
            return;
        *shownStep = step;
        for (const QString &label : named->categoriesLabels())
            named->remove(label);
        // The range -0.5 to n - 0.5 puts label i at the centre of bar i, matching the bars' own
        // axis.
        named->setStartValue(-0.5);
        for (int i = 0; i < labels.size(); i += step)
            named->append(labels[i], i);
        named->setRange(-0.5, double(labels.size()) - 0.5);
    };
    // The plot area is not known before the chart is laid out, so the first guess is 80 % of the
    // view. plotAreaChanged then corrects it.
    relabel(DBChart->width() * 0.8);
    connect(chart, &QChart::plotAreaChanged, named, guarded([relabel](const QRectF &plot) { relabel(plot.width()); }));
    QCategoryAxis *y = moneyAxis(low, high, FCurrency);
    chart->addAxis(y, Qt::AlignLeft);
    // The bars are placed by the hidden axis, and the saldo line by the named one.
    bars->attachAxis(x);
    bars->attachAxis(y);
    saldo->attachAxis(named);
    saldo->attachAxis(y);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
    setChart(chart);
}

void TfrmGraphPreview::drawBalances()
{
    const ChartData::Balances b = ChartData::balances(*dmDataManager->Connection, FFrom, FTo);
    QMenu *menu = btnAccounts->menu();
    // Rebuilt on each draw, so its checks mirror FShownAccounts and FShowTotal.
    menu->clear();
    auto *chart = new QChart;
    if (b.points.isEmpty()) {
        drawEmpty(chart);
        setChart(chart);
        return;
    }
    // The last total point is the balance at the period's end.
    chart->setTitle(QStringLiteral("Остатки на счетах — %1 на конец периода").arg(money(b.total.last())));
    QList<const ChartData::AccountLine *> chosen;
    // Ids of accounts no longer in the data stay in FShownAccounts but are passed over here.
    for (const ChartData::AccountLine &account : b.accounts)
        if (FShownAccounts.contains(account.id))
            chosen << &account;
    // Without a chosen account the total is all there is to draw.
    const bool showTotal = FShowTotal || chosen.isEmpty();
    // The total has an axis of its own: beside it an account's line would lie flat at the bottom.
    const bool ownAxis = showTotal && !chosen.isEmpty();

    auto redraw = [this] {
        // The menu is rebuilt by the redraw: not from within its own signal.
        QTimer::singleShot(0, this, guarded(this, &TfrmGraphPreview::RefreshChart));
    };
    QAction *totalChoice = menu->addAction(QStringLiteral("Все счета"));
    totalChoice->setObjectName(QStringLiteral("actShowTotal"));
    totalChoice->setCheckable(true);
    totalChoice->setChecked(showTotal);
    // With no account chosen the total is drawn anyway, so its check cannot be cleared.
    totalChoice->setEnabled(!chosen.isEmpty());
    connect(totalChoice, &QAction::toggled, this, guarded([this, redraw](bool on) {
                FShowTotal = on;
                redraw();
            }));
    menu->addSeparator();
    for (const ChartData::AccountLine &account : b.accounts) {
        QAction *choice = menu->addAction(account.title);
        choice->setCheckable(true);
        choice->setChecked(FShownAccounts.contains(account.id));
        const qint64 id = account.id;
        connect(choice, &QAction::toggled, this, guarded([this, id, redraw](bool on) {
                    if (on)
                        FShownAccounts.append(id);
                    else
                        FShownAccounts.removeAll(id);
                    redraw();
                }));
    }

    struct Range
    {
        double low = 0;
        double high = 0;
    };
    // Each point's x is the start of its day in milliseconds since the epoch, and range widens to
    // every value.
    auto line = [&](const QString &name, const QList<Money> &values, Range &range) {
        auto *series = new QLineSeries;
        series->setName(name);
        for (int i = 0; i < b.points.size(); ++i) {
            const double v = values[i].toDouble();
            series->append(double(b.points[i].startOfDay().toMSecsSinceEpoch()), v);
            range.low = std::min(range.low, v);
            range.high = std::max(range.high, v);
        }
        connect(series, &QLineSeries::hovered, this, guarded([name](const QPointF &point, bool on) {
                    if (!on) {
                        QToolTip::hideText();
                        return;
                    }
                    // The tooltip names the line and the date under the cursor.
                    const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(point.x())).date();
                    QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2").arg(
                                                           name, QLocale().toString(day, QLocale::ShortFormat)));
                }));
        chart->addSeries(series);
        return series;
    };
    Range totalRange;
    Range accountRange;
    QLineSeries *total = nullptr;
    if (showTotal) {
        total = line(QStringLiteral("Все счета"), b.total, totalRange);
        total->setPen(QPen(kSaldoColor, 3));
    }
    QList<QLineSeries *> accounts;
    QStringList names;
    int colour = 0;
    for (const ChartData::AccountLine *account : std::as_const(chosen)) {
        // Accounts get their own range only when the total has its own axis. Otherwise they share
        // totalRange, and no total is drawn.
        QLineSeries *series = line(account->title, account->values, ownAxis ? accountRange : totalRange);
        // Past the palette's blue, which is the total's.
        series->setPen(QPen(sliceColor(++colour), 2));
        accounts << series;
        names << account->title;
    }
    auto *x = new QDateTimeAxis;
    // Spans over 400 days show month and year; shorter spans show the day.
    x->setFormat(b.points.first().daysTo(b.points.last()) > 400 ? QStringLiteral("MM.yyyy")
                                                                : QStringLiteral("dd.MM.yy"));
    x->setRange(b.points.first().startOfDay(), b.points.last().startOfDay());
    // At most 8 ticks, and fewer when there are fewer points.
    const int ticks = std::min<int>(int(b.points.size()), 8);
    x->setTickCount(ticks);
    chart->addAxis(x, Qt::AlignBottom);
    // As many dates as fit side by side: a small window shows fewer, not cut ones.
    connect(chart, &QChart::plotAreaChanged, x, guarded([x, ticks](const QRectF &plot) {
                const QFontMetricsF metrics(x->labelsFont());
                // The label width is a sample date in the axis format, plus 16. Example: a
                // 500-pixel plot with 70-pixel labels fits 8, which is then capped by ticks, and
                // never falls below 2.
                const double label = metrics.horizontalAdvance(QDate(2000, 12, 28).toString(x->format())) + 16;
                const int fit = std::clamp(int(plot.width() / label) + 1, 2, std::max(2, ticks));
                if (x->tickCount() != fit)
                    x->setTickCount(fit);
            }));
    QCategoryAxis *y = moneyAxis(totalRange.low, totalRange.high,
                                 ownAxis ? QStringLiteral("Все счета, %1").arg(FCurrency) : FCurrency);
    chart->addAxis(y, Qt::AlignLeft);
    QCategoryAxis *right = nullptr;
    if (ownAxis) {
        right = moneyAxis(accountRange.low, accountRange.high,
                          QStringLiteral("%1, %2").arg(names.join(QStringLiteral(", ")), FCurrency));
        chart->addAxis(right, Qt::AlignRight);
        // Each axis titled in the colour of its line, so the two are not mixed up.
        y->setTitleBrush(kSaldoColor);
        // The right title is coloured only for a single account, since several lines have no one
        // colour.
        if (accounts.size() == 1)
            right->setTitleBrush(accounts.first()->pen().color());
    }
    // Every series uses the date axis. With a right axis, all but the total go on it.
    for (QAbstractSeries *s : chart->series()) {
        s->attachAxis(x);
        s->attachAxis(right && s != total ? right : y);
    }
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->show();
    setChart(chart);
}

void TfrmGraphPreview::SaveChart(const QString &fileName, const QSize &size)
{
    // The suffix alone decides between SVG and PNG.
    const bool svg = QFileInfo(fileName).suffix().compare(QLatin1String("svg"), Qt::CaseInsensitive) == 0;
    // Drawn at the size asked for, then shown again at the window's.
    const QSize shown = DBChart->size();
    // The scope guard puts the view back at its size even when a write throws.
    const auto restore = qScopeGuard([this, shown] { DBChart->resize(shown); });
    if (size.isValid() && size != shown) {
        DBChart->resize(size);
        // Lays the chart out at the new size now, not on a later event, so the drawing matches it.
        if (QGraphicsLayout *layout = DBChart->chart()->layout())
            layout->activate();
    }
    // Read from the view after resizing, so the file's size is the size actually drawn.
    const QSize picture = DBChart->size();
    // Written beside the file and renamed into place: a failure leaves an
    // earlier file as it was, and the reason is the system's own.
    QSaveFile out(fileName);
    if (!out.open(QIODevice::WriteOnly))
        FileFailure::throwWriteFailure(fileName, out);
    bool written = false;
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&out);
        generator.setSize(picture);
        generator.setViewBox(QRect(QPoint(), picture));
        generator.setTitle(windowTitle());
        QPainter painter;
        written = painter.begin(&generator);
        if (written) {
            DBChart->render(&painter);
            written = painter.end();
        }
    } else {
        written = DBChart->grab().save(&out, "PNG");
    }
    // Either drawing failed or the device reported an error. cancelWriting keeps commit from
    // replacing an earlier file. The reason is the device's when it has one.
    if (!written || out.error() != QFileDevice::NoError) {
        const QString why = out.error() != QFileDevice::NoError ? out.errorString() : QString();
        out.cancelWriting();
        FileFailure::throwWriteFailure(fileName, why);
    }
    if (!out.commit())
        FileFailure::throwWriteFailure(fileName, out);
}

void TfrmGraphPreview::btnSaveAsClick()
{
    QString file = Prompter::instance()->getSaveFileName(QStringLiteral("Сохранить как"), QString(),
                                                         QStringLiteral("Рисунок PNG (*.png);;Рисунок SVG (*.svg)"));
    // An empty name means the dialog was cancelled.
    if (file.isEmpty())
        return;
    const QString suffix = QFileInfo(file).suffix().toLower();
    // Example: "chart" becomes "chart.png", and "chart.jpg" becomes "chart.jpg.png".
    if (suffix != QLatin1String("png") && suffix != QLatin1String("svg"))
        file += QStringLiteral(".png");
    QSize size;
    // SVG is scalable, so no pixel size is asked for.
    if (!file.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        // A picture is often wanted larger (or smaller) than the window shows it.
        editPictureWidth->setValue(DBChart->width());
        editPictureHeight->setValue(DBChart->height());
        if (Prompter::instance()->showModal(frmPictureSize) != Prompter::Ok)
            return;
        size = QSize(editPictureWidth->value(), editPictureHeight->value());
    }
    const WaitCursor wait;
    SaveChart(file, size);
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
    // A printer that cannot start painting throws, and nothing is printed.
    if (!painter.begin(&printer))
        throw EInOutError(QStringLiteral("Не удалось начать печать."));
    // The painter's origin is the printable area's corner.
    DBChart->render(&painter, QRectF(QPointF(), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
    painter.end();
}

void TfrmGraphPreview::btnCloseClick()
{
    // The same path as Esc and the close box.
    reject();
}
