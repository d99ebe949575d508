// SPDX-License-Identifier: GPL-3.0-or-later
// The data module: the program's one database connection.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class cConfiguration;
class QSqlDatabase;

// One foreign key: the table that holds it references another (schema-qualified names as the
// server gives them).
struct rForeignKey {
    QString referencing;
    QString referenced;
    bool operator==(const rForeignKey &) const = default;
};

// The foreign keys among the user's tables, and the schema in which the server looks up a name
// given without one.
struct rForeignKeys {
    QList<rForeignKey> keys;
    QString defaultSchema;
};

class TModule : public QObject
{
    Q_OBJECT
public:
    // The name of the one connection, as QSqlDatabase knows it.
    static const QString ConnectionName; // "cnx_test"

    explicit TModule(QObject *parent = nullptr); // runs DataModuleCreate
    // The same over another QtSql driver than "QODBC" (a driver registered by a test, say).
    TModule(const QString &sqlDriver, QObject *parent);
    ~TModule() override;

    // Empties the table over a connection built from the configuration given to SetConfiguration.
    // False when the connection was not open after opening; throws EDatabaseError with the client's
    // message on failure.
    bool TruncateTable(const QString &TableName);
    // How many rows the table holds, counted over the same connection as TruncateTable:
    // "select count_big(*) from" the table, or "select count(*)" where the server has no
    // count_big. None when the rows cannot be counted (no configuration, no connection, an error).
    std::optional<qint64> CountRows(const QString &TableName);
    // Opens the given connection string and closes it again; throws EDatabaseError on failure.
    bool CheckConnection(const QString &connectionString);
    // Reopens the connection with the string it holds; fills the list with tables, then views.
    void ListUserTables(QStringList &list);

    void DataModuleCreate();

    // Each opens a connection built from the configuration, does its work and closes it again;
    // each throws EDatabaseError with the client's or the server's message on failure.
    // The foreign keys of the database (SQL Server's catalog, else PostgreSQL's).
    rForeignKeys ForeignKeys();
    // Empties the table with "delete from" (which a table that a foreign key references allows)
    // or "truncate table".
    void EmptyTable(const QString &tableName, bool useDelete);
    // Checks the rows of the table against its constraints ("alter table ... with check check
    // constraint all"); throws when a row breaks one. False when the server has no such check.
    bool CheckConstraints(const QString &tableName);

    // The configuration whose connection values TruncateTable uses and whose settings decide how
    // connections are opened; none by default. The configuration must outlive its use here.
    void SetConfiguration(const cConfiguration *configuration);
    const cConfiguration *Configuration() const;

    // How long a login may wait for the server's answer.
    static const int LoginTimeoutSeconds;
    // `begin` runs right before each call that waits for the server (opening the connection, a
    // command, the table listing) and `end` right after it, so that the windows can repaint and
    // show they are busy meanwhile.
    static void SetWaitHandlers(std::function<void()> begin, std::function<void()> end);

    // The connection string last set on cnx_test, as given (before its translation for ODBC).
    const QString &ConnectionString() const;
    bool IsConnected() const;

private:
    // Opens cnx_test with the configured connection values; throws EDatabaseError.
    void OpenConfigured();
    void Close();
    // Opens cnx_test with the string it holds; throws EDatabaseError with the client's message.
    void Open();
    // Sends one SQL text as a plain command; throws EDatabaseError with the server's message.
    void Execute(const QString &commandText);
    class WaitScope;
    // Opens the configured connection, runs the work on it and closes it, whatever happens.
    void OnConfiguredConnection(const std::function<void(QSqlDatabase &connection)> &work);

    QString m_connectionString;
    const cConfiguration *m_configuration = nullptr;
};

// The one data module of the running program. The first module created sets it, and clears it
// when destroyed.
extern TModule *Module;
