#pragma once

#include <QApplication>

// The application object. Every exception that escapes an event handler is
// caught here and handed to the installed error handler (a silent abort shows
// nothing); no exception crosses the event loop.
class TApplication : public QApplication
{
    Q_OBJECT

public:
    TApplication(int &argc, char **argv);
    ~TApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
