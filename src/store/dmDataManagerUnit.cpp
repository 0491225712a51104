#include "store/dmDataManagerUnit.h"

#include "core/AppErrors.h"
#include "core/AppInfo.h"
#include "core/DateUtils.h"
#include "core/Paths.h"
#include "core/Prompter.h"
#include "core/Settings.h"
#include "store/AccountTotals.h"
#include "store/BookFiles.h"
#include "store/BookSchema.h"
#include "store/ScriptRunner.h"

#include <limits>
#include <optional>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QSysInfo>
#include <QTemporaryFile>

#include <utility>

#include <sys/stat.h>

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

namespace {
QString g_bookForThisRun;
} // namespace

void TdmDataManager::PresetBookForThisRun(const QString &file) { g_bookForThisRun = file; }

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
    // Lists by title read in Russian alphabetical order, not in the engine's binary one.
    const QString byTitle = QStringLiteral("title COLLATE ") + DbConnection::titleCollation();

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
    // The editors' lists read in Russian alphabetical order.
    qCurrencies->setSql(QStringLiteral("SELECT id,title FROM CURRENCIES\nORDER BY title COLLATE RU_TITLE"));
    qCurrencies->setFieldType(QStringLiteral("title"), F::ftText, 50);

    qAccounts = makeDataSet(QStringLiteral("qAccounts"));
    qAccounts->setSql(QStringLiteral("SELECT ACCOUNTS.id,\nACCOUNTS.title,\nCURRENCIES.shorttitle as currtitle\n"
                                     "FROM ACCOUNTS,\nCURRENCIES\nWHERE ACCOUNTS.currencyid = CURRENCIES.id\n"
                                     "ORDER BY ACCOUNTS.title COLLATE RU_TITLE"));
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

    auto subcatList = [this, byTitle](const QString &name, const QString &table) {
        DataSet *q = makeDataSet(name);
        q->setSql(QStringLiteral("SELECT * FROM %1\nORDER BY %2").arg(table, byTitle));
        q->setFieldType(QStringLiteral("title"), F::ftText, 50);
        return q;
    };
    qInSubcat = subcatList(QStringLiteral("qInSubcat"), QStringLiteral("INCOMING_SUBCATEGORIES"));
    qOutSubcat = subcatList(QStringLiteral("qOutSubcat"), QStringLiteral("OUTCOMING_SUBCATEGORIES"));

    auto categories = [this, byTitle](const QString &name, const QString &table) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, byTitle);
        t->setFieldType(QStringLiteral("title"), F::ftText, 50);
        return t;
    };
    auto subcategories = [this, byTitle](const QString &name, const QString &table, DataSet *master) {
        DataSet *t = makeDataSet(name);
        t->setTable(table, QStringLiteral("parentid, ") + byTitle);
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
    // A sum that did not fit shows empty (Null), and so does every figure made
    // from it; a figure whose own arithmetic leaves the money range shows
    // empty too, while the row's other fields show theirs. Nothing here may
    // fail a repaint of the grid.
    auto sum = [&ds, row](const char *field) -> std::optional<Money> {
        const QVariant v = ds.value(row, QLatin1String(field));
        if (!v.isValid() || v.isNull())
            return std::nullopt;
        try {
            return moneyFromVariant(v);
        } catch (const EMoneyError &) {
            return std::nullopt;
        }
    };
    auto put = [&values](const char *field, auto &&compute) -> std::optional<Money> {
        try {
            const Money m = compute();
            values.insert(QLatin1String(field), QVariant::fromValue(m));
            return m;
        } catch (const EMoneyError &) {
            return std::nullopt;
        }
    };
    const std::optional<Money> in1 = sum("in1");
    const std::optional<Money> in2 = sum("in2");
    const std::optional<Money> out1 = sum("out1");
    const std::optional<Money> out2 = sum("out2");
    // An empty start balance counts as 0.
    const Money start = ds.asMoney(row, QStringLiteral("start_balance"));
    std::optional<Money> dif;
    std::optional<Money> startPeriod;
    if (in2 && out2)
        dif = put("dif", [&] { return *in2 - *out2; });
    if (in1 && out1)
        startPeriod = put("start_period_balance", [&] { return *in1 - *out1 + start; });
    if (startPeriod && dif)
        put("end_period_balance", [&] { return *startPeriod + *dif; });
    const QVariant scale = ds.value(row, QStringLiteral("scale"));
    if (scale.isValid())
        put("cur_balance_main",
            [&] { return ds.asMoney(row, QStringLiteral("cur_balance")).mulRate(scale.toDouble()); });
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
    // The string separates its pairs with ";": such a path would name another file.
    if (path.contains(QLatin1Char(';')))
        throw EDatabaseError(
            QStringLiteral("Имя файла книги «%1» содержит знак «;»: такой файл открыть нельзя.").arg(QDir::toNativeSeparators(path)),
            EDatabaseError::NotABook);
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
    SwitchBook(RewriteDataSource(GetConnectionString(), path));
}

