#pragma once

#include "core/Money.h"
#include "store/CurrencyRates.h"
#include "store/DataSet.h"
#include "store/DbConnection.h"
#include "store/ReportQuery.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>

class AccountTotals;
class QLockFile;

// The main currency as the grids' footers need it.
struct TCurrencyInfo {
    QString title;
    QString ShortTitle;
    QString code;
    double scale = 1.0;
};

// The process-wide work date: today at start, changed only by the main window.
extern QDate WorkDate;

// The data store: owns the one connection and every dataset, the connection
// settings, the database file's life, the period and the account statistics.
class TdmDataManager : public QObject
{
    Q_OBJECT
public:
    using Notification = std::function<void(QObject *sender)>;

    explicit TdmDataManager(QObject *parent = nullptr);
    ~TdmDataManager() override;

    // The built-in connection string, used when the settings hold none.
    static QString defaultConnectionString();
    // The connection string with its "Data Source" pair set to path (added at
    // the end when missing, removed for an empty path); every pair ends with ";".
    static QString RewriteDataSource(const QString &connectionString, const QString &path);

    // --- connection and file ------------------------------------------------
    QString GetConnectionString() const { return Connection->connectionString(); }
    void SetConnectionString(const QString &text);
    QString GetDatabaseFile() const;
    QString GetProvider() const;
    // Both switch books as SwitchBook does.
    void SetDatabaseFile(const QString &path);
    // Opens the book the connection string names in place of the open one.
    // The new file is checked (it exists, is intact and is a book of this
    // program) before the open book is given up; when the new book cannot be
    // opened after all, the previous one is opened again and the failure is
    // raised (EAbort when the user gave the book up). The change hooks run
    // once the new book is open: a file that never opened joins no list.
    void SwitchBook(const QString &connectionString);
    // Opening takes the book for this copy of the program (a lock file beside
    // it, "<book>.lock"), checks that the file is a book of the program before
    // anything is written to it, then upgrades it when needed and opens the
    // datasets.
    void OpenDataSets();
    // Closes the datasets and the connection and gives the book up.
    void CloseDataSets();
    // Builds the new book under a temporary name in the same folder and
    // renames it into place only when every statement succeeded.
    bool CreateDatabase(const QString &connectionString);
    bool UpdateDatabase(const QString &connectionString);
    bool CompactDatabase(const QString &source, const QString &destination);
    // True when table has a row whose field equals value. Names come from the
    // program and are checked; the value is bound.
    bool ValueExists(const QString &fieldName, const QVariant &value, const QString &tableName);
    // The engine's date literal for a date the program itself formats.
    static QString DateToSQL(const QDate &date);

    // --- the book's state ----------------------------------------------------
    // Why the open book cannot be written.
    enum ReadOnlyReason {
        Writable,
        ReadOnlyByChoice, // another copy of the program has the book: opened only to read
        ReadOnlyFile,     // the file or its folder cannot be written
    };
    // True once every dataset of a book opened; false after a failed opening
    // and after closing.
    bool IsBookOpen() const { return FBookOpen; }
    bool IsReadOnly() const { return FReadOnly != Writable; }
    // A book is open and may be written: what every command that writes needs.
    bool IsBookWritable() const { return IsBookOpen() && !IsReadOnly(); }
    ReadOnlyReason GetReadOnlyReason() const { return FReadOnly; }
    // Fails with a message in the user's words unless a book is open that can
    // be written: commands that change the book call it before they ask or
    // show anything.
    void RequireWritable() const;
    // Asked when another running copy of the program holds the book: true opens
    // it read-only, false gives it up (the opening then ends with EAbort).
    // Without a handler the opening fails with a message.
    std::function<bool(const QString &file)> OnBookInUse;
    // Asked when the book's lock names another computer (a book on a shared
    // or synchronised folder), whose copy cannot be checked from here: true
    // takes the book over, false opens it read-only. Without a handler the
    // book counts as in use.
    std::function<bool(const QString &file, const QString &host)> OnBookMarkedElsewhere;

