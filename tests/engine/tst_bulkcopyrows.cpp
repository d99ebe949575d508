// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk copy with real rows: told the PostgreSQL test server, the stand-in bcp moves the rows
// of its tables, so that what an export wrote and a load put back can be compared with what the
// server holds.
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/transfer/cBulkCopySteps.h"

#include "PgTestServer.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace
{
// Every row of the table as text, in a fixed order, so that two states compare whole.
QString Rows(const QString &database, const QString &table)
{
    // Each row is cast to its text form and the rows are joined with "|" in sorted order, so two
    // states of a table compare equal whatever order the server stores them in. coalesce turns an
    // empty table into "" rather than null; a table of three rows gives two separators.
    return PgTestServer::QueryValue(
        database, QStringLiteral("select coalesce(string_agg(t::text, '|' order by t::text), '') "
                                 "from %1 t")
                      .arg(table));
}

int Count(const QString &database, const QString &table)
{
    bool ok = false;
    const int count =
        PgTestServer::QueryValue(database, QStringLiteral("select count(*) from %1").arg(table))
            .toInt(&ok);
    // A result that is not a number, such as the output of a failed query, gives -1, so a failed
    // query can never pass for an empty table.
    return ok ? count : -1;
}
} // namespace

// init makes a fresh scratch database with the same two tables before every test, so each test
// starts from the same rows. The data files of all tests share one temporary folder.
class TestBulkCopyRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tableRowsMakeTheRoundTrip_data();
    void tableRowsMakeTheRoundTrip();
    void queryRowsAreTheQuerysOwn();
    void aMisreportedCountIsWhatBcpSays_data();
    void aMisreportedCountIsWhatBcpSays();
    void aMissingTableFailsAsBcpDoes_data();
    void aMissingTableFailsAsBcpDoes();
    void aLoadThatTheServerRefusesLoadsNothing();
    void layoutDescribesTheTablesColumns();
    void babelfishNamesMapToTheDatabasesSchema_data();
    void babelfishNamesMapToTheDatabasesSchema();

private:
    cBulkCopy BulkCopy(const QString &catalog) const;
    QString DataFile(const QString &name) const { return m_folder.filePath(name); }

    // Lives for the whole test case. A test that reuses a data file name overwrites what an
    // earlier test left there.
    QTemporaryDir m_folder;
    // Rebuilt in init and released in cleanup, so no test sees tables or schemas that another test
    // created.
    std::unique_ptr<PgTestServer::ScratchDatabase> m_database;
};

void TestBulkCopyRows::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    // The connection string has no dbname, so the database that bcp reaches comes from the login's
    // catalog or the table name. The Babelfish test appends one for itself.
    qputenv("FAKE_BCP_PG",
            QStringLiteral("host=%1 port=%2 user=%3")
                .arg(PgTestServer::Host(), PgTestServer::Port(), PgTestServer::User())
                .toUtf8());
    // PGPASSWORD is the standard PostgreSQL environment variable; it carries the password so that
    // it does not appear in the connection string.
    qputenv("PGPASSWORD", PgTestServer::Password().toUtf8());
    // Settings inherited from the outer environment would change what bcp logs, which tables it
    // applies a mode to, and how it maps names, so they are cleared once for the whole case.
    qunsetenv("FAKE_BCP_LOG");
    qunsetenv("FAKE_BCP_ONLY");
    qunsetenv("FAKE_BCP_BABELFISH");
}

void TestBulkCopyRows::init()
{
    // Cleared here as well as in cleanup, so that a test which set a mode and stopped early cannot
    // carry it into the next test.
    qunsetenv("FAKE_BCP_MODE");
    m_database = std::make_unique<PgTestServer::ScratchDatabase>(QStringLiteral("rows"));
    QVERIFY2(m_database->ok(), qPrintable(m_database->error()));
    QString output;
    // The rows hold a tab, a newline, a null and non-ASCII text. The round trip therefore fails if
    // the data file does not escape these, or does not restore them exactly.
    QVERIFY2(PgTestServer::RunSql(
                 m_database->name(),
                 QStringLiteral(
                     "create table orders (id int primary key, name text, amount numeric(10,2));"
                     "insert into orders values (1, E'tab\\there', 1.50), "
                     "(2, E'two\\nlines', null), (3, 'caf\u00e9 \u20ac', 3.00);"
                     "create table \"Order Lines\" (id int, note varchar(20));"
                     "insert into \"Order Lines\" values (1, 'a'), (2, null), (3, 'c');"),
                 &output),
             qPrintable(output));
}

void TestBulkCopyRows::cleanup()
{
    qunsetenv("FAKE_BCP_MODE");
    qunsetenv("FAKE_BCP_BABELFISH");
    m_database.reset();
}

