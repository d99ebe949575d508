// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/database/TModule.h"

#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/OdbcCatalog.h"
#include "engine/database/OdbcConnectionString.h"

#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <utility>

TModule *Module = nullptr;

namespace
{
QString ClientMessage(const QSqlError &error)
{
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database client reported an error without a message.");
    return text;
}

// Some drivers report the server's own catalogs as plain tables and views (psqlODBC does when
// its ShowSystemTables option is on); they are never the user's.
bool IsSystemSchema(const QString &schema)
{
    static const QStringList systemSchemas{
        QStringLiteral("pg_catalog"), QStringLiteral("information_schema"), QStringLiteral("sys")};
    return systemSchemas.contains(schema, Qt::CaseInsensitive);
}

QString FirstValue(const QSqlDatabase &connection, const QString &statement)
{
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (query.exec(statement) && query.next())
        return query.value(0).toString();
    return QString();
}

// The schema in which the server looks up a name given without one: the login's default schema
// on SQL Server ("dbo" as a rule), the first of the search path elsewhere.
QString DefaultSchema(const QSqlDatabase &connection)
{
    QString schema = FirstValue(connection, QStringLiteral("select schema_name()"));
    if (schema.isEmpty())
        schema = FirstValue(connection, QStringLiteral("select current_schema()"));
    return schema.isEmpty() ? QStringLiteral("dbo") : schema;
}

// A name in the default schema stays bare, as bcp and the configuration have always had it; any
// other is qualified, or bcp would look for it in the default schema.
QString QualifiedName(const OdbcTableEntry &entry, const QString &defaultSchema)
{
    if (entry.schema.isEmpty() || entry.schema.compare(defaultSchema, Qt::CaseInsensitive) == 0)
        return entry.name;
    return entry.schema + QLatin1Char('.') + entry.name;
}

QString CatalogKey(const QString &schema, const QString &name)
{
    return schema.toLower() + QLatin1Char('\n') + name.toLower();
}

// The objects that a SQL Server-protocol server ships in user schemas (Babelfish keeps a view
// "dbo.sysdatabases" there), as schema and name keys. Empty on servers without that catalog.
QSet<QString> ShippedObjects(const QSqlDatabase &connection)
{
    QSet<QString> keys;
    QSqlQuery query(connection);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral(
            "select s.name, o.name from sys.all_objects o join sys.schemas s on s.schema_id = "
            "o.schema_id where o.is_ms_shipped = 1 and o.type in ('U', 'V')")))
        return keys;
    while (query.next())
        keys.insert(CatalogKey(query.value(0).toString(), query.value(1).toString()));
    return keys;
}

