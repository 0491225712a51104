/*
 * Stores and restores a window's geometry through Settings, driven by an event filter installed on
 * the window itself. The object is a child of the window, so it lives as long as the window; the
 * private constructor makes attach the only way to create one. The first Show event calls restore,
 * which applies the saved geometry or centres the window on the primary screen, and in both cases
 * pulls it back into the available screen area. Every Hide or Close event writes the geometry
 * again.
 */
#include "widgets/FormPlacement.h"

#include "core/Settings.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

FormPlacement::FormPlacement(QWidget *window, const QString &key, const QString &application)
    : QObject(window), FWindow(window), FKey(key),
      FApplication(application.isEmpty() ? Settings::applicationTitle() : application)
{
    setObjectName(QStringLiteral("FormPlacement"));
    window->installEventFilter(this);
}

FormPlacement *FormPlacement::attach(QWidget *window, const QString &key, const QString &application)
{
    return new FormPlacement(window, key, application);
}

void FormPlacement::save()
{
    Settings s(Settings::User, FKey, FApplication);
    s.writeBinary(QStringLiteral("Placement"), FWindow->saveGeometry());
}

void FormPlacement::restore()
{
    // The flag is set first, so a later Show after a hide never restores again and the placement
    // the user has since chosen stays.
    FRestored = true;
    const Settings s(Settings::User, FKey, FApplication);
    const QByteArray geometry = s.readBinary(QStringLiteral("Placement"));
    // An empty geometry, or one that restoreGeometry refuses, falls through to centring.
    if (!geometry.isEmpty() && FWindow->restoreGeometry(geometry)) {
        keepOnScreen();
        return;
    }
    // The window is fitted before it is centred, so the centred frame already has the shrunk size.
    keepOnScreen();
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = FWindow->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        FWindow->move(r.topLeft());
    }
}

void FormPlacement::keepOnScreen()
{
    // A saved size from a bigger screen, or a window stretched by a long text,
    // must not leave its buttons out of reach.
    if (FWindow->isMaximized() || FWindow->isFullScreen())
        return;
    const QScreen *screen = FWindow->screen() ? FWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    // The frame margins are subtracted to get the client size that fits, e.g. a 30-pixel title bar
    // on a 1040-pixel-high work area leaves 1010 pixels.
    const QSize frameExtra = FWindow->frameGeometry().size() - FWindow->geometry().size();
    const QSize room = avail.size() - frameExtra;
    const QSize size = FWindow->size();
    if (size.width() > room.width() || size.height() > room.height())
        FWindow->resize(qMin(size.width(), room.width()), qMin(size.height(), room.height()));
    QRect frame = FWindow->frameGeometry();
    if (frame.right() > avail.right())
        frame.moveRight(avail.right());
    if (frame.bottom() > avail.bottom())
        frame.moveBottom(avail.bottom());
    if (frame.left() < avail.left())
        frame.moveLeft(avail.left());
    if (frame.top() < avail.top())
        frame.moveTop(avail.top());
    // The window is moved only when a side was actually pulled in.
    if (frame.topLeft() != FWindow->frameGeometry().topLeft())
        FWindow->move(frame.topLeft());
}

bool FormPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FWindow) {
        if (event->type() == QEvent::Show && !FRestored)
            restore();
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            save();
    }
    // The filter never consumes an event: the window still handles Show, Hide and Close itself.
    return QObject::eventFilter(watched, event);
}
