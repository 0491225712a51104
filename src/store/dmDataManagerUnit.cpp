#include "store/dmDataManagerUnit.h"

#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/DateUtils.h"
#include "core/Paths.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/ScriptRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>

QDate WorkDate = QDate::currentDate();
TdmDataManager *dmDataManager = nullptr;

namespace {
QDate g_presetFrom;
QDate g_presetTo;

// Records dated on the last day with a time of day still count: the upper
// bound is "before the day after the end".
const QString kPeriodCondition = QStringLiteral("cdate >= ? AND cdate < ?");
QVariantList periodParams(const QDate &from, const QDate &to)
{
    return {DateUtils::toIso(from), DateUtils::toIso(to.addDays(1))};
}
} // namespace

void TdmDataManager::PresetPeriodFilter(const QDate &from, const QDate &to)
{
    g_presetFrom = from;
    g_presetTo = to;
}

namespace {
const QString kDefaultCurrenciesQuery =
    QStringLiteral("https://www.cbr.ru/scripts/XML_daily.asp?date_req=%dd%/%mm%/%yyyy%");

bool isIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return re.match(name).hasMatch();
}
} // namespace

TdmDataManager::TdmDataManager(QObject *parent) : QObject(parent), Connection(std::make_unique<DbConnection>())
{
    setObjectName(QStringLiteral("dmDataManager"));
    Connection->setConnectionString(defaultConnectionString());
    defineDataSets();
    // Only the filter: the period itself stays open until SetPeriod.
    if (g_presetFrom.isValid() && g_presetTo.isValid()) {
        for (DataSet *t : {tbIncomings, tbOutcomings})
            t->setFilterState(kPeriodCondition, periodParams(g_presetFrom, g_presetTo), true);
    }
}

TdmDataManager::~TdmDataManager()
{
    // Dependents first: lookups hold links to their sources.
    const auto children = findChildren<DataSet *>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        delete *it;
}

QString TdmDataManager::defaultConnectionString()
{
    return QStringLiteral("Provider=%1;Data Source=%2;Persist Security Info=False")
        .arg(DbConnection::providerName(), Paths::defaultDatabaseFile());
}

DataSet *TdmDataManager::makeDataSet(const QString &name) { return new DataSet(Connection.get(), name, this); }

