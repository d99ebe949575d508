// SPDX-License-Identifier: GPL-3.0-or-later
// The data module against a real PostgreSQL server, reached through psqlODBC, and against a
// closed port through FreeTDS.
#include "PgTestServer.h"

#include "config/ConnectionTemplates.h"
#include "config/cConfiguration.h"
#include "config/cParameters.h"
#include "database/TModule.h"
#include "errors/Exceptions.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PgTestServer::ScratchDatabase;

// An ODBC template, so that the configured connection reaches psqlODBC directly.
static const QString PgTemplate =
    "DRIVER={PostgreSQL Unicode};SERVER=%host%;PORT=%port%;DATABASE=%catalog%;UID=%user%;"
    "PWD=%password%";

// Each private slot is one Qt Test case. initTestCase builds two scratch databases once, and init
// and cleanup wrap every test with fresh rows, fresh parameters, a fresh configuration and a fresh
// TModule. The tests expect the module's constructor to set the global Module and its destructor
// to clear it.
class TestModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkConnectionKeepsTheGivenString_data();
    void checkConnectionKeepsTheGivenString();
    void listUserTablesGivesTablesThenViewsAndStaysOpen();
    void listUserTablesOfAnEmptyDatabaseIsEmpty();
    void listUserTablesSkipsSystemCatalogs();
    void listUserTablesReopensWithTheStringLastSet();
    void listUserTablesWithoutAStringRaisesTheClientsMessage();
    void truncateTable_data();
    void truncateTable();
    void truncateConnectsWithTheConfigurationNotTheLastCheck();
    void truncateWithAWrongConfiguredPasswordChangesNothing();
    void freeTdsAgainstAClosedPortRaisesTheDriversMessage();
    void aServerThatNeverAnswersEndsInANamedTimeOut();

private:
    void resetRows();
    int rowCount(const QString &table) const;

    // Holds tables zeta, alpha and mid and the view aview; m_empty has no user tables and serves
    // as a second, different connection target.
    std::unique_ptr<ScratchDatabase> m_tables;
    std::unique_ptr<ScratchDatabase> m_empty;
    // Gives the configuration a file path inside a directory that is removed along with the test
    // object.
    QTemporaryDir m_folder;
    std::unique_ptr<cConfiguration> m_configuration;
    // The configuration stores only this object's address, so refilling it changes the configured
    // connection without rebuilding the configuration; it must outlive m_configuration.
    cParameters m_parameters;
    std::unique_ptr<TModule> m_module;
};

void TestModule::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    m_tables = std::make_unique<ScratchDatabase>("orvel_module");
    QVERIFY2(m_tables->ok(), qPrintable(m_tables->error()));
    m_empty = std::make_unique<ScratchDatabase>("orvel_module_empty");
    QVERIFY2(m_empty->ok(), qPrintable(m_empty->error()));
    // alpha references zeta, so truncating zeta alone must fail on the foreign key while alpha can
    // be emptied; aview reads from mid.
    QString output;
    // Names chosen so that the driver's own order (by name) mixes the view among the tables.
    QVERIFY2(PgTestServer::RunSql(m_tables->name(),
                                  "create table zeta (id int primary key);"
                                  "create table alpha (id int references zeta (id));"
                                  "create table mid (x int);"
                                  "create view aview as select x from mid;",
                                  &output),
             qPrintable(output));
}

void TestModule::init()
{
    // Runs first so every test starts with zeta at 2 rows, alpha at 1 and mid at 3, whatever the
    // previous test truncated.
    resetRows();
    // The member survives between tests and one test refills it with a wrong password, so it is
    // emptied before the right values go back in.
    m_parameters.Clear();
    for (const QString &line : {"host=" + PgTestServer::Host(), "port=" + PgTestServer::Port(),
                                "catalog=" + m_tables->name(), "user=" + PgTestServer::User(),
                                "password=" + PgTestServer::Password()})
        m_parameters.Add(line);
    m_configuration = std::make_unique<cConfiguration>(m_folder.filePath("test.config"));
    // The %host%, %port%, %catalog%, %user% and %password% placeholders match the keys added to
    // m_parameters above.
    m_configuration->FConnection.connection_string = PgTemplate;
    m_configuration->FConnection.parameters = &m_parameters;
    // The global is set before TModule is built, so the module can find a configuration from its
    // first moment.
    AppConfiguration = m_configuration.get();
    m_module = std::make_unique<TModule>();
    QCOMPARE(Module, m_module.get());
}

