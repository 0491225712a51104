/*
 * Shows one page of a ReportLayout at a time as a pixmap in a scroll area, with buttons, a page
 * box, Page Up/Down and a zoom list for moving and scaling. setReport, setPage, setZoom and
 * fit-width resizes all lead to render. render refreshes the controls and paints only the current
 * page through ReportPainter, at a pixel density derived from the zoom. FPage counts from 0, while
 * the page box shows pages from 1. updateControls writes the box with its signals blocked, so that
 * write does not call back into setPage. The layout is borrowed and must outlive its display.
 */
#include "reporting/ReportView.h"

#include "core/Guarded.h"
#include "widgets/AppIcons.h"
#include "reporting/ReportLayout.h"
#include "reporting/ReportPainter.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Builds an auto-raised tool button with a themed icon. AppIcons is given a standard pixmap and a
// short text to use when the theme lacks the icon.
QToolButton *navButton(QWidget *parent, const char *name, const QString &theme, QStyle::StandardPixmap fallback,
                       const QString &text, const QString &hint)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setIcon(AppIcons::icon(theme, fallback, text));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
}
} // namespace

ReportView::ReportView(QWidget *parent) : QWidget(parent)
{
    btnFirstPage = navButton(this, "btnFirstPage", QStringLiteral("go-first"), QStyle::SP_MediaSkipBackward,
                             QStringLiteral("|<"), QStringLiteral("Первая страница"));
    btnPriorPage = navButton(this, "btnPriorPage", QStringLiteral("go-previous"), QStyle::SP_ArrowBack,
                             QStringLiteral("<"), QStringLiteral("Предыдущая страница"));
    btnNextPage = navButton(this, "btnNextPage", QStringLiteral("go-next"), QStyle::SP_ArrowForward,
                            QStringLiteral(">"), QStringLiteral("Следующая страница"));
    btnLastPage = navButton(this, "btnLastPage", QStringLiteral("go-last"), QStyle::SP_MediaSkipForward,
                            QStringLiteral(">|"), QStringLiteral("Последняя страница"));
    editPage = new QSpinBox(this);
    editPage->setObjectName(QStringLiteral("editPage"));
    editPage->setMinimum(1);
    // With keyboard tracking off, valueChanged comes only when a typed number is confirmed, not on
    // each digit.
    editPage->setKeyboardTracking(false);
    lbPageCount = new QLabel(this);
    lbPageCount->setObjectName(QStringLiteral("lbPageCount"));
    cbZoom = new QComboBox(this);
    cbZoom->setObjectName(QStringLiteral("cbZoom"));
    // 0: the page as wide as the window.
    cbZoom->addItem(QStringLiteral("По ширине"), 0.0);
    // The item data is the factor setZoom takes, for example 125 becomes 1.25.
    for (int percent : {50, 75, 100, 125, 150, 200})
        cbZoom->addItem(QStringLiteral("%1 %").arg(percent), percent / 100.0);
    // Set before the connections, so no signal reaches setZoom. FZoom already starts at 0, which
    // matches this item.
    cbZoom->setCurrentIndex(0);
    cbZoom->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Wide enough for five digits, plus room for the arrows.
    editPage->setMinimumWidth(editPage->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 30);

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(4, 2, 4, 2);
    bar->addWidget(btnFirstPage);
    bar->addWidget(btnPriorPage);
    bar->addSpacing(4);
    bar->addWidget(new QLabel(QStringLiteral("Страница"), this));
    bar->addWidget(editPage);
    bar->addWidget(lbPageCount);
    bar->addSpacing(4);
    bar->addWidget(btnNextPage);
    bar->addWidget(btnLastPage);
    bar->addSpacing(16);
    bar->addWidget(new QLabel(QStringLiteral("Масштаб"), this));
    bar->addSpacing(4);
    bar->addWidget(cbZoom);
    bar->addStretch(1);

    // Created without a parent; setWidget makes the scroll area its owner.
    FPageLabel = new QLabel;
    FPageLabel->setObjectName(QStringLiteral("lbPage"));
    FPageLabel->setAlignment(Qt::AlignCenter);
    FScroll = new QScrollArea(this);
    FScroll->setObjectName(QStringLiteral("scrollPage"));
    FScroll->setBackgroundRole(QPalette::Dark);
    FScroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    FScroll->setWidget(FPageLabel);
    // The label keeps the pixmap's size, so scroll bars appear when the page is larger than the
    // view.
    FScroll->setWidgetResizable(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(FScroll, 1);

    connect(btnFirstPage, &QToolButton::clicked, this, guarded([this] { setPage(0); }));
    connect(btnPriorPage, &QToolButton::clicked, this, guarded([this] { setPage(FPage - 1); }));
    connect(btnNextPage, &QToolButton::clicked, this, guarded([this] { setPage(FPage + 1); }));
    connect(btnLastPage, &QToolButton::clicked, this, guarded([this] { setPage(pageCount() - 1); }));
    // The box counts from 1 and FPage from 0, for example box 3 is page 2.
    connect(editPage, &QSpinBox::valueChanged, this, guarded([this](int value) { setPage(value - 1); }));
    connect(cbZoom, &QComboBox::currentIndexChanged, this,
            guarded([this](int index) { setZoom(cbZoom->itemData(index).toDouble()); }));
    // Page Up and Page Down turn the pages, as in a printed report, wherever
    // the focus is in the window: the page box would step them by ten, the
    // scroll area would only scroll.
    for (const auto &[key, step] : {std::pair{Qt::Key_PageUp, -1}, std::pair{Qt::Key_PageDown, 1}}) {
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        // Active anywhere in the window that contains the view.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, guarded([this, step = step] { turnPage(step); }));
    }
    // With no layout yet: the box maximum is 1, the label reads "из 0" and every button is
    // disabled.
    updateControls();
}

int ReportView::pageCount() const
{
    return FLayout ? FLayout->pageCount() : 0;
}

void ReportView::setReport(const ReportLayout *layout)
{
    FLayout = layout;
    // A new report always opens at its first page, and render runs even when FPage was already 0.
    FPage = 0;
    render();
}

void ReportView::setPage(int page)
{
    // Clamps into range. With 10 pages, 12 becomes 9 and -1 becomes 0. With no pages the result is
    // 0.
    page = qBound(0, page, qMax(0, pageCount() - 1));
    // The repaint is skipped only when the same page is already painted. An empty pixmap means
    // nothing has been drawn yet.
    if (page == FPage && !FPageLabel->pixmap().isNull())
        return;
    FPage = page;
    render();
    // A newly shown page starts at its top.
    FScroll->verticalScrollBar()->setValue(0);
}

void ReportView::setZoom(double zoom)
{
    // Negative zooms are ignored, and an unchanged one avoids a repaint. Zero means fit to width.
    if (zoom < 0 || zoom == FZoom)
        return;
    FZoom = zoom;
    render();
}

void ReportView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only fit-width depends on the view's width, so fixed zooms need no repaint on resize.
    if (FZoom == 0)
        render();
}

