// SPDX-License-Identifier: GPL-3.0-or-later
#include "TdsTestServer.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <functional>

namespace TdsTestServer
{
namespace
{
// The four environment variables that MissingSettings checks; all must be non-empty before a
// server is used.
const char *const Variables[] = {"ORVEL_TDS_SERVER", "ORVEL_TDS_PORT", "ORVEL_TDS_LOGIN",
                                 "ORVEL_TDS_PASSWORD"};

QString Setting(const char *name)
{
    return qEnvironmentVariable(name);
}

// Wraps a value in braces for the ODBC string and doubles each closing brace so one inside the
// value cannot end it. For example "a}b" becomes "{a}}b}", and ";" or "=" inside the value stay
// part of it.
QString Braced(const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

// Runs `work` on a connection of its own to the database, closed and removed afterwards.
bool WithConnection(const QString &database, const std::function<bool(QSqlDatabase &)> &work,
                    QString *error)
{
    // A fresh UUID name on each call, so connections never collide in Qt's named connection
    // registry, even when calls overlap.
    const QString name = QStringLiteral("tds-test-") + QUuid::createUuid().toString();
    bool result = false;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
        connection.setDatabaseName(OdbcString(database));
        if (!connection.open()) {
            if (error)
                *error = connection.lastError().text();
        } else {
            // When the open fails, work is not run: the result stays false and *error receives the
            // driver's text.
            result = work(connection);
            connection.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

// Quotes a name as a SQL Server identifier, doubling each "]". For example "a]b" becomes "[a]]b]".
QString Identifier(const QString &name)
{
    QString quoted = name;
    quoted.replace(QLatin1String("]"), QLatin1String("]]"));
    return QLatin1Char('[') + quoted + QLatin1Char(']');
}
} // namespace

QString MissingSettings()
{
    QStringList missing;
    for (const char *name : Variables)
        if (Setting(name).isEmpty())
            missing << QString::fromLatin1(name);
    // An empty result means every variable is set; otherwise the text names the missing ones,
    // joined by ", ".
    if (missing.isEmpty())
        return QString();
    return QStringLiteral("No server of SQL Server's protocol is named (%1 not set); the test "
                          "command starts one when it can.")
        .arg(missing.join(QStringLiteral(", ")));
}

QString Server()
{
    return Setting("ORVEL_TDS_SERVER");
}

QString Port()
{
    return Setting("ORVEL_TDS_PORT");
}

QString Login()
{
    return Setting("ORVEL_TDS_LOGIN");
}

QString Password()
{
    return Setting("ORVEL_TDS_PASSWORD");
}

QString DataSource()
{
    return Server() + QLatin1Char(',') + Port();
}

QString OdbcString(const QString &database)
{
    // Every value is braced except the port. An empty database name opens master, where the create
    // database and drop database statements run.
    return QStringLiteral("DRIVER={FreeTDS};SERVER=%1;PORT=%2;UID=%3;PWD=%4;DATABASE=%5;")
        .arg(Braced(Server()), Port(), Braced(Login()), Braced(Password()),
             Braced(database.isEmpty() ? QStringLiteral("master") : database));
}

QString UniqueDatabaseName(const QString &prefix)
{
    // Static and atomic, so names differ across calls and threads within one process; with process
    // id 1234 the names run "orvel_1234_0", then "orvel_1234_1".
    static QAtomicInt counter;
    return QStringLiteral("%1_%2_%3")
        .arg(prefix)
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1));
}

bool Run(const QString &database, const QStringList &statements, QString *error)
{
    return WithConnection(
        database,
        [&](QSqlDatabase &connection) {
            // Each statement gets its own query. The first failure stops the loop and reports that
            // statement's text in front of the server's message.
            for (const QString &statement : statements) {
                QSqlQuery query(connection);
                query.setForwardOnly(true);
                if (!query.exec(statement)) {
                    if (error)
                        *error = statement + QStringLiteral(": ") + query.lastError().text();
                    return false;
                }
            }
            return true;
        },
        error);
}

QString QueryValue(const QString &database, const QString &sql)
{
    QString value;
    QString error;
    const bool ok = WithConnection(
        database,
        [&](QSqlDatabase &connection) {
            QSqlQuery query(connection);
            query.setForwardOnly(true);
            if (!query.exec(sql)) {
                error = query.lastError().text();
                return false;
            }
            // A result with no row leaves the value empty, which reads the same as an empty first
            // column.
            if (query.next())
                value = query.value(0).toString();
            return true;
        },
        &error);
    // A failure comes back as text, so a caller comparing values sees the error inside the
    // mismatch.
    return ok ? value : QStringLiteral("error: ") + error;
}

int RowCount(const QString &database, const QString &table)
{
    bool ok = false;
    // The table is pasted into the SQL unquoted. An "error: ..." text does not parse as an int,
    // and that is how a failure becomes -1.
    const int count =
        QueryValue(database, QStringLiteral("select count(*) from ") + table).toInt(&ok);
    return ok ? count : -1;
}

ScratchDatabase::ScratchDatabase(const QString &prefix) : m_name(UniqueDatabaseName(prefix))
{
    // Without settings no create is attempted; the stored error makes ok() false and makes the
    // destructor skip the drop.
    if (!MissingSettings().isEmpty()) {
        m_error = MissingSettings();
        return;
    }
    // A failed create leaves m_error set, so the destructor does not drop a database that was
    // never made.
    Run(QString(), {QStringLiteral("create database ") + Identifier(m_name)}, &m_error);
}

ScratchDatabase::~ScratchDatabase()
{
    // The drop runs against master, like the create did, and its failure is ignored.
    if (m_error.isEmpty())
        Run(QString(), {QStringLiteral("drop database ") + Identifier(m_name)});
}
} // namespace TdsTestServer