void TdmDataManager::SetConnectionString(const QString &text)
{
    if (text == GetConnectionString() && FBookOpen)
        return;
    SwitchBook(text);
}

namespace {
// The settings value that names the last book known whole, as it lies on the
// disk: checked when it opened, or closed by this program after such an
// opening. A start finds it unchanged and need not read it through again.
const QString kClosedBook = QStringLiteral("ClosedBook");

// A book as it lies on the disk: its real path, its place, its size and the
// time of its last change of any kind, which no tool can set back. A copy
// over it, a damage by another program, any write changes it.
QString fileStamp(const QString &file)
{
    struct stat st;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1|%2|%3|%4|%5.%6")
        .arg(QFileInfo(file).canonicalFilePath())
        .arg(quint64(st.st_dev))
        .arg(quint64(st.st_ino))
        .arg(qint64(st.st_size))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec), 9, 10, QLatin1Char('0'));
}

// Notes a book just checked whole as it lies now; a book that could not be
// checked (a journal beside it) is noted as not known whole.
void noteChecked(const QString &file, bool checked)
{
    if (checked)
        Settings().writeString(kClosedBook, fileStamp(file));
    else
        Settings().deleteValue(kClosedBook);
}

bool hasJournal(const QString &file)
{
    return QFileInfo::exists(file + QStringLiteral("-journal"));
}

// The file a connection string names is a whole book of the program: a
// damaged one is refused before any of its figures is read, since an index
// that disagrees with its table gives wrong balances without an error. True
// when the whole file was checked; false when the check waits for the opening.
bool checkBeforeOpening(const QString &connectionString)
{
    DbConnection::checkProvider(connectionString);
    const QString file = DbConnection::readKey(connectionString, QStringLiteral("Data Source"));
    // A journal left by a copy that stopped midway is rolled back only by a
    // writing connection: such a book is checked once the opening has rolled
    // it back.
    if (hasJournal(file)) {
        DbConnection::requireFile(connectionString);
        return false;
    }
    BookFiles::checkBook(file);
    return true;
}
} // namespace

void TdmDataManager::SwitchBook(const QString &connectionString)
{
    const QString previous = GetConnectionString();
    const bool hadBook = FBookOpen;
    if (hadBook && connectionString == previous)
        return;
    // Refused before the open book is given up: a missing file, a foreign or
    // damaged one leaves the user where they were.
    const bool checked = checkBeforeOpening(connectionString);

    const QString oldFile = GetDatabaseFile();
    const QString oldProvider = GetProvider();
    CloseDataSets();
    Connection->setConnectionString(connectionString);
    if (!checked)
        noteChecked(DbConnection::readKey(connectionString, QStringLiteral("Data Source")), false);
    FPendingCheck = checked ? PendingCheck::None : PendingCheck::Full;
    try {
        OpenDataSets();
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        CloseDataSets();
        Connection->setConnectionString(previous);
        // The book that was open before is opened again; with none open
        // before, the program stays without a book but keeps its setting.
        if (hadBook) {
            try {
                OpenDataSets();
            } catch (...) {
                CloseDataSets();
            }
        }
        std::rethrow_exception(failure);
    }
    if (checked)
        noteChecked(GetDatabaseFile(), true);
    // Remembered at once: a run that ends abnormally still starts next time
    // with the book the user switched to.
    FBookForThisRun = false;
    Settings().writeString(QStringLiteral("ConnectionString"), GetConnectionString());
    if (GetDatabaseFile() != oldFile && OnDatabaseFileChange)
        OnDatabaseFileChange(this);
    if (GetProvider() != oldProvider && OnProviderChange)
        OnProviderChange(this);
}