// With an empty catalog the login names no database, so the table name itself must carry it, as
// the three-part rows do.
cBulkCopy TestBulkCopyRows::BulkCopy(const QString &catalog) const
{
    rBulkCopyLogin login;
    login.user = QStringLiteral("sa");
    login.password = QStringLiteral("not used");
    login.server = PgTestServer::DataSource();
    login.catalog = catalog;
    return cBulkCopy(login, m_folder.path());
}

void TestBulkCopyRows::tableRowsMakeTheRoundTrip_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("catalog");
    // serverTable is the PostgreSQL name used to read the table directly. When catalog is false
    // the login has no database, and the first part of the name supplies it.
    QTest::addColumn<QString>("serverTable");
    // "%DB%" stands for the test's database.
    QTest::newRow("bare name") << "orders" << true << "orders";
    QTest::newRow("with its schema") << "dbo.orders" << true << "orders";
    QTest::newRow("in brackets, any case") << "[dbo].[orders]" << true << "orders";
    QTest::newRow("bare parts fold to lower case") << "DBO.Orders" << true << "orders";
    QTest::newRow("a blank in brackets") << "[dbo].[Order Lines]" << true << "\"Order Lines\"";
    QTest::newRow("three parts, no catalog") << "%DB%.dbo.orders" << false << "orders";
    QTest::newRow("three parts in brackets, empty schema")
        << "[%DB%]..[Order Lines]" << false << "\"Order Lines\"";
}

void TestBulkCopyRows::tableRowsMakeTheRoundTrip()
{
    QFETCH(QString, table);
    QFETCH(bool, catalog);
    QFETCH(QString, serverTable);
    const QString database = m_database->name();
    table.replace(QStringLiteral("%DB%"), database);
    const cBulkCopy bulkCopy = BulkCopy(catalog ? database : QString());
    const QString before = Rows(database, serverTable);
    // Two separators mean three rows. This also ensures the final comparison cannot pass with both
    // sides empty.
    QVERIFY(before.count(QLatin1Char('|')) == 2);

    const QString file = DataFile(QStringLiteral("rows.dat"));
    const CommandResult exported = bulkCopy.ExportTable(table, file);
    QCOMPARE(cBulkCopy::FailureOf(exported), QString());
    // The leading newline keeps a count such as "13 rows copied." from matching.
    QVERIFY2(exported.output.contains(QStringLiteral("\n3 rows copied.\n")),
             qPrintable(exported.output));
    // One line per row: the tab and the newline inside the values must be escaped. A raw newline
    // in "two\nlines" would make four lines.
    QCOMPARE(TestSupport::ReadFile(file).count('\n'), 3);

    // The table is emptied so that only the import can bring the rows back.
    QVERIFY(PgTestServer::RunSql(database, QStringLiteral("truncate %1;").arg(serverTable)));
    QCOMPARE(Count(database, serverTable), 0);
    const CommandResult imported = bulkCopy.ImportTable(table, file);
    QCOMPARE(cBulkCopy::FailureOf(imported), QString());
    QVERIFY2(imported.output.contains(QStringLiteral("\n3 rows copied.\n")),
             qPrintable(imported.output));
    QCOMPARE(Rows(database, serverTable), before);
}

void TestBulkCopyRows::queryRowsAreTheQuerysOwn()
{
    const QString file = DataFile(QStringLiteral("query.dat"));
    // Over lines, wrapped in quotes and ended by ";", as a configured query may be.
    const CommandResult result = BulkCopy(m_database->name())
                                     .ExportQuery(QStringLiteral("\"select id, amount\nfrom "
                                                                 "orders\nwhere id >= 2\norder "
                                                                 "by id;\""),
                                                  file);
    QCOMPARE(cBulkCopy::FailureOf(result), QString());
    QVERIFY2(result.output.contains(QStringLiteral("\n2 rows copied.\n")),
             qPrintable(result.output));
    // The columns are separated by a tab and each row ends with a newline. Row 2's null amount is
    // written as \N, and row 1 is left out by the where clause.
    QCOMPARE(TestSupport::ReadFile(file), QByteArray("2\t\\N\n3\t3.00\n"));
}

void TestBulkCopyRows::aMisreportedCountIsWhatBcpSays_data()
{
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<int>("said");
    // "said" is the count that bcp prints. With three real rows, "rows-off-by=-1" prints 2 and
    // "rows-off-by=2" prints 5.
    QTest::newRow("a fixed count") << QByteArray("report-rows=4") << 4;
    QTest::newRow("one short") << QByteArray("rows-off-by=-1") << 2;
    QTest::newRow("two over") << QByteArray("rows-off-by=2") << 5;
    QTest::newRow("none") << QByteArray("report-rows=0") << 0;
}