void TestModule::cleanup()
{
    // The module goes first, while the configuration it may read still exists; the global is
    // cleared before the configuration is freed so it never dangles.
    m_module.reset();
    QCOMPARE(Module, nullptr);
    AppConfiguration = nullptr;
    m_configuration.reset();
}

void TestModule::resetRows()
{
    QString output;
    // All three tables are truncated in one statement so alpha's foreign key cannot block zeta,
    // and zeta is filled before alpha because alpha's row 1 references zeta's row 1.
    QVERIFY2(PgTestServer::RunSql(m_tables->name(),
                                  "truncate alpha, zeta, mid;"
                                  "insert into zeta values (1), (2);"
                                  "insert into alpha values (1);"
                                  "insert into mid values (1), (2), (3);",
                                  &output),
             qPrintable(output));
}

int TestModule::rowCount(const QString &table) const
{
    bool ok = false;
    const QString value =
        PgTestServer::QueryValue(m_tables->name(), "select count(*) from " + table);
    // Gives -1 when the answer is not an integer, so a failed query can never pass as a count of
    // 0.
    const int count = value.toInt(&ok);
    return ok ? count : -1;
}

void TestModule::checkConnectionKeepsTheGivenString_data()
{
    QTest::addColumn<QString>("connectionString");
    QTest::addColumn<QString>("errorPart"); // empty: the connection opens
    QTest::newRow("right password") << PgTestServer::OdbcString(m_tables->name()) << "";
    QTest::newRow("wrong password")
        << PgTestServer::OdbcString(m_tables->name(), PgTestServer::User(), "not-the-password")
        << "password authentication failed";
    QTest::newRow("unknown database")
        << PgTestServer::OdbcString("orvel_no_such_database") << "does not exist";
    QTest::newRow("unknown driver") << "DRIVER={No Such Driver};SERVER=localhost"
                                    << "No Such Driver";
}

void TestModule::checkConnectionKeepsTheGivenString()
{
    QFETCH(QString, connectionString);
    QFETCH(QString, errorPart);
    // An empty errorPart marks the row that must connect without an exception.
    if (errorPart.isEmpty()) {
        QVERIFY(m_module->CheckConnection(connectionString));
    } else {
        try {
            m_module->CheckConnection(connectionString);
            QFAIL("no exception");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(errorPart), qPrintable(error.message()));
        }
    }
    // Whether or not the check succeeded, the module must keep exactly the string it was given and
    // leave no connection open.
    QCOMPARE(m_module->ConnectionString(), connectionString);
    QVERIFY(!m_module->IsConnected());
}

void TestModule::listUserTablesGivesTablesThenViewsAndStaysOpen()
{
    // Listing uses the string set by this check rather than the configured one.
    QVERIFY(m_module->CheckConnection(m_tables->odbcString()));
    QStringList list{"left over"};
    m_module->ListUserTables(list);
    // Expects tables in name order, then views, with the prior "left over" entry replaced rather
    // than appended to.
    QCOMPARE(list, QStringList({"alpha", "mid", "zeta", "aview"}));
    QVERIFY(m_module->IsConnected());
    // Listing again reopens the connection that was left open.
    m_module->ListUserTables(list);
    QCOMPARE(list, QStringList({"alpha", "mid", "zeta", "aview"}));
}

void TestModule::listUserTablesOfAnEmptyDatabaseIsEmpty()
{
    QVERIFY(m_module->CheckConnection(m_empty->odbcString()));
    QStringList list{"left over"};
    m_module->ListUserTables(list);
    QCOMPARE(list, QStringList());
}