    // --- period and statistics ---------------------------------------------
    QDate PeriodFrom;
    QDate PeriodTo;
    void SetPeriod(const QDate &from, const QDate &to);
    // The period the main window will apply when it is first shown, told
    // before the data store exists: the record tables then load filtered at
    // once instead of loading every record first.
    static void PresetPeriodFilter(const QDate &from, const QDate &to);
    // A book named on the command line, told before the data store exists:
    // it opens for this run only, in place of the one the settings name, and
    // the settings keep the user's own book unless the user switches books.
    static void PresetBookForThisRun(const QString &file);
    // Rebuilds the four statistic queries for the period. Either every figure
    // is replaced or none: a failure leaves the previous figures. A sum that
    // does not fit the money range shows empty while the other figures show;
    // StatisticsWarning then names the account (and statisticsWarning tells
    // of it when the text changes).
    void RefreshStatistics();
    // The statistics and the accounts read again: what a command that moved
    // balances shows once it committed.
    void refreshFigures();
    QString StatisticsWarning() const { return FStatisticsWarning; }
    // What a recalculation reads. FromRecords sums every stored record: the
    // user's repair command, which also makes the running totals anew.
    // FromRunningTotals takes the per-account totals that the connection keeps
    // equal to the records, for a command that moved records itself; it sums
    // the records when those totals cannot be trusted.
    enum class Recount { FromRecords, FromRunningTotals };
    // Recomputes every account's cur_balance from the stored records, inside a
    // transaction of its own, or a savepoint when the caller's transaction is
    // open; then refreshes the statistics and the accounts.
    void RecalcBalances(Recount how = Recount::FromRecords);
    // The balance write alone, for a caller that moves records in its own
    // transaction and refreshes the views after it committed.
    void RecalcStoredBalances(Recount how = Recount::FromRecords);
    // Before a command clears whole record tables, inside its transaction:
    // the running totals step aside so the engine clears each table at once
    // instead of record by record; the recount that follows makes them anew.
    void ForgetRunningTotals();
    TCurrencyInfo GetMainCurrency();
    QDate GetFirstDate();
    QDate GetLastDate();

    // --- settings -----------------------------------------------------------
    QString CurrenciesQuery;
    QString ProductSiteQuery;
    QString SupportEMail;

    Notification OnDatabaseFileChange;
    Notification OnProviderChange;
    // Called after each dataset opened but the last (the splash progress).
    std::function<void()> OnStepProgress;

    // --- the connection and the datasets ------------------------------------
    std::unique_ptr<DbConnection> Connection;

    DataSet *CurrenciesTable = nullptr;
    DataSet *AccountsTable = nullptr;
    DataSet *qCurrencies = nullptr;
    DataSet *qAccounts = nullptr;
    DataSet *qAccountsFull = nullptr;
    DataSet *qIncomingsStat = nullptr;
    DataSet *qOutcomingsStat = nullptr;
    DataSet *tbIncomings = nullptr;
    DataSet *tbOutcomings = nullptr;
    DataSet *qInSubcat = nullptr;
    DataSet *qOutSubcat = nullptr;
    DataSet *tbIncomingCategories = nullptr;
    DataSet *tbIncomingSubcategories = nullptr;
    DataSet *tbOutcomingCategories = nullptr;
    DataSet *tbOutcomingSubcategories = nullptr;
    DataSet *tbIncomingsReference = nullptr;
    DataSet *tbOutcomingsReference = nullptr;
    DataSet *qAccountsIn1Stat = nullptr;
    DataSet *qAccountsIn2Stat = nullptr;
    DataSet *qAccountsOut1Stat = nullptr;
    DataSet *qAccountsOut2Stat = nullptr;

    // Data sources: the windows bind to the datasets' models directly.
    DataSet *CurrenciesSource = nullptr;
    DataSet *AccountsSource = nullptr;
    DataSet *dsCurrencies = nullptr;
    DataSet *dsAccounts = nullptr;
    DataSet *dsAccountsFull = nullptr;
    DataSet *dsIncomings = nullptr;
    DataSet *dsOutcomings = nullptr;
    DataSet *dsIncomingCategories = nullptr;
    DataSet *dsIncomingSubcategories = nullptr;
    DataSet *dsOutcomingCategories = nullptr;
    DataSet *dsOutcomingSubcategories = nullptr;
    DataSet *dsIncomingsReference = nullptr;
    DataSet *dsOutcomingsReference = nullptr;

