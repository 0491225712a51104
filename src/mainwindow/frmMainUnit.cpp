#include "frmMainUnit.h"

#include "AppInfo.h"
#include "dmDataManagerUnit.h"
#include "frmSplashUnit.h"

#include <QDir>
#include <QLabel>

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmMain"));
    resize(915, 534);
    auto *placeholder = new QLabel(this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    UpdateCaption();
}

void TfrmMain::HookDataManager()
{
    if (!dmDataManager)
        return;
    dmDataManager->OnDatabaseFileChange = [this](QObject *sender) { DatabaseFileChanged(sender); };
    dmDataManager->OnProviderChange = [this](QObject *sender) { ProviderChanged(sender); };
}

void TfrmMain::DatabaseFileChanged(QObject *) { UpdateCaption(); }

void TfrmMain::ProviderChanged(QObject *) {}

void TfrmMain::UpdateCaption()
{
    QString caption = AppInfo::title();
    if (dmDataManager) {
        const QString file = dmDataManager->GetDatabaseFile();
        if (!file.isEmpty())
            caption += QStringLiteral(" - ") + QDir::toNativeSeparators(file);
    }
    setWindowTitle(caption);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FFirstShow)
        return;
    FFirstShow = false;
    if (frmSplash)
        frmSplash->hide();
    // The whole history until a saved period is restored by the period selector.
    if (dmDataManager && dmDataManager->Connection->isOpen())
        dmDataManager->SetPeriod(QDate(), QDate());
}
