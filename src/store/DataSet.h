#pragma once

#include "core/Money.h"
#include "core/LargeAllocator.h"

#include <QAbstractTableModel>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <optional>
#include <vector>

class DbConnection;

// A dataset: the rows of a table (in its order) or of a query, held in memory
// and presented as a Qt model, with a current row, lookup and calculated
// fields, an optional row filter and, for tables, append/edit/post/delete
// through bound parameters. Windows bind to it; commands read and write
// through it.
class DataSet : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum FieldType { ftAuto, ftInteger, ftText, ftMemo, ftMoney, ftDouble, ftBool, ftDateTime };
    enum FieldKind { fkData, fkLookup, fkCalculated };
    enum State { dsInactive, dsBrowse, dsEdit, dsInsert };
    // The stored value, for sorting and sums.
    static constexpr int RawRole = Qt::UserRole + 1;

    struct Field {
        QString name;
        FieldType type = ftAuto;
        FieldKind kind = fkData;
        int size = 0; // text fields: longest text held; 0 = no limit
        // Lookup definition.
        QString keyField;
        QPointer<DataSet> lookupSource;
        QString lookupKeyField;
        QString lookupResultField;
        int keyIndex = -1; // of keyField, found at each open
    };

    using CalcHandler = std::function<void(const DataSet &, int row, QHash<QString, QVariant> &values)>;

    DataSet(DbConnection *connection, const QString &name, QObject *parent = nullptr);
    ~DataSet() override;

    // --- definition -------------------------------------------------------
    // A table: all its columns, in the given order, updatable.
    void setTable(const QString &table, const QString &orderBy = QStringLiteral("id"));
    // A query: read only. Changing it while open takes effect at the next open.
    void setSql(const QString &sql, const QVariantList &params = {});
    QString sql() const { return FSql; }
    QString tableName() const { return FTable; }
    bool isTable() const { return !FTable.isEmpty(); }
    // Declares the type and text length of a column of the table or query.
    void setFieldType(const QString &field, FieldType type, int size = 0);
    void addLookupField(const QString &name, FieldType type, const QString &keyField, DataSet *source,
                        const QString &sourceKeyField, const QString &resultField, int size = 0);
    void addCalculatedField(const QString &name, FieldType type);
    void setOnCalcFields(CalcHandler handler) { FOnCalcFields = std::move(handler); }
    // Shows only the rows whose detailField equals the master's current masterField.
    void setMasterSource(DataSet *master, const QString &masterField, const QString &detailField);
    // A row filter: an SQL condition built by the program (no user text),
    // with its values bound. It survives closing and opening.
    void setFilter(const QString &condition, const QVariantList &params = {});
    QString filter() const { return FFilter; }
    void setFiltered(bool on);
    // Condition, values and on/off at once: one re-read, and none when nothing changed.
    void setFilterState(const QString &condition, const QVariantList &params, bool on);
    bool filtered() const { return FFiltered; }

    // --- life -------------------------------------------------------------
    void open();
    void close();
    bool isOpen() const { return FState != dsInactive; }
    void setActive(bool on) { on ? open() : close(); }
    // Re-reads the rows, keeping the current row where it still exists.
    void refresh();
    State state() const { return FState; }
    DbConnection *connection() const { return FConnection; }

    // --- navigation -------------------------------------------------------
    int recordCount() const { return int(FRows.size()); }
    bool isEmpty() const { return FRows.empty(); }
    int currentRow() const { return FCurrent; }
    void setCurrentRow(int row);
    void first();
    void last();
    void next();
    void prior();
    bool eof() const { return FEof; }
    bool bof() const { return FBof; }
    // Moves to the row with this id; false (and no move) when there is none.
    bool locate(qint64 id);
    bool locate(const QString &field, const QVariant &value);
    int rowOfId(qint64 id) const;
    // Row whose integer field equals key, through an index built on first use.
    int rowOfKey(const QString &field, qint64 key) const;
    // The current row's id, or -1 when there is none.
    qint64 bookmark() const;
    void gotoBookmark(qint64 id) { locate(id); }

    // --- fields -----------------------------------------------------------
    QStringList fieldNames() const;
    int fieldIndex(const QString &name) const; // -1 when missing; case-insensitive
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // Whether a stored date field can give its dates as numbers that order
    // by the moment, then by the text's shape (sorting a million rows by
    // date then compares numbers); dateOrderKey is empty for Null.
    bool hasDateOrderKeys(int fieldIndex) const;
    std::optional<qint64> dateOrderKey(int row, int fieldIndex) const;
    const Field &fieldDef(int index) const { return FFields.at(index); }
    int fieldCount() const { return int(FFields.size()); }

    // Values of the current row (or of the edit buffer while editing):
    // typed per field; Null is an invalid QVariant.
    QVariant value(const QString &field) const;
    QVariant value(int row, const QString &field) const;
    QVariant value(int row, int fieldIndex) const;
    bool isNull(const QString &field) const { return !value(field).isValid() || value(field).isNull(); }
    Money asMoney(const QString &field) const;
    Money asMoney(int row, const QString &field) const;
    Money asMoney(int row, int fieldIndex) const;
    qint64 asInteger(const QString &field) const;
    QString asString(const QString &field) const;
    double asDouble(const QString &field) const;
    bool asBool(const QString &field) const;
    QDate asDate(const QString &field) const;
    QDateTime asDateTime(const QString &field) const;

    // --- editing (tables only) -------------------------------------------
    void append();
    void edit();
    void setValue(const QString &field, const QVariant &value);
    // Writes the buffer with bound parameters; the new id is known afterwards.
    void post();
    void cancel();
    // Deletes the current row.
    void remove();
    // Drops the current row from the rows held, after the caller deleted it
    // from the table itself: no re-read of the whole table.
    void forgetCurrent();

    // --- model --------------------------------------------------------------
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Text of a value as grids show it: money ",0.00;-,0.00", dates in the
    // user's short date format.
    static QString displayText(FieldType type, const QVariant &value);

