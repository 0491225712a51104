#pragma once

#include <QMainWindow>

// The main window.
class TfrmMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);

    // Listens to the data store's change of file and of provider.
    void HookDataManager();
    void DatabaseFileChanged(QObject *sender);
    void ProviderChanged(QObject *sender);
    void UpdateCaption();

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool FFirstShow = true;
};

inline TfrmMain *frmMain = nullptr;