    // The calculation handler of AccountsTable.
    static void tbAccountsStatCalcFields(const DataSet &ds, int row, QHash<QString, QVariant> &values);

    // Creation and destruction handlers. The owner calls them around the
    // object's life so that a failing handler still leaves the module in place.
    void DataModuleCreate();
    void DataModuleDestroy();

signals:
    // A book was opened or closed, or an opening failed (IsBookOpen tells which).
    void bookStateChanged();
    // SetPeriod chose another period (its figures are already refreshed).
    void periodChanged();
    // Figures that did not fit the money range, named by account; empty again
    // once every figure fits.
    void statisticsWarning(const QString &text);

private:
    void takeBook(const QString &file);
    void releaseBook();
    DataSet *makeDataSet(const QString &name);
    void defineDataSets();
    void applyPeriodFilter();
    void stepProgress();

    std::unique_ptr<QLockFile> FLock;
    // What the next opening of the connection checks in the book, once the
    // engine has rolled back a journal left beside it.
    enum class PendingCheck { None, Quick, Full };
    PendingCheck FPendingCheck = PendingCheck::None;
    bool FBookOpen = false;
    ReadOnlyReason FReadOnly = Writable;
    // The period was set at least once: a book opened later gets its figures
    // for it, not the statements the queries start with.
    bool FPeriodSet = false;
    // The open book came from the command line and is not to be remembered.
    bool FBookForThisRun = false;
    QString FStatisticsWarning;
    // The running totals of the open connection, made when first needed.
    std::unique_ptr<AccountTotals> FTotals;

public:
    // --- currency-rate download -------------------------------------------------
    // The template with today's date put in (the computer's date, not WorkDate).
    static QString ExpandQueryTemplate(const QString &queryTemplate);
    // Fetches the day's rates from the address CurrenciesQuery gives and
    // writes them into the currencies with the same code, each under its own
    // transaction; returns what changed. Throws ENoConnection when the server
    // cannot be reached within CurrencyRatesTimeout, ERatesFeedError when its
    // reply cannot be read (nothing is then changed).
    CurrencyRates::Update UpdateCurrencyRates();
    // The two halves of it for a download the window runs in the background:
    // the address the template gives today, and the writing of a reply.
    QUrl CurrencyRatesAddress() const;
    CurrencyRates::Update ApplyCurrencyRates(const QByteArray &reply);
    int CurrencyRatesTimeout = CurrencyRates::DefaultTimeout; // milliseconds
    // Whether a currency is marked main: without one, totals in the main
    // currency mean nothing.
    bool HasMainCurrency();

    // --- printed reports ----------------------------------------------------
    // What the window layer does during a run: the store shows nothing.
    struct ReportHooks {
        // Called once the definition and its query text were read, before any
        // question: the caller loads the report's template here.
        std::function<void(const ReportDefinition &)> prepare;
        // Asked for a definition with CONFIG=PERIOD: the title and the proposed
        // dates; false cancels the run.
        std::function<bool(const QString &title, QDate &from, QDate &to)> askPeriod;
    };
    struct ReportRun {
        ReportDefinition definition;
        bool cancelled = false;
        QDate from; // what :MinDate and :MaxDate received
        QDate to;
        ReportRows data;
    };
    // Reads the definition (no folder in name) and its SQL file from the
    // reports folder, asks for the period when the definition says so and
    // runs the query read-only. No rows is no failure: the caller tells the
    // user. Every failure throws.
    ReportRun MakeReport(const QString &name, const ReportHooks &hooks);
    // The period a report proposes: the main window's period, and for an
    // open bound the first or last record date (the work date in an empty book).
    void ProposeReportPeriod(QDate &from, QDate &to);
    // The data sets a template may name ("frdsAccountsTable", ...); nullptr
    // for another name.
    DataSet *ReportDataSet(const QString &name) const;
};

extern TdmDataManager *dmDataManager;
