/*
 * Shows a small frameless, always-on-top progress window that does not block its caller: the
 * caller sets the message and the count, then calls Step once per record while it keeps working on
 * the same thread. Each change repaints at once while the window is visible, since no event loop
 * runs in between to draw it. Showing centres the window on the primary screen, resets the bar and
 * sets a wait cursor; hiding restores that cursor, and FCursorSet keeps the two calls paired.
 */
#include "mainwindow/frmProcessIndicatorUnit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

TfrmProcessIndicator::TfrmProcessIndicator(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmProcessIndicator"));
    setFixedSize(240, 80);
    setModal(false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 10);
    lbMessage = new QLabel(this);
    lbMessage->setObjectName(QStringLiteral("lbMessage"));
    lbMessage->setWordWrap(true);
    lbMessage->setAlignment(Qt::AlignCenter);
    // Leaves room for two lines of a wrapped message inside the fixed-size window.
    lbMessage->setMinimumHeight(2 * fontMetrics().height());
    pbProgress = new QProgressBar(this);
    pbProgress->setObjectName(QStringLiteral("pbProgress"));
    pbProgress->setMinimum(0);
    pbProgress->setTextVisible(false);
    layout->addWidget(lbMessage);
    layout->addWidget(pbProgress);
}

void TfrmProcessIndicator::SetMessage(const QString &text)
{
    lbMessage->setText(text);
    if (isVisible())
        repaint();
}

// With n records the bar runs from 0 to n - 1: n = 5 gives a maximum of 4, and n of 0 or 1 gives
// 0.
void TfrmProcessIndicator::SetCount(int n) { pbProgress->setMaximum(qMax(0, n - 1)); }

void TfrmProcessIndicator::Step()
{
    // Clamped at the maximum, so extra steps leave the bar full.
    pbProgress->setValue(qMin(pbProgress->maximum(), pbProgress->value() + 1));
    if (isVisible())
        repaint();
}

void TfrmProcessIndicator::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    pbProgress->setValue(0);
    if (!FCursorSet) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        FCursorSet = true;
    }
}

void TfrmProcessIndicator::hideEvent(QHideEvent *event)
{
    if (FCursorSet) {
        QApplication::restoreOverrideCursor();
        FCursorSet = false;
    }
    QDialog::hideEvent(event);
}

void TfrmProcessIndicator::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(palette().color(QPalette::Dark));
    // A one-pixel frame in the palette's dark colour, since the window has no frame of its own.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}
