// SPDX-License-Identifier: GPL-3.0-or-later
// The data module: the program's one database connection.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class cConfiguration;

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

    QString m_connectionString;
    const cConfiguration *m_configuration = nullptr;
};

// The one data module of the running program. The first module created sets it, and clears it
// when destroyed.
extern TModule *Module;
