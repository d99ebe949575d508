// SPDX-License-Identifier: GPL-3.0-or-later
// A server that speaks SQL Server's protocol (TDS), named by the environment: ORVEL_TDS_SERVER,
// ORVEL_TDS_PORT, ORVEL_TDS_LOGIN (a login that may create databases) and ORVEL_TDS_PASSWORD.
// The test command starts one when it can; a real SQL Server serves as well. Each test makes its
// own databases with unique names. The tests reach it through FreeTDS's ODBC driver, the one the
// set-up installs.
#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace TdsTestServer
{
// Empty when every variable is set; otherwise which are missing.
QString MissingSettings();

QString Server();
QString Port();
QString Login();
QString Password();
// "server,port": the server as a SQL Server "Data Source" names it.
QString DataSource();

// An ODBC string for FreeTDS to the database ("master" when empty), with the final ";" that Qt's
// ODBC driver needs.
QString OdbcString(const QString &database = QString());

// A database name that no other test process picks: the prefix, the process id and a counter.
QString UniqueDatabaseName(const QString &prefix);

// Runs the statements one by one in the database, each forward-only, stopping at the first
// error; false on failure, with the server's message in *error.
bool Run(const QString &database, const QStringList &statements, QString *error = nullptr);
// The first column of the first row of a query, as text; an "error: ..." text when it fails.
QString QueryValue(const QString &database, const QString &sql);
// The rows of a table or a view; -1 when they cannot be counted.
int RowCount(const QString &database, const QString &table);

// A database made for one test and dropped with the object.
class ScratchDatabase
{
public:
    explicit ScratchDatabase(const QString &prefix = QStringLiteral("orvel"));
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    const QString &name() const { return m_name; }

private:
    QString m_name;
    QString m_error;
};
} // namespace TdsTestServer

// Skips the calling test function, with the reason, when no TDS server is named.
#define ORVEL_REQUIRE_TDS_SERVER()                                                                 \
    do {                                                                                           \
        if (!TdsTestServer::MissingSettings().isEmpty())                                           \
            QSKIP(qPrintable(TdsTestServer::MissingSettings()));                                   \
    } while (false)
