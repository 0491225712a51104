#include "widgets/LedgerlyApplication.h"
#include "widgets/WidgetPrompter.h"
#include "app/LedgerlyLiteFree.h"

int main(int argc, char *argv[])
{
    LedgerlyApplication app(argc, argv);
    WidgetPrompter prompter;
    Prompter::setInstance(&prompter);
    AppStartup startup;
    startup.Startup();
    const int result = startup.QuitRequested ? 0 : LedgerlyApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    return result;
}