// --- opening and closing -----------------------------------------------------

void TdmDataManager::stepProgress()
{
    if (OnStepProgress)
        OnStepProgress();
}

void TdmDataManager::takeBook(const QString &file)
{
    FReadOnly = Writable;
    const QFileInfo info(file);
    // Every name of the file (a link to it) finds the same lock.
    const QString lockName = BookFiles::lockFileOf(file);
    if (FLock && FLock->fileName() == lockName)
        return;
    FLock.reset();
    // The rollback journal is written beside the book: a book in a folder that
    // cannot be written is read-only too. Nothing is written, nothing to guard.
    if (!info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) {
        FReadOnly = ReadOnlyFile;
        return;
    }
    auto lock = std::make_unique<QLockFile>(lockName);
    if (BookFiles::tryLockBook(*lock)) {
        FLock = std::move(lock);
        return;
    }
    if (lock->error() != QLockFile::LockFailedError) {
        // A file system that cannot hold the lock file: the book opens as
        // before, without the guard against a second copy.
        return;
    }
    qint64 pid = 0;
    QString host;
    QString application;
    if (OnBookMarkedElsewhere && lock->getLockInfo(&pid, &host, &application) && !host.isEmpty() &&
        host != QSysInfo::machineHostName()) {
        if (!OnBookMarkedElsewhere(file, host)) {
            FReadOnly = ReadOnlyByChoice;
            return;
        }
        if (lock->removeStaleLockFile() && lock->tryLock(0)) {
            FLock = std::move(lock);
            return;
        }
    }
    if (!OnBookInUse)
        throw EDatabaseError(
            QStringLiteral("Книга «%1» уже открыта в другом окне программы.").arg(QDir::toNativeSeparators(file)),
            EDatabaseError::Locked);
    if (!OnBookInUse(file))
        throw EAbort();
    FReadOnly = ReadOnlyByChoice;
}

void TdmDataManager::releaseBook()
{
    FLock.reset();
    FReadOnly = Writable;
}

void TdmDataManager::RequireWritable() const
{
    if (!FBookOpen)
        throw EDatabaseError(QStringLiteral("Книга не открыта. Откройте книгу или создайте новую."),
                             EDatabaseError::Missing);
    if (IsReadOnly())
        throw EDatabaseError(QStringLiteral("Книга «%1» открыта только для чтения: изменить её нельзя.")
                                 .arg(QDir::toNativeSeparators(GetDatabaseFile())),
                             EDatabaseError::ReadOnly);
}

