/*
 * Holds the rows of one query or table in memory as a Qt table model, and lets callers browse,
 * search, edit and write them back. load() reads the rows into a RowStore, which keeps each column
 * in one typed vector chosen from the field's type (integers, money units, booleans, packed ISO
 * dates, reals, pooled texts) beside a vector of Null flags. A column falls back to a vector of
 * QVariant when a value does not fit. Lookup fields read another DataSet by key and calculated
 * fields come from the FOnCalcFields callback; both are cached and dropped by invalidateDerived()
 * when the rows are read again or a source changes. open() must come first; a change then goes
 * edit() or append(), setValue(), then post() or cancel(), with the edited row held in FBuffer
 * until post() writes it.
 */
#include "store/DataSet.h"

#include "core/AppErrors.h"
#include "core/DateUtils.h"
#include "core/NumberText.h"
#include "store/DbConnection.h"

#include <QScopeGuard>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

// Dates as stored, "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS" (or with a 'T'),
// packed into one number that gives back the very same text, date and time.
// Any other text (a fraction of a second, blanks, a bad day) is not packed.
constexpr int kSepBits = 2, kSecBits = 6, kMinBits = 6, kHourBits = 5, kDayBits = 5, kMonthBits = 4;

template <typename Ch>
bool packIso(const Ch *s, qsizetype n, qint64 *code)
{
    // Only the two shapes of exactly 10 or 19 characters are packed, and every position is then
    // checked, so a text with a fraction of a second or a trailing blank stays unpacked and the
    // caller keeps it another way.
    if (n != 10 && n != 19)
        return false;
    // Reads len digits starting at from; any non-digit fails the whole text and leaves out
    // untouched.
    const auto number = [s](int from, int len, int *out) {
        int v = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < Ch('0') || s[i] > Ch('9'))
                return false;
            v = v * 10 + int(s[i] - Ch('0'));
        }
        *out = v;
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, sep = 0;
    // The dashes must sit at positions 4 and 7, and QDate::isValid turns away a month of 13 or a
    // day past the month's end, so every packed code unpacks to a real day.
    if (s[4] != Ch('-') || s[7] != Ch('-') || !number(0, 4, &y) || !number(5, 2, &mo) || !number(8, 2, &d)
        || !QDate::isValid(y, mo, d))
        return false;
    // The separator is kept as 1 for a blank and 2 for 'T' so that isoText writes back the same
    // character; 0 marks a plain date.
    if (n == 19) {
        if (s[10] == Ch(' '))
            sep = 1;
        else if (s[10] == Ch('T'))
            sep = 2;
        else
            return false;
        // QTime::isValid refuses hour 24, minute 60 and second 60; a plain date leaves h, mi and
        // se at 0.
        if (s[13] != Ch(':') || s[16] != Ch(':') || !number(11, 2, &h) || !number(14, 2, &mi)
            || !number(17, 2, &se) || !QTime::isValid(h, mi, se))
            return false;
    }
    // Packed from the year down to the separator: below the year lie 4+5+5+6+6+2 = 28 bits, and
    // each field fits its width (month 12 ≤ 15, day 31 ≤ 31, hour 23 ≤ 31, minute and second 59 ≤
    // 63), so no field spills into the next and a later moment gives a larger number.
    qint64 c = y;
    c = (c << kMonthBits) | mo;
    c = (c << kDayBits) | d;
    c = (c << kHourBits) | h;
    c = (c << kMinBits) | mi;
    c = (c << kSecBits) | se;
    c = (c << kSepBits) | sep;
    *code = c;
    return true;
}

// The fields of a packed code; sep is 0 for a plain date, 1 for a blank separator and 2 for 'T'.
struct IsoParts
{
    int y, mo, d, h, mi, se, sep;
};

// Takes the fields back from the low end in the reverse of the packing order; the mask (1 << bits)
// - 1 is 3 for the separator and 63 for the seconds, and what is left after the 28 bits is the
// year.
IsoParts unpackIso(qint64 c)
{
    IsoParts p;
    const auto take = [&c](int bits) {
        const int v = int(c & ((1 << bits) - 1));
        c >>= bits;
        return v;
    };
    p.sep = take(kSepBits);
    p.se = take(kSecBits);
    p.mi = take(kMinBits);
    p.h = take(kHourBits);
    p.d = take(kDayBits);
    p.mo = take(kMonthBits);
    p.y = int(c);
    return p;
}

// Writes each number right to left into a fixed buffer, zero-padded to its width, so a packed code
// gives back exactly the 10 or 19 characters it came from; a plain date stops after the day.
QString isoText(qint64 code)
{
    const IsoParts p = unpackIso(code);
    char16_t buf[19];
    const auto put = [&buf](int at, int len, int v) {
        for (int i = at + len - 1; i >= at; --i, v /= 10)
            buf[i] = char16_t(u'0' + v % 10);
    };
    put(0, 4, p.y);
    buf[4] = buf[7] = u'-';
    put(5, 2, p.mo);
    put(8, 2, p.d);
    if (p.sep == 0)
        return QString(reinterpret_cast<const QChar *>(buf), 10);
    buf[10] = p.sep == 1 ? u' ' : u'T';
    put(11, 2, p.h);
    buf[13] = buf[16] = u':';
    put(14, 2, p.mi);
    put(17, 2, p.se);
    return QString(reinterpret_cast<const QChar *>(buf), 19);
}

// What DateUtils::fromIso gives for the packed text.
QDateTime isoDateTime(qint64 code)
{
    // A plain date gives midnight, since its time fields were packed as 0.
    const IsoParts p = unpackIso(code);
    return QDateTime(QDate(p.y, p.mo, p.d), QTime(p.h, p.mi, p.se));
}

// Pool places of the two empty texts, kept apart as a QVariant keeps them.
constexpr quint32 kNullText = 0;
// reset() and decide() put QString() and an empty non-null QString at these two places of every
// Text column's pool, so intern() and put() map the two empty texts without a lookup.
constexpr quint32 kEmptyText = 1;

} // namespace

