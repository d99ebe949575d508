// SPDX-License-Identifier: GPL-3.0-or-later
// Restores that check, with real rows: the stand-in bcp copies the rows of the PostgreSQL test
// server's tables into the data files and back, the data module counts and empties the tables,
// and the run judges each load against the manifest its export wrote.
#include "EngineFixture.h"
#include "PgTestServer.h"
#include "TestFiles.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/core/Exceptions.h"
#include "engine/database/TModule.h"
#include "engine/transfer/Manifest.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PgTestServer::ScratchDatabase;

namespace
{

// Options for one run. Each field goes to view.truncate, SetEmptyRelated, SetSaveLayout or
// SetJobs. Tests fill them with designated initializers, which must follow this declaration order.
// The defaults give a run that empties nothing, saves no layout and uses one job.
struct rRunOptions {
    bool truncate = false;
    bool related = false;
    bool layout = false;
    int jobs = 1;
    QByteArray mode; // FAKE_BCP_MODE of the stand-in bcp, for this run only
};
} // namespace

// Restores real rows through bcp, driven by FAKE_BCP_PG, and compares them row for row with what
// was exported. init gives each test the same four tables and the same backup folder.
class TestRestoreRows : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void exportThenImportWithEmptyingIsVerified_data();
    void exportThenImportWithEmptyingIsVerified();
    void aMisreportedCountIsJudged_data();
    void aMisreportedCountIsJudged();
    void layoutIsSavedBesideTheDataFileAndRecorded_data();
    void layoutIsSavedBesideTheDataFileAndRecorded();
    void relatedTablesAreRestoredInDependencyOrder_data();
    void relatedTablesAreRestoredInDependencyOrder();
    void aReferencingTableLeftOutEmptiesNothing();

private:
    cTransfer Run(const rRunOptions &options, bool exportation);
    // Every row of the table, in key order, as one text.
    QString Rows(const QString &table) const;
    void ChangeTheRows();
    void UseTables(const QStringList &tables);

    // Shared by all tests: the configuration file, the backup folder and the ODBC files live here.
    QTemporaryDir m_folder;
    QString m_backup;
    EngineDatabase m_db;
};

void TestRestoreRows::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    QString error;
    QVERIFY2(m_db.Open(m_folder.filePath("odbc"), QStringLiteral("orvel_restore_rows"), &error),
             qPrintable(error));
    // Ends with "/" so that file names can be appended directly, as in m_backup + "notes.bak".
    m_backup = m_folder.filePath("backup") + "/";
    // The stand-in copies real rows; the database comes from bcp's -d, as the export gives it.
    qputenv("FAKE_BCP_PG",
            QStringLiteral("host=%1 port=%2 user=%3")
                .arg(PgTestServer::Host(), PgTestServer::Port(), PgTestServer::User())
                .toUtf8());
    // The connection text in FAKE_BCP_PG carries no password. The PostgreSQL client reads it from
    // the standard PGPASSWORD variable instead.
    qputenv("PGPASSWORD", PgTestServer::Password().toUtf8());
    // Cleared so that values from the outer environment cannot change how bcp behaves. Run sets
    // FAKE_BCP_MODE per run.
    qunsetenv("FAKE_BCP_LOG");
    qunsetenv("FAKE_BCP_BABELFISH");
    qunsetenv("FAKE_BCP_MODE");
}

void TestRestoreRows::cleanupTestCase()
{
    // Only FAKE_BCP_PG is cleared; PGPASSWORD stays set for the rest of the process.
    qunsetenv("FAKE_BCP_PG");
}

