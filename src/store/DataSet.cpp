#include "store/DataSet.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "store/DbConnection.h"

#include <QLocale>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>
#include <optional>

DataSet::DataSet(DbConnection *connection, const QString &name, QObject *parent)
    : QAbstractTableModel(parent), FConnection(connection)
{
    setObjectName(name);
}

DataSet::~DataSet() = default;

void DataSet::setTable(const QString &table, const QString &orderBy)
{
    FTable = table;
    FOrderBy = orderBy;
    FSql.clear();
}

void DataSet::setSql(const QString &sql, const QVariantList &params)
{
    FSql = sql;
    FSqlParams = params;
    FTable.clear();
}

void DataSet::setFieldType(const QString &field, FieldType type, int size)
{
    FDeclaredTypes.insert(field.toLower(), type);
    if (size > 0)
        FDeclaredSizes.insert(field.toLower(), size);
}

void DataSet::addLookupField(const QString &name, FieldType type, const QString &keyField, DataSet *source,
                              const QString &sourceKeyField, const QString &resultField, int size)
{
    Field f;
    f.name = name;
    f.type = type;
    f.kind = fkLookup;
    f.size = size;
    f.keyField = keyField;
    f.lookupSource = source;
    f.lookupKeyField = sourceKeyField;
    f.lookupResultField = resultField;
    FExtraFields.push_back(f);
    // What this field shows for every key of the source, as of the last time
    // the rows here took it: a source re-read that changes none of it (the
    // accounts re-read after a record moved their balances) changes nothing
    // shown here, and the rows are left alone. Sources are small lists.
    using Snapshot = std::optional<QHash<qint64, QVariant>>;
    auto shown = std::make_shared<Snapshot>();
    auto take = [source, keyField = sourceKeyField, resultField] {
        QHash<qint64, QVariant> values;
        if (!source || !source->isOpen())
            return values;
        const int key = source->fieldIndex(keyField);
        const int result = source->fieldIndex(resultField);
        const int n = source->recordCount();
        values.reserve(n);
        for (int r = 0; r < n; ++r)
            values.insert(source->value(r, key).toLongLong(), source->value(r, result));
        return values;
    };
    auto ownRowsRead = [this, shown, take] {
        if (isOpen())
            *shown = take();
        else
            shown->reset();
    };
    for (auto sig : {&DataSet::afterOpen, &DataSet::afterRefresh, &DataSet::afterClose})
        FSourceLinks << connect(this, sig, this, ownRowsRead);
    // A change in the source changes what this dataset shows: its lookup
    // and calculated fields, never its own.
    auto sourceChanged = [this, shown, take] {
        if (FInSourceChange)
            return;
        if (!isOpen()) {
            shown->reset();
            return;
        }
        QHash<qint64, QVariant> now = take();
        // Calculated fields may read anything: with them every change counts.
        if (!FOnCalcFields && shown->has_value() && **shown == now)
            return;
        *shown = std::move(now);
        FInSourceChange = true;
        const std::unique_ptr<bool, void (*)(bool *)> reset(&FInSourceChange, [](bool *f) { *f = false; });
        invalidateDerived();
        if (!FRows.empty())
            emit dataChanged(index(0, FDataFieldCount), index(int(FRows.size()) - 1, columnCount() - 1));
        emit derivedChanged();
    };
    for (auto sig : {&DataSet::afterOpen, &DataSet::afterRefresh, &DataSet::afterPost, &DataSet::afterDelete,
                     &DataSet::afterClose, &DataSet::derivedChanged})
        FSourceLinks << connect(source, sig, this, sourceChanged);
}

void DataSet::addCalculatedField(const QString &name, FieldType type)
{
    Field f;
    f.name = name;
    f.type = type;
    f.kind = fkCalculated;
    FExtraFields.push_back(f);
}

void DataSet::setMasterSource(DataSet *master, const QString &masterField, const QString &detailField)
{
    FMaster = master;
    FMasterField = masterField;
    FDetailField = detailField;
    connect(master, &DataSet::currentChanged, this, &DataSet::masterChanged);
    connect(master, &DataSet::afterClose, this, &DataSet::masterChanged);
}