// Picks the vector a column is kept in from the field's type; ftAuto stays Pending until load()
// sees the column's first non-Null value.
DataSet::RowStore::Kind DataSet::RowStore::kindOf(FieldType type)
{
    switch (type) {
    case DataSet::ftInteger:
        return DataSet::RowStore::Integer;
    case DataSet::ftMoney:
        return DataSet::RowStore::MoneyUnits;
    case DataSet::ftBool:
        return DataSet::RowStore::Boolean;
    case DataSet::ftDouble:
        return DataSet::RowStore::Real;
    case DataSet::ftDateTime:
        return DataSet::RowStore::Date;
    case DataSet::ftText:
    case DataSet::ftMemo:
        return DataSet::RowStore::Text;
    case DataSet::ftAuto:
        break;
    }
    return DataSet::RowStore::Pending;
}

void DataSet::RowStore::clear()
{
    FColumns.clear();
    FCount = 0;
}

// Starts an empty store with one column per kind; each Text column gets its pool seeded with the
// two empty texts.
void DataSet::RowStore::reset(const std::vector<Kind> &kinds)
{
    FColumns.clear();
    FColumns.resize(kinds.size());
    FCount = 0;
    for (size_t c = 0; c < kinds.size(); ++c) {
        FColumns[c].kind = kinds[c];
        if (kinds[c] == Text)
            FColumns[c].pool = {QString(), QString::fromUtf8("", 0)};
    }
}

void DataSet::RowStore::reserve(size_t rows)
{
    // Only a saving: where the system will not give that much at once, the
    // columns grow as the rows come.
    try {
        for (Column &col : FColumns) {
            switch (col.kind) {
            case Integer:
            case MoneyUnits:
            case Boolean:
            case Date:
                col.ints.reserve(rows);
                break;
            case Real:
                col.reals.reserve(rows);
                break;
            case Text:
                col.texts.reserve(rows);
                break;
            // Pending and Variant columns are skipped, their Null flags included.
            default:
                continue;
            }
            col.nulls.reserve(rows);
        }
    } catch (const std::bad_alloc &) {
    }
}

// Appends a Null slot: the flag plus a placeholder in the kind's own vector, so a column's vectors
// stay as long as its flags. A Pending column only grows its flags, and decide() later fills its
// vector to that length.
void DataSet::RowStore::addNull(int c)
{
    Column &col = FColumns[size_t(c)];
    col.nulls.push_back(true);
    switch (col.kind) {
    case Integer:
    case MoneyUnits:
    case Boolean:
    case Date:
        col.ints.push_back(0);
        break;
    case Real:
        col.reals.push_back(0);
        break;
    case Text:
        col.texts.push_back(kNullText);
        break;
    case Variant:
        col.variants.emplace_back();
        break;
    case Pending:
        break;
    }
}

// There is no kind check: the caller must pick a column kept in ints (Integer, MoneyUnits, Boolean
// or Date); v is in units for money and a packed code for a Date column.
void DataSet::RowStore::addInteger(int c, qint64 v)
{
    Column &col = FColumns[size_t(c)];
    col.nulls.push_back(false);
    col.ints.push_back(v);
}

// Only for Real columns.
void DataSet::RowStore::addReal(int c, double v)
{
    Column &col = FColumns[size_t(c)];
    col.nulls.push_back(false);
    col.reals.push_back(v);
}

// A Date column packs the UTF-8 text straight from the cursor, without making a QString. A Text
// column interns the text. Any other kind, and a date text that will not pack, goes through
// addVariant as a QString.
void DataSet::RowStore::addText(int c, QByteArrayView utf8)
{
    Column &col = FColumns[size_t(c)];
    if (col.kind == Date) {
        qint64 code;
        if (packIso(utf8.data(), utf8.size(), &code)) {
            addInteger(c, code);
            return;
        }
    } else if (col.kind == Text) {
        col.nulls.push_back(false);
        col.texts.push_back(intern(col, QString::fromUtf8(utf8.data(), utf8.size())));
        return;
    }
    // For a Date column put() meets the same text, fails to pack it again and turns the column
    // into variants.
    addVariant(c, QString::fromUtf8(utf8.data(), utf8.size()));
}

// FCount still counts only finished rows, so the slot just added sits at index FCount. put() then
// stores v in it; a Pending column keeps no typed vector, so a valid v makes it a Variant column.
void DataSet::RowStore::addVariant(int c, const QVariant &v)
{
    // A slot first, then the value through the one way every value is kept.
    Column &col = FColumns[size_t(c)];
    const Kind kind = col.kind;
    if (kind == Pending)
        col.nulls.push_back(true);
    else
        addNull(c);
    put(c, FCount, v);
}

// Only a Pending column is decided. Until now it has had only Null slots, so the chosen vector is
// filled with n placeholders. Example: three Null rows, then a first Real value: reals becomes
// three zeros, and addReal pushes the fourth. Integer, MoneyUnits, Boolean and Date take the
// default branch and fill ints.
void DataSet::RowStore::decide(int c, Kind kind)
{
    Column &col = FColumns[size_t(c)];
    if (col.kind != Pending)
        return;
    col.kind = kind;
    const size_t n = col.nulls.size();
    switch (kind) {
    case Real:
        col.reals.assign(n, 0);
        break;
    case Text:
        col.pool = {QString(), QString::fromUtf8("", 0)};
        col.texts.assign(n, kNullText);
        break;
    case Variant:
        col.variants.assign(n, QVariant());
        break;
    default:
        col.ints.assign(n, 0);
    }
}