void TestRestoreRows::init()
{
    QString output;
    // orders is dropped before customers because it references customers. The rows include
    // non-ASCII text, a tab, a newline and nulls, so a round trip through the data files must keep
    // them exactly.
    QVERIFY2(PgTestServer::RunSql(
                 m_db.Name(),
                 "drop table if exists orders; drop table if exists customers;"
                 "drop table if exists plain; drop table if exists notes;"
                 "create table customers (id int primary key, name text);"
                 "create table orders (id int primary key, customer int not null "
                 "references customers (id), amount numeric(10,2));"
                 "create table plain (x int);"
                 "create table notes (id int primary key, note text);"
                 "insert into customers values (1, 'caf\u00e9'), (2, E'tab\\there'), (3, null);"
                 "insert into orders values (10, 1, 1.50), (11, 1, null), (12, 3, 7.25);"
                 "insert into plain values (1), (2), (3);"
                 "insert into notes values (1, E'two\\nlines'), (2, '\u20ac');",
                 &output),
             qPrintable(output));
    QDir(m_backup).removeRecursively();
    QVERIFY(QDir().mkpath(m_backup));
    // Configured with no tables; UseTables then picks plain and notes as the default list.
    m_db.Configure(m_folder.filePath("test.config"), m_backup, {});
    UseTables({"plain", "notes"});
}

void TestRestoreRows::cleanup()
{
    // Makes sure no mode from one test reaches the next, in addition to the guard in Run.
    qunsetenv("FAKE_BCP_MODE");
    m_db.Release();
}

// Replaces the whole table list. Each table's data file is its name plus ".bak", so notes becomes
// notes.bak.
void TestRestoreRows::UseTables(const QStringList &tables)
{
    m_db.configuration->FTables.clear();
    for (const QString &table : tables)
        m_db.configuration->FTables.append({table, "", table + ".bak"});
}

cTransfer TestRestoreRows::Run(const rRunOptions &options, bool exportation)
{
    // An empty mode removes the variable, so bcp runs in its default behaviour.
    if (options.mode.isEmpty())
        qunsetenv("FAKE_BCP_MODE");
    else
        qputenv("FAKE_BCP_MODE", options.mode);
    // The guard clears the mode when Run returns, on every return path, so a mode applies to this
    // one run only.
    const auto mode = qScopeGuard([] { qunsetenv("FAKE_BCP_MODE"); });
    // Fresh steps for each run, built on the configuration as it is now, including any changes
    // UseTables made.
    cBulkCopySteps steps(cBulkCopy(m_db.configuration.get(), m_backup), m_db.module.get());
    cTransfer transfer(steps);
    transfer.Load(m_db.configuration->FTables, exportation, m_backup);
    transfer.SetJobs(options.jobs);
    transfer.SetEmptyRelated(options.related);
    transfer.SetSaveLayout(options.layout);
    ScriptedView view;
    view.truncate = options.truncate;
    transfer.Run(view);
    return transfer;
}

// Casts each row to text, sorts by that text and joins the rows with ";". For example, the initial
// plain gives "(1);(2);(3)". coalesce turns an empty table into "" rather than null.
QString TestRestoreRows::Rows(const QString &table) const
{
    return PgTestServer::QueryValue(
        m_db.Name(),
        QStringLiteral("select coalesce(string_agg(t::text, ';' order by t::text), '') from %1 t")
            .arg(table));
}

// What a user might do between a backup and its restore: rows gone, rows changed, rows added.
void TestRestoreRows::ChangeTheRows()
{
    // Every table differs afterwards, so matching rows after a load prove that the load restored
    // them. Customer 4 is inserted before order 13 because that order references it.
    QString output;
    QVERIFY2(PgTestServer::RunSql(m_db.Name(),
                                  "delete from orders where id = 12;"
                                  "update orders set amount = 99 where id = 10;"
                                  "update customers set name = 'changed' where id = 1;"
                                  "insert into customers values (4, 'new');"
                                  "insert into orders values (13, 4, 1);"
                                  "delete from plain where x = 2; insert into plain values (9);"
                                  "delete from notes; insert into notes values (5, 'other');",
                                  &output),
             qPrintable(output));
}

void TestRestoreRows::exportThenImportWithEmptyingIsVerified_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("one job") << 1;
    QTest::newRow("two jobs") << 2;
}