// The copy itself is true; only the count that bcp prints is not, and nothing else shows it.
void TestBulkCopyRows::aMisreportedCountIsWhatBcpSays()
{
    QFETCH(QByteArray, mode);
    QFETCH(int, said);
    const QString database = m_database->name();
    const cBulkCopy bulkCopy = BulkCopy(database);
    const QString file = DataFile(QStringLiteral("told.dat"));
    const QString before = Rows(database, QStringLiteral("orders"));
    // Set after the "before" state is read, so that only the bcp calls below run in this mode.
    qputenv("FAKE_BCP_MODE", mode);
    const QString saying = QStringLiteral("\n%1 rows copied.\n").arg(said);

    const CommandResult exported = bulkCopy.ExportTable(QStringLiteral("dbo.orders"), file);
    QCOMPARE(cBulkCopy::FailureOf(exported), QString());
    QVERIFY2(exported.output.contains(saying), qPrintable(exported.output));
    // The file still holds all three rows, whatever count was printed.
    QCOMPARE(TestSupport::ReadFile(file).count('\n'), 3);

    QVERIFY(PgTestServer::RunSql(database, QStringLiteral("truncate orders;")));
    const CommandResult imported = bulkCopy.ImportTable(QStringLiteral("dbo.orders"), file);
    QCOMPARE(cBulkCopy::FailureOf(imported), QString());
    QVERIFY2(imported.output.contains(saying), qPrintable(imported.output));
    // The load is complete despite the wrong count, and FailureOf reports no failure for it.
    QCOMPARE(Rows(database, QStringLiteral("orders")), before);
}

void TestBulkCopyRows::aMissingTableFailsAsBcpDoes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::newRow("export") << "export";
    QTest::newRow("load") << "load";
    QTest::newRow("layout") << "layout";
}

void TestBulkCopyRows::aMissingTableFailsAsBcpDoes()
{
    QFETCH(QString, operation);
    const cBulkCopy bulkCopy = BulkCopy(m_database->name());
    const QString file = DataFile(QStringLiteral("missing.dat"));
    // The file exists, so a load fails because the table is missing, not because the data file is.
    TestSupport::WriteFile(file, "1\tx\n");
    const QString table = QStringLiteral("dbo.Missing");
    const CommandResult result = operation == "export" ? bulkCopy.ExportTable(table, file)
                                 : operation == "load" ? bulkCopy.ImportTable(table, file)
                                                       : bulkCopy.SaveLayout(table, file);
    // bcp did start; the failure is its own exit status 1 and its error text.
    QVERIFY(result.started);
    QCOMPARE(result.exitCode, 1);
    // FailureOf returns the SQLState line, not the "Error =" line that follows it.
    QCOMPARE(cBulkCopy::FailureOf(result), QStringLiteral("SQLState = S0002, NativeError = 208"));
    QVERIFY2(result.output.contains(QStringLiteral(
                 "Error = [Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid object "
                 "name 'dbo.Missing'.")),
             qPrintable(result.output));
    // A failed run prints no count line at all.
    QVERIFY(!result.output.contains(QStringLiteral("rows copied")));
}

// A data file that does not fit the table: the server refuses it whole, and bcp says so.
void TestBulkCopyRows::aLoadThatTheServerRefusesLoadsNothing()
{
    const QString database = m_database->name();
    const QString file = DataFile(QStringLiteral("bad.dat"));
    // The second line has "five" in the integer id column, so the server rejects the file.
    TestSupport::WriteFile(file, "4\tfour\t4.00\nfive\tfive\t5.00\n");
    const CommandResult result = BulkCopy(database).ImportTable(QStringLiteral("dbo.orders"), file);
    QCOMPARE(result.exitCode, 1);
    QVERIFY2(cBulkCopy::FailureOf(result).startsWith(QStringLiteral("SQLState = 22P02")),
             qPrintable(result.output));
    QVERIFY2(result.output.contains(QStringLiteral("invalid input syntax for type integer")),
             qPrintable(result.output));
    // The valid first line was not loaded either: the table still holds exactly its three original
    // rows.
    QCOMPARE(Count(database, QStringLiteral("orders")), 3);
}