namespace {
// Growing by doubling leaves up to half a column unused; a little room is
// kept for the rows a session adds.
template <typename V>
void trim(V &v)
{
    // Example: 1000 values in a capacity of 2048 give room 1000 + 62 + 64 = 1126, so the vector is
    // rebuilt with at least 1126 slots; a vector within its room, an empty one included, is left
    // as it is.
    const size_t room = v.size() + v.size() / 16 + 64;
    if (v.capacity() <= room)
        return;
    V kept;
    kept.reserve(room);
    kept.insert(kept.end(), std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
    v.swap(kept);
}
} // namespace

// Ends a read: the interning hash is dropped, since later writes through put() append to the pool
// without it; a column that saw only Nulls becomes Text, and every vector is trimmed.
void DataSet::RowStore::endLoad()
{
    for (Column &col : FColumns) {
        col.interned = {};
        if (col.kind == Pending)
            decide(int(&col - FColumns.data()), Text);
        trim(col.ints);
        trim(col.reals);
        trim(col.texts);
        trim(col.variants);
        trim(col.nulls);
    }
}

// Equal texts of one read share one pool place. Example: a column reading "a", "b", "a" gets
// places 2, 3, 2 after the two fixed ones; the empty texts never enter the hash.
quint32 DataSet::RowStore::intern(Column &col, const QString &text)
{
    if (text.isEmpty())
        return text.isNull() ? kNullText : kEmptyText;
    const auto it = col.interned.constFind(text);
    if (it != col.interned.cend())
        return *it;
    const quint32 ref = quint32(col.pool.size());
    col.pool.push_back(text);
    col.interned.insert(text, ref);
    return ref;
}

// Gives a value in its stored form: money as Money, booleans as bool, dates as their ISO text
// rather than a QDateTime, and Variant columns as kept, Nulls included.
QVariant DataSet::RowStore::stored(int c, int row) const
{
    const Column &col = FColumns[size_t(c)];
    const size_t r = size_t(row);
    if (col.kind == Variant)
        return col.variants[r];
    if (col.nulls[r])
        return QVariant();
    switch (col.kind) {
    case Integer:
        return qlonglong(col.ints[r]);
    case MoneyUnits:
        return QVariant::fromValue(Money::fromUnits(col.ints[r]));
    case Boolean:
        return col.ints[r] != 0;
    case Real:
        return col.reals[r];
    case Date: {
        const qint64 code = col.ints[r];
        // A text with a time is written anew on each read; plain days are cached in dayTexts,
        // since many rows share a day.
        if ((code & ((1 << kSepBits) - 1)) != 0)
            return isoText(code);
        auto it = col.dayTexts.constFind(code);
        if (it == col.dayTexts.cend())
            it = col.dayTexts.insert(code, isoText(code));
        return *it;
    }
    case Text:
        return col.pool[col.texts[r]];
    default:
        return QVariant();
    }
}

// A whole row in stored form; edit() copies it into the buffer.
QVector<QVariant> DataSet::RowStore::row(int row) const
{
    QVector<QVariant> values(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        values[c] = stored(c, row);
    return values;
}

// Writes one value into an existing slot. Each kind takes only the exact variant type it gives
// back from stored(); any other value turns the whole column into variants, with the earlier rows
// kept. Example: a QString "12" put into an Integer column makes it a Variant column.
void DataSet::RowStore::put(int c, size_t r, const QVariant &v)
{
    Column &col = FColumns[size_t(c)];
    if (col.kind == Variant) {
        col.variants[r] = v;
        return;
    }
    // An invalid value sets the Null flag (and the null text place for a Text column); the old
    // number in the kind's vector stays but is not read through stored() while the flag is set.
    if (!v.isValid()) {
        col.nulls[r] = true;
        if (col.kind == Text)
            col.texts[r] = kNullText;
        return;
    }
    const int type = v.typeId();
    bool kept = true;
    switch (col.kind) {
    case Integer:
        kept = type == QMetaType::LongLong;
        if (kept)
            col.ints[r] = v.toLongLong();
        break;
    case MoneyUnits:
        kept = v.metaType() == QMetaType::fromType<Money>();
        if (kept)
            col.ints[r] = v.value<Money>().units();
        break;
    case Boolean:
        kept = type == QMetaType::Bool;
        if (kept)
            col.ints[r] = v.toBool() ? 1 : 0;
        break;
    case Real:
        kept = type == QMetaType::Double;
        if (kept)
            col.reals[r] = v.toDouble();
        break;
    case Date:
        kept = type == QMetaType::QString;
        if (kept) {
            const QString s = v.toString();
            // packIso writes the code into the slot only when the text has one of the two shapes;
            // otherwise the slot is left, and the column turns into variants below.
            kept = packIso(reinterpret_cast<const char16_t *>(s.utf16()), s.size(), &col.ints[r]);
        }
        break;
    case Text:
        kept = type == QMetaType::QString;
        if (kept) {
            const QString s = v.toString();
            const quint32 old = col.texts[r];
            // An unchanged text keeps its place; a new one takes a new place.
            if (s.isEmpty()) {
                col.texts[r] = s.isNull() ? kNullText : kEmptyText;
            } else if (col.nulls[r] || old <= kEmptyText || col.pool[old] != s) {
                // The pool only grows after a read: a replaced text keeps its old place in it.
                col.texts[r] = quint32(col.pool.size());
                col.pool.push_back(s);
            }
        }
        break;
    default:
        kept = false;
    }
    if (kept) {
        col.nulls[r] = false;
        return;
    }
    // The Null flag is left as it was: a Variant column reads its own vector first, so the flag no
    // longer decides what it gives.
    toVariants(c);
    col.variants[r] = v;
}

// Rebuilds the column as QVariants read through stored() before the typed vectors are dropped, so
// no row loses its value; a Pending column becomes n invalid variants.
void DataSet::RowStore::toVariants(int c)
{
    Column &col = FColumns[size_t(c)];
    const size_t n = col.nulls.size();
    std::vector<QVariant> values(n);
    if (col.kind != Pending)
        for (size_t r = 0; r < n; ++r)
            values[r] = stored(c, int(r));
    col.kind = Variant;
    col.variants = std::move(values);
    col.ints = {};
    col.reals = {};
    col.texts = {};
    col.pool = {};
    col.interned = {};
}

// A missing value (values shorter than the columns) reads as an invalid QVariant and makes that
// cell Null.
void DataSet::RowStore::setRow(int row, const QVector<QVariant> &values)
{
    for (int c = 0; c < columnCount(); ++c)
        put(c, size_t(row), values.value(c));
}

// Slots are added first and FCount raised before setRow(), so put() writes into a row that exists.
void DataSet::RowStore::append(const QVector<QVariant> &values)
{
    for (int c = 0; c < columnCount(); ++c)
        addNull(c);
    ++FCount;
    setRow(int(FCount) - 1, values);
}

// Each column fills only the vectors of its kind and leaves the others empty, so empty vectors are
// skipped; row must be in range.
void DataSet::RowStore::erase(int row)
{
    const auto drop = [row](auto &v) {
        if (!v.empty())
            v.erase(v.begin() + row);
    };
    for (Column &col : FColumns) {
        drop(col.ints);
        drop(col.reals);
        drop(col.texts);
        drop(col.variants);
        drop(col.nulls);
    }
    --FCount;
}

// The name is kept as objectName and appears in the error messages.
DataSet::DataSet(DbConnection *connection, const QString &name, QObject *parent)
    : QAbstractTableModel(parent), FConnection(connection)
{
    setObjectName(name);
}

DataSet::~DataSet() = default;

// Only sets where the next open or refresh reads from; the rows held are not read again here.
void DataSet::setTable(const QString &table, const QString &orderBy)
{
    FTable = table;
    FOrderBy = orderBy;
    FSql.clear();
}

// params are bound in order to the statement's placeholders when selectSql() builds the read.
void DataSet::setSql(const QString &sql, const QVariantList &params)
{
    FSql = sql;
    FSqlParams = params;
    FTable.clear();
}

// Keys are lower case so that readColumns() matches any spelling of the column name; the type
// takes effect at the next read, and a size of 0 or less keeps any size set before.
void DataSet::setFieldType(const QString &field, FieldType type, int size)
{
    FDeclaredTypes.insert(field.toLower(), type);
    if (size > 0)
        FDeclaredSizes.insert(field.toLower(), size);
}

// The field goes into FExtraFields and joins the fields after the result's own columns at the next
// read.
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
    // A Null key reads as 0 through toLongLong, and of source rows sharing a key the last one read
    // is kept.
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
    // Run when this dataset reads or drops its own rows, so the snapshot holds what those rows
    // took.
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
        // Set while this dataset reacts below: derivedChanged is among the signals listened to, so
        // a ring of lookups that leads back here stops instead of repeating.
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
        // The guard clears the flag on leaving, also when an exception passes through.
        const std::unique_ptr<bool, void (*)(bool *)> reset(&FInSourceChange, [](bool *f) { *f = false; });
        invalidateDerived();
        // Only the extra columns, from FDataFieldCount to the last, are announced as changed.
        if (!FRows.empty())
            emit dataChanged(index(0, FDataFieldCount), index(int(FRows.size()) - 1, columnCount() - 1));
        emit derivedChanged();
    };
    for (auto sig : {&DataSet::afterOpen, &DataSet::afterRefresh, &DataSet::afterPost, &DataSet::afterDelete,
                     &DataSet::afterClose, &DataSet::derivedChanged})
        FSourceLinks << connect(source, sig, this, sourceChanged);
}

