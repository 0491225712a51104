#pragma once

#include "store/ChartData.h"

#include <QDate>
#include <QDialog>
#include <QHash>

class QChart;
class QChartView;
class QDialog;
class QPieSlice;
class QPushButton;
class QSpinBox;
class QTabBar;
class QToolButton;

// "Диаграммы и графики": incomes and expenses by category (a donut that
// drills into subcategories), month by month, and the accounts' balances
// over time, for the main window's period.
class TfrmGraphPreview : public QDialog
{
    Q_OBJECT
public:
    enum Chart { chIncomings, chOutcomings, chMonths, chBalances };

    explicit TfrmGraphPreview(QWidget *parent = nullptr);

    QTabBar *tbCharts = nullptr;
    QPushButton *btnBack = nullptr;
    QToolButton *btnAccounts = nullptr;
    QChartView *DBChart = nullptr;
    QPushButton *btnSaveAs = nullptr;
    QPushButton *btnPrint = nullptr;
    QPushButton *btnClose = nullptr;
    // The size of a PNG picture, asked before it is written.
    QDialog *frmPictureSize = nullptr;
    QSpinBox *editPictureWidth = nullptr;
    QSpinBox *editPictureHeight = nullptr;

    // Switches to a chart and draws it for the current period.
    void ShowChart(Chart chart);
    Chart CurrentChart() const;
    // Reads the figures again for the data store's period and draws them.
    void RefreshChart();
    // The donut of the category's subcategories, or of the categories
    // gathered into "Прочее" (ChartData::Slice::OtherId); "назад" returns.
    void DrillDown(qint64 category, const QString &title);
    void DrillUp();
    qint64 DrilledCategory() const { return FDrilled; }
    // The chart as a picture: SVG for a ".svg" name, PNG otherwise; drawn at
    // the given size (invalid: as shown).
    void SaveChart(const QString &fileName, const QSize &size = QSize());
    // The bar chart of the period groups months into years beyond this many months.
    static constexpr int MaxMonthBars = 36;

    void btnBackClick();
    void btnSaveAsClick();
    void btnPrintClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void drawShares(ChartData::Kind kind);
    QString monthTip(const ChartData::Month &m, bool year) const;
    void drawMonths();
    void drawBalances();
    void drawEmpty(QChart *chart);
    void setChart(QChart *chart);
    void sliceClicked(QPieSlice *slice);
    void checkPeriod();
    QString money(const Money &m) const;

    bool FFollowing = false;
    QDate FFrom;
    QDate FTo;
    bool FShownOnce = false;
    qint64 FDrilled = -1;
    QString FDrilledTitle;
    QString FCurrency;
    QHash<QPieSlice *, qint64> FSliceIds;
    // Accounts drawn beside the total, by id: none until chosen, a line per
    // account of a book with many would hide the total.
    QList<qint64> FShownAccounts;
    // The line of all accounts together; hidden, the chosen accounts have the axis alone.
    bool FShowTotal = true;
    // The category drilled into came from "Прочее": "назад" returns there.
    bool FDrilledFromOther = false;
};

inline TfrmGraphPreview *frmGraphPreview = nullptr;
