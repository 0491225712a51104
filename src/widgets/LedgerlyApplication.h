#pragma once

#include <QApplication>

// The application object. Every exception that escapes an event handler is
// caught here and handed to the installed error handler (a silent abort shows
// nothing); no exception crosses the event loop.
class LedgerlyApplication : public QApplication
{
    Q_OBJECT

public:
    LedgerlyApplication(int &argc, char **argv);
    ~LedgerlyApplication() override;

    bool notify(QObject *receiver, QEvent *event) override;
};