void TdmDataManager::defineDataSets()
{
    using F = DataSet;

    CurrenciesTable = makeDataSet(QStringLiteral("CurrenciesTable"));
    CurrenciesTable->setTable(QStringLiteral("CURRENCIES"));
    CurrenciesTable->setFieldType(QStringLiteral("main"), F::ftBool);
    for (const char *t : {"title", "code", "shorttitle"})
        CurrenciesTable->setFieldType(QLatin1String(t), F::ftText, 50);

    auto statQuery = [this](const QString &name, const QString &column, const QString &sql) {
        DataSet *q = makeDataSet(name);
        q->setSql(sql);
        q->setFieldType(column, F::ftMoney);
        q->setFieldType(QStringLiteral("id"), F::ftInteger);
        return q;
    };
    // Until the first refresh they hold these statements: the whole movement
    // shows as in-period incomes.
    qAccountsIn1Stat = statQuery(QStringLiteral("qAccountsIn1Stat"), QStringLiteral("sum_in1"),
                                 QStringLiteral("SELECT start_balance AS sum_in1,\nid\nFROM ACCOUNTS"));
    qAccountsIn2Stat = statQuery(QStringLiteral("qAccountsIn2Stat"), QStringLiteral("sum_in2"),
                                 QStringLiteral("SELECT (cur_balance - start_balance) AS sum_in2,\nid\nFROM ACCOUNTS"));
    qAccountsOut1Stat = statQuery(QStringLiteral("qAccountsOut1Stat"), QStringLiteral("sum_out1"),
                                  QStringLiteral("SELECT (start_balance * 0) AS sum_out1,\nid\nFROM ACCOUNTS"));
    qAccountsOut2Stat = statQuery(QStringLiteral("qAccountsOut2Stat"), QStringLiteral("sum_out2"),
                                  QStringLiteral("SELECT ((cur_balance - start_balance) * 0) AS sum_out2,\nid\nFROM ACCOUNTS"));

    AccountsTable = makeDataSet(QStringLiteral("AccountsTable"));
    AccountsTable->setTable(QStringLiteral("ACCOUNTS"), QStringLiteral("id"));
    AccountsTable->setFieldType(QStringLiteral("title"), F::ftText, 50);
    AccountsTable->setFieldType(QStringLiteral("comments"), F::ftMemo);
    AccountsTable->setFieldType(QStringLiteral("start_balance"), F::ftMoney);
    AccountsTable->setFieldType(QStringLiteral("cur_balance"), F::ftMoney);
    AccountsTable->setFieldType(QStringLiteral("currencyid"), F::ftInteger);
    AccountsTable->addLookupField(QStringLiteral("currency"), F::ftText, QStringLiteral("currencyid"), CurrenciesTable,
                                  QStringLiteral("id"), QStringLiteral("title"), 20);
    AccountsTable->addLookupField(QStringLiteral("currencyshort"), F::ftText, QStringLiteral("currencyid"),
                                  CurrenciesTable, QStringLiteral("id"), QStringLiteral("shorttitle"), 20);
    AccountsTable->addLookupField(QStringLiteral("scale"), F::ftDouble, QStringLiteral("currencyid"), CurrenciesTable,
                                  QStringLiteral("id"), QStringLiteral("scale"));
    AccountsTable->addLookupField(QStringLiteral("in1"), F::ftMoney, QStringLiteral("id"), qAccountsIn1Stat,
                                  QStringLiteral("id"), QStringLiteral("sum_in1"));
    AccountsTable->addLookupField(QStringLiteral("in2"), F::ftMoney, QStringLiteral("id"), qAccountsIn2Stat,
                                  QStringLiteral("id"), QStringLiteral("sum_in2"));
    AccountsTable->addLookupField(QStringLiteral("out1"), F::ftMoney, QStringLiteral("id"), qAccountsOut1Stat,
                                  QStringLiteral("id"), QStringLiteral("sum_out1"));
    AccountsTable->addLookupField(QStringLiteral("out2"), F::ftMoney, QStringLiteral("id"), qAccountsOut2Stat,
                                  QStringLiteral("id"), QStringLiteral("sum_out2"));
    for (const char *c : {"start_period_balance", "end_period_balance", "dif", "cur_balance_main"})
        AccountsTable->addCalculatedField(QLatin1String(c), F::ftMoney);
    AccountsTable->setOnCalcFields(&TdmDataManager::tbAccountsStatCalcFields);

    qCurrencies = makeDataSet(QStringLiteral("qCurrencies"));
    qCurrencies->setSql(QStringLiteral("SELECT id,title FROM CURRENCIES"));
    qCurrencies->setFieldType(QStringLiteral("title"), F::ftText, 50);

    qAccounts = makeDataSet(QStringLiteral("qAccounts"));
    qAccounts->setSql(QStringLiteral("SELECT ACCOUNTS.id,\nACCOUNTS.title,\nCURRENCIES.shorttitle as currtitle\n"
                                     "FROM ACCOUNTS,\nCURRENCIES\nWHERE ACCOUNTS.currencyid = CURRENCIES.id"));
    qAccounts->setFieldType(QStringLiteral("title"), F::ftText, 150);
    qAccounts->setFieldType(QStringLiteral("currtitle"), F::ftText, 50);

    qAccountsFull = makeDataSet(QStringLiteral("qAccountsFull"));
    qAccountsFull->setSql(QStringLiteral("SELECT * FROM ACCOUNTS"));
    qAccountsFull->setFieldType(QStringLiteral("title"), F::ftText, 150);
    qAccountsFull->setFieldType(QStringLiteral("comments"), F::ftMemo);
    qAccountsFull->setFieldType(QStringLiteral("start_balance"), F::ftMoney);
    qAccountsFull->setFieldType(QStringLiteral("cur_balance"), F::ftMoney);
    qAccountsFull->addLookupField(QStringLiteral("currencyshort"), F::ftText, QStringLiteral("currencyid"),
                                  CurrenciesTable, QStringLiteral("id"), QStringLiteral("shorttitle"), 20);

    auto statDates = [this](const QString &name, const QString &table) {
        DataSet *q = makeDataSet(name);
        // Two sub-selects so each bound is one index look-up, not a scan.
        q->setSql(QStringLiteral("SELECT (SELECT MIN(cdate) FROM %1) AS MinDate,\n(SELECT MAX(cdate) FROM %1) AS MaxDate")
                      .arg(table));
        q->setFieldType(QStringLiteral("MinDate"), F::ftDateTime);
        q->setFieldType(QStringLiteral("MaxDate"), F::ftDateTime);
        return q;
    };
    qIncomingsStat = statDates(QStringLiteral("qIncomingsStat"), QStringLiteral("INCOMINGS"));
    qOutcomingsStat = statDates(QStringLiteral("qOutcomingsStat"), QStringLiteral("OUTCOMINGS"));

    auto subcatList = [this](const QString &name, const QString &table) {
        DataSet *q = makeDataSet(name);
        q->setSql(QStringLiteral("SELECT * FROM %1\nORDER BY title").arg(table));
        q->setFieldType(QStringLiteral("title"), F::ftText, 50);
        return q;
    };
    qInSubcat = subcatList(QStringLiteral("qInSubcat"), QStringLiteral("INCOMING_SUBCATEGORIES"));
    qOutSubcat = subcatList(QStringLiteral("qOutSubcat"), QStringLiteral("OUTCOMING_SUBCATEGORIES"));

    auto categories = [this](const QString &name, const QString &table) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, QStringLiteral("title"));
        t->setFieldType(QStringLiteral("title"), F::ftText, 50);
        return t;
    };
    auto subcategories = [this](const QString &name, const QString &table, DataSet *master) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, QStringLiteral("parentid, title"));
        t->setFieldType(QStringLiteral("title"), F::ftText, 50);
        t->setFieldType(QStringLiteral("parentid"), F::ftInteger);
        t->setMasterSource(master, QStringLiteral("id"), QStringLiteral("parentid"));
        return t;
    };
    tbIncomingCategories = categories(QStringLiteral("tbIncomingCategories"), QStringLiteral("INCOMING_CATEGORIES"));
    tbIncomingSubcategories = subcategories(QStringLiteral("tbIncomingSubcategories"),
                                            QStringLiteral("INCOMING_SUBCATEGORIES"), tbIncomingCategories);
    tbOutcomingCategories = categories(QStringLiteral("tbOutcomingCategories"), QStringLiteral("OUTCOMING_CATEGORIES"));
    tbOutcomingSubcategories = subcategories(QStringLiteral("tbOutcomingSubcategories"),
                                             QStringLiteral("OUTCOMING_SUBCATEGORIES"), tbOutcomingCategories);

    auto records = [this](const QString &name, const QString &table, DataSet *cats, DataSet *subcats) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, QStringLiteral("id"));
        t->setFieldType(QStringLiteral("cdate"), F::ftDateTime);
        t->setFieldType(QStringLiteral("cvalue"), F::ftMoney);
        t->setFieldType(QStringLiteral("comments"), F::ftMemo);
        for (const char *c : {"accountid", "categoryid", "subcategoryid"})
            t->setFieldType(QLatin1String(c), F::ftInteger);
        t->addLookupField(QStringLiteral("category"), F::ftText, QStringLiteral("categoryid"), cats, QStringLiteral("id"),
                          QStringLiteral("title"), 50);
        t->addLookupField(QStringLiteral("subcategory"), F::ftText, QStringLiteral("subcategoryid"), subcats,
                          QStringLiteral("id"), QStringLiteral("title"), 50);
        t->addLookupField(QStringLiteral("account"), F::ftText, QStringLiteral("accountid"), AccountsTable,
                          QStringLiteral("id"), QStringLiteral("title"), 20);
        t->addLookupField(QStringLiteral("currtitle"), F::ftText, QStringLiteral("accountid"), AccountsTable,
                          QStringLiteral("id"), QStringLiteral("currencyshort"), 20);
        t->addLookupField(QStringLiteral("scale"), F::ftDouble, QStringLiteral("accountid"), AccountsTable,
                          QStringLiteral("id"), QStringLiteral("scale"));
        return t;
    };
    tbIncomings = records(QStringLiteral("tbIncomings"), QStringLiteral("INCOMINGS"), tbIncomingCategories, qInSubcat);
    tbOutcomings = records(QStringLiteral("tbOutcomings"), QStringLiteral("OUTCOMINGS"), tbOutcomingCategories, qOutSubcat);

    auto reference = [this](const QString &name, const QString &table, DataSet *cats, DataSet *subcats) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, QStringLiteral("id"));
        t->setFieldType(QStringLiteral("cvalue"), F::ftMoney);
        for (const char *c : {"accountId", "categoryId", "subcategoryId"})
            t->setFieldType(QLatin1String(c), F::ftInteger);
        t->addLookupField(QStringLiteral("category"), F::ftText, QStringLiteral("categoryId"), cats, QStringLiteral("id"),
                          QStringLiteral("title"), 50);
        t->addLookupField(QStringLiteral("subcategory"), F::ftText, QStringLiteral("subcategoryId"), subcats,
                          QStringLiteral("id"), QStringLiteral("title"), 50);
        t->addLookupField(QStringLiteral("account"), F::ftText, QStringLiteral("accountId"), AccountsTable,
                          QStringLiteral("id"), QStringLiteral("title"), 50);
        t->addLookupField(QStringLiteral("currtitle"), F::ftText, QStringLiteral("accountId"), AccountsTable,
                          QStringLiteral("id"), QStringLiteral("currencyshort"), 20);
        return t;
    };
    tbIncomingsReference = reference(QStringLiteral("tbIncomingsReference"), QStringLiteral("INCOMINGS_REFERENCE"),
                                     tbIncomingCategories, qInSubcat);
    tbOutcomingsReference = reference(QStringLiteral("tbOutcomingsReference"), QStringLiteral("OUTCOMINGS_REFERENCE"),
                                      tbOutcomingCategories, qOutSubcat);

    CurrenciesSource = CurrenciesTable;
    AccountsSource = AccountsTable;
    dsCurrencies = qCurrencies;
    dsAccounts = qAccounts;
    dsAccountsFull = qAccountsFull;
    dsIncomings = tbIncomings;
    dsOutcomings = tbOutcomings;
    dsIncomingCategories = tbIncomingCategories;
    dsIncomingSubcategories = tbIncomingSubcategories;
    dsOutcomingCategories = tbOutcomingCategories;
    dsOutcomingSubcategories = tbOutcomingSubcategories;
    dsIncomingsReference = tbIncomingsReference;
    dsOutcomingsReference = tbOutcomingsReference;
}