void TdmDataManager::OpenDataSets()
{
    FBookOpen = false;
    const PendingCheck check = std::exchange(FPendingCheck, PendingCheck::None);
    try {
        if (!Connection->isOpen()) {
            DbConnection::requireFile(GetConnectionString());
            takeBook(GetDatabaseFile());
            Connection->setReadOnly(IsReadOnly());
            try {
                Connection->open();
                // Nothing is written to a file before it proved to be a book.
                BookSchema::verify(*Connection);
                // Reading the catalogue has rolled back a journal left beside
                // the book: what is checked now is the book the user gets.
                if (check != PendingCheck::None)
                    BookFiles::requireIntact(*Connection, check == PendingCheck::Quick ? BookFiles::CheckDepth::Quick
                                                                                       : BookFiles::CheckDepth::Full);
                if (check == PendingCheck::Full)
                    noteChecked(GetDatabaseFile(), true);
            } catch (...) {
                Connection->close();
                releaseBook();
                throw;
            }
            if (!IsReadOnly()) {
                Connection->useRollbackJournal();
                if (!BookSchema::hasReferenceBooks(Connection->tables()))
                    UpdateDatabase(GetConnectionString());
            }
        }

        // Lists left open across a change of file would show the old file's rows.
        for (DataSet *ds : {qInSubcat, qOutSubcat, qCurrencies, qAccounts})
            if (ds->isOpen())
                ds->refresh();
        // The figures of a period already chosen, for this book; until a period
        // is chosen the statistic queries keep the statements they start with.
        if (FPeriodSet) {
            RefreshStatistics();
        } else {
            for (DataSet *ds : {qAccountsIn1Stat, qAccountsIn2Stat, qAccountsOut1Stat, qAccountsOut2Stat})
                if (ds->isOpen())
                    ds->refresh();
        }

        const QList<DataSet *> order = {CurrenciesTable,          qAccountsFull, AccountsTable,   tbOutcomingCategories,
                                        tbOutcomingSubcategories, tbOutcomings,  qOutcomingsStat, tbIncomingCategories,
                                        tbIncomingSubcategories,  tbIncomings,   qIncomingsStat};
        for (int i = 0; i < order.size(); ++i) {
            DataSet *ds = order[i];
            ds->open();
            if (ds == tbOutcomings || ds == tbIncomings)
                ds->last();
            if (i + 1 < order.size())
                stepProgress();
        }
    } catch (...) {
        emit bookStateChanged();
        throw;
    }
    FBookOpen = true;
    emit bookStateChanged();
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
    // Only a copy that held the book for writing knows every change made to
    // it meanwhile; beside a copy that only read, another one wrote.
    const bool heldForWriting = FLock != nullptr;
    releaseBook();
    const bool wasOpen = FBookOpen;
    FBookOpen = false;
    if (wasOpen) {
        // Checked whole, or known unchanged since, when it opened: whole as it
        // is left here, as far as this copy's own writes go.
        const QString noted = Settings().readString(kClosedBook);
        const QString file = QFileInfo(GetDatabaseFile()).canonicalFilePath();
        if (heldForWriting && !file.isEmpty() && noted.startsWith(file + QLatin1Char('|')))
            Settings().writeString(kClosedBook, fileStamp(file));
        emit bookStateChanged();
    }
}

// --- creation, upgrade, compaction -------------------------------------------

