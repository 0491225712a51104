#pragma once

#include <QList>
#include <QObject>
#include <QString>

class Money;
class QAction;

// The one list of named commands, in the order the menus expect.
class ActionList : public QObject
{
    Q_OBJECT
public:
    explicit ActionList(QObject *parent = nullptr);

    QList<QAction *> actions() const { return FActions; }
    // Null when there is no action of that name.
    QAction *action(const QString &name) const;
    void add(QAction *action) { FActions.append(action); }

    // The group an action belongs to (the menu it is listed in); empty for none.
    static QString category(const QAction *action);
    // Index into the shared picture list, or -1 for none.
    static int imageIndex(const QAction *action);

private:
    QList<QAction *> FActions;
};

// The command module: every user command as one named action in alMain.
// Menus, bars and grids bind to these actions; a handler named after its
// action with "Execute" runs when the action is triggered.
class TdmActionManager : public QObject
{
    Q_OBJECT
public:
    explicit TdmActionManager(QObject *parent = nullptr);
    ~TdmActionManager() override;

    ActionList *alMain = nullptr;

    QAction *actEditCategories = nullptr;
    QAction *actEditCurrencies = nullptr;
    QAction *actExit = nullptr;
    QAction *actAbout = nullptr;
    QAction *actContents = nullptr;
    QAction *actAddAccount = nullptr;
    QAction *actEditAccount = nullptr;
    QAction *actRemoveAccount = nullptr;
    QAction *actAddIncoming = nullptr;
    QAction *actEditIncoming = nullptr;
    QAction *actRemoveIncoming = nullptr;
    QAction *actPlaneIncoming = nullptr;
    QAction *actAddOutcoming = nullptr;
    QAction *actEditOutcoming = nullptr;
    QAction *actRemoveOutcoming = nullptr;
    QAction *actPlaneOutcoming = nullptr;
    QAction *actClearDB = nullptr;
    QAction *actEditSettings = nullptr;
    QAction *actAccountsReport = nullptr;
    QAction *actIncomingsReport = nullptr;
    QAction *actOutcomingsReport = nullptr;
    QAction *actBackupDB = nullptr;
    QAction *actRecoveryDB = nullptr;
    QAction *actRecalc = nullptr;
    QAction *actProductSite = nullptr;
    QAction *actImport = nullptr;
    QAction *actExport = nullptr;
    QAction *actOpenDB = nullptr;
    QAction *actAddOutcomingFromReference = nullptr;
    QAction *actAddIncomingFromReference = nullptr;
    QAction *actIncomingsReference = nullptr;
    QAction *actOutcomingReference = nullptr;
    QAction *actAddIncomingToReference = nullptr;
    QAction *actAddOutcomingToreference = nullptr;
    QAction *actCreateNewDB = nullptr;
    QAction *actCompactDB = nullptr;
    QAction *actIncomingsGraph = nullptr;
    QAction *actOutcomingsGraph = nullptr;
    QAction *actAccountsGraph = nullptr;

    // The removal question's amount: two decimals, the user's decimal
    // separator, no grouping, then " р." whatever the currency.
    static QString RemovalAmountText(const Money &amount);

    // Follows the data store's book: a command that changes the book is
    // enabled only while a book is open that can be written, one that reads
    // it only while a book is open.
    void HookDataManager();
    void UpdateBookActions();

signals:
    // "Выход": the main window, a layer above, closes itself.
    void exitRequested();

public slots:
    void actEditCategoriesExecute();
    void actEditCurrenciesExecute();
    void actExitExecute();
    void actAboutExecute();
    void actContentsExecute();
    void actAddAccountExecute();
    void actEditAccountExecute();
    void actRemoveAccountExecute();
    void actAddIncomingExecute();
    void actEditIncomingExecute();
    void actRemoveIncomingExecute();
    void actAddOutcomingExecute();
    void actEditOutcomingExecute();
    void actRemoveOutcomingExecute();
    void actClearDBExecute();
    void actEditSettingsExecute();
    void actRecalcExecute();
    void actProductSiteExecute();
    void actExportExecute();
    void actAddOutcomingFromReferenceExecute();
    void actAddIncomingFromReferenceExecute();
    void actIncomingsReferenceExecute();
    void actOutcomingReferenceExecute();
    void actAddIncomingToReferenceExecute();
    void actAddOutcomingToreferenceExecute();
    void actIncomingsGraphExecute();
    void actOutcomingsGraphExecute();
    void actAccountsGraphExecute();
    void actAccountsReportExecute();
    void actIncomingsReportExecute();
    void actOutcomingsReportExecute();
    void actOpenDBExecute();
    void actCreateNewDBExecute();
    void actBackupDBExecute();
    void actRecoveryDBExecute();
    void actCompactDBExecute();

public:
    // The new-book dialog's close check: an existing file is refused with a
    // message, and the dialog is shown again.
    bool dlgNewDBSaveCanClose(const QString &path);
    // Opens another book in place of the open one; a file that cannot be
    // opened is told in a message and the open book stays. True when opened.
    bool OpenBook(const QString &path);

private:
    // The twins of the income and expense commands.
    struct RecordKind;
    static const RecordKind &Incomings();
    static const RecordKind &Outcomings();
    void RemoveRecord(const RecordKind &kind);
    void CopyToReference(const RecordKind &kind);
    void CreateActions();
};

inline TdmActionManager *dmActionManager = nullptr;
