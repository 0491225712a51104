#pragma once

#include "DbConnection.h"
#include "Money.h"
#include "TDataSet.h"

#include <QDate>
#include <QObject>
#include <functional>
#include <memory>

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
    void SetDatabaseFile(const QString &path);
    void OpenDataSets();
    void CloseDataSets();
    bool CreateDatabase(const QString &connectionString);
    bool UpdateDatabase(const QString &connectionString);
    bool CompactDatabase(const QString &source, const QString &destination);
    // True when table has a row whose field equals value. Names come from the
    // program and are checked; the value is bound.
    bool ValueExists(const QString &fieldName, const QVariant &value, const QString &tableName);
    // The engine's date literal for a date the program itself formats.
    static QString DateToSQL(const QDate &date);

    // --- period and statistics ---------------------------------------------
    QDate PeriodFrom;
    QDate PeriodTo;
    void SetPeriod(const QDate &from, const QDate &to);
    // The period the main window will apply when it is first shown, told
    // before the data store exists: the record tables then load filtered at
    // once instead of loading every record first.
    static void PresetPeriodFilter(const QDate &from, const QDate &to);
    void RefreshStatistics();
    void RecalcBalances();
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

    TDataSet *CurrenciesTable = nullptr;
    TDataSet *AccountsTable = nullptr;
    TDataSet *qCurrencies = nullptr;
    TDataSet *qAccounts = nullptr;
    TDataSet *qAccountsFull = nullptr;
    TDataSet *qIncomingsStat = nullptr;
    TDataSet *qOutcomingsStat = nullptr;
    TDataSet *tbIncomings = nullptr;
    TDataSet *tbOutcomings = nullptr;
    TDataSet *qInSubcat = nullptr;
    TDataSet *qOutSubcat = nullptr;
    TDataSet *tbIncomingCategories = nullptr;
    TDataSet *tbIncomingSubcategories = nullptr;
    TDataSet *tbOutcomingCategories = nullptr;
    TDataSet *tbOutcomingSubcategories = nullptr;
    TDataSet *tbIncomingsReference = nullptr;
    TDataSet *tbOutcomingsReference = nullptr;
    TDataSet *qAccountsIn1Stat = nullptr;
    TDataSet *qAccountsIn2Stat = nullptr;
    TDataSet *qAccountsOut1Stat = nullptr;
    TDataSet *qAccountsOut2Stat = nullptr;

    // Data sources: the windows bind to the datasets' models directly.
    TDataSet *CurrenciesSource = nullptr;
    TDataSet *AccountsSource = nullptr;
    TDataSet *dsCurrencies = nullptr;
    TDataSet *dsAccounts = nullptr;
    TDataSet *dsAccountsFull = nullptr;
    TDataSet *dsIncomings = nullptr;
    TDataSet *dsOutcomings = nullptr;
    TDataSet *dsIncomingCategories = nullptr;
    TDataSet *dsIncomingSubcategories = nullptr;
    TDataSet *dsOutcomingCategories = nullptr;
    TDataSet *dsOutcomingSubcategories = nullptr;
    TDataSet *dsIncomingsReference = nullptr;
    TDataSet *dsOutcomingsReference = nullptr;

    // The calculation handler of AccountsTable.
    static void tbAccountsStatCalcFields(const TDataSet &ds, int row, QHash<QString, QVariant> &values);

    // Creation and destruction handlers. The owner calls them around the
    // object's life so that a failing handler still leaves the module in place.
    void DataModuleCreate();
    void DataModuleDestroy();

private:
    TDataSet *makeDataSet(const QString &name);
    void defineDataSets();
    void applyPeriodFilter();
    void stepProgress();
    QString summingStatement(const QString &table, const QString &column, const QString &condition) const;
};

extern TdmDataManager *dmDataManager;