void DataSet::masterChanged()
{
    if (isOpen() && FState == dsBrowse)
        refresh();
}

void DataSet::setFilter(const QString &condition, const QVariantList &params)
{
    FFilter = condition;
    FFilterParams = params;
    if (isOpen() && FFiltered)
        refresh();
}

void DataSet::setFilterState(const QString &condition, const QVariantList &params, bool on)
{
    const bool changed = condition != FFilter || params != FFilterParams || on != FFiltered;
    FFilter = condition;
    FFilterParams = params;
    FFiltered = on;
    if (changed && isOpen())
        refresh();
}

void DataSet::setFiltered(bool on)
{
    if (FFiltered == on)
        return;
    FFiltered = on;
    if (isOpen())
        refresh();
}

QString DataSet::selectSql(QVariantList *params) const
{
    params->clear();
    if (!isTable()) {
        *params = FSqlParams;
        return FSql;
    }
    QStringList where;
    if (FFiltered && !FFilter.isEmpty()) {
        where << QLatin1Char('(') + FFilter + QLatin1Char(')');
        *params << FFilterParams;
    }
    if (FMaster) {
        where << FDetailField + QStringLiteral(" = ?");
        const QVariant key = FMaster->isOpen() && FMaster->currentRow() >= 0 ? FMaster->value(FMasterField) : QVariant();
        *params << (key.isValid() ? key : QVariant(qlonglong(-2147483647)));
    }
    QString sql = QStringLiteral("SELECT * FROM ") + FTable;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    if (!FOrderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + FOrderBy;
    return sql;
}

void DataSet::readColumns(const QStringList &names, const QList<int> &types)
{
    FFields.clear();
    FFieldIndex.clear();
    for (int i = 0; i < names.size(); ++i) {
        Field f;
        f.name = names[i];
        const QString key = f.name.toLower();
        f.type = FDeclaredTypes.value(key, ftAuto);
        f.size = FDeclaredSizes.value(key, 0);
        if (f.type == ftAuto) {
            switch (types.value(i)) {
            case QMetaType::Int:
            case QMetaType::LongLong:
                f.type = ftInteger;
                break;
            case QMetaType::Double:
                f.type = ftDouble;
                break;
            default:
                f.type = ftText;
            }
        }
        FFields.push_back(f);
    }
    FDataFieldCount = int(FFields.size());
    for (const Field &f : FExtraFields)
        FFields.push_back(f);
    for (int i = 0; i < int(FFields.size()); ++i)
        FFieldIndex.insert(FFields[i].name.toLower(), i);
}

QVariant DataSet::fromDb(const Field &f, const QVariant &v) const
{
    if (v.isNull() || !v.isValid())
        return QVariant();
    switch (f.type) {
    case ftMoney:
        return QVariant::fromValue(moneyFromVariant(v));
    case ftInteger:
        return v.toLongLong();
    case ftDouble:
        return v.toDouble();
    case ftBool:
        return v.toLongLong() != 0;
    case ftDateTime:
        // Kept as its ISO text: cheap to load, sorts by time, and turned into
        // a date only when read.
        return v.toString();
    case ftText:
    case ftMemo:
        // Kept whole: a declared length only limits what a read shows, so
        // editing a row never shortens what is stored.
        return v.toString();
    case ftAuto:
        break;
    }
    return v;
}

QVariant DataSet::toDb(const Field &f, const QVariant &v) const
{
    if (!v.isValid() || v.isNull())
        return QVariant();
    switch (f.type) {
    case ftMoney:
        return moneyFromVariant(v).units();
    case ftBool:
        return v.toBool() ? 1 : 0;
    case ftDateTime:
        if (v.metaType().id() == QMetaType::QDate)
            return DateUtils::toIso(v.toDate());
        if (v.metaType().id() == QMetaType::QDateTime) {
            // A date without a time of day is stored as a plain date.
            const QDateTime dt = v.toDateTime();
            return dt.time() == QTime(0, 0) ? DateUtils::toIso(dt.date()) : DateUtils::toIsoDateTime(dt);
        }
        return v.toString();
    case ftInteger:
        return v.toLongLong();
    case ftDouble:
        return v.toDouble();
    default:
        return v;
    }
}

void DataSet::load()
{
    QVariantList params;
    const QString sql = selectSql(&params);
    DbConnection::Rows result = FConnection->fetchAll(sql, params);
    readColumns(result.columnNames, result.columnTypes);
    const int n = FDataFieldCount;
    // Only what needs converting is touched: integers, texts without a
    // length limit and dates (kept as text) stay as the engine gave them.
    QList<int> convert;
    for (int i = 0; i < n; ++i) {
        const Field &f = FFields[i];
        if (f.type == ftMoney || f.type == ftBool || f.type == ftDouble)
            convert << i;
    }
    for (auto &row : result.rows)
        for (int i : std::as_const(convert))
            row[i] = fromDb(FFields[i], row[i]);
    FRows = std::move(result.rows);
    invalidateDerived();
}

void DataSet::invalidateDerived()
{
    FCalcCache.assign(FRows.size(), {});
    FCalcValid.assign(FRows.size(), false);
    FKeyIndex.clear();
    FLookupCache.clear();
}

void DataSet::open()
{
    if (isOpen())
        return;
    if (!FConnection || !FConnection->isOpen())
        throw EDatabaseError(QStringLiteral("Нет подключения к базе данных (набор данных %1).").arg(objectName()));
    // Lookup sources open with their dependents.
    for (const Field &f : FExtraFields)
        if (f.kind == fkLookup && f.lookupSource && !f.lookupSource->isOpen())
            f.lookupSource->open();
    beginResetModel();
    try {
        load();
    } catch (...) {
        FRows.clear();
        invalidateDerived();
        endResetModel();
        throw;
    }
    FState = dsBrowse;
    // Whoever follows the reset already finds the row that will be current.
    FCurrent = FRows.empty() ? -1 : 0;
    endResetModel();
    emit currentChanged(FCurrent);
    emit afterOpen();
}

void DataSet::close()
{
    if (!isOpen())
        return;
    beginResetModel();
    FRows.clear();
    FBuffer.clear();
    invalidateDerived();
    FState = dsInactive;
    endResetModel();
    FCurrent = -1;
    FEof = FBof = true;
    emit currentChanged(-1);
    emit afterClose();
}

void DataSet::refresh()
{
    if (!isOpen())
        return;
    if (FState != dsBrowse)
        cancel();
    const qint64 keep = bookmark();
    const int keepRow = FCurrent;
    beginResetModel();
    try {
        load();
    } catch (...) {
        endResetModel();
        moveTo(FRows.empty() ? -1 : qBound(0, keepRow, int(FRows.size()) - 1));
        throw;
    }
    int row = keep >= 0 ? rowOfId(keep) : -1;
    if (row < 0 && !FRows.empty())
        row = qBound(0, keepRow, int(FRows.size()) - 1);
    // Set before the reset ends, so no one following it selects a row of the
    // old list; announced even when the number stays: the rows behind it changed.
    FCurrent = row;
    endResetModel();
    emit currentChanged(FCurrent);
    emit afterRefresh();
}

void DataSet::moveTo(int row)
{
    const int n = int(FRows.size());
    if (n == 0)
        row = -1;
    else
        row = qBound(0, row, n - 1);
    const bool changed = row != FCurrent;
    FCurrent = row;
    if (changed)
        emit currentChanged(row);
}

void DataSet::requireBrowse(const char *what) const
{
    if (FState == dsInactive)
        throw EDatabaseError(QStringLiteral("Набор данных %1 закрыт (%2).").arg(objectName(), QLatin1String(what)));
}

void DataSet::setCurrentRow(int row)
{
    FEof = FBof = false;
    moveTo(row);
    if (FRows.empty())
        FEof = FBof = true;
}

void DataSet::first()
{
    moveTo(0);
    FBof = true;
    FEof = FRows.empty();
}

void DataSet::last()
{
    moveTo(int(FRows.size()) - 1);
    FEof = true;
    FBof = FRows.empty();
}

void DataSet::next()
{
    FBof = false;
    if (FCurrent + 1 >= int(FRows.size())) {
        FEof = true;
        return;
    }
    FEof = false;
    moveTo(FCurrent + 1);
}

void DataSet::prior()
{
    FEof = false;
    if (FCurrent <= 0) {
        FBof = true;
        return;
    }
    FBof = false;
    moveTo(FCurrent - 1);
}

int DataSet::rowOfKey(const QString &field, qint64 key) const
{
    const int fi = fieldIndex(field);
    if (fi < 0 || fi >= FDataFieldCount)
        return -1;
    auto it = FKeyIndex.find(fi);
    if (it == FKeyIndex.end()) {
        QHash<qint64, int> idx;
        idx.reserve(int(FRows.size()));
        // The first row with a key wins, as a scan from the top would find it.
        for (int r = int(FRows.size()) - 1; r >= 0; --r) {
            const QVariant &v = FRows[r][fi];
            if (v.isValid())
                idx.insert(v.toLongLong(), r);
        }
        it = FKeyIndex.insert(fi, idx);
    }
    return it->value(key, -1);
}

int DataSet::rowOfId(qint64 id) const
{
    // A table read in id order (new rows go last, with the largest id) finds
    // a row by halving: a key index over a million rows would be built again
    // after every posted or removed row.
    const int fi = fieldIndex(QStringLiteral("id"));
    if (isTable() && fi >= 0 && FOrderBy.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0) {
        int lo = 0, hi = recordCount();
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (value(mid, fi).toLongLong() < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < recordCount() && value(lo, fi).toLongLong() == id)
            return lo;
    }
    return rowOfKey(QStringLiteral("id"), id);
}

bool DataSet::locate(qint64 id)
{
    const int row = rowOfId(id);
    if (row < 0)
        return false;
    setCurrentRow(row);
    return true;
}

bool DataSet::locate(const QString &field, const QVariant &value)
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        return false;
    for (int r = 0; r < int(FRows.size()); ++r) {
        const QVariant v = this->value(r, fi);
        if (v == value || (v.isValid() && value.isValid() && v.toString() == value.toString())) {
            setCurrentRow(r);
            return true;
        }
    }
    return false;
}

