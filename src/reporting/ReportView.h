#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QScrollArea;
class QSpinBox;
class QToolButton;
class ReportLayout;

// The preview area: one page of a report at a time, with page navigation
// and zoom. Only the page shown is painted, so a long report opens at once.
class ReportView : public QWidget
{
    Q_OBJECT
public:
    explicit ReportView(QWidget *parent = nullptr);

    // The layout stays owned by the caller; nullptr shows nothing.
    void setReport(const ReportLayout *layout);
    int currentPage() const { return FPage; }
    void setPage(int page);
    int pageCount() const;
    // 1.0 = the page at its real size on the screen; 0 = as wide as the view.
    double zoom() const { return FZoom; }
    void setZoom(double zoom);
    // The page shown, as painted (for the tests and the screenshots).
    QLabel *pageLabel() const { return FPageLabel; }

    QToolButton *btnFirstPage = nullptr;
    QToolButton *btnPriorPage = nullptr;
    QSpinBox *editPage = nullptr;
    QLabel *lbPageCount = nullptr;
    QToolButton *btnNextPage = nullptr;
    QToolButton *btnLastPage = nullptr;
    QComboBox *cbZoom = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void updateControls();
    void turnPage(int step);

    const ReportLayout *FLayout = nullptr;
    int FPage = 0;
    double FZoom = 0;
    QScrollArea *FScroll = nullptr;
    QLabel *FPageLabel = nullptr;
};
