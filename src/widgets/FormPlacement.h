#pragma once

#include <QObject>
#include <QString>

class QWidget;

// Keeps a window's position, size and state under a settings key: restored
// when the window is first shown, saved whenever it is closed or hidden.
// Without a stored placement the window is centred on the screen.
class FormPlacement : public QObject
{
    Q_OBJECT
public:
    // key: the window's name, a sub-key of the application's settings
    // ("frmEditAccount"); application: Settings::applicationTitle() or the
    // fixed "Ledgerly Lite" for the windows that use fixed keys.
    static FormPlacement *attach(QWidget *window, const QString &key, const QString &application = QString());

    void save();
    void restore();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    FormPlacement(QWidget *window, const QString &key, const QString &application);
    // Shrinks and moves the window into the screen's available area.
    void keepOnScreen();
    QWidget *FWindow;
    QString FKey;
    QString FApplication;
    bool FRestored = false;
};