void TestModule::listUserTablesSkipsSystemCatalogs()
{
    // With this option psqlODBC reports pg_catalog's tables as plain tables.
    QVERIFY(m_module->CheckConnection(m_tables->odbcString() + ";ShowSystemTables=1"));
    QStringList list;
    m_module->ListUserTables(list);
    // The list must match the plain case even though the driver now reports catalog tables.
    QCOMPARE(list, QStringList({"alpha", "mid", "zeta", "aview"}));
}

void TestModule::listUserTablesReopensWithTheStringLastSet()
{
    QVERIFY(m_module->CheckConnection(m_empty->odbcString()));
    // The second check replaces the first string, so the listing reads m_tables and finds 4 names,
    // not the empty database.
    QVERIFY(m_module->CheckConnection(m_tables->odbcString()));
    QStringList list;
    m_module->ListUserTables(list);
    QCOMPARE(list.size(), 4);

    const QString wrong =
        PgTestServer::OdbcString(m_tables->name(), PgTestServer::User(), "not-the-password");
    // The failed check still stores the wrong string, so the following listing reconnects with it
    // and fails on authentication.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_module->CheckConnection(wrong));
    try {
        m_module->ListUserTables(list);
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        QVERIFY2(error.message().contains("password authentication failed"),
                 qPrintable(error.message()));
    }
    QCOMPARE(list.size(), 4); // untouched when listing fails
}

void TestModule::listUserTablesWithoutAStringRaisesTheClientsMessage()
{
    // The fresh module from init has never been given a string, so the client itself must supply
    // the error text.
    QStringList list{"left over"};
    try {
        m_module->ListUserTables(list);
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        QVERIFY2(!error.message().isEmpty(), "no message");
    }
    QCOMPARE(list, QStringList{"left over"});
}

// countedTable and rowsAfter say which table to count afterwards and how many rows it must hold;
// every failing row expects mid to keep its 3 rows.
void TestModule::truncateTable_data()
{
    QTest::addColumn<QString>("tableName");
    QTest::addColumn<QString>("errorPart"); // empty: the table is emptied
    QTest::addColumn<QString>("countedTable");
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("plain table") << "mid"
                                 << ""
                                 << "mid" << 0;
    QTest::newRow("schema and name as given") << "public.mid"
                                              << ""
                                              << "mid" << 0;
    // Fails because alpha still references zeta, so zeta keeps both of its rows.
    QTest::newRow("referenced by a foreign key") << "zeta"
                                                 << "foreign key"
                                                 << "zeta" << 2;
    QTest::newRow("empty name") << ""
                                << "syntax error"
                                << "mid" << 3;
    // The name goes into the statement unquoted, so the blank splits it and the server reports a
    // syntax error rather than a missing table.
    QTest::newRow("name with a blank, sent unquoted") << "my table"
                                                      << "syntax error"
                                                      << "mid" << 3;
    QTest::newRow("missing table") << "no_such_table"
                                   << "does not exist"
                                   << "mid" << 3;
}

void TestModule::truncateTable()
{
    QFETCH(QString, tableName);
    QFETCH(QString, errorPart);
    QFETCH(QString, countedTable);
    QFETCH(int, rowsAfter);
    if (errorPart.isEmpty()) {
        // A successful truncate is expected to close its connection afterwards.
        QVERIFY(m_module->TruncateTable(tableName));
        QVERIFY(!m_module->IsConnected());
    } else {
        try {
            m_module->TruncateTable(tableName);
            QFAIL("no exception");
        } catch (const EDatabaseError &error) {
            QVERIFY2(error.message().contains(errorPart), qPrintable(error.message()));
        }
        // The failed command left the connection open; the next operation closes it first.
        QVERIFY(m_module->IsConnected());
        // Checking another database's string must close the connection the failed truncate left
        // open.
        QVERIFY(m_module->CheckConnection(m_empty->odbcString()));
        QVERIFY(!m_module->IsConnected());
        // Truncating still uses the configured database (m_tables), not the string just checked,
        // as the alpha count of 0 shows.
        QVERIFY(m_module->TruncateTable("alpha"));
        QCOMPARE(rowCount("alpha"), 0);
    }
    QCOMPARE(rowCount(countedTable), rowsAfter);
}

