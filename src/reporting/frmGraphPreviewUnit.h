#pragma once

#include "store/ChartData.h"

#include <QDate>
#include <QDialog>
#include <QHash>

class QChart;
class QChartView;
class QPieSlice;
class QPushButton;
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

    // Switches to a chart and draws it for the current period.
    void ShowChart(Chart chart);
    Chart CurrentChart() const;
    // Reads the figures again for the data store's period and draws them.
    void RefreshChart();
    // The donut of the category's subcategories; "назад" returns.
    void DrillDown(qint64 category, const QString &title);
    void DrillUp();
    qint64 DrilledCategory() const { return FDrilled; }
    // The chart as a picture: SVG for a ".svg" name, PNG otherwise.
    void SaveChart(const QString &fileName);

    void btnBackClick();
    void btnSaveAsClick();
    void btnPrintClick();
    void btnCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void drawShares(ChartData::Kind kind);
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
};

inline TfrmGraphPreview *frmGraphPreview = nullptr;
