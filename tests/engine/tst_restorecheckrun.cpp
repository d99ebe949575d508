// SPDX-License-Identifier: GPL-3.0-or-later
// Restores that check, end to end with the program's own pieces: the stand-in bcp, the data module
// counting rows of real tables on a database server, the manifest the export wrote.
#include "EngineFixture.h"
#include "PgTestServer.h"
#include "TestFiles.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/database/TModule.h"
#include "engine/transfer/Manifest.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PgTestServer::ScratchDatabase;

namespace
{
} // namespace

// Runs each export and import through cTransfer against one scratch database on the PostgreSQL
// test server. The database and the folder are set up once for the whole case; init rebuilds the
// tables, the backup folder and the bcp log before every test function.
class TestRestoreCheckRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void rowsAreCountedThroughTheDataModule();
    void exportWritesAManifestWithoutThePassword();
    void damagedDataFileIsRefusedAndItsTableKept_data();
    void damagedDataFileIsRefusedAndItsTableKept();
    void loadsWithoutAManifestOrWithAWrongCount_data();
    void loadsWithoutAManifestOrWithAWrongCount();

private:
    cTransfer Run(cBulkCopySteps &steps, bool exportation, bool truncate);
    cBulkCopy BulkCopy() const;

    // One folder for the whole case. It holds the ODBC files, test.config, the backup folder and
    // the bcp log.
    QTemporaryDir m_folder;
    // Ends with "/" because data file paths are built by plain appending, as in m_backup +
    // "plain.bak".
    QString m_backup;
    // Path given to bcp through FAKE_BCP_LOG; BcpLogLines reads one JSON object per bcp run from
    // it.
    QString m_log;
    EngineDatabase m_db;
};

void TestRestoreCheckRun::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    QString error;
    QVERIFY2(m_db.Open(m_folder.filePath("odbc"), QStringLiteral("orvel_restore_checks"), &error),
             qPrintable(error));
    m_backup = m_folder.filePath("backup") + "/";
    m_log = m_folder.filePath("bcp.log");
    // Set in this process's environment so that every bcp a run starts inherits it and logs its
    // invocation to m_log.
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
}

void TestRestoreCheckRun::init()
{
    QString output;
    // Rebuilt for each test: plain holds 3 rows and other holds 1. The counts 3 and 1 checked in
    // later tests come from here.
    QVERIFY2(PgTestServer::RunSql(m_db.Name(),
                                  "drop table if exists plain; drop table if exists other;"
                                  "create table plain (x int); create table other (x int);"
                                  "insert into plain values (1), (2), (3);"
                                  "insert into other values (7);",
                                  &output),
             qPrintable(output));
    // Removing the backup folder means no manifest or data file left by an earlier test function
    // can be judged.
    QDir(m_backup).removeRecursively();
    QVERIFY(QDir().mkpath(m_backup));
    // Removed so that each test's bcp log counts only its own runs.
    QFile::remove(m_log);
    // plain is listed first, so InfosCheck.at(0) and RapportTitles.at(0) always refer to plain.
    m_db.Configure(m_folder.filePath("test.config"), m_backup,
                   {{"plain", "", "plain.bak"}, {"other", "", "other.bak"}});
}

void TestRestoreCheckRun::cleanup()
{
    m_db.Release();
}

cBulkCopy TestRestoreCheckRun::BulkCopy() const
{
    return cBulkCopy(m_db.configuration.get(), m_backup);
}

// Loads the configured tables as an export or an import into m_backup, then runs them with a
// ScriptedView whose truncate answer decides whether tables are emptied before loading. The
// transfer is returned so that tests can read its InfosCheck and RapportTitles.
cTransfer TestRestoreCheckRun::Run(cBulkCopySteps &steps, bool exportation, bool truncate)
{
    cTransfer transfer(steps);
    transfer.Load(m_db.configuration->FTables, exportation, m_backup);
    ScriptedView view;
    view.truncate = truncate;
    transfer.Run(view);
    return transfer;
}