void TdmDataManager::tbAccountsStatCalcFields(const DataSet &ds, int row, QHash<QString, QVariant> &values)
{
    // An empty money field counts as 0.
    const Money in1 = ds.asMoney(row, QStringLiteral("in1"));
    const Money in2 = ds.asMoney(row, QStringLiteral("in2"));
    const Money out1 = ds.asMoney(row, QStringLiteral("out1"));
    const Money out2 = ds.asMoney(row, QStringLiteral("out2"));
    const Money start = ds.asMoney(row, QStringLiteral("start_balance"));
    const Money dif = in2 - out2;
    const Money startPeriod = in1 - out1 + start;
    values.insert(QStringLiteral("dif"), QVariant::fromValue(dif));
    values.insert(QStringLiteral("start_period_balance"), QVariant::fromValue(startPeriod));
    values.insert(QStringLiteral("end_period_balance"), QVariant::fromValue(startPeriod + dif));
    const QVariant scale = ds.value(row, QStringLiteral("scale"));
    if (scale.isValid()) {
        try {
            values.insert(QStringLiteral("cur_balance_main"),
                          QVariant::fromValue(ds.asMoney(row, QStringLiteral("cur_balance")).mulRate(scale.toDouble())));
        } catch (const EMoneyError &) {
            // A balance too large for the main currency shows empty rather
            // than failing every repaint of the grid.
        }
    }
}