// Its values come per row from calcValues(), by the field's name; a name the callback leaves out
// reads as invalid.
void DataSet::addCalculatedField(const QString &name, FieldType type)
{
    Field f;
    f.name = name;
    f.type = type;
    f.kind = fkCalculated;
    FExtraFields.push_back(f);
}

// The detail reads again when the master's current row moves or the master closes; a closed master
// still binds a fixed key in selectSql().
void DataSet::setMasterSource(DataSet *master, const QString &masterField, const QString &detailField)
{
    FMaster = master;
    FMasterField = masterField;
    FDetailField = detailField;
    connect(master, &DataSet::currentChanged, this, &DataSet::masterChanged);
    connect(master, &DataSet::afterClose, this, &DataSet::masterChanged);
}

// Only in browse state: an edit or insert under way is not cancelled by a master move, and the
// rows stay those of the previous master row until the next refresh.
void DataSet::masterChanged()
{
    if (isOpen() && FState == dsBrowse)
        refresh();
}

// While filtering is off the condition is only stored; setFiltered(true) uses it later.
void DataSet::setFilter(const QString &condition, const QVariantList &params)
{
    FFilter = condition;
    FFilterParams = params;
    if (isOpen() && FFiltered)
        refresh();
}

// Sets all three at once and reads again at most once, and only when one of them changed.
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