qint64 DataSet::bookmark() const
{
    if (FCurrent < 0 || FCurrent >= int(FRows.size()))
        return -1;
    const int fi = fieldIndex(QStringLiteral("id"));
    if (fi < 0)
        return -1;
    const QVariant v = FRows[FCurrent][fi];
    return v.isValid() ? v.toLongLong() : -1;
}

QStringList DataSet::fieldNames() const
{
    QStringList names;
    for (const Field &f : FFields)
        names << f.name;
    return names;
}

int DataSet::fieldIndex(const QString &name) const
{
    // Names in the program's code are lower case already: no copy for them.
    const auto it = FFieldIndex.constFind(name);
    if (it != FFieldIndex.cend())
        return *it;
    return FFieldIndex.value(name.toLower(), -1);
}

QVariant DataSet::lookupValue(int row, const Field &f) const
{
    if (!f.lookupSource || !f.lookupSource->isOpen())
        return QVariant();
    const QVariant key = value(row, f.keyField);
    if (!key.isValid())
        return QVariant();
    // Many rows share a key (every record of an account): looked up once,
    // unless the source is being edited (its values may yet be cancelled).
    const bool remember = f.lookupSource->state() == dsBrowse;
    QHash<qint64, QVariant> &cache = FLookupCache[int(&f - FFields.data())];
    const qint64 k = key.toLongLong();
    if (remember) {
        const auto hit = cache.constFind(k);
        if (hit != cache.cend())
            return *hit;
    }
    const int srow = f.lookupSource->rowOfKey(f.lookupKeyField, k);
    QVariant v = srow < 0 ? QVariant() : f.lookupSource->value(srow, f.lookupResultField);
    if (f.size > 0 && (f.type == ftText || f.type == ftMemo) && v.isValid()) {
        QString s = v.toString();
        if (s.size() > f.size)
            s.truncate(f.size);
        v = s;
    }
    if (remember)
        cache.insert(k, v);
    return v;
}

