#include "widgets/LedgerlyApplication.h"

#include "core/ErrorHandler.h"

LedgerlyApplication::LedgerlyApplication(int &argc, char **argv) : QApplication(argc, argv) {}

LedgerlyApplication::~LedgerlyApplication() = default;

bool LedgerlyApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The failed operation is abandoned here; the loop goes on with the next event.
        TErrorHandler::handleCurrentException(receiver);
    }
    return false;
}