void TestModule::truncateConnectsWithTheConfigurationNotTheLastCheck()
{
    // A Check with other values (then cancelled) leaves its string on the connection.
    QVERIFY(m_module->CheckConnection(m_empty->odbcString()));
    // The truncate must connect with the configuration, so mid in m_tables is emptied even though
    // the last check named m_empty.
    QVERIFY(m_module->TruncateTable("mid"));
    QCOMPARE(rowCount("mid"), 0);
    // After the truncate, the module's string is the configured one built from the template and
    // parameters.
    QCOMPARE(m_module->ConnectionString(),
             getConnectionString(PgTemplate, *AppConfiguration->FConnection.parameters));
}

void TestModule::truncateWithAWrongConfiguredPasswordChangesNothing()
{
    // The configuration points at m_parameters, so refilling it with a wrong password changes the
    // configured string on the spot.
    m_parameters.Clear();
    for (const QString &line :
         {"host=" + PgTestServer::Host(), "port=" + PgTestServer::Port(),
          "catalog=" + m_tables->name(), "user=" + PgTestServer::User(), QString("password=wrong")})
        m_parameters.Add(line);
    // The failed login must leave mid's 3 rows untouched and no connection open.
    QVERIFY_THROWS_EXCEPTION(EDatabaseError, m_module->TruncateTable("mid"));
    QCOMPARE(rowCount("mid"), 3);
    QVERIFY(!m_module->IsConnected());
}

void TestModule::freeTdsAgainstAClosedPortRaisesTheDriversMessage()
{
    // Binding an ephemeral port and then closing it gives a port that most likely has no listener,
    // so connecting should be refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 closedPort = probe.serverPort();
    probe.close();

    cParameters params;
    // Host and port go together in the single server value, joined by a comma.
    params.Add("server=127.0.0.1," + QString::number(closedPort));
    params.Add("catalog=Stock");
    params.Add("user=sa");
    params.Add("password=pw");
    const QString connectionString = getConnectionString(SqlLoginTemplate, params);
    QElapsedTimer timer;
    timer.start();
    try {
        m_module->CheckConnection(connectionString);
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        QVERIFY2(error.message().contains("[FreeTDS]"), qPrintable(error.message()));
        qInfo("FreeTDS said: %s", qPrintable(error.message()));
    }
    // A refused connection should fail at once; 30 seconds only guards against a hang.
    QVERIFY2(timer.elapsed() < 30000, "the program sets no time-out, but this should be quick");
    QCOMPARE(m_module->ConnectionString(), connectionString);
}

void TestModule::aServerThatNeverAnswersEndsInANamedTimeOut()
{
    // The kernel accepts the connection into the backlog; nothing ever answers the login.
    QTcpServer silent;
    // Unlike the probe above, this server stays listening until the test ends but never reads or
    // writes.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    cParameters params;
    params.Add("server=127.0.0.1," + QString::number(silent.serverPort()));
    params.Add("catalog=Stock");
    params.Add("user=sa");
    params.Add("password=pw");
    QElapsedTimer timer;
    timer.start();
    try {
        m_module->CheckConnection(getConnectionString(SqlLoginTemplate, params));
        QFAIL("no exception");
    } catch (const EDatabaseError &error) {
        qInfo("FreeTDS said: %s", qPrintable(error.message()));
        // The message must start with the named time-out prefix carrying
        // TModule::LoginTimeoutSeconds, followed by the driver's own text.
        QVERIFY2(error.message().startsWith(
                     QStringLiteral("The server did not answer within the login time-out (%1 "
                                    "seconds): ")
                         .arg(TModule::LoginTimeoutSeconds)),
                 qPrintable(error.message()));
    }
    // Allows 10 seconds of slack past the login time-out; with a time-out of 5 seconds the bound
    // is 15000 ms.
    QVERIFY2(timer.elapsed() < (TModule::LoginTimeoutSeconds + 10) * 1000,
             qPrintable(QString::number(timer.elapsed())));
}

// Builds a main that runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestModule)
#include "tst_module.moc"