bool TdmDataManager::CreateDatabase(const QString &connectionString)
{
    // The book is built under a temporary name beside its place and renamed
    // into place only when every statement succeeded: a failed or killed
    // creation never leaves a file without tables under the book's name.
    QString temp;
    try {
        DbConnection::checkProvider(connectionString);
        const QString target = DbConnection::readKey(connectionString, QStringLiteral("Data Source"));
        const QFileInfo info(target);
        if (info.exists())
            throw EDatabaseError(QStringLiteral("Файл «%1» уже существует.").arg(QDir::toNativeSeparators(target)));
        if (!QDir().mkpath(info.absolutePath()))
            throw EDatabaseError(
                QStringLiteral("Не удалось создать папку «%1».").arg(QDir::toNativeSeparators(info.absolutePath())));
        {
            QTemporaryFile reserve(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                                   QStringLiteral(".XXXXXX.new"));
            if (!reserve.open())
                throw EDatabaseError(QStringLiteral("Не удалось создать файл в папке «%1»: %2")
                                         .arg(QDir::toNativeSeparators(info.absolutePath()), reserve.errorString()));
            temp = reserve.fileName();
        } // the name stays unique while the file itself goes: the engine makes it anew
        const QString tempConnection = RewriteDataSource(connectionString, temp);
        DbConnection::createDatabaseFile(tempConnection);
        ScriptRunner::run(Paths::sqlDir() + QStringLiteral("createDB.sqls"), tempConnection);
        if (!QFile::rename(temp, target))
            throw EDatabaseError(
                QStringLiteral("Не удалось записать файл «%1».").arg(QDir::toNativeSeparators(target)));
    } catch (const EAppError &e) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        Prompter::message(QStringLiteral("Ошибка при создании базы данных.\n\n") + e.message(),
                          QStringLiteral("Ошибка"), Prompter::Critical);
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
    if (GetProvider().compare(DbConnection::providerName(), Qt::CaseInsensitive) != 0) {
        Prompter::message(QStringLiteral("Сжатие доступно только для баз данных SQLite (Provider=SQLite)"),
                          QStringLiteral("Операция недоступна"), Prompter::Warning);
        return false;
    }
    const QString target = DbConnection::readKey(destination, QStringLiteral("Data Source"));
    try {
        if (target.isEmpty())
            throw EDatabaseError(QStringLiteral("Не указан файл для сжатой копии."));
        if (QFileInfo::exists(target))
            throw EDatabaseError(QStringLiteral("Файл «%1» уже существует.").arg(QDir::toNativeSeparators(target)));
        // The engine's copy is a compacted one; it is checked and written
        // under a temporary name first, and the source is only read.
        BookFiles::backUp(DbConnection::readKey(source, QStringLiteral("Data Source")), target);
    } catch (const EAppError &e) {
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
    FPeriodSet = true;
    applyPeriodFilter();
    // Without a book the period waits for the next one opened.
    if (FBookOpen)
        refreshFigures();
    emit periodChanged();
}

void TdmDataManager::refreshFigures()
{
    RefreshStatistics();
    AccountsTable->refresh();
}

namespace {
using WideSum = AccountTotals::WideSum;
using Totals = AccountTotals::Totals;

Totals difference(Totals minuend, const Totals &subtrahend)
{
    for (auto it = subtrahend.cbegin(); it != subtrahend.cend(); ++it)
        minuend[it.key()] -= it.value();
    return minuend;
}

// Whether bound lies in the later half of the table's dates: the records from
// it on are then likely the fewer. Each end is one look-up of the date index.
bool lateInHistory(DbConnection &c, const QString &table, const QString &bound)
{
    const DbConnection::Rows ends =
        c.fetchAll(QStringLiteral("SELECT (SELECT MIN(cdate) FROM %1), (SELECT MAX(cdate) FROM %1)").arg(table));
    if (ends.rows.empty())
        return false;
    auto day = [](const QVariant &v) { return QDate::fromString(v.toString().left(10), Qt::ISODate); };
    const QDate first = day(ends.rows.front()[0]);
    const QDate last = day(ends.rows.front()[1]);
    const QDate at = day(bound);
    if (!first.isValid() || !last.isValid() || !at.isValid())
        return false;
    return 2 * at.toJulianDay() > first.toJulianDay() + last.toJulianDay();
}

const QString kStatisticStatement =
    QStringLiteral("SELECT json_extract(value, '$[1]') AS %1, json_extract(value, '$[0]') AS id FROM json_each(?)");
} // namespace

void TdmDataManager::RefreshStatistics()
{
    // Every figure is computed before any statistic query changes, so a
    // failure leaves the previous figures whole. Every account gets a row,
    // 0 when it has no records in the range; the records of an account whose
    // currency row is missing do not count.
    struct Account
    {
        qint64 id;
        QString title;
        bool counted;
    };
    QList<Account> accounts;
    // Read as one snapshot: the totals and the ranges subtracted from them
    // must see the same records.
    const QString savepoint = QStringLiteral("ledgerly_statistics");
    Connection->execute(QStringLiteral("SAVEPOINT ") + savepoint);
    auto endSnapshot = qScopeGuard([&] {
        try {
            Connection->execute(QStringLiteral("RELEASE ") + savepoint);
        } catch (const EDatabaseError &) {
        }
    });
    {
        const DbConnection::Rows rows = Connection->fetchAll(QStringLiteral(
            "SELECT a.id, a.title, c.id IS NOT NULL FROM ACCOUNTS a LEFT JOIN CURRENCIES c ON c.id = a.currencyid"));
        for (const auto &row : rows.rows)
            accounts.append({row[0].toLongLong(), row[1].toString(), row[2].toLongLong() != 0});
    }
    const QString from = PeriodFrom.isValid() ? DateUtils::toIso(PeriodFrom) : QString();
    // Records dated on the last day with a time of day still count.
    const QString end = PeriodTo.isValid() ? DateUtils::toIso(PeriodTo.addDays(1)) : QString();
    struct Ranges
    {
        Totals before; // nothing at all when the period has no start
        Totals within;
    };
    auto ranges = [&](const QString &table) {
        if (!FTotals)
            FTotals = std::make_unique<AccountTotals>(*Connection);
        const std::optional<Totals> total = FTotals->totals(table);
        const bool byRange = AccountTotals::hasRangeIndexes(*Connection, table);
        auto sum = [&](const QString &condition, const QVariantList &params) {
            return AccountTotals::sumsByAccount(*Connection, table, condition, params, byRange).byAccount;
        };
        // The records before bound, read from whichever side of it is
        // likely the smaller: an early bound directly, a late one as the
        // total less the records from it on.
        auto below = [&](const QString &bound) {
            if (total && byRange && lateInHistory(*Connection, table, bound))
                return difference(*total, sum(QStringLiteral("cdate >= ?"), {bound}));
            return sum(QStringLiteral("cdate < ?"), {bound});
        };
        Ranges r;
        if (!from.isEmpty())
            r.before = below(from);
        if (!from.isEmpty() && !end.isEmpty())
            r.within = sum(QStringLiteral("cdate >= ? AND cdate < ?"), {from, end});
        else if (!from.isEmpty())
            r.within = total ? difference(*total, r.before) : sum(QStringLiteral("cdate >= ?"), {from});
        else if (!end.isEmpty())
            r.within = below(end);
        else
            r.within = total ? *total : AccountTotals::sumsByAccount(*Connection, table, QString(), {}).byAccount;
        return r;
    };
    const Ranges in = ranges(QStringLiteral("INCOMINGS"));
    const Ranges out = ranges(QStringLiteral("OUTCOMINGS"));
    endSnapshot.dismiss();
    Connection->execute(QStringLiteral("RELEASE ") + savepoint);

    struct Figures
    {
        DataSet *query;
        QString column;
        QString what;
        const Totals &sums;
    };
    const Figures figures[] = {
        {qAccountsIn1Stat, QStringLiteral("sum_in1"), QStringLiteral("доходов до начала периода"), in.before},
        {qAccountsIn2Stat, QStringLiteral("sum_in2"), QStringLiteral("доходов за период"), in.within},
        {qAccountsOut1Stat, QStringLiteral("sum_out1"), QStringLiteral("расходов до начала периода"), out.before},
        {qAccountsOut2Stat, QStringLiteral("sum_out2"), QStringLiteral("расходов за период"), out.within},
    };

    QStringList tooLarge;
    QList<QByteArray> texts;
    for (const Figures &f : figures) {
        // [[id, sum], ...] with null for a sum that does not fit.
        QByteArray rows = "[";
        for (const Account &a : std::as_const(accounts)) {
            const WideSum sum = a.counted ? f.sums.value(a.id, 0) : 0;
            if (rows.size() > 1)
                rows += ',';
            rows += '[' + QByteArray::number(a.id) + ',';
            if (AccountTotals::fitsMoney(sum)) {
                rows += QByteArray::number(qint64(sum)) + ']';
            } else {
                rows += "null]";
                tooLarge << QStringLiteral(
                                "Сумма %1 по счету «%2» не умещается в допустимый диапазон сумм и не показана.")
                                .arg(f.what, a.title);
            }
        }
        texts << rows + ']';
    }
    for (int i = 0; i < 4; ++i) {
        figures[i].query->close();
        figures[i].query->setSql(kStatisticStatement.arg(figures[i].column), {QString::fromUtf8(texts[i])});
    }
    for (const Figures &f : figures)
        f.query->open();

    const QString warning = tooLarge.join(QLatin1Char('\n'));
    if (warning != FStatisticsWarning) {
        FStatisticsWarning = warning;
        emit statisticsWarning(warning);
    }
}

void TdmDataManager::RecalcStoredBalances(Recount how)
{
    // Read and written inside one transaction (a savepoint within the
    // caller's): the sums are those of the records as stored at this moment.
    DbTransaction transaction(*Connection);
    if (!FTotals)
        FTotals = std::make_unique<AccountTotals>(*Connection);
    std::optional<Totals> runningIn;
    std::optional<Totals> runningOut;
    if (how == Recount::FromRunningTotals) {
        runningIn = FTotals->totals(QStringLiteral("INCOMINGS"));
        if (runningIn)
            runningOut = FTotals->totals(QStringLiteral("OUTCOMINGS"));
    }
    const bool fromRecords = !runningIn || !runningOut;
    AccountTotals::Sums incomings;
    AccountTotals::Sums outcomings;
    if (fromRecords) {
        incomings = AccountTotals::sumsByAccount(*Connection, QStringLiteral("INCOMINGS"), QString(), {});
        outcomings = AccountTotals::sumsByAccount(*Connection, QStringLiteral("OUTCOMINGS"), QString(), {});
    }
    const Totals &in = fromRecords ? incomings.byAccount : *runningIn;
    const Totals &out = fromRecords ? outcomings.byAccount : *runningOut;
    const DbConnection::Rows accounts =
        Connection->fetchAll(QStringLiteral("SELECT id, title, start_balance, cur_balance FROM ACCOUNTS"));
    QList<std::pair<qint64, qint64>> changes;
    for (const auto &row : accounts.rows) {
        const qint64 id = row[0].toLongLong();
        const WideSum balance = AccountTotals::wideUnits(row[2]) + in.value(id, 0) - out.value(id, 0);
        if (!AccountTotals::fitsMoney(balance))
            throw EMoneyError(QStringLiteral("Остаток счета «%1» не умещается в допустимый диапазон сумм. "
                                             "Остатки счетов не пересчитаны.")
                                  .arg(row[1].toString()));
        if (!row[3].isValid() || row[3].isNull() || WideSum(AccountTotals::wideUnits(row[3])) != balance)
            changes.append({id, qint64(balance)});
    }
    for (const auto &[id, balance] : std::as_const(changes))
        Connection->execute(QStringLiteral("UPDATE ACCOUNTS SET cur_balance = ? WHERE id = ?"), {balance, id});
    // After a recount the running totals start again from it, in the same
    // transaction: the user's repair repairs them too.
    if (fromRecords)
        FTotals->reseed(incomings, outcomings);
    transaction.commit();
}

void TdmDataManager::ForgetRunningTotals()
{
    if (FTotals)
        FTotals->drop();
}

void TdmDataManager::RecalcBalances(Recount how)
{
    const qint64 keep = AccountsTable->bookmark();
    RecalcStoredBalances(how);
    refreshFigures();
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
    const bool firstStart = !user.valueExists(QStringLiteral("ConnectionString"));
    const QString cs = user.readString(QStringLiteral("ConnectionString"));
    if (!cs.isEmpty())
        Connection->setConnectionString(cs);
    FBookForThisRun = !g_bookForThisRun.isEmpty();
    if (FBookForThisRun)
        Connection->setConnectionString(RewriteDataSource(GetConnectionString(), g_bookForThisRun));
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

    // Only the very first start (no connection string saved yet) makes the
    // default book. A book missing later (moved, on a drive not mounted) is an
    // error, and nothing is created for it.
    const QString file = GetDatabaseFile();
    const bool defaultFile = !file.isEmpty() && QFileInfo(file).absoluteFilePath() ==
                                                    QFileInfo(Paths::defaultDatabaseFile()).absoluteFilePath();
    if (firstStart && defaultFile && !FBookForThisRun && !QFileInfo::exists(file))
        CreateDatabase(GetConnectionString());
    // Remembered at once, not only at a normal exit: after a first run that
    // was killed, the next start is no longer a first start, and a book moved
    // away meanwhile is reported instead of being made anew.
    if (firstStart && !FBookForThisRun)
        Settings().writeString(QStringLiteral("ConnectionString"), GetConnectionString());

    // The book is checked as a book chosen in the program is: a damaged one
    // stays closed, the program without a book. A book exactly as this
    // program closed it last time is not read through once more (a big
    // book's check takes a second); the structure of its file is still
    // checked, which is quick, since damage may have come while it was open.
    try {
        const QString file = GetDatabaseFile();
        const QString stamp = fileStamp(file);
        if (!stamp.isEmpty() && stamp == Settings().readString(kClosedBook) && !hasJournal(file)) {
            FPendingCheck = PendingCheck::Quick;
        } else {
            const bool checked = checkBeforeOpening(GetConnectionString());
            noteChecked(file, checked);
            FPendingCheck = checked ? PendingCheck::None : PendingCheck::Full;
        }
    } catch (...) {
        emit bookStateChanged();
        throw;
    }
    OpenDataSets();
}

void TdmDataManager::DataModuleDestroy()
{
    CloseDataSets();
    Settings user;
    if (!FBookForThisRun)
        user.writeString(QStringLiteral("ConnectionString"), GetConnectionString());
    user.writeString(QStringLiteral("CurrenciesQuery"), CurrenciesQuery);
}

// --- currency-rate download ----------------------------------------------------

QString TdmDataManager::ExpandQueryTemplate(const QString &queryTemplate)
{
    return CurrencyRates::expandQueryTemplate(queryTemplate, QDate::currentDate());
}

CurrencyRates::Update TdmDataManager::UpdateCurrencyRates()
{
    RequireWritable();
    return ApplyCurrencyRates(CurrencyRates::fetch(CurrencyRatesAddress(), CurrencyRatesTimeout));
}

QUrl TdmDataManager::CurrencyRatesAddress() const
{
    return QUrl(ExpandQueryTemplate(CurrenciesQuery), QUrl::TolerantMode);
}

CurrencyRates::Update TdmDataManager::ApplyCurrencyRates(const QByteArray &reply)
{
    RequireWritable();
    // The whole reply is read before anything is written: a reply that is
    // not XML changes nothing.
    const CurrencyRates::Feed feed = CurrencyRates::readFeed(reply);
    const CurrencyRates::Update update = CurrencyRates::applyFeed(*Connection, feed);
    if (CurrenciesTable->isOpen())
        CurrenciesTable->refresh();
    return update;
}

bool TdmDataManager::HasMainCurrency()
{
    return Connection->scalar(QStringLiteral("SELECT 1 FROM CURRENCIES WHERE main <> 0 LIMIT 1")).isValid();
}

// --- printed reports -----------------------------------------------------------

void TdmDataManager::ProposeReportPeriod(QDate &from, QDate &to)
{
    for (DataSet *q : {qIncomingsStat, qOutcomingsStat})
        if (q->isOpen())
            q->refresh();
    from = PeriodFrom.isValid() ? PeriodFrom : GetFirstDate();
    to = PeriodTo.isValid() ? PeriodTo : GetLastDate();
}

TdmDataManager::ReportRun TdmDataManager::MakeReport(const QString &name, const ReportHooks &hooks)
{
    // The user's own copy of a file wins over the shipped one.
    ReportRun run;
    run.definition = ReportDefinition::load(ReportQuery::reportFile(name));
    const QString sql = ReportQuery::readText(ReportQuery::reportFile(run.definition.sql));
    if (hooks.prepare)
        hooks.prepare(run.definition);
    run.from = ReportQuery::zeroDate();
    run.to = ReportQuery::zeroDate();
    if (run.definition.asksPeriod()) {
        ProposeReportPeriod(run.from, run.to);
        if (!hooks.askPeriod || !hooks.askPeriod(run.definition.title, run.from, run.to)) {
            run.cancelled = true;
            return run;
        }
    }
    run.data = ReportQuery::run(*Connection, sql, run.from, run.to);
    return run;
}

DataSet *TdmDataManager::ReportDataSet(const QString &name) const
{
    const std::pair<const char *, DataSet *> sets[] = {
        {"frdsAccountsTable", AccountsTable},
        {"frdsIncomingsTable", tbIncomings},
        {"frdsOutcomingsTable", tbOutcomings},
        {"frdsCurrenciesTable", CurrenciesTable},
        {"frdsIncomingCategories", tbIncomingCategories},
        {"frdsIncomingSubcategories", qInSubcat},
        {"frdsOutcomingCategories", tbOutcomingCategories},
        {"frdsOutcomingSubcategories", qOutSubcat},
    };
    for (const auto &[setName, set] : sets)
        if (name.compare(QLatin1String(setName), Qt::CaseInsensitive) == 0)
            return set;
    return nullptr;
}