// Whether the client's diagnostics say that the server did not answer in time.
bool IsTimeOut(const QString &message)
{
    static const QRegularExpression pattern(QStringLiteral("time[- ]?out|timed out|HYT0[01]"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(message).hasMatch();
}

// Qt 6.4's ODBC driver hands the string over with a length that counts its final zero; FreeTDS
// then reads the zero as part of the last value (the password, usually) and the login fails. A
// final ";" ends that value before the zero.
QString WithFinalSeparator(const QString &odbcString)
{
    if (odbcString.isEmpty() || odbcString.endsWith(QLatin1Char(';')))
        return odbcString;
    return odbcString + QLatin1Char(';');
}

struct WaitHandlers {
    std::function<void()> begin;
    std::function<void()> end;
};

WaitHandlers &Handlers()
{
    static WaitHandlers handlers;
    return handlers;
}
} // namespace

class TModule::WaitScope
{
public:
    WaitScope() : m_end(Handlers().end)
    {
        if (Handlers().begin)
            Handlers().begin();
    }
    ~WaitScope()
    {
        if (m_end)
            m_end();
    }
    WaitScope(const WaitScope &) = delete;
    WaitScope &operator=(const WaitScope &) = delete;

private:
    std::function<void()> m_end;
};

const int TModule::LoginTimeoutSeconds = 15;

void TModule::SetWaitHandlers(std::function<void()> begin, std::function<void()> end)
{
    Handlers() = WaitHandlers{std::move(begin), std::move(end)};
}

const QString TModule::ConnectionName = QStringLiteral("cnx_test");

TModule::TModule(QObject *parent) : TModule(QStringLiteral("QODBC"), parent) {}

TModule::TModule(const QString &sqlDriver, QObject *parent) : QObject(parent)
{
    QSqlDatabase::addDatabase(sqlDriver, ConnectionName);
    if (!Module)
        Module = this;
    DataModuleCreate();
}

TModule::~TModule()
{
    {
        QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
        connection.close();
    }
    QSqlDatabase::removeDatabase(ConnectionName);
    if (Module == this)
        Module = nullptr;
}

const QString &TModule::ConnectionString() const
{
    return m_connectionString;
}

bool TModule::IsConnected() const
{
    return QSqlDatabase::database(ConnectionName, false).isOpen();
}

void TModule::Close()
{
    QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
    connection.close();
}

void TModule::Open()
{
    QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
    if (!connection.isValid())
        throw EDatabaseError(ClientMessage(connection.lastError()));
    // The string is translated at every opening, so that a driver registered meanwhile is used.
    OdbcOptions options;
    if (m_configuration)
        options.checkServerCertificate = m_configuration->FSettings.checkServerCertificate;
    const QString odbcString = OdbcConnectionString(m_connectionString, options);
    const bool odbc = connection.driverName() == QLatin1String("QODBC");
    connection.setDatabaseName(odbc ? WithFinalSeparator(odbcString) : odbcString);
    // Without a limit, a server that accepts the connection and never answers holds the program
    // for good.
    if (odbc)
        connection.setConnectOptions(
            QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(LoginTimeoutSeconds));
    bool opened = false;
    {
        const WaitScope wait;
        opened = connection.open();
    }
    if (!opened && connection.lastError().type() != QSqlError::NoError) {
        const QString message = ClientMessage(connection.lastError());
        if (IsTimeOut(message))
            throw EDatabaseError(QStringLiteral("The server did not answer within the login "
                                                "time-out (%1 seconds): %2")
                                     .arg(LoginTimeoutSeconds)
                                     .arg(message));
        throw EDatabaseError(message);
    }
}

void TModule::Execute(const QString &commandText)
{
    QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
    QSqlQuery query(connection);
    // A scrollable statement makes the driver ask for a server cursor, which servers of SQL
    // Server's protocol open for a single SELECT only.
    query.setForwardOnly(true);
    bool done = false;
    {
        const WaitScope wait;
        done = query.exec(commandText);
    }
    if (!done)
        throw EDatabaseError(ClientMessage(query.lastError()));
}

void TModule::OpenConfigured()
{
    Close();
    if (!m_configuration || !m_configuration->FConnection.parameters)
        throw EDatabaseError(QStringLiteral("No configuration is loaded; no connection to open."));
    m_connectionString = getConnectionString(m_configuration->FConnection.connection_string,
                                             *m_configuration->FConnection.parameters);
    Open();
}

std::optional<qint64> TModule::CountRows(const QString &TableName)
{
    try {
        OpenConfigured();
    } catch (const EDatabaseError &) {
        Close();
        return std::nullopt;
    }
    std::optional<qint64> count;
    if (IsConnected()) {
        QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
        QStringList statements;
        // count_big is SQL Server's; other servers (and their drivers) know count alone.
        if (connection.driverName() == QLatin1String("QODBC"))
            statements << QStringLiteral("select count_big(*) from ") + TableName;
        statements << QStringLiteral("select count(*) from ") + TableName;
        for (const QString &statement : statements) {
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            bool done = false;
            {
                const WaitScope wait;
                done = query.exec(statement);
            }
            if (done && query.next()) {
                bool ok = false;
                const qint64 value = query.value(0).toLongLong(&ok);
                if (ok) {
                    count = value;
                    break;
                }
            }
        }
    }
    Close();
    return count;
}

bool TModule::TruncateTable(const QString &TableName)
{
    OpenConfigured();
    bool result = false;
    if (IsConnected()) {
        Execute(QStringLiteral("truncate table ") + TableName);
        result = true;
    }
    Close();
    return result;
}

void TModule::OnConfiguredConnection(const std::function<void(QSqlDatabase &connection)> &work)
{
    Close();
    if (!m_configuration || !m_configuration->FConnection.parameters)
        throw EDatabaseError(QStringLiteral("No configuration is loaded; no connection to open."));
    m_connectionString = getConnectionString(m_configuration->FConnection.connection_string,
                                             *m_configuration->FConnection.parameters);
    Open();
    const auto closed = qScopeGuard([this] { Close(); });
    if (!IsConnected())
        throw EDatabaseError(QStringLiteral("The connection did not open."));
    QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
    work(connection);
}

rForeignKeys TModule::ForeignKeys()
{
    rForeignKeys result;
    OnConfiguredConnection([&result](QSqlDatabase &connection) {
        static const QString catalogs[] = {
            // SQL Server, and servers of its protocol.
            QStringLiteral("select schema_name(p.schema_id) + '.' + p.name, "
                           "schema_name(r.schema_id) + '.' + r.name from sys.foreign_keys k "
                           "join sys.tables p on p.object_id = k.parent_object_id "
                           "join sys.tables r on r.object_id = k.referenced_object_id"),
            // PostgreSQL.
            QStringLiteral("select n1.nspname || '.' || c1.relname, n2.nspname || '.' || "
                           "c2.relname from pg_constraint k "
                           "join pg_class c1 on c1.oid = k.conrelid "
                           "join pg_namespace n1 on n1.oid = c1.relnamespace "
                           "join pg_class c2 on c2.oid = k.confrelid "
                           "join pg_namespace n2 on n2.oid = c2.relnamespace "
                           "where k.contype = 'f'")};
        QString firstError;
        bool read = false;
        const WaitScope wait;
        for (const QString &statement : catalogs) {
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            if (!query.exec(statement)) {
                if (firstError.isEmpty())
                    firstError = ClientMessage(query.lastError());
                continue;
            }
            while (query.next())
                result.keys.append({query.value(0).toString(), query.value(1).toString()});
            read = true;
            break;
        }
        if (!read)
            throw EDatabaseError(
                QStringLiteral("The foreign keys could not be read: %1").arg(firstError));
        result.defaultSchema = DefaultSchema(connection);
    });
    return result;
}

void TModule::EmptyTable(const QString &tableName, bool useDelete)
{
    OnConfiguredConnection([&](QSqlDatabase &) {
        Execute((useDelete ? QStringLiteral("delete from ") : QStringLiteral("truncate table ")) +
                tableName);
    });
}

bool TModule::CheckConstraints(const QString &tableName)
{
    bool checked = false;
    OnConfiguredConnection([&](QSqlDatabase &) {
        try {
            Execute(QStringLiteral("alter table ") + tableName +
                    QStringLiteral(" with check check constraint all"));
            checked = true;
        } catch (const EDatabaseError &error) {
            // A row that breaks a constraint is the server's answer to the check; anything else
            // means that the server has no such statement.
            const QString message = error.message();
            if (message.contains(QLatin1String("conflicted"), Qt::CaseInsensitive) ||
                message.contains(QLatin1String("violat"), Qt::CaseInsensitive))
                throw;
        }
    });
    return checked;
}

bool TModule::CheckConnection(const QString &connectionString)
{
    Close();
    m_connectionString = connectionString;
    Open();
    const bool result = IsConnected();
    Close();
    return result;
}

void TModule::ListUserTables(QStringList &list)
{
    Close();
    Open();
    if (!IsConnected())
        throw EDatabaseError(
            QStringLiteral("The connection did not open; no table can be listed."));
    QSqlDatabase connection = QSqlDatabase::database(ConnectionName, false);
    QStringList tables;
    QStringList views;
    const QVariant handle = connection.driver()->handle();
    if (connection.driverName() == QLatin1String("QODBC") && handle.isValid()) {
        const WaitScope wait;
        const QList<OdbcTableEntry> entries =
            ListOdbcTables(*static_cast<void *const *>(handle.constData()));
        const QSet<QString> shipped = ShippedObjects(connection);
        const QString defaultSchema = DefaultSchema(connection);
        for (const OdbcTableEntry &entry : entries) {
            if (IsSystemSchema(entry.schema) ||
                shipped.contains(CatalogKey(entry.schema, entry.name)))
                continue;
            if (entry.type.compare(QLatin1String("TABLE"), Qt::CaseInsensitive) == 0)
                tables << QualifiedName(entry, defaultSchema);
            else if (entry.type.compare(QLatin1String("VIEW"), Qt::CaseInsensitive) == 0)
                views << QualifiedName(entry, defaultSchema);
        }
    } else {
        tables = connection.tables(QSql::Tables);
        views = connection.tables(QSql::Views);
    }
    // Tables come before views whatever order the driver reports them in.
    list.clear();
    list << tables << views;
}

void TModule::DataModuleCreate()
{
    // The connection is added by the constructors; the handler of exceptions that no code
    // catches is the start-up code's, installed when it creates the module.
}

void TModule::SetConfiguration(const cConfiguration *configuration)
{
    m_configuration = configuration;
}

const cConfiguration *TModule::Configuration() const
{
    return m_configuration;
}