void TestBulkCopyRows::layoutDescribesTheTablesColumns()
{
    // No module is given; the layout only calls bcp.
    cBulkCopySteps steps(BulkCopy(m_database->name()), nullptr);
    const QString file = DataFile(QStringLiteral("orders.dat"));
    // The format file is written next to the data file, under its name with ".fmt" added.
    const CommandResult saved = steps.SaveLayout(QStringLiteral("dbo.orders"), file);
    QCOMPARE(cBulkCopy::FailureOf(saved), QString());
    QCOMPARE(TestSupport::ReadFile(file + QStringLiteral(".fmt")),
             QByteArray("14.0\n3\n"
                        "1       SQLINT              1       4       \"\"   1     id  \"\"\n"
                        "2       SQLNCHAR            8       0       \"\"   2     name  \"\"\n"
                        "3       SQLDECIMAL          1       19      \"\"   3     amount  \"\"\n"));

    // The form that returns at once gives its result later.
    const QString lines = DataFile(QStringLiteral("lines.dat"));
    bool done = false;
    CommandResult later;
    steps.StartSaveLayout(QStringLiteral("[dbo].[Order Lines]"), lines,
                          [&](const CommandResult &result) {
                              later = result;
                              done = true;
                          });
    // The callback has not run right after the call, so the result arrives only through the event
    // loop. QTRY_VERIFY_WITH_TIMEOUT runs that loop for up to 30 seconds while it waits.
    QVERIFY(!done);
    QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
    QCOMPARE(cBulkCopy::FailureOf(later), QString());
    // The bracketed name with a blank resolves to the quoted table "Order Lines" and describes its
    // two columns.
    QCOMPARE(TestSupport::ReadFile(lines + QStringLiteral(".fmt")),
             QByteArray("14.0\n2\n"
                        "1       SQLINT              1       4       \"\"   1     id  \"\"\n"
                        "2       SQLNCHAR            2       40      \"\"   2     note  \"\"\n"));
}

void TestBulkCopyRows::babelfishNamesMapToTheDatabasesSchema_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("catalog");
    QTest::addColumn<QString>("serverTable");
    // For example, "Sales.[Order Lines]" with catalog Shop becomes shop_sales."order lines". A
    // name with no database, from neither the catalog nor the table name, maps to master's schema.
    QTest::newRow("schema and catalog") << "dbo.Orders"
                                        << "Shop"
                                        << "shop_dbo.orders";
    QTest::newRow("bare name and catalog") << "ORDERS"
                                           << "Shop"
                                           << "shop_dbo.orders";
    QTest::newRow("three parts in brackets")
        << "[Shop].[dbo].[Orders]" << QString() << "shop_dbo.orders";
    QTest::newRow("another schema") << "Sales.[Order Lines]"
                                    << "Shop"
                                    << "shop_sales.\"order lines\"";
    QTest::newRow("no database: master's") << "dbo.orders" << QString() << "master_dbo.orders";
}

// Babelfish keeps a T-SQL database's schema as a PostgreSQL schema "<database>_<schema>",
// names in lower case; schemas of that shape stand in for it here.
void TestBulkCopyRows::babelfishNamesMapToTheDatabasesSchema()
{
    QFETCH(QString, table);
    QFETCH(QString, catalog);
    QFETCH(QString, serverTable);
    const QString database = m_database->name();
    // Copies of the original rows are placed under schemas named "<database>_<schema>" in lower
    // case, so each mapped name finds three rows.
    QVERIFY(PgTestServer::RunSql(
        database, QStringLiteral("create schema shop_dbo; create schema shop_sales; "
                                 "create schema master_dbo;"
                                 "create table shop_dbo.orders as select * from orders;"
                                 "create table master_dbo.orders as select * from orders;"
                                 "create table shop_sales.\"order lines\" as "
                                 "select * from \"Order Lines\";")));
    // Turns on the name mapping. cleanup clears it again, even if this test stops early.
    qputenv("FAKE_BCP_BABELFISH", "1");
    const QByteArray plain = qgetenv("FAKE_BCP_PG");
    // In this mapping the catalog only picks the schema prefix, so the real database has to come
    // from the connection string.
    qputenv("FAKE_BCP_PG", plain + " dbname=" + database.toUtf8());
    // Restores the plain connection string when the test leaves by any path, including a failed
    // QCOMPARE that returns early.
    const auto restore = qScopeGuard([&] { qputenv("FAKE_BCP_PG", plain); });
    const cBulkCopy bulkCopy = BulkCopy(catalog);
    const QString before = Rows(database, serverTable);

    const QString file = DataFile(QStringLiteral("babelfish.dat"));
    const CommandResult exported = bulkCopy.ExportTable(table, file);
    QCOMPARE(cBulkCopy::FailureOf(exported), QString());
    QVERIFY2(exported.output.contains(QStringLiteral("\n3 rows copied.\n")),
             qPrintable(exported.output));
    QVERIFY(PgTestServer::RunSql(database, QStringLiteral("truncate %1;").arg(serverTable)));
    const CommandResult imported = bulkCopy.ImportTable(table, file);
    QCOMPARE(cBulkCopy::FailureOf(imported), QString());
    QCOMPARE(Rows(database, serverTable), before);
}

// Runs the tests under a QCoreApplication, with no GUI application.
QTEST_GUILESS_MAIN(TestBulkCopyRows)
#include "tst_bulkcopyrows.moc"
