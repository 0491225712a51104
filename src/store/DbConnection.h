#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>
#include <vector>

// The engine layer: one named Qt SQL connection to one SQLite file, reached by
// a connection string of "Key=Value;" pairs. Every failure raises
// EDatabaseError carrying the engine's message.
class DbConnection
{
public:
    // The provider name this build understands.
    static QString providerName() { return QStringLiteral("SQLite"); }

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

    void open();
    void close();
    bool isOpen() const;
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
    [[noreturn]] void fail(const QString &what, const QString &engineMessage) const;
    QSqlQuery prepared(const QString &sql);
    static void checkProvider(const QString &connectionString);

    QString FName;
    QString FConnectionString;
    int FDepth = 0;
};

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