// --- connection string -------------------------------------------------------

QString TdmDataManager::GetDatabaseFile() const
{
    return DbConnection::readKey(GetConnectionString(), QStringLiteral("Data Source"));
}

QString TdmDataManager::GetProvider() const
{
    return DbConnection::readKey(GetConnectionString(), QStringLiteral("Provider"));
}

QString TdmDataManager::RewriteDataSource(const QString &connectionString, const QString &path)
{
    QString text = connectionString;
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A trailing ";" leaves one empty piece that is not a line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const QString key = QStringLiteral("Data Source");
    int found = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const int eq = lines[i].indexOf(QLatin1Char('='));
        if ((eq < 0 ? lines[i] : lines[i].left(eq)).compare(key, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    }
    if (path.isEmpty()) {
        if (found >= 0)
            lines.removeAt(found);
    } else if (found >= 0) {
        lines[found] = key + QLatin1Char('=') + path;
    } else {
        lines << key + QLatin1Char('=') + path;
    }
    QString result;
    for (const QString &l : std::as_const(lines))
        result += l + QLatin1Char(';');
    return result;
}

void TdmDataManager::SetDatabaseFile(const QString &path)
{
    if (Connection->isOpen())
        CloseDataSets();
    const QString old = GetDatabaseFile();
    Connection->setConnectionString(RewriteDataSource(GetConnectionString(), path));
    if (old != path && OnDatabaseFileChange)
        OnDatabaseFileChange(this);
    OpenDataSets();
}

void TdmDataManager::SetConnectionString(const QString &text)
{
    if (text == GetConnectionString())
        return;
    CloseDataSets();
    const QString oldFile = GetDatabaseFile();
    const QString oldProvider = GetProvider();
    Connection->setConnectionString(text);
    const QString newFile = GetDatabaseFile();
    const QString newProvider = GetProvider();
    if (oldFile != newFile && OnDatabaseFileChange)
        OnDatabaseFileChange(this);
    if (oldProvider != newProvider && OnProviderChange)
        OnProviderChange(this);
    OpenDataSets();
}

// --- opening and closing -----------------------------------------------------

void TdmDataManager::stepProgress()
{
    if (OnStepProgress)
        OnStepProgress();
}

void TdmDataManager::OpenDataSets()
{
    Connection->open();

    const QStringList tables = Connection->tables();
    auto has = [&tables](const QString &name) { return tables.contains(name, Qt::CaseInsensitive); };
    if (!has(QStringLiteral("INCOMINGS_REFERENCE")) || !has(QStringLiteral("OUTCOMINGS_REFERENCE")))
        UpdateDatabase(GetConnectionString());

    // Lists left open across a change of file would show the old file's rows.
    for (DataSet *ds : {qInSubcat, qOutSubcat, qCurrencies, qAccounts, qAccountsIn1Stat, qAccountsIn2Stat,
                         qAccountsOut1Stat, qAccountsOut2Stat})
        if (ds->isOpen())
            ds->refresh();

    const QList<DataSet *> order = {CurrenciesTable,  qAccountsFull,        AccountsTable,        tbOutcomingCategories,
                                     tbOutcomingSubcategories, tbOutcomings, qOutcomingsStat,      tbIncomingCategories,
                                     tbIncomingSubcategories,  tbIncomings,  qIncomingsStat};
    for (int i = 0; i < order.size(); ++i) {
        DataSet *ds = order[i];
        ds->open();
        if (ds == tbOutcomings || ds == tbIncomings)
            ds->last();
        if (i + 1 < order.size())
            stepProgress();
    }
}

void TdmDataManager::CloseDataSets()
{
    for (DataSet *ds : {qIncomingsStat, tbIncomings, tbIncomingSubcategories, tbIncomingCategories, qOutcomingsStat,
                         tbOutcomings, tbOutcomingSubcategories, tbOutcomingCategories, AccountsTable, qAccountsFull,
                         CurrenciesTable})
        ds->close();
    // The reference books live on this connection too.
    tbIncomingsReference->close();
    tbOutcomingsReference->close();
    Connection->close();
}

// --- creation, upgrade, compaction -------------------------------------------

bool TdmDataManager::CreateDatabase(const QString &connectionString)
{
    try {
        DbConnection::createDatabaseFile(connectionString);
        ScriptRunner::run(Paths::sqlDir() + QStringLiteral("createDB.sqls"), connectionString);
    } catch (const EAppError &e) {
        Prompter::message(QStringLiteral("Ошибка при создании базы данных.\n\n") + e.message(), QStringLiteral("Ошибка"),
                          Prompter::Critical);
        return false;
    }
    return true;
}

bool TdmDataManager::UpdateDatabase(const QString &connectionString)
{
    try {
        ScriptRunner::run(Paths::sqlDir() + QStringLiteral("updateDB-1.0.3.sqls"), connectionString);
    } catch (const EAppError &e) {
        Prompter::message(QStringLiteral("Ошибка при обновлении структуры базы данных.\n\n") + e.message(),
                          QStringLiteral("Ошибка"), Prompter::Critical);
        return false;
    }
    return true;
}

bool TdmDataManager::CompactDatabase(const QString &source, const QString &destination)
{
    if (GetProvider() != DbConnection::providerName()) {
        Prompter::message(QStringLiteral("Сжатие доступно только для баз данных SQLite (Provider=SQLite)"),
                          QStringLiteral("Операция недоступна"), Prompter::Warning);
        return false;
    }
    const QString target = DbConnection::readKey(destination, QStringLiteral("Data Source"));
    // The copy is written under a temporary name and renamed into place, so a
    // failure never leaves a half-written destination; the source is only read.
    const QString temp = target + QStringLiteral(".compact-tmp");
    try {
        if (target.isEmpty())
            throw EDatabaseError(QStringLiteral("Не указан файл для сжатой копии."));
        if (QFileInfo::exists(target))
            throw EDatabaseError(QStringLiteral("Файл «%1» уже существует.").arg(QDir::toNativeSeparators(target)));
        QFile::remove(temp);
        {
            DbConnection compactor;
            compactor.setConnectionString(source);
            compactor.open();
            compactor.execute(QStringLiteral("VACUUM INTO ?"), {temp});
            compactor.close();
        }
        if (!QFile::rename(temp, target))
            throw EDatabaseError(QStringLiteral("Не удалось записать файл «%1».").arg(QDir::toNativeSeparators(target)));
    } catch (const EAppError &e) {
        QFile::remove(temp);
        Prompter::message(QStringLiteral("Ошибка при сжатии базы данных.\n\n") + e.message(), QStringLiteral("Ошибка"),
                          Prompter::Critical);
        return false;
    }
    return true;
}

bool TdmDataManager::ValueExists(const QString &fieldName, const QVariant &value, const QString &tableName)
{
    if (!isIdentifier(fieldName) || !isIdentifier(tableName))
        throw EDatabaseError(QStringLiteral("Недопустимое имя поля или таблицы: %1.%2").arg(tableName, fieldName));
    return Connection->scalar(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(tableName, fieldName), {value})
        .isValid();
}

QString TdmDataManager::DateToSQL(const QDate &date)
{
    return QLatin1Char('\'') + date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
}

// --- period and statistics ---------------------------------------------------

void TdmDataManager::applyPeriodFilter()
{
    const bool on = PeriodFrom.isValid() && PeriodTo.isValid();
    for (DataSet *t : {tbIncomings, tbOutcomings})
        t->setFilterState(on ? kPeriodCondition : QString(), on ? periodParams(PeriodFrom, PeriodTo) : QVariantList{}, on);
}

void TdmDataManager::SetPeriod(const QDate &from, const QDate &to)
{
    PeriodFrom = from;
    PeriodTo = to;
    applyPeriodFilter();
    RefreshStatistics();
    AccountsTable->refresh();
}

QString TdmDataManager::summingStatement(const QString &table, const QString &column, const QString &condition) const
{
    // Summed first, joined after: the join with ACCOUNTS and CURRENCIES (which
    // leaves out accounts whose currency row is missing) then runs once per
    // account instead of once per record.
    return QStringLiteral("SELECT s.v AS %2, s.id AS id FROM "
                          "(SELECT SUM(cvalue) AS v, accountId AS id FROM %1 WHERE 1 = 1 %3 GROUP BY accountId) s, "
                          "ACCOUNTS, CURRENCIES "
                          "WHERE ACCOUNTS.id = s.id and CURRENCIES.id = ACCOUNTS.currencyId")
        .arg(table, column, condition);
}

void TdmDataManager::RefreshStatistics()
{
    const QString in = QStringLiteral("INCOMINGS");
    const QString out = QStringLiteral("OUTCOMINGS");
    const QString from = PeriodFrom.isValid() ? DateToSQL(PeriodFrom) : QString();
    const QString afterTo = PeriodTo.isValid() ? DateToSQL(PeriodTo.addDays(1)) : QString();

    qAccountsIn1Stat->close();
    qAccountsOut1Stat->close();
    if (!PeriodFrom.isValid()) {
        qAccountsIn1Stat->setSql(QStringLiteral("SELECT (start_balance * 0) AS sum_in1, id  FROM ACCOUNTS"));
        qAccountsOut1Stat->setSql(QStringLiteral("SELECT (start_balance * 0) AS sum_out1, id  FROM ACCOUNTS"));
    } else {
        qAccountsIn1Stat->setSql(summingStatement(in, QStringLiteral("sum_in1"), QStringLiteral("and cdate < ") + from));
        qAccountsOut1Stat->setSql(summingStatement(out, QStringLiteral("sum_out1"), QStringLiteral("and cdate < ") + from));
    }
    qAccountsIn1Stat->open();
    qAccountsOut1Stat->open();

    QString d;
    if (PeriodFrom.isValid() && PeriodTo.isValid())
        d = QStringLiteral("and cdate >= %1 and cdate < %2").arg(from, afterTo);
    else if (PeriodTo.isValid())
        d = QStringLiteral("and cdate < ") + afterTo;
    else if (PeriodFrom.isValid())
        d = QStringLiteral("and cdate >= ") + from;
    qAccountsIn2Stat->close();
    qAccountsOut2Stat->close();
    qAccountsIn2Stat->setSql(summingStatement(in, QStringLiteral("sum_in2"), d));
    qAccountsOut2Stat->setSql(summingStatement(out, QStringLiteral("sum_out2"), d));
    qAccountsIn2Stat->open();
    qAccountsOut2Stat->open();
}

void TdmDataManager::RecalcBalances()
{
    const qint64 keep = AccountsTable->bookmark();
    // One grouped sum per table instead of two queries per account: the same
    // exact totals, whatever the period.
    QHash<qint64, Money> movement;
    for (const auto &[table, sign] : {std::pair{QStringLiteral("INCOMINGS"), 1}, std::pair{QStringLiteral("OUTCOMINGS"), -1}}) {
        QSqlQuery q = Connection->query(QStringLiteral("SELECT accountid, SUM(cvalue) FROM %1 GROUP BY accountid").arg(table));
        while (q.next()) {
            const Money sum = moneyFromVariant(q.value(1));
            movement[q.value(0).toLongLong()] += sign > 0 ? sum : -sum;
        }
    }
    {
        DbTransaction tr(*Connection);
        QSqlQuery q = Connection->query(QStringLiteral("SELECT id, start_balance, cur_balance FROM ACCOUNTS"));
        QList<std::pair<qint64, Money>> changes;
        while (q.next()) {
            const qint64 id = q.value(0).toLongLong();
            const Money balance = moneyFromVariant(q.value(1)) + movement.value(id);
            if (q.value(2).isNull() || balance != moneyFromVariant(q.value(2)))
                changes.append({id, balance});
        }
        q.finish();
        for (const auto &[id, balance] : changes)
            Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = ? WHERE id = ?"), {balance.units(), id});
        tr.commit();
    }
    RefreshStatistics();
    AccountsTable->refresh();
    if (keep >= 0)
        AccountsTable->locate(keep);
}

TCurrencyInfo TdmDataManager::GetMainCurrency()
{
    TCurrencyInfo info;
    QSqlQuery q = Connection->query(QStringLiteral("SELECT title, shorttitle, code, scale FROM CURRENCIES WHERE main = 1"));
    if (q.next()) {
        info.title = q.value(0).toString();
        info.ShortTitle = q.value(1).toString();
        info.code = q.value(2).toString();
        info.scale = q.value(3).isNull() ? 1.0 : q.value(3).toDouble();
    }
    return info;
}

QDate TdmDataManager::GetFirstDate()
{
    QDate result;
    for (DataSet *q : {qIncomingsStat, qOutcomingsStat}) {
        const QDate d = q->isOpen() ? q->asDate(QStringLiteral("MinDate")) : QDate();
        const QDate v = d.isValid() ? d : WorkDate;
        if (!result.isValid() || v < result)
            result = v;
    }
    return result;
}

QDate TdmDataManager::GetLastDate()
{
    QDate result;
    for (DataSet *q : {qIncomingsStat, qOutcomingsStat}) {
        const QDate d = q->isOpen() ? q->asDate(QStringLiteral("MaxDate")) : QDate();
        const QDate v = d.isValid() ? d : WorkDate;
        if (!result.isValid() || v > result)
            result = v;
    }
    return result;
}

// --- creation and destruction -------------------------------------------------

void TdmDataManager::DataModuleCreate()
{
    WorkDate = QDate::currentDate();
    OnDatabaseFileChange = nullptr;
    OnProviderChange = nullptr;
    Connection->close();

    const Settings user;
    const QString cs = user.readString(QStringLiteral("ConnectionString"));
    if (!cs.isEmpty())
        Connection->setConnectionString(cs);
    CurrenciesQuery = user.readString(QStringLiteral("CurrenciesQuery"));
    if (CurrenciesQuery.isEmpty())
        CurrenciesQuery = kDefaultCurrenciesQuery;

    const Settings machine(Settings::Machine);
    ProductSiteQuery = machine.readString(QStringLiteral("ProductSiteQuery"));
    if (ProductSiteQuery.isEmpty())
        ProductSiteQuery = AppInfo::productSite();
    SupportEMail = machine.readString(QStringLiteral("SupportEMail"));
    if (SupportEMail.isEmpty())
        SupportEMail = AppInfo::supportEMail();

    // The very first start has no database yet: make the default one.
    const QString file = GetDatabaseFile();
    if (QFileInfo(file) == QFileInfo(Paths::defaultDatabaseFile()) && !QFileInfo::exists(file))
        CreateDatabase(GetConnectionString());

    OpenDataSets();
}

void TdmDataManager::DataModuleDestroy()
{
    CloseDataSets();
    Settings user;
    user.writeString(QStringLiteral("ConnectionString"), GetConnectionString());
    user.writeString(QStringLiteral("CurrenciesQuery"), CurrenciesQuery);
}