const QHash<QString, QVariant> &DataSet::calcValues(int row) const
{
    if (!FCalcValid[row]) {
        QHash<QString, QVariant> values;
        if (FOnCalcFields)
            FOnCalcFields(*this, row, values);
        FCalcCache[row] = std::move(values);
        FCalcValid[row] = true;
    }
    return FCalcCache[row];
}

QVariant DataSet::value(int row, int fi) const
{
    if (fi < 0 || fi >= int(FFields.size()))
        return QVariant();
    const bool editing = (FState == dsEdit || FState == dsInsert) && row == FCurrent;
    if (fi < FDataFieldCount) {
        QVariant v;
        if (editing)
            v = FBuffer.value(fi);
        else if (row >= 0 && row < int(FRows.size()))
            v = FRows[row][fi];
        const Field &f = FFields[fi];
        if (f.type == ftDateTime && v.isValid())
            return DateUtils::fromIso(v.toString());
        if (f.size > 0 && (f.type == ftText || f.type == ftMemo) && v.isValid()) {
            QString s = v.toString();
            if (s.size() > f.size)
                s.truncate(f.size);
            return s;
        }
        return v;
    }
    if (row < 0 || row >= int(FRows.size()))
        return QVariant();
    const Field &f = FFields[fi];
    if (f.kind == fkLookup)
        return lookupValue(row, f);
    return calcValues(row).value(f.name);
}

