#pragma once

#include "core/AppErrors.h"

#include <QByteArrayView>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <functional>
#include <vector>

// The engine layer: one named Qt SQL connection to one SQLite file, reached by
// a connection string of "Key=Value;" pairs. Every failure raises
// EDatabaseError: what happened in the user's words, the engine's message as
// its detail.
class DbConnection
{
public:
    // The provider name this build understands.
    static QString providerName() { return QStringLiteral("SQLite"); }
    // The collation lists of titles are ordered by ("ORDER BY title COLLATE
    // ..."): case-insensitive Russian alphabetical order, "ё" right after "е",
    // digits before letters. Registered on every connection at open and used
    // only in queries, never in the schema, so any SQLite tool reads the book.
    static QString titleCollation() { return QStringLiteral("RU_TITLE"); }
    // The order that collation gives: negative, zero or positive. Zero only
    // for the same text.
    static int compareTitles(const QString &a, const QString &b);

    explicit DbConnection(const QString &connectionName = QString());
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // Key lookup as the system reads it: ";" splits pairs, the first pair whose
    // name matches without regard to case wins, the value is the text after its first "=".
    static QString readKey(const QString &connectionString, const QString &key);

    QString connectionString() const { return FConnectionString; }
    // Closes the connection first when it is open.
    void setConnectionString(const QString &connectionString);
    QString databaseFile() const { return readKey(FConnectionString, QStringLiteral("Data Source")); }

    // A read-only connection writes nothing to the file; a transaction on it
    // is refused before it begins. Takes effect at the next open.
    void setReadOnly(bool readOnly) { FReadOnly = readOnly; }
    bool isReadOnly() const { return FReadOnly; }

    // Opening reads the file and writes nothing to it.
    void open();
    void close();
    bool isOpen() const;
    // Fails unless the connection string names our provider and a file.
    static void checkProvider(const QString &connectionString);
    // Fails unless the connection string names our provider and an existing
    // file (never a folder).
    static void requireFile(const QString &connectionString);
    // Switches a book kept in write-ahead mode to the rollback journal, so the
    // file at rest holds every committed record by itself. False when the
    // engine could not switch now (another connection is open on it).
    bool useRollbackJournal();
    QString name() const { return FName; }
    QSqlDatabase database() const;

    // User tables, without the engine's own.
    QStringList tables() const;

    // Runs a statement that returns no rows; returns the rows affected.
    int execute(const QString &sql, const QVariantList &params = {});
    int execute(const QString &sql, const QVariantMap &named);
    // Runs a query; the result is positioned before its first row.
    QSqlQuery query(const QString &sql, const QVariantList &params = {});
    QSqlQuery query(const QString &sql, const QVariantMap &named);
    // First column of the first row, or an invalid QVariant when there is no row.
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    qint64 lastInsertId(QSqlQuery &q) const;

    // Every row of a query at once, read straight from the engine (the fast
    // path for datasets). Values: qlonglong, double, QString, QByteArray or
    // Null. columnTypes gets QMetaType ids from the declared column types.
    struct Rows {
        QStringList columnNames;
        QList<int> columnTypes;
        std::vector<QVector<QVariant>> rows;
    };
    Rows fetchAll(const QString &sql, const QVariantList &params = {});

    // One row of a streamed query. What it returns is valid until the next row.
    class RowCursor
    {
    public:
        enum CellType { Null, Integer, Real, Text, Blob };
        CellType type(int column) const;
        qint64 integer(int column) const;
        double real(int column) const;
        // The text as the engine holds it, without a copy.
        QByteArrayView utf8(int column) const;
        // The value as fetchAll gives it.
        QVariant value(int column) const;

    private:
        friend class DbConnection;
        void *FStatement = nullptr;        // the engine's statement, or
        const QSqlQuery *FQuery = nullptr; // another driver's query
        mutable QByteArray FScratch;
    };
    // Streams a query's rows straight from the engine, so a caller keeps them
    // in its own form without a copy of the whole result: columns gets the
    // names and the declared types (as fetchAll, but UnknownType for
    // expressions), then row is called once per row.
    void forEachRow(const QString &sql, const QVariantList &params,
                    const std::function<void(const QStringList &names, const QList<int> &types)> &columns,
                    const std::function<void(const RowCursor &row)> &row);

    // A transaction at depth 0, a savepoint inside one.
    void beginTransaction();
    void commit();
    void rollback();
    int transactionDepth() const { return FDepth; }
    bool inTransaction() const { return FDepth > 0; }

    // Creates a new empty database file for a connection string (fails when
    // the file already exists); the parent folder is created when missing.
    static void createDatabaseFile(const QString &connectionString);

private:
    void requireOpen() const;
    [[noreturn]] void fail(const QString &what, const QString &engineMessage, int engineCode) const;
    [[noreturn]] void fail(const QString &what, const QSqlError &error) const;
    QSqlQuery prepared(const QString &sql);

    QString FName;
    QString FConnectionString;
    int FDepth = 0;
    bool FReadOnly = false;
};

// The engine's failure as the user should read it: the file named, what
// happened (damaged, not a book, read-only, locked, disk full) in Russian,
// the engine's text as the detail. "what" leads a failure of another kind.
EDatabaseError engineError(const QString &file, const QString &what, const QString &engineMessage, int engineCode);

// Rolls back unless committed: every write runs inside one.
class DbTransaction
{
public:
    explicit DbTransaction(DbConnection &connection) : FConnection(connection) { FConnection.beginTransaction(); }
    ~DbTransaction()
    {
        if (!FDone) {
            try {
                FConnection.rollback();
            } catch (...) {
            }
        }
    }
    void commit()
    {
        FConnection.commit();
        FDone = true;
    }
    void rollback()
    {
        FDone = true;
        FConnection.rollback();
    }
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

private:
    DbConnection &FConnection;
    bool FDone = false;
};