void TestRestoreRows::exportThenImportWithEmptyingIsVerified()
{
    QFETCH(int, jobs);
    const QStringList tables = {"plain", "notes"};
    QStringList exported;
    // Snapshot of each table before the export; the import must reproduce it exactly.
    for (const QString &table : tables)
        exported << Rows(table);
    const cTransfer exportRun = Run({.jobs = jobs, .mode = {}}, true);
    for (const rInfoCheck &row : exportRun.InfosCheck)
        QVERIFY2(!row.Failed, qPrintable(row.FailureLine));
    ChangeTheRows();
    // Confirms the changes took effect; otherwise an unchanged table would match without any load.
    QVERIFY(Rows("plain") != exported.at(0));

    // Emptying first means the loaded rows replace the changed ones instead of adding to them.
    const cTransfer transfer = Run({.truncate = true, .jobs = jobs, .mode = {}}, false);
    QCOMPARE(transfer.InfosCheck.size(), 2);
    for (int index = 0; index < tables.size(); ++index) {
        const rInfoCheck &row = transfer.InfosCheck.at(index);
        QVERIFY2(!row.Failed, qPrintable(row.FailureLine));
        QCOMPARE(row.verdict, rInfoCheck::Verdict::Verified);
        QCOMPARE(row.VerdictText, QStringLiteral("verified"));
        QCOMPARE(Rows(tables.at(index)), exported.at(index));
    }
    // Back to the exported counts: 3 rows in plain and 2 in notes, not the 3 and 1 left by
    // ChangeTheRows.
    QCOMPARE(m_db.RowCount("plain"), 3);
    QCOMPARE(m_db.RowCount("notes"), 2);
    QVERIFY(transfer.RapportTitles.contains("Table plain, data file " + m_backup +
                                            "plain.bak: verified"));
}

// rows-off-by=N makes bcp report N rows more than it copied, and report-rows=0 makes it report
// none. The rows it actually copies are unchanged. plain always holds 3 rows when exported.
void TestRestoreRows::aMisreportedCountIsJudged_data()
{
    QTest::addColumn<QByteArray>("exportMode");
    QTest::addColumn<QByteArray>("importMode");
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<bool>("keepManifest");
    QTest::addColumn<QString>("verdictText");
    QTest::addColumn<int>("rowsAfter");

    // The export reported 4 rows, and the manifest records that. The emptied table then holds 3,
    // so the check fails against the manifest.
    QTest::newRow("export said one row more")
        << QByteArray("rows-off-by=1") << QByteArray() << true << true
        << "The table holds 3 rows after the load, but 4 rows were exported (the manifest's rows)"
        << 3;
    QTest::newRow("load said one row more, without a manifest")
        << QByteArray() << QByteArray("rows-off-by=1") << true << false
        << "The table holds 3 rows after the load, but bcp reported 4 rows copied" << 3;
    // Without emptying, 3 rows plus the 3 loaded gives 6. The growth of 3 is compared with bcp's
    // claimed 2.
    QTest::newRow("load said one row less, without emptying")
        << QByteArray() << QByteArray("rows-off-by=-1") << false << true
        << "The table grew by 3 rows (3 before the load, 6 after), but bcp reported 2 rows "
           "copied"
        << 6;
    // With emptying, the table is judged against what was exported: the rows are all there.
    QTest::newRow("load said one row more, against the manifest")
        << QByteArray() << QByteArray("rows-off-by=1") << true << true << "verified" << 3;
    QTest::newRow("load said none")
        << QByteArray() << QByteArray("report-rows=0") << false << true
        << "The table grew by 3 rows (3 before the load, 6 after), but bcp reported 0 rows "
           "copied"
        << 6;
}