QVariant DataSet::value(int row, const QString &field) const
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw EDatabaseError(QStringLiteral("%1: поле «%2» не найдено.").arg(objectName(), field));
    return value(row, fi);
}

QVariant DataSet::value(const QString &field) const
{
    if (FState == dsInsert) {
        const int fi = fieldIndex(field);
        if (fi < 0)
            throw EDatabaseError(QStringLiteral("%1: поле «%2» не найдено.").arg(objectName(), field));
        return fi < FDataFieldCount ? FBuffer.value(fi) : QVariant();
    }
    return value(FCurrent, field);
}

Money DataSet::asMoney(const QString &field) const { return moneyFromVariant(value(field)); }
Money DataSet::asMoney(int row, const QString &field) const { return moneyFromVariant(value(row, field)); }
Money DataSet::asMoney(int row, int fieldIndex) const { return moneyFromVariant(value(row, fieldIndex)); }
qint64 DataSet::asInteger(const QString &field) const { return value(field).toLongLong(); }
QString DataSet::asString(const QString &field) const
{
    const QVariant v = value(field);
    if (v.metaType().id() == qMetaTypeId<Money>())
        return v.value<Money>().toGeneralString();
    return v.toString();
}
double DataSet::asDouble(const QString &field) const { return value(field).toDouble(); }
bool DataSet::asBool(const QString &field) const { return value(field).toBool(); }
QDate DataSet::asDate(const QString &field) const { return value(field).toDateTime().date(); }
QDateTime DataSet::asDateTime(const QString &field) const { return value(field).toDateTime(); }

void DataSet::append()
{
    if (!isTable())
        throw EDatabaseError(QStringLiteral("%1: набор данных только для чтения.").arg(objectName()));
    requireBrowse("append");
    if (FState != dsBrowse)
        cancel();
    FBuffer = QVector<QVariant>(FDataFieldCount);
    if (FMaster) {
        const int fi = fieldIndex(FDetailField);
        if (fi >= 0 && FMaster->currentRow() >= 0)
            FBuffer[fi] = FMaster->value(FMasterField);
    }
    FState = dsInsert;
}

void DataSet::edit()
{
    if (!isTable())
        throw EDatabaseError(QStringLiteral("%1: набор данных только для чтения.").arg(objectName()));
    requireBrowse("edit");
    if (FState != dsBrowse)
        return;
    if (FCurrent < 0)
        throw EDatabaseError(QStringLiteral("%1: нет текущей записи.").arg(objectName()));
    FBuffer = FRows[FCurrent];
    FState = dsEdit;
}

void DataSet::setValue(const QString &field, const QVariant &v)
{
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError(QStringLiteral("%1: набор данных не в режиме редактирования.").arg(objectName()));
    const int fi = fieldIndex(field);
    if (fi < 0 || fi >= FDataFieldCount)
        throw EDatabaseError(QStringLiteral("%1: поле «%2» не найдено.").arg(objectName(), field));
    // Store the value in the field's own type so reads stay typed.
    FBuffer[fi] = fromDb(FFields[fi], toDb(FFields[fi], v));
}