signals:
    void afterOpen();
    void afterClose();
    void afterRefresh();
    void afterPost();
    void afterDelete();
    // The current row changed (also when it became -1).
    void currentChanged(int row);
    // Lookup and calculated values changed because a source did; what looks
    // values up here must forget its own too.
    void derivedChanged();

private:
    // The loaded rows of the data fields, column by column, with no QVariant
    // and no heap block per cell or row: numbers unboxed, dates packed with
    // their text recoverable, texts shared through a pool. A column meeting a
    // value its type cannot hold keeps its values as they came instead.
    class RowStore
    {
    public:
        enum Kind : quint8 { Pending, Integer, MoneyUnits, Boolean, Real, Date, Text, Variant };
        struct Column
        {
            Kind kind = Pending;
            LargeVector<qint64> ints; // Integer, MoneyUnits, Boolean; Date packed
            LargeVector<double> reals;
            LargeVector<quint32> texts; // into pool
            std::vector<QString> pool;
            std::vector<QVariant> variants;
            LargeVector<bool> nulls;
            QHash<QString, quint32> interned; // while loading only
            // Texts of dates without a time of day, made once: a million rows
            // read by their text share them.
            mutable QHash<qint64, QString> dayTexts;
        };

        static Kind kindOf(FieldType type);

        size_t size() const { return FCount; }
        bool empty() const { return FCount == 0; }
        int columnCount() const { return int(FColumns.size()); }
        const Column &column(int c) const { return FColumns[size_t(c)]; }

        void clear();
        void reset(const std::vector<Kind> &kinds);
        // Room for rows columns of a known kind, so a big read neither copies
        // its columns as they grow nor touches fresh memory twice.
        void reserve(size_t rows);
        // Loading: one cell a column, in order, then endRow.
        void addNull(int c);
        void addInteger(int c, qint64 v);
        void addReal(int c, double v);
        void addText(int c, QByteArrayView utf8);
        void addVariant(int c, const QVariant &v);
        void endRow() { ++FCount; }
        // A column whose type came from its first value.
        void decide(int c, Kind kind);
        void endLoad();

        // The value as the engine or the edit buffer gave it (dates as their text).
        QVariant stored(int c, int row) const;
        QVector<QVariant> row(int row) const;
        void setRow(int row, const QVector<QVariant> &values);
        void append(const QVector<QVariant> &values);
        void erase(int row);

    private:
        void put(int c, size_t row, const QVariant &v);
        quint32 intern(Column &col, const QString &text);
        void toVariants(int c);

        std::vector<Column> FColumns;
        size_t FCount = 0;
    };

    QString selectSql(QVariantList *params) const;
    void load();
    size_t rowCountBound() const;
    void readColumns(const QStringList &names, const QList<int> &types);
    QVariant fromDb(const Field &f, const QVariant &v) const;
    QVariant toDb(const Field &f, const QVariant &v) const;
    QVariant lookupValue(int row, const Field &f) const;
    const QHash<QString, QVariant> &calcValues(int row) const;
    void invalidateDerived();
    void masterChanged();
    void requireBrowse(const char *what) const;
    void moveTo(int row);
    int dataFieldCount() const { return FDataFieldCount; }

    DbConnection *FConnection;
    QString FTable;
    QString FOrderBy;
    QString FSql;
    QVariantList FSqlParams;
    QString FFilter;
    QVariantList FFilterParams;
    bool FFiltered = false;

    QPointer<DataSet> FMaster;
    QString FMasterField;
    QString FDetailField;

    std::vector<Field> FFields;              // data fields first, then lookups and calculated
    QHash<QString, FieldType> FDeclaredTypes; // lower-case column name -> type
    QHash<QString, int> FDeclaredSizes;
    std::vector<Field> FExtraFields;           // lookup and calculated, as defined
    int FDataFieldCount = 0;
    QHash<QString, int> FFieldIndex; // lower-case name -> index

    RowStore FRows; // data fields only
    int FCurrent = -1;
    bool FEof = true;
    bool FBof = true;
    State FState = dsInactive;
    QVector<QVariant> FBuffer;

    CalcHandler FOnCalcFields;
    mutable std::vector<QHash<QString, QVariant>> FCalcCache;
    mutable std::vector<bool> FCalcValid;
    // Key indexes for rowOfKey, built on first use: field index -> key -> row.
    mutable QHash<int, QHash<qint64, int>> FKeyIndex;
    // Looked-up values: lookup field index -> key -> value; valid while the sources are unchanged.
    mutable QHash<int, QHash<qint64, QVariant>> FLookupCache;
    QList<QMetaObject::Connection> FSourceLinks;
    bool FInSourceChange = false;
};
