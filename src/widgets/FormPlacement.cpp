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
    FRestored = true;
    const Settings s(Settings::User, FKey, FApplication);
    const QByteArray geometry = s.readBinary(QStringLiteral("Placement"));
    if (!geometry.isEmpty() && FWindow->restoreGeometry(geometry))
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect r = FWindow->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        FWindow->move(r.topLeft());
    }
}

bool FormPlacement::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == FWindow) {
        if (event->type() == QEvent::Show && !FRestored)
            restore();
        else if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
            save();
    }
    return QObject::eventFilter(watched, event);
}