void DataSet::post()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    const int idField = fieldIndex(QStringLiteral("id"));
    QStringList cols;
    QVariantList params;
    for (int i = 0; i < FDataFieldCount; ++i) {
        if (i == idField)
            continue;
        cols << FFields[i].name;
        params << toDb(FFields[i], FBuffer[i]);
    }
    if (FState == dsInsert) {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q = FConnection->query(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(FTable, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                         params);
        const qint64 newId = q.lastInsertId().toLongLong();
        q.finish();
        if (idField >= 0)
            FBuffer[idField] = newId;
        const int row = int(FRows.size());
        beginInsertRows(QModelIndex(), row, row);
        FRows.push_back(FBuffer);
        FCalcCache.emplace_back();
        FCalcValid.push_back(false);
        FKeyIndex.clear();
        FState = dsBrowse;
        endInsertRows();
        FBuffer.clear();
        moveTo(row);
    } else {
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral(" = ?");
        params << FRows[FCurrent][idField];
        FConnection->execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(FTable, sets.join(QStringLiteral(", "))),
                             params);
        FRows[FCurrent] = FBuffer;
        FCalcValid[FCurrent] = false;
        FKeyIndex.clear();
        FState = dsBrowse;
        FBuffer.clear();
        emit dataChanged(index(FCurrent, 0), index(FCurrent, columnCount() - 1));
    }
    emit afterPost();
}

void DataSet::cancel()
{
    if (FState == dsEdit || FState == dsInsert) {
        FState = dsBrowse;
        FBuffer.clear();
    }
}

void DataSet::remove()
{
    if (!isTable())
        throw EDatabaseError(QStringLiteral("%1: набор данных только для чтения.").arg(objectName()));
    requireBrowse("delete");
    cancel();
    if (FCurrent < 0)
        throw EDatabaseError(QStringLiteral("%1: нет текущей записи.").arg(objectName()));
    const qint64 id = bookmark();
    FConnection->execute(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(FTable), {id});
    forgetCurrent();
}

void DataSet::forgetCurrent()
{
    cancel();
    if (FCurrent < 0 || FCurrent >= int(FRows.size()))
        return;
    const int row = FCurrent;
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(FRows.begin() + row);
    FCalcCache.erase(FCalcCache.begin() + row);
    FCalcValid.erase(FCalcValid.begin() + row);
    FKeyIndex.clear();
    endRemoveRows();
    FCurrent = -2;
    moveTo(row);
    emit afterDelete();
}

int DataSet::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

int DataSet::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !isOpen() ? 0 : int(FFields.size());
}

QString DataSet::displayText(FieldType type, const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QString();
    switch (type) {
    case ftMoney:
        return moneyFromVariant(v).toDisplayString();
    case ftDateTime:
        // Records are dated by the day; a stored time of day stays in the edit value.
        return DateUtils::shortDate(v.toDateTime().date());
    case ftDouble:
        return QLocale().toString(v.toDouble(), 'g', 15);
    case ftBool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    default:
        return v.toString();
    }
}

QVariant DataSet::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(FRows.size()) || index.column() >= int(FFields.size()))
        return QVariant();
    const Field &f = FFields[index.column()];
    switch (role) {
    case Qt::DisplayRole:
        return displayText(f.type, value(index.row(), index.column()));
    case Qt::EditRole:
        return value(index.row(), index.column());
    case RawRole: {
        if (f.type == ftDateTime && index.column() < FDataFieldCount)
            return FRows[index.row()][index.column()];
        const QVariant v = value(index.row(), index.column());
        if (f.type == ftMoney && v.isValid())
            return moneyFromVariant(v).units();
        return v;
    }
    case Qt::TextAlignmentRole:
        if (f.type == ftMoney || f.type == ftInteger || f.type == ftDouble)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant DataSet::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(FFields.size()))
        return FFields[section].name;
    return QAbstractTableModel::headerData(section, orientation, role);
}