// Builds the statement and fills params in the order of its placeholders: the filter's parameters
// first, then the master's key.
QString DataSet::selectSql(QVariantList *params) const
{
    params->clear();
    if (!isTable()) {
        *params = FSqlParams;
        return FSql;
    }
    QStringList where;
    // The filter is wrapped in parentheses so that an OR inside it cannot bind across the AND of
    // the master condition.
    if (FFiltered && !FFilter.isEmpty()) {
        where << QLatin1Char('(') + FFilter + QLatin1Char(')');
        *params << FFilterParams;
    }
    if (FMaster) {
        where << FDetailField + QStringLiteral(" = ?");
        // Without an open master or a current master row the condition still stands, bound to a
        // fixed number instead of Null.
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

// Called once per read with the result's columns, before any row. A declared type other than
// ftAuto wins; otherwise Int and LongLong give ftInteger, Double gives ftDouble and anything else
// ftText, so a date column is ftDateTime only when declared. Example: columns id and name plus one
// lookup field give indices 0, 1, 2 and FDataFieldCount 2.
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
            case QMetaType::UnknownType:
                // An expression: typed by its first value while loading.
                break;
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
    // A lookup's key column is found by lower-case name; -1 when the result has no such column,
    // and lookupValue() then reads the key by name, which throws EDatabaseError for an unknown
    // field.
    for (Field &f : FFields)
        if (f.kind == fkLookup)
            f.keyIndex = FFieldIndex.value(f.keyField.toLower(), -1);
}

// Turns a database value into the field's own type: Null or invalid gives an invalid QVariant,
// money goes through moneyFromVariant, a boolean is any nonzero integer, and ftAuto keeps the
// value as it came.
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

// The reverse of fromDb() for writing: money is stored as its integer units, a boolean as 1 or 0,
// a QDate as ISO text through DateUtils, and a date field given another type is written as its
// text.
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

// At most as many rows as a table's ids span: read at no cost from the ends
// of its key. Nothing when unknown or too wide to reserve for.
size_t DataSet::rowCountBound() const
{
    if (!isTable())
        return 0;
    qint64 span = 0;
    try {
        // Apart, each is one step down the key; together they scan the table.
        span = FConnection
                   ->scalar(QStringLiteral("SELECT (SELECT max(rowid) FROM %1) - (SELECT min(rowid) FROM %1) + 1").arg(FTable))
                   .toLongLong();
    } catch (const std::exception &) {
        return 0;
    }
    // kMostReserved is 2^24 = 16,777,216 rows. Example: ids from 1 to 100000 give a span of 100000
    // however many rows were deleted between them; an empty table gives Null for max and min, so
    // the difference is Null, reads as 0, and nothing is reserved.
    constexpr qint64 kMostReserved = qint64(1) << 24;
    return span > 0 && span <= kMostReserved ? size_t(span) : 0;
}

// Reads the whole result into a new store and only then replaces FRows, so a failing read leaves
// the rows held untouched. The first callback gets the column names and engine types and sets up
// fields and kinds; the second gets each row through a cursor.
void DataSet::load()
{
    // The one row count at which the size of the rest of the read is estimated.
    constexpr size_t kReserveFrom = 16384;
    QVariantList params;
    const QString sql = selectSql(&params);
    using Cursor = DbConnection::RowCursor;
    RowStore rows;
    std::vector<RowStore::Kind> kinds;
    std::vector<RowStore::Kind> firstKinds; // of expressions, by their first value
    int n = 0;
    // The fields are read before the rows: a read failing halfway leaves
    // the fields of the rows still held.
    auto restoreFields = qScopeGuard([this, fields = FFields, index = FFieldIndex, count = FDataFieldCount] {
        FFields = fields;
        FFieldIndex = index;
        FDataFieldCount = count;
    });
    FConnection->forEachRow(
        sql, params,
        [&](const QStringList &names, const QList<int> &types) {
            readColumns(names, types);
            // n counts only the result's own columns; extra fields have no column in the store.
            n = FDataFieldCount;
            for (int i = 0; i < n; ++i)
                kinds.push_back(RowStore::kindOf(FFields[size_t(i)].type));
            rows.reset(kinds);
            firstKinds = kinds;
        },
        [&](const Cursor &cur) {
            for (int i = 0; i < n; ++i) {
                const Cursor::CellType t = cur.type(i);
                // A Null never decides a Pending column; it stays Pending until a value comes.
                if (t == Cursor::Null) {
                    rows.addNull(i);
                    continue;
                }
                RowStore::Kind kind = rows.column(i).kind;
                if (kind == RowStore::Pending) {
                    // The first non-Null cell decides an expression's kind: integer, real and text
                    // cells give typed columns, any other cell type a Variant column.
                    kind = t == Cursor::Integer ? RowStore::Integer
                           : t == Cursor::Real  ? RowStore::Real
                           : t == Cursor::Text  ? RowStore::Text
                                                : RowStore::Variant;
                    rows.decide(i, kind);
                    firstKinds[size_t(i)] = kind;
                }
                // The engine's own type goes straight in; anything else takes
                // the conversion a value of the field always had.
                switch (kind) {
                case RowStore::Integer:
                    // A non-integer cell in an Integer column goes through addVariant, which turns
                    // the column into variants.
                    t == Cursor::Integer ? rows.addInteger(i, cur.integer(i)) : rows.addVariant(i, cur.value(i));
                    break;
                case RowStore::MoneyUnits:
                    // An integer cell is already the amount in units.
                    rows.addInteger(i, t == Cursor::Integer
                                           ? cur.integer(i)
                                           : fromDb(FFields[size_t(i)], cur.value(i)).value<Money>().units());
                    break;
                case RowStore::Boolean:
                    rows.addInteger(i, t == Cursor::Integer ? cur.integer(i) != 0
                                                            : fromDb(FFields[size_t(i)], cur.value(i)).toBool());
                    break;
                case RowStore::Real:
                    rows.addReal(i, t == Cursor::Real      ? cur.real(i)
                                    : t == Cursor::Integer ? double(cur.integer(i))
                                                           : fromDb(FFields[size_t(i)], cur.value(i)).toDouble());
                    break;
                case RowStore::Date:
                case RowStore::Text:
                    // A non-text cell goes through addVariant, whose put() keeps only a QString in
                    // a Text column and a packable one in a Date column; anything else turns the
                    // column into variants.
                    t == Cursor::Text ? rows.addText(i, cur.utf8(i)) : rows.addVariant(i, cur.value(i));
                    break;
                default:
                    rows.addVariant(i, cur.value(i));
                }
            }
            rows.endRow();
            // A read that may turn out big takes room for all it may still
            // bring at once, in mappings of its own. Smaller ones grow as
            // usual: the heap's pages in use already cost no faults.
            if (rows.size() == kReserveFrom) {
                // rowCountBound() runs a query of its own, so it is asked once, at exactly 16384
                // rows; the store reserves only when an 8-byte column of that many rows reaches
                // LargeAllocation::kFrom bytes.
                const size_t bound = rowCountBound();
                if (bound >= LargeAllocation::kFrom / sizeof(qint64))
                    rows.reserve(bound);
            }
        });
    rows.endLoad();
    // An expression with no value but Null is a text.
    for (int i = 0; i < n; ++i) {
        Field &f = FFields[size_t(i)];
        // A first kind of Text or Variant, or one still Pending after only Nulls, gives ftText,
        // matching endLoad() making an all-Null column Text.
        if (f.type == ftAuto)
            f.type = firstKinds[size_t(i)] == RowStore::Integer ? ftInteger
                     : firstKinds[size_t(i)] == RowStore::Real  ? ftDouble
                                                                : ftText;
    }
    restoreFields.dismiss();
    FRows = std::move(rows);
    // Caches built for the old rows are dropped with them.
    invalidateDerived();
}

void DataSet::invalidateDerived()
{
    // Made on first use: most datasets have no calculated fields, and a
    // million rows would pay for them on every read.
    FCalcCache.clear();
    FCalcValid.clear();
    FKeyIndex.clear();
    FLookupCache.clear();
}

// Does nothing when already open. Lookup sources are opened first so that lookups have rows to
// read. A failed read still ends the model reset, with no rows and no derived values, and
// rethrows; the state is then not set to browse.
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
    // Emitted after the reset, also with -1 for an empty result.
    emit currentChanged(FCurrent);
    emit afterOpen();
}