void TestRestoreCheckRun::rowsAreCountedThroughTheDataModule()
{
    // The server here has no count_big; the module falls back to count.
    QCOMPARE(m_db.module->CountRows("plain").value_or(-1), 3);
    QCOMPARE(m_db.module->CountRows("other").value_or(-1), 1);
    QCOMPARE(m_db.module->CountRows("no_such_table"), std::nullopt);
    // Counted through the steps as a run counts them.
    cBulkCopySteps steps(BulkCopy(), m_db.module.get());
    QCOMPARE(steps.CountRows("plain").value_or(-1), 3);
    // Steps built without a data module cannot count, so they give nullopt instead of a number.
    cBulkCopySteps withoutModule(BulkCopy(), nullptr);
    QCOMPARE(withoutModule.CountRows("plain"), std::nullopt);
    // No connection: no count, and no exception.
    m_db.parameters.Clear();
    m_db.parameters.Add("server=127.0.0.1,1");
    QCOMPARE(m_db.module->CountRows("plain"), std::nullopt);
}

void TestRestoreCheckRun::exportWritesAManifestWithoutThePassword()
{
    cBulkCopySteps steps(BulkCopy(), m_db.module.get());
    const cTransfer transfer = Run(steps, true, false);
    // One check row for each of the two configured tables.
    QCOMPARE(transfer.InfosCheck.size(), 2);
    const QByteArray text = TestSupport::ReadFile(m_backup + cManifest::FileName);
    // The password must not appear anywhere in the manifest text, not only outside the entry's
    // user field.
    QVERIFY(!text.contains(PgTestServer::Password().toUtf8()));
    const QJsonObject plain = QJsonDocument::fromJson(text)
                                  .object()
                                  .value("files")
                                  .toObject()
                                  .value("plain.bak")
                                  .toObject();
    QCOMPARE(plain.value("server").toString(), PgTestServer::DataSource());
    QCOMPARE(plain.value("database").toString(), m_db.Name());
    QCOMPARE(plain.value("user").toString(), PgTestServer::User());
    // 1 even though plain holds 3 rows, because the manifest keeps the row count that bcp
    // reported.
    QCOMPARE(plain.value("rowsCopied").toInteger(), 1);
    // 20 bytes: the length of the data file bcp wrote for plain.
    QCOMPARE(plain.value("size").toInteger(), QByteArray("FAKE-BCP-DATA:plain\n").size());
    TestSupport::WriteFile(QDir(TestSupport::OutputFolder()).filePath("manifest-of-a-run.json"),
                           text);
}

// The messages are prefixes because the text after "exported on " varies from run to run; the test
// compares them with startsWith.
void TestRestoreCheckRun::damagedDataFileIsRefusedAndItsTableKept_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("cut short") << "cut"
                               << "Not loaded: data file plain.bak is 10 bytes, but 20 "
                                  "bytes when exported on ";
    QTest::newRow("one byte flipped")
        << "flip"
        << "Not loaded: data file plain.bak differs from the one exported on ";
}

void TestRestoreCheckRun::damagedDataFileIsRefusedAndItsTableKept()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    cBulkCopySteps exportSteps(BulkCopy(), m_db.module.get());
    Run(exportSteps, true, false);
    const QString file = m_backup + "plain.bak";
    QByteArray data = TestSupport::ReadFile(file);
    // Cutting the 20 bytes to 10 yields the "10 bytes, but 20 bytes" message.
    QCOMPARE(data.size(), 20);
    if (damage == "cut")
        data.truncate(10);
    else
        data[5] = char(data[5] ^ 0x20);
    TestSupport::WriteFile(file, data);
    // The export's bcp runs are dropped from the log, so only the import's runs are counted.
    QFile::remove(m_log);

    cBulkCopySteps importSteps(BulkCopy(), m_db.module.get());
    const cTransfer transfer = Run(importSteps, false, true);
    const rInfoCheck &row = transfer.InfosCheck.at(0);
    QVERIFY(row.Failed);
    QCOMPARE(row.verdict, rInfoCheck::Verdict::CheckFailed);
    QVERIFY2(row.FailureLine.startsWith(message), qPrintable(row.FailureLine));
    QCOMPARE(transfer.RapportTitles.at(0),
             "Table plain, data file " + file + ": " + row.FailureLine);
    // Neither emptied nor loaded: the rows are still there, and bcp loaded the other table only.
    QCOMPARE(m_db.RowCount("plain"), 3);
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    // Only one bcp run, and it is for other: plain was refused before it was emptied or loaded.
    QCOMPARE(runs.size(), 1);
    QCOMPARE(TestSupport::BcpArguments(runs[0]).first(), QString("other"));
    // other was emptied and then loaded by a bcp that copies no rows, so it ends with 0.
    QCOMPARE(m_db.RowCount("other"), 0);
}