void TestRestoreRows::aMisreportedCountIsJudged()
{
    QFETCH(QByteArray, exportMode);
    QFETCH(QByteArray, importMode);
    QFETCH(bool, truncate);
    QFETCH(bool, keepManifest);
    QFETCH(QString, verdictText);
    QFETCH(int, rowsAfter);

    UseTables({"plain"});
    Run({.mode = exportMode}, true);
    // Without the manifest, the import can only compare against the count bcp reports.
    if (!keepManifest)
        QVERIFY(QFile::remove(m_backup + cManifest::FileName));
    const cTransfer transfer = Run({.truncate = truncate, .mode = importMode}, false);
    const rInfoCheck &row = transfer.InfosCheck.at(0);
    QCOMPARE(row.VerdictText, verdictText);
    // Every case except "verified" expects a failure, with the verdict text repeated as the
    // failure line.
    const bool failed = verdictText != QLatin1String("verified");
    QCOMPARE(row.Failed, failed);
    QCOMPARE(row.verdict,
             failed ? rInfoCheck::Verdict::CheckFailed : rInfoCheck::Verdict::Verified);
    if (failed)
        QCOMPARE(row.FailureLine, verdictText);
    QCOMPARE(transfer.RapportTitles.at(0),
             "Table plain, data file " + m_backup + "plain.bak: " + verdictText);
    QCOMPARE(m_db.RowCount("plain"), rowsAfter);
}

void TestRestoreRows::layoutIsSavedBesideTheDataFileAndRecorded_data()
{
    QTest::addColumn<bool>("layout");
    QTest::addColumn<int>("jobs");
    QTest::newRow("on, one job") << true << 1;
    QTest::newRow("on, two jobs") << true << 2;
    QTest::newRow("off") << false << 1;
}

void TestRestoreRows::layoutIsSavedBesideTheDataFileAndRecorded()
{
    QFETCH(bool, layout);
    QFETCH(int, jobs);
    // The second entry has no table name and a query instead; its data file is query.bak.
    m_db.configuration->FTables = {{"notes", "", "notes.bak"},
                                   {"", "select id from notes", "query.bak"}};
    const cTransfer transfer = Run({.layout = layout, .jobs = jobs, .mode = {}}, true);
    for (const rInfoCheck &row : transfer.InfosCheck)
        QVERIFY2(!row.Failed, qPrintable(row.FailureLine));

    const QString layoutFile = m_backup + "notes.bak.fmt";
    // The layout file is the data file name with ".fmt" appended.
    QCOMPARE(QFile::exists(layoutFile), layout);
    // A query has no table whose layout could be saved.
    QVERIFY(!QFile::exists(m_backup + "query.bak.fmt"));
    const QJsonObject files =
        QJsonDocument::fromJson(TestSupport::ReadFile(m_backup + cManifest::FileName))
            .object()
            .value("files")
            .toObject();
    // The manifest records the layout's file name relative to the backup folder. When layout is
    // off, the key is absent and toString gives an empty QString.
    QCOMPARE(files.value("notes.bak").toObject().value("layoutFile").toString(),
             layout ? QStringLiteral("notes.bak.fmt") : QString());
    QVERIFY(!files.value("query.bak").toObject().contains("layoutFile"));
    if (!layout)
        QVERIFY(!files.value("notes.bak").toObject().contains("layoutFile"));
    else {
        // One line per column of the table, as bcp writes them.
        const QString text = QString::fromUtf8(TestSupport::ReadFile(layoutFile));
        // Column 1 must be the int id as SQLINT, and column 2 the text note as SQLNCHAR.
        QVERIFY2(text.contains(QRegularExpression("\\n1\\s+SQLINT\\s.*\\bid\\b")),
                 qPrintable(text));
        QVERIFY2(text.contains(QRegularExpression("\\n2\\s+SQLNCHAR\\s.*\\bnote\\b")),
                 qPrintable(text));
        // The data file is the table's, untouched by the layout, and loads back verified.
        QVERIFY(files.value("notes.bak").toObject().value("size").toInteger() > 0);
        // Only notes is loaded back, because the query's data file has no table to load into.
        UseTables({"notes"});
        const cTransfer back = Run({.truncate = true, .mode = {}}, false);
        QCOMPARE(back.InfosCheck.at(0).VerdictText, QStringLiteral("verified"));
    }
}

