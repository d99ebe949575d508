// SPDX-License-Identifier: GPL-3.0-or-later
// A private driver registry in which the SQL Server driver name is served by psqlODBC lets the
// program's own SQL Server connection strings reach the PostgreSQL test server.
#include "PgTestServer.h"

#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/core/Exceptions.h"
#include "engine/database/OdbcConnectionString.h"
#include "engine/database/TModule.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Runs the module's real path against the PostgreSQL test server: template, OLE DB string,
// translation, driver, server. The private registry has to be in place before the process makes
// any ODBC call.
class TestPrivateOdbcConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void registryHoldsOnlyThePrivateDrivers();
    void loginTemplateReachesTheServer_data();
    void loginTemplateReachesTheServer();
    void truncateWithTheConfiguredLoginTemplate();

private:
    cParameters LoginParameters(const QString &password) const;

    QTemporaryDir m_folder;
    std::unique_ptr<PgTestServer::ScratchDatabase> m_database;
};

void TestPrivateOdbcConfig::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    QString error;
    // Before any ODBC call of this process.
    QVERIFY2(PgTestServer::UsePrivateOdbcConfig(m_folder.filePath("odbc"), &error),
             qPrintable(error));
    // The scratch database is dropped in cleanupTestCase. The SQL below gives it one table, one
    // view and two rows, so listing and truncating have something to find.
    m_database = std::make_unique<PgTestServer::ScratchDatabase>("orvel_private_odbc");
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    QString output;
    QVERIFY2(PgTestServer::RunSql(m_database->name(),
                                  "create table orders (id int); create view recent as select id "
                                  "from orders; insert into orders values (1), (2);",
                                  &output),
             qPrintable(output));
}

void TestPrivateOdbcConfig::cleanupTestCase()
{
    m_database.reset();
}

// The parameter names the SQL Server login template fills in; only the password differs between
// calls.
cParameters TestPrivateOdbcConfig::LoginParameters(const QString &password) const
{
    cParameters params;
    params.Add("server=" + PgTestServer::DataSource());
    params.Add("catalog=" + m_database->name());
    params.Add("user=" + PgTestServer::User());
    params.Add("password=" + password);
    return params;
}

void TestPrivateOdbcConfig::registryHoldsOnlyThePrivateDrivers()
{
    // Sorted because the registry's order is not part of the check. The exact comparison shows
    // that no system-wide drivers leak into the private registry.
    QStringList drivers = InstalledOdbcDrivers();
    drivers.sort();
    QCOMPARE(drivers, QStringList({"FreeTDS", "PostgreSQL Unicode"}));
    // FreeTDS wins because the private registry has no numbered SQL Server driver.
    QCOMPARE(PickSqlServerDriver(drivers), QString("FreeTDS"));
}

void TestPrivateOdbcConfig::loginTemplateReachesTheServer_data()
{
    QTest::addColumn<bool>("rightPassword");
    QTest::newRow("right password") << true;
    QTest::newRow("wrong password") << false;
}

void TestPrivateOdbcConfig::loginTemplateReachesTheServer()
{
    QFETCH(bool, rightPassword);
    TModule module;
    const QString connectionString = getConnectionString(
        SqlLoginTemplate, LoginParameters(rightPassword ? PgTestServer::Password() : "wrong"));
    // The template yields an OLE DB string, so reaching the server here depends on that string
    // being turned into ODBC on the way.
    QVERIFY(connectionString.startsWith("Provider=SQLOLEDB.1;"));
    if (rightPassword) {
        QVERIFY(module.CheckConnection(connectionString));
        QStringList list;
        module.ListUserTables(list);
        // PostgreSQL stores unquoted names in lower case; the table comes before the view.
        QCOMPARE(list, QStringList({"orders", "recent"}));
    } else {
        try {
            module.CheckConnection(connectionString);
            QFAIL("no exception");
        } catch (const EDatabaseError &error) {
            // The server's own authentication message is expected to reach the exception.
            QVERIFY2(error.message().contains("password authentication failed"),
                     qPrintable(error.message()));
        }
    }
}

// Here the module takes its connection from the configuration rather than from a string it is
// given. The scope guard clears the global even when a failed check leaves the function early. A
// count of 0 afterwards shows that the truncate reached the server.
void TestPrivateOdbcConfig::truncateWithTheConfiguredLoginTemplate()
{
    cParameters params = LoginParameters(PgTestServer::Password());
    cConfiguration configuration(m_folder.filePath("test.config"));
    configuration.FConnection.connection_string = SqlLoginTemplate;
    configuration.FConnection.parameters = &params;
    AppConfiguration = &configuration;
    const auto restore = qScopeGuard([] { AppConfiguration = nullptr; });
    TModule module;
    module.SetConfiguration(&configuration);
    QVERIFY(module.TruncateTable("orders"));
    QCOMPARE(PgTestServer::QueryValue(m_database->name(), "select count(*) from orders"),
             QString("0"));
}

QTEST_GUILESS_MAIN(TestPrivateOdbcConfig)
#include "tst_privateodbcconfig.moc"