// The fields and their index stay, so fieldIndex() still answers; only rows, buffer and caches go.
// An edit under way is dropped without writing.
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

// Keeps the current row by its id when it has one, else by position. Example: current row 7 has id
// 42; after the read id 42 sits at row 5, so row 5 becomes current; if id 42 is gone and 6 rows
// remain, row 7 is clamped to 5.
void DataSet::refresh()
{
    if (!isOpen())
        return;
    // An edit under way is dropped, not posted.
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

// Clamps into the rows and signals only a real move. Example: with 3 rows moveTo(10) gives row 2,
// and with none every call gives -1.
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

// Only a closed dataset is refused; the edit and insert states pass.
void DataSet::requireBrowse(const char *what) const
{
    if (FState == dsInactive)
        throw EDatabaseError(QStringLiteral("Набор данных %1 закрыт (%2).").arg(objectName(), QLatin1String(what)));
}

// Clears both end flags, which next() and prior() set again at the ends; an empty list keeps both
// set.
void DataSet::setCurrentRow(int row)
{
    FEof = FBof = false;
    moveTo(row);
    if (FRows.empty())
        FEof = FBof = true;
}

// After first() Bof is set, and Eof only for an empty list.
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

// At the last row the current row stays and only FEof is set, so a loop until Eof ends after the
// last row was visited. Example: 3 rows at row 2: next() keeps row 2 and sets FEof.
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

// At row 0 the current row stays and only FBof is set, the mirror of next().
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

// Only data fields are searched. Each field's index is built on its first search and kept in
// FKeyIndex until post(), a removal or a new read clears it.
int DataSet::rowOfKey(const QString &field, qint64 key) const
{
    const int fi = fieldIndex(field);
    // A closed dataset keeps its fields but holds no columns.
    if (fi < 0 || fi >= FDataFieldCount || fi >= FRows.columnCount())
        return -1;
    const RowStore::Column &col = FRows.column(fi);
    auto it = FKeyIndex.find(fi);
    if (it == FKeyIndex.end()) {
        // Keys rising from the top without a gap of Null (ids in their own
        // order) are found by halving, and need no index: its place holds an
        // empty one.
        const bool rising = col.kind == RowStore::Integer
                            && std::find(col.nulls.begin(), col.nulls.end(), true) == col.nulls.end()
                            && std::adjacent_find(col.ints.begin(), col.ints.end(), std::greater_equal<qint64>())
                                   == col.ints.end();
        // adjacent_find with greater_equal stops at the first pair that does not strictly rise, so
        // equal keys also count as not rising and go into the hash.
        QHash<qint64, int> idx;
        if (!rising) {
            idx.reserve(int(FRows.size()));
            // The first row with a key wins, as a scan from the top would find it.
            for (int r = int(FRows.size()) - 1; r >= 0; --r) {
                const QVariant v = FRows.stored(fi, r);
                if (v.isValid())
                    idx.insert(v.toLongLong(), r);
            }
        }
        it = FKeyIndex.insert(fi, idx);
    }
    if (!it->isEmpty())
        return it->value(key, -1);
    // An empty index: rising keys, or no key at all (then no row matches).
    if (col.kind != RowStore::Integer)
        return -1;
    // Example: keys 3, 5, 9: key 5 gives row 1; key 6 lands on 9 and gives -1.
    const auto at = std::lower_bound(col.ints.begin(), col.ints.end(), key);
    const int row = int(at - col.ints.begin());
    return at != col.ints.end() && *at == key && !col.nulls[size_t(row)] ? row : -1;
}

bool DataSet::hasDateOrderKeys(int fi) const
{
    // True only for a date field whose column stayed packed; a text that would not pack has turned
    // the column into variants, and its rows then have no order key.
    return fi >= 0 && fi < FDataFieldCount && fi < FRows.columnCount() && FFields[size_t(fi)].type == ftDateTime &&
           FRows.column(fi).kind == RowStore::Date;
}

std::optional<qint64> DataSet::dateOrderKey(int row, int fi) const
{
    // Packed from the year down to the second, then the text's shape: the
    // numbers order by the moment (where texts of two shapes would not).
    const RowStore::Column &col = FRows.column(fi);
    // Example: a plain day and the same day at midnight written with 'T' differ only in the
    // separator, 0 against 2, so the plain day comes first, and both stay below the next second,
    // which adds 4 to the code.
    if (row < 0 || size_t(row) >= col.ints.size() || col.nulls[size_t(row)])
        return std::nullopt;
    return col.ints[size_t(row)];
}

int DataSet::rowOfId(qint64 id) const
{
    // A table read in id order (new rows go last, with the largest id) finds
    // a row by halving: a key index over a million rows would be built again
    // after every posted or removed row.
    const int fi = fieldIndex(QStringLiteral("id"));
    // Only a table ordered by exactly id qualifies; "id DESC" or any other order goes straight to
    // rowOfKey().
    if (isTable() && fi >= 0 && FOrderBy.compare(QStringLiteral("id"), Qt::CaseInsensitive) == 0) {
        // Example: ids 2, 4, 7, 9 and id 7: mid 2 holds 7, so hi becomes 2; mid 1 holds 4 < 7, so
        // lo becomes 2, and row 2 holds 7.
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
    // Also reached when halving found nothing, so a row out of id order is still found through the
    // key index.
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

// A linear scan from the top: the first row equal as a variant, or for two valid values equal as
// text, wins. Example: qlonglong 5 matches the text "5". Lookup and calculated fields can be
// searched too.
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

// The current row's id as stored, not as being edited; -1 when there is no current row, no id
// field, the id is an extra field, or it is Null.
qint64 DataSet::bookmark() const
{
    if (FCurrent < 0 || FCurrent >= int(FRows.size()))
        return -1;
    const int fi = fieldIndex(QStringLiteral("id"));
    if (fi < 0)
        return -1;
    if (fi >= FDataFieldCount)
        return -1;
    const QVariant v = FRows.stored(fi, FCurrent);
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
    // Every row of a grid is summed through here: the key is read straight
    // from its column where it can be, and never found by name each time.
    qint64 k;
    // The row being edited reads its key from the buffer through value(), as does a key column
    // that is not plain integers.
    const bool editing = (FState == dsEdit || FState == dsInsert) && row == FCurrent;
    if (f.keyIndex >= 0 && f.keyIndex < FDataFieldCount && !editing
        && FRows.column(f.keyIndex).kind == RowStore::Integer) {
        const RowStore::Column &col = FRows.column(f.keyIndex);
        if (col.nulls[size_t(row)])
            return QVariant();
        k = col.ints[size_t(row)];
    } else {
        const QVariant key = f.keyIndex >= 0 ? value(row, f.keyIndex) : value(row, f.keyField);
        if (!key.isValid())
            return QVariant();
        k = key.toLongLong();
    }
    // Many rows share a key (every record of an account): looked up once,
    // unless the source is being edited (its values may yet be cancelled).
    const bool remember = f.lookupSource->state() == dsBrowse;
    // One cache per lookup field, keyed by the field's place in FFields, so f must be one of
    // FFields; keys with no source row are cached as invalid too.
    QHash<qint64, QVariant> &cache = FLookupCache[int(&f - FFields.data())];
    if (remember) {
        const auto hit = cache.constFind(k);
        if (hit != cache.cend())
            return *hit;
    }
    const int srow = f.lookupSource->rowOfKey(f.lookupKeyField, k);
    QVariant v = srow < 0 ? QVariant() : f.lookupSource->value(srow, f.lookupResultField);
    // The cut to the declared size comes before caching, so the cache holds what is shown.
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

// Builds a row's calculated values on first use and keeps them until invalidated. When the row
// count no longer matches the cache, as after a read, every row is marked unbuilt; without a
// callback each row caches an empty hash and every calculated field reads as invalid.
const QHash<QString, QVariant> &DataSet::calcValues(int row) const
{
    if (FCalcValid.size() != size_t(FRows.size())) {
        FCalcCache.assign(size_t(FRows.size()), {});
        FCalcValid.assign(size_t(FRows.size()), false);
    }
    if (!FCalcValid[row]) {
        QHash<QString, QVariant> values;
        if (FOnCalcFields)
            FOnCalcFields(*this, row, values);
        FCalcCache[row] = std::move(values);
        FCalcValid[row] = true;
    }
    return FCalcCache[row];
}

// Data fields read the buffer for the row being edited or inserted, else their column; extra
// fields give lookups or calculated values, and invalid values outside the rows.
QVariant DataSet::value(int row, int fi) const
{
    if (fi < 0 || fi >= int(FFields.size()))
        return QVariant();
    const bool editing = (FState == dsEdit || FState == dsInsert) && row == FCurrent;
    if (fi < FDataFieldCount) {
        const Field &f = FFields[fi];
        QVariant v;
        if (editing) {
            v = FBuffer.value(fi);
        } else if (row >= 0 && row < int(FRows.size())) {
            // Straight from the column, without the stored value's detour.
            const RowStore::Column &col = FRows.column(fi);
            const size_t r = size_t(row);
            switch (col.kind) {
            case RowStore::Integer:
                return col.nulls[r] ? QVariant() : QVariant(qlonglong(col.ints[r]));
            case RowStore::MoneyUnits:
                return col.nulls[r] ? QVariant() : QVariant::fromValue(Money::fromUnits(col.ints[r]));
            case RowStore::Real:
                return col.nulls[r] ? QVariant() : QVariant(col.reals[r]);
            case RowStore::Date:
                if (f.type == ftDateTime)
                    return col.nulls[r] ? QVariant() : QVariant(isoDateTime(col.ints[r]));
                break;
            case RowStore::Text:
                if (col.nulls[r])
                    return QVariant();
                // Example: with size 5, "Account" is too long and falls through to be cut to
                // "Accou" below; shorter texts are returned as stored.
                if (f.size <= 0 || col.pool[col.texts[r]].size() <= f.size)
                    return col.pool[col.texts[r]];
                break;
            default:
                break;
            }
            v = FRows.stored(fi, row);
        }
        // Reached for the buffer, Variant columns and long texts: a date field's text becomes a
        // QDateTime through DateUtils::fromIso.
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

// Unlike the index form, an unknown name throws instead of giving an invalid value.
QVariant DataSet::value(int row, const QString &field) const
{
    const int fi = fieldIndex(field);
    if (fi < 0)
        throw EDatabaseError(QStringLiteral("%1: поле «%2» не найдено.").arg(objectName(), field));
    return value(row, fi);
}

// During an insert the new row exists only in the buffer while FCurrent still names an existing
// row, so the buffer is read directly and extra fields read as invalid.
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
Money DataSet::asMoney(int row, int fieldIndex) const
{
    // Grids sum whole columns through here: no QVariant for stored amounts.
    if (fieldIndex >= 0 && fieldIndex < FDataFieldCount && row >= 0 && row < int(FRows.size())
        && !((FState == dsEdit || FState == dsInsert) && row == FCurrent)) {
        const RowStore::Column &col = FRows.column(fieldIndex);
        if (col.kind == RowStore::MoneyUnits)
            return col.nulls[size_t(row)] ? Money() : Money::fromUnits(col.ints[size_t(row)]);
    }
    return moneyFromVariant(value(row, fieldIndex));
}
qint64 DataSet::asInteger(const QString &field) const { return value(field).toLongLong(); }
// Money is written in its own general form, not as QVariant's text.
QString DataSet::asString(const QString &field) const
{
    const QVariant v = value(field);
    if (v.metaType().id() == qMetaTypeId<Money>())
        return v.value<Money>().toGeneralString();
    return v.toString();
}
double DataSet::asDouble(const QString &field) const { return value(field).toDouble(); }
bool DataSet::asBool(const QString &field) const { return value(field).toBool(); }
// Goes through toDateTime, so a date field's QDateTime gives its day.
QDate DataSet::asDate(const QString &field) const { return value(field).toDateTime().date(); }
QDateTime DataSet::asDateTime(const QString &field) const { return value(field).toDateTime(); }

// Starts an insert: the buffer has one invalid value per data field, no row is added until post(),
// and FCurrent stays where it was. A detail's link field is filled from the master's current row.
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

// A second edit() while editing keeps the buffer as is, and an insert under way is left too. The
// buffer holds the stored form (a date as ISO text), which value() turns into the typed form.
void DataSet::edit()
{
    if (!isTable())
        throw EDatabaseError(QStringLiteral("%1: набор данных только для чтения.").arg(objectName()));
    requireBrowse("edit");
    if (FState != dsBrowse)
        return;
    if (FCurrent < 0)
        throw EDatabaseError(QStringLiteral("%1: нет текущей записи.").arg(objectName()));
    FBuffer = FRows.row(FCurrent);
    FState = dsEdit;
}

void DataSet::setValue(const QString &field, const QVariant &v)
{
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError(QStringLiteral("%1: набор данных не в режиме редактирования.").arg(objectName()));
    // Only data fields can be set; lookup and calculated fields are refused like unknown names.
    // Example: a boolean field set to 5 becomes 1 through toDb() and true through fromDb().
    const int fi = fieldIndex(field);
    if (fi < 0 || fi >= FDataFieldCount)
        throw EDatabaseError(QStringLiteral("%1: поле «%2» не найдено.").arg(objectName(), field));
    // Store the value in the field's own type so reads stay typed.
    FBuffer[fi] = fromDb(FFields[fi], toDb(FFields[fi], v));
}

// Nothing is written unless editing or inserting. The id column is left out of both statements: an
// insert takes the id the database reports, and an update finds the row by its stored id, which
// goes last in params to match the final placeholder.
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
        // Nothing in the rows or the state changes before the statement has run, so a statement
        // that throws leaves the edit open with its buffer.
        QSqlQuery q = FConnection->query(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                             .arg(FTable, cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                                         params);
        const qint64 newId = q.lastInsertId().toLongLong();
        q.finish();
        if (idField >= 0)
            FBuffer[idField] = newId;
        // The new row goes to the end whatever the order; only a refresh sorts it in.
        const int row = int(FRows.size());
        beginInsertRows(QModelIndex(), row, row);
        FRows.append(FBuffer);
        // An existing calculated cache is lengthened to stay as long as the rows; an unbuilt one
        // is sized by calcValues() later.
        if (!FCalcValid.empty()) {
            FCalcCache.emplace_back();
            FCalcValid.push_back(false);
        }
        FKeyIndex.clear();
        // Browse state comes before endInsertRows(): while inserting, value() reads the buffer for
        // FCurrent, which still names the old row, and views reading during the signal would see
        // the new values there.
        FState = dsBrowse;
        endInsertRows();
        FBuffer.clear();
        moveTo(row);
    } else {
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral(" = ?");
        params << (idField >= 0 ? FRows.stored(idField, FCurrent) : QVariant());
        FConnection->execute(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(FTable, sets.join(QStringLiteral(", "))),
                             params);
        // setRow() goes through put(), so a value of a type the column does not keep turns that
        // column into variants.
        FRows.setRow(FCurrent, FBuffer);
        if (size_t(FCurrent) < FCalcValid.size())
            FCalcValid[FCurrent] = false;
        FKeyIndex.clear();
        FState = dsBrowse;
        FBuffer.clear();
        emit dataChanged(index(FCurrent, 0), index(FCurrent, columnCount() - 1));
    }
    emit afterPost();
}

// Drops the buffer without writing; an insert never added a row, so there is nothing to take back.
void DataSet::cancel()
{
    if (FState == dsEdit || FState == dsInsert) {
        FState = dsBrowse;
        FBuffer.clear();
    }
}

// Deletes the current row in the database by its stored id, then takes it out of the list.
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

// Takes the current row out of the list without touching the database.
void DataSet::forgetCurrent()
{
    cancel();
    if (FCurrent < 0 || FCurrent >= int(FRows.size()))
        return;
    const int row = FCurrent;
    beginRemoveRows(QModelIndex(), row, row);
    FRows.erase(row);
    if (size_t(row) < FCalcValid.size()) {
        FCalcCache.erase(FCalcCache.begin() + row);
        FCalcValid.erase(FCalcValid.begin() + row);
    }
    FKeyIndex.clear();
    endRemoveRows();
    // -2 matches no row, so moveTo() announces the move even when the same index now holds the
    // next row. Example: removing row 4 of 5 moves to row 3; removing the only row gives -1.
    FCurrent = -2;
    moveTo(row);
    emit afterDelete();
}

int DataSet::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(FRows.size()); }

// Zero while closed, though the fields stay known.
int DataSet::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !isOpen() ? 0 : int(FFields.size());
}

// Shows a value by field type alone; Null and invalid values show as empty text.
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
        // Small rates read as decimals, never in exponent form.
        return NumberText::general(v.toDouble());
    case ftBool:
        return v.toBool() ? QStringLiteral("Да") : QStringLiteral("Нет");
    default:
        return v.toString();
    }
}

// DisplayRole gives text, EditRole the typed value, and RawRole a sortable form: a date data
// field's stored ISO text and money as integer units.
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
            return FRows.stored(index.column(), index.row());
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

// Horizontal headers are the field names; every other request goes to the base class.
QVariant DataSet::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < int(FFields.size()))
        return FFields[section].name;
    return QAbstractTableModel::headerData(section, orientation, role);
}