void TestRestoreCheckRun::loadsWithoutAManifestOrWithAWrongCount_data()
{
    QTest::addColumn<bool>("exportFirst");
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<QByteArray>("data"); // written when nothing is exported first
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("verdictText");
    QTest::addColumn<int>("rowsAfter");

    // The stand-in bcp loads no row, whatever it reports: an empty data file is the one it
    // reports truly.
    QTest::newRow("older backup, count as bcp reported")
        << false << true << QByteArray() << int(rInfoCheck::Verdict::NotVerified)
        << "not verified: the data file has no manifest entry (the row count matches)" << 0;
    // A one-line data file makes bcp report 1 row copied. After emptying, the table holds 0, and
    // with no manifest the check compares against bcp's report.
    QTest::newRow("older backup, bcp reports a row it did not load")
        << false << true << QByteArray("a row\n") << int(rInfoCheck::Verdict::CheckFailed)
        << "The table holds 0 rows after the load, but bcp reported 1 rows copied" << 0;
    // After a real export, the manifest records 1 row, the count bcp reported at export time. The
    // emptied table holds 0, so the manifest's count is the one that fails.
    QTest::newRow("manifest, bcp reports a row it did not load")
        << true << true << QByteArray() << int(rInfoCheck::Verdict::CheckFailed)
        << "The table holds 0 rows after the load, but 1 rows were exported (the manifest's "
           "rows)"
        << 0;
    // Without emptying, the table keeps its 3 rows and grows by 0, while bcp claims it added 1.
    QTest::newRow("manifest, without emptying, the table did not grow")
        << true << false << QByteArray() << int(rInfoCheck::Verdict::CheckFailed)
        << "The table grew by 0 rows (3 before the load, 3 after), but bcp reported 1 rows "
           "copied"
        << 3;
}

void TestRestoreCheckRun::loadsWithoutAManifestOrWithAWrongCount()
{
    QFETCH(bool, exportFirst);
    QFETCH(bool, truncate);
    QFETCH(QByteArray, data);
    QFETCH(int, verdict);
    QFETCH(QString, verdictText);
    QFETCH(int, rowsAfter);

    if (exportFirst) {
        cBulkCopySteps exportSteps(BulkCopy(), m_db.module.get());
        Run(exportSteps, true, false);
    } else {
        // Writing the data files directly leaves no manifest, like a backup made before manifests
        // existed.
        TestSupport::WriteFile(m_backup + "plain.bak", data);
        TestSupport::WriteFile(m_backup + "other.bak", data);
    }
    cBulkCopySteps steps(BulkCopy(), m_db.module.get());
    const cTransfer transfer = Run(steps, false, truncate);
    const rInfoCheck &row = transfer.InfosCheck.at(0);
    QCOMPARE(int(row.verdict), verdict);
    QCOMPARE(row.VerdictText, verdictText);
    // NotVerified is not a failure; only CheckFailed sets Failed.
    QCOMPARE(row.Failed, verdict == int(rInfoCheck::Verdict::CheckFailed));
    QCOMPARE(transfer.RapportTitles.at(0),
             "Table plain, data file " + m_backup + "plain.bak: " + verdictText);
    QCOMPARE(m_db.RowCount("plain"), rowsAfter);
    // The log is not cleared between the two runs: an export first gives 2 export plus 2 import
    // bcp runs, otherwise only the 2 import runs.
    QCOMPARE(TestSupport::BcpLogLines(m_log).size(), exportFirst ? 4 : 2);
}

QTEST_GUILESS_MAIN(TestRestoreCheckRun)

#include "tst_restorecheckrun.moc"