void TestRestoreRows::relatedTablesAreRestoredInDependencyOrder_data()
{
    QTest::addColumn<QStringList>("tables");
    QTest::addColumn<int>("jobs");
    // Loads go in list order: the server checks each key as the rows arrive.
    QTest::newRow("referenced first") << QStringList{"customers", "orders", "plain"} << 1;
    // With plain listed first and two jobs, the run itself must still load customers before
    // orders.
    QTest::newRow("plain first, two jobs") << QStringList{"plain", "customers", "orders"} << 2;
    // A schema-qualified name and a quoted name must still be matched to the same key relation as
    // the bare names.
    QTest::newRow("schema-qualified")
        << QStringList{"public.customers", "\"orders\"", "plain"} << 1;
}

void TestRestoreRows::relatedTablesAreRestoredInDependencyOrder()
{
    QFETCH(QStringList, tables);
    QFETCH(int, jobs);
    const QStringList names = {"customers", "orders", "plain"};
    QStringList exported;
    for (const QString &name : names)
        exported << Rows(name);
    m_db.configuration->FTables.clear();
    for (int index = 0; index < tables.size(); ++index)
        m_db.configuration->FTables.append({tables.at(index), "", QString("t%1.bak").arg(index)});
    const cTransfer exportRun = Run({.jobs = jobs, .mode = {}}, true);
    for (const rInfoCheck &row : exportRun.InfosCheck)
        QVERIFY2(!row.Failed, qPrintable(row.FailureLine));
    ChangeTheRows();

    // PostgreSQL refuses to truncate a table that a key references, as SQL Server does.
    bool refused = false;
    // Emptying customers directly fails because orders references it. This is what the run must
    // work around when related is on.
    try {
        m_db.module->TruncateTable("customers");
    } catch (const EDatabaseError &) {
        refused = true;
    }
    QVERIFY(refused);

    const cTransfer transfer =
        Run({.truncate = true, .related = true, .jobs = jobs, .mode = {}}, false);
    QCOMPARE(transfer.InfosCheck.size(), 3);
    for (const rInfoCheck &row : transfer.InfosCheck) {
        QVERIFY2(!row.Failed, qPrintable(row.tableName + ": " + row.FailureLine));
        QCOMPARE(row.VerdictText, QStringLiteral("verified"));
    }
    // Row by row, each table matches its state at export time despite ChangeTheRows.
    for (int index = 0; index < names.size(); ++index)
        QCOMPARE(Rows(names.at(index)), exported.at(index));
    QCOMPARE(m_db.RowCount("customers"), 3);
    QCOMPARE(m_db.RowCount("orders"), 3);
    QCOMPARE(m_db.RowCount("plain"), 3);
}

void TestRestoreRows::aReferencingTableLeftOutEmptiesNothing()
{
    // orders references customers but is left out of the list, so emptying customers would break
    // that key.
    UseTables({"customers", "plain"});
    Run({.mode = {}}, true);
    ChangeTheRows();
    const QString customers = Rows("customers");
    const QString plain = Rows("plain");

    const cTransfer transfer = Run({.truncate = true, .related = true, .mode = {}}, false);
    for (const rInfoCheck &row : transfer.InfosCheck) {
        // Every listed table fails, including plain, which has no relation to customers: the whole
        // run is refused.
        QVERIFY(row.Failed);
        QCOMPARE(row.verdict, rInfoCheck::Verdict::CheckFailed);
        QVERIFY2(row.FailureLine.startsWith("Nothing was emptied or loaded: "),
                 qPrintable(row.FailureLine));
        QVERIFY2(row.FailureLine.contains("public.orders references customers"),
                 qPrintable(row.FailureLine));
    }
    // Unchanged since ChangeTheRows: nothing was emptied or loaded.
    QCOMPARE(Rows("customers"), customers);
    QCOMPARE(Rows("plain"), plain);
    // 3 rows after ChangeTheRows (12 deleted, 13 added), untouched by the run.
    QCOMPARE(m_db.RowCount("orders"), 3);
}

QTEST_GUILESS_MAIN(TestRestoreRows)

#include "tst_restorerows.moc"
