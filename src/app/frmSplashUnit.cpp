/*
 * Draws a fixed-size, frameless splash window that stays on top, is centred on the primary screen
 * and carries a painted logo with a progress bar along its bottom edge. The constructor shows and
 * repaints the window at once. StepProgress moves the bar on by one and repaints in the same call,
 * so progress shows while no event loop runs. paintEvent paints everything except the bar, which
 * is a child widget drawn over it.
 */
#include "app/frmSplashUnit.h"

#include "core/AppInfo.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {
constexpr int kWidth = 348;
constexpr int kHeight = 194;
constexpr int kBarHeight = 12;
} // namespace

TfrmSplash::TfrmSplash(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmSplash"));
    setFixedSize(kWidth, kHeight);
    setWindowTitle(AppInfo::title());

    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setRange(0, 35);
    pbProgress->setValue(0);
    pbProgress->setTextVisible(false);
    // The bar is inset one pixel on the left, right and bottom so the frame from paintEvent stays
    // visible: with 348 x 194 and a 12-pixel bar, it covers x 1..346 and y 181..192, and the frame
    // lies at x 347 and y 193.
    pbProgress->setGeometry(1, kHeight - kBarHeight - 1, kWidth - 2, kBarHeight);

    // The window's centre, (173, 96), is placed on the centre of the available area; without a
    // primary screen it keeps its default position.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // repaint paints at once instead of queueing a paint event, which matters because start-up
    // runs before the message loop.
    repaint();
}

void TfrmSplash::StepProgress()
{
    // Past the bar's maximum of 35, QProgressBar ignores the new value, so further steps leave the
    // bar full.
    pbProgress->setValue(pbProgress->value() + 1);
    if (isVisible())
        repaint();
}

void TfrmSplash::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor(0xFA, 0xFA, 0xF5));

    // Vertical strip at the left edge (21 x 164) and a strip at the lower right (164 x 21).
    QLinearGradient left(0, 0, 0, 164);
    left.setColorAt(0, QColor(0x40, 0x80, 0x40));
    left.setColorAt(1, QColor(0x80, 0x40, 0x40));
    p.fillRect(QRect(1, 1, 21, 164), left);
    // The strip's right end is x 347, and its rows 160..180 end just above the bar, which starts
    // at row 181.
    QLinearGradient bottom(kWidth - 165, 0, kWidth - 1, 0);
    bottom.setColorAt(0, QColor(0xFA, 0xFA, 0xF5));
    bottom.setColorAt(1, QColor(0x40, 0x60, 0x90));
    p.fillRect(QRect(kWidth - 165, kHeight - kBarHeight - 22, 164, 21), bottom);

    // Logo area (309 x 128): a stack of coins and the product name.
    const QRect logo(30, 8, 309, 128);
    // Drawn from the bottom coin up, each 12 pixels higher and slightly darker, so each coin
    // overlaps the one below it; the top coin sits 34 pixels below the logo's top.
    for (int i = 0; i < 4; ++i) {
        const QRectF coin(logo.left() + 6, logo.top() + 70 - i * 12, 56, 22);
        p.setPen(QPen(QColor(0x8A, 0x6A, 0x10), 1.2));
        p.setBrush(QColor(0xE8 - i * 6, 0xC0 - i * 4, 0x40));
        p.drawEllipse(coin);
    }
    p.setPen(QColor(0x40, 0x80, 0x40));
    QFont title = font();
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(logo.left() + 72, logo.top() + 18, 235, 40), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Ledgerly"));
    p.setPen(QColor(0x80, 0x40, 0x40));
    title.setPixelSize(22);
    p.setFont(title);
    p.drawText(QRect(logo.left() + 72, logo.top() + 56, 235, 30), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Lite FREE"));
    QFont small = font();
    small.setPixelSize(12);
    p.setFont(small);
    p.setPen(QColor(0x50, 0x50, 0x50));
    p.drawText(QRect(logo.left() + 72, logo.top() + 90, 235, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Домашняя бухгалтерия"));
    p.drawText(QRect(logo.left() + 72, logo.top() + 108, 235, 18), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Версия ") + AppInfo::versionString());

    // One-pixel grey frame.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.setBrush(Qt::NoBrush);
    // Antialiasing is off and the rectangle is shrunk by one so the one-pixel pen lands inside the
    // widget on whole pixels.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