void ReportView::render()
{
    updateControls();
    if (!FLayout || pageCount() == 0) {
        FPageLabel->setPixmap(QPixmap());
        FPageLabel->resize(0, 0);
        return;
    }
    // logicalDpiX / 25.4 is dots per millimetre at real size. For example, at 96 dpi that is about
    // 3.78, and at 150 % about 5.67.
    double dotsPerMm = logicalDpiX() / 25.4 * FZoom;
    if (FZoom == 0) {
        // As wide as the visible area, less a margin and the vertical scroll bar.
        const int width = FScroll->width() - FScroll->verticalScrollBar()->sizeHint().width() - 24;
        dotsPerMm = qMax(1.0, width / FLayout->reportTemplate().pageSizeMm().width());
    }
    // The image is painted in physical pixels and tagged with the same ratio, so it shows at its
    // logical size and stays sharp on high-DPI screens.
    dotsPerMm *= devicePixelRatioF();
    QImage image = ReportPainter::pageImage(*FLayout, FPage, dotsPerMm);
    image.setDevicePixelRatio(devicePixelRatioF());
    FPageLabel->setPixmap(QPixmap::fromImage(image));
    // Needed because the scroll area does not resize its widget by itself.
    FPageLabel->resize(FPageLabel->sizeHint());
}

void ReportView::updateControls()
{
    const int count = pageCount();
    // Keeps the setValue below from emitting valueChanged and turning the page again.
    const QSignalBlocker block(editPage);
    // At least 1, since the minimum is 1.
    editPage->setMaximum(qMax(1, count));
    editPage->setValue(FPage + 1);
    lbPageCount->setText(QStringLiteral("из %1").arg(count));
    btnFirstPage->setEnabled(FPage > 0);
    btnPriorPage->setEnabled(FPage > 0);
    // Next and Last are enabled only while a later page exists: with 5 pages, on FPage 4 they are
    // disabled.
    btnNextPage->setEnabled(FPage + 1 < count);
    btnLastPage->setEnabled(FPage + 1 < count);
}

void ReportView::turnPage(int step)
{
    // A page number typed but not yet confirmed counts first.
    if (editPage->hasFocus())
        editPage->interpretText();
    setPage(FPage + step);
}
