#include "LedgerlyLiteFree.h"
#include "TApplication.h"
#include "WidgetPrompter.h"

int main(int argc, char *argv[])
{
    TApplication app(argc, argv);
    WidgetPrompter prompter;
    Prompter::setInstance(&prompter);
    TAppStartup startup;
    startup.Startup();
    const int result = TApplication::exec();
    startup.Shutdown();
    Prompter::setInstance(nullptr);
    return result;
}
