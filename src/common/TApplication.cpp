#include "TApplication.h"

#include "ErrorHandler.h"

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

TApplication::~TApplication() = default;

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The failed operation is abandoned here; the loop goes on with the next event.
        TErrorHandler::handleCurrentException(receiver);
    }
    return false;
}
