// SPDX-License-Identifier: GPL-3.0-or-later
// A whole export and a whole import of a configured table list by the engine alone: the stand-in
// bcp, the data module emptying real tables on a database server, the rows' states and the report,
// in a process that loads no window library.
#include "EngineFixture.h"
#include "PgTestServer.h"
#include "TestFiles.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/database/TModule.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using PgTestServer::ScratchDatabase;

namespace
{
const QString ExportQuestion = QStringLiteral("Do you want to Export datas ?");
const QString ImportQuestion = QStringLiteral("Do you want to Import datas ?");
const QString TruncateQuestion =
    QStringLiteral("Do you want to truncate table before restoring datas ?");
const QString ReportQuestion =
    QStringLiteral("Traitement complete, do you want to consult repport ?");

// The configured tables, in list order, and the rows each holds on the server at first.
const QStringList Tables = {"plain", "broken", "other"};
const QList<int> InitialRows = {3, 2, 1};
const QString OtherQuery = QStringLiteral("select x from other");

// The program's own steps without the row counts after a load: the stand-in reports rows that it
// does not load, so the count would fail these rows; the counts have tests of their own.
class UncountedSteps : public cBulkCopySteps
{
public:
    using cBulkCopySteps::cBulkCopySteps;
    std::optional<qint64> CountRows(const QString &tableName) override
    {
        Q_UNUSED(tableName);
        return std::nullopt;
    }
};

// The program's own steps (rows not counted), which also note, at each load, how many rows every
// configured table holds on the server at that moment.
class ObservedSteps : public UncountedSteps
{
public:
    ObservedSteps(cBulkCopy bulkCopy, TModule *module, QString database)
        : UncountedSteps(std::move(bulkCopy), module), m_database(std::move(database))
    {
    }

    CommandResult ImportTable(const QString &tableName, const QString &filePath) override
    {
        QList<int> counts;
        for (const QString &table : Tables) {
            bool ok = false;
            const int count =
                PgTestServer::QueryValue(m_database, "select count(*) from " + table).toInt(&ok);
            counts.append(ok ? count : -1);
        }
        rowsAtLoad.append(counts);
        return cBulkCopySteps::ImportTable(tableName, filePath);
    }

    QList<QList<int>> rowsAtLoad;

private:
    QString m_database;
};

struct RowState {
    bool complete;
    bool failed;
    QString failureLine;
    bool operator==(const RowState &) const = default;
};

QList<RowState> States(const cTransfer &transfer)
{
    QList<RowState> states;
    for (const rInfoCheck &row : transfer.InfosCheck)
        states.append({row.Complete, row.Failed, row.FailureLine});
    return states;
}

char *toString(const RowState &state)
{
    return QTest::toString(QStringLiteral("{complete %1, failed %2, \"%3\"}")
                               .arg(state.complete)
                               .arg(state.failed)
                               .arg(state.failureLine));
}

// The shared libraries that the process has mapped, by file name.
QStringList MappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const int slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString name = QFileInfo(QString::fromLocal8Bit(line.mid(slash))).fileName();
        if (!names.contains(name))
            names.append(name);
    }
    return names;
}
} // namespace

class TestEngineRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void exportThenImportTheTableList();
    void failingTableIsFlaggedWithItsFirstErrorLine_data();
    void failingTableIsFlaggedWithItsFirstErrorLine();
    // Last: after runs of both kinds.
    void noWindowLibraryIsLoaded();

private:
    QString DataFile(const QString &table) const { return m_backup + table + ".bak"; }
    QStringList ExpectedArguments(const QString &object, const QString &direction,
                                  const QString &table) const;
    cBulkCopy BulkCopy() const;

    QTemporaryDir m_folder;
    QString m_backup;
    QString m_log;
    EngineDatabase m_db;
};

void TestEngineRun::initTestCase()
{
    ORVEL_REQUIRE_PG_SERVER();
    QVERIFY(m_folder.isValid());
    QString error;
    // Before any ODBC call of this process: the program's SQL Server login reaches the server.
    QVERIFY2(m_db.Open(m_folder.filePath("odbc"), QStringLiteral("orvel_engine_run"), &error),
             qPrintable(error));
    m_backup = m_folder.filePath("backup") + "/";
    QVERIFY(QDir().mkpath(m_backup));
    m_log = m_folder.filePath("bcp.log");
    qputenv("FAKE_BCP_LOG", m_log.toLocal8Bit());
}

void TestEngineRun::init()
{
    QString output;
    QVERIFY2(PgTestServer::RunSql(m_db.Name(),
                                  "drop table if exists plain; drop table if exists broken;"
                                  "drop table if exists other;"
                                  "create table plain (x int); create table broken (x int);"
                                  "create table other (x int);"
                                  "insert into plain values (1), (2), (3);"
                                  "insert into broken values (1), (2);"
                                  "insert into other values (7);",
                                  &output),
             qPrintable(output));
    QFile::remove(m_log);
    for (const QString &table : Tables)
        QFile::remove(DataFile(table));
    QFile::remove(m_backup + cManifest::FileName);
    qunsetenv("FAKE_BCP_MODE");
    qunsetenv("FAKE_BCP_ONLY");

    m_db.Configure(m_folder.filePath("test.config"), m_backup,
                   {{"plain", "", "plain.bak"},
                    {"broken", "", "sub/broken.bak"},
                    {"other", OtherQuery, "other.bak"}});
}

void TestEngineRun::cleanup()
{
    qunsetenv("FAKE_BCP_MODE");
    qunsetenv("FAKE_BCP_ONLY");
    m_db.Release();
}

QStringList TestEngineRun::ExpectedArguments(const QString &object, const QString &direction,
                                             const QString &table) const
{
    return {object,
            direction,
            DataFile(table),
            "-U" + PgTestServer::User(),
            "-P" + PgTestServer::Password(),
            "-S" + PgTestServer::DataSource(),
            "-d",
            m_db.Name(),
            "-n"};
}

cBulkCopy TestEngineRun::BulkCopy() const
{
    return cBulkCopy(m_db.configuration.get(),
                     cTransfer::BackupFolder(m_db.configuration->Fbackup_path));
}

void TestEngineRun::exportThenImportTheTableList()
{
    // The export.
    cBulkCopySteps exportSteps(BulkCopy(), m_db.module.get());
    cTransfer exporter(exportSteps);
    exporter.Load(m_db.configuration->FTables, true,
                  cTransfer::BackupFolder(m_db.configuration->Fbackup_path));
    ScriptedView exportView;
    exporter.Run(exportView);

    QCOMPARE(exportView.asked, (QStringList{ExportQuestion, ReportQuestion}));
    QCOMPARE(exportView.range, 3);
    QCOMPARE(exportView.events, (QStringList{"start 0", "done 0", "start 1", "done 1", "start 2",
                                             "done 2", "finished", "report"}));
    QCOMPARE(exporter.Progress(), 3);
    QVERIFY(!exporter.Running());
    const QList<QJsonObject> exports = TestSupport::BcpLogLines(m_log);
    QCOMPARE(exports.size(), 3);
    QCOMPARE(TestSupport::BcpArguments(exports[0]), ExpectedArguments("plain", "out", "plain"));
    QCOMPARE(TestSupport::BcpArguments(exports[1]), ExpectedArguments("broken", "out", "broken"));
    QCOMPARE(TestSupport::BcpArguments(exports[2]),
             ExpectedArguments(OtherQuery, "queryout", "other"));
    for (const QJsonObject &run : exports)
        QCOMPARE(run.value("cwd").toString() + "/", m_backup);
    // The entry's folder part goes; the data files lie in the backup folder.
    QCOMPARE(TestSupport::ReadFile(DataFile("plain")), QByteArray("FAKE-BCP-DATA:plain\n"));
    QCOMPARE(TestSupport::ReadFile(DataFile("broken")), QByteArray("FAKE-BCP-DATA:broken\n"));
    QCOMPARE(TestSupport::ReadFile(DataFile("other")),
             QByteArray("FAKE-BCP-DATA:select x from other\n"));
    QCOMPARE(States(exporter), QList<RowState>(3, RowState{true, false, QString()}));
    QCOMPARE(exporter.Rapport.size(), 3);
    for (const QString &entry : exporter.Rapport) {
        QVERIFY2(entry.startsWith("\nStarting copy...\n"), qPrintable(entry));
        QVERIFY2(entry.contains("\n1 rows copied.\n"), qPrintable(entry));
    }
    const QStringList titles = {"Table plain, data file " + DataFile("plain"),
                                "Table broken, data file " + DataFile("broken"),
                                "Table other, data file " + DataFile("other")};
    QCOMPARE(exporter.RapportTitles, titles);
    QCOMPARE(exportView.shownReport, exporter.Rapport);
    QCOMPARE(exportView.shownTitles, titles);
    // An export leaves the tables as they are.
    for (int i = 0; i < Tables.size(); ++i)
        QCOMPARE(m_db.RowCount(Tables[i]), InitialRows[i]);

    // The import of what was exported, each table emptied first.
    ObservedSteps importSteps(BulkCopy(), m_db.module.get(), m_db.Name());
    cTransfer importer(importSteps);
    importer.Load(m_db.configuration->FTables, false,
                  cTransfer::BackupFolder(m_db.configuration->Fbackup_path));
    ScriptedView importView;
    importView.consultReport = false;
    importer.Run(importView);

    QCOMPARE(importView.asked, (QStringList{ImportQuestion, TruncateQuestion, ReportQuestion}));
    QCOMPARE(importView.events.last(), QString("finished"));
    const QList<QJsonObject> runs = TestSupport::BcpLogLines(m_log);
    QCOMPARE(runs.size(), 6);
    QCOMPARE(TestSupport::BcpArguments(runs[3]), ExpectedArguments("plain", "in", "plain"));
    QCOMPARE(TestSupport::BcpArguments(runs[4]), ExpectedArguments("broken", "in", "broken"));
    // Loaded by table name; the query is for exports.
    QCOMPARE(TestSupport::BcpArguments(runs[5]), ExpectedArguments("other", "in", "other"));
    // Each table was emptied right before its own load, not before the run.
    QCOMPARE(importSteps.rowsAtLoad, (QList<QList<int>>{{0, 2, 1}, {0, 0, 1}, {0, 0, 0}}));
    for (const QString &table : Tables)
        QCOMPARE(m_db.RowCount(table), 0);
    QCOMPARE(States(importer), QList<RowState>(3, RowState{true, false, QString()}));
    // The stand-in read back the one line of each data file.
    QCOMPARE(importer.Rapport.size(), 3);
    for (const QString &entry : importer.Rapport)
        QVERIFY2(entry.contains("\n1 rows copied.\n"), qPrintable(entry));
    // The titles of an import say what its checks found.
    QStringList importTitles;
    for (const QString &title : titles)
        importTitles.append(title + ": not verified: the table's rows could not be counted");
    QCOMPARE(importer.RapportTitles, importTitles);
    // No to the last question: no report shown.
    QVERIFY(importView.shownTitles.isEmpty());
}

void TestEngineRun::failingTableIsFlaggedWithItsFirstErrorLine_data()
{
    QTest::addColumn<bool>("exportation");
    QTest::addColumn<QByteArray>("mode");
    // Whether the import finds the data file of "broken".
    QTest::addColumn<bool>("brokenFileThere");
    QTest::addColumn<QString>("failureLine");
    QTest::addColumn<QString>("reportText");

    QTest::newRow("export, no connection")
        << true << QByteArray("sqlstate,exit=1") << false << "SQLState = 08001, NativeError = 2"
        << "Error = [Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired";
    QTest::newRow("export, error with exit status 0")
        << true << QByteArray("sqlstate") << false << "SQLState = 08001, NativeError = 2"
        << "Named Pipes Provider";
    QTest::newRow("export, rows not copied")
        << true << QByteArray("unable=4") << true << "4 rows unable to be copied."
        << "1 rows copied.";
    QTest::newRow("import, no connection")
        << false << QByteArray("sqlstate,exit=1") << true << "SQLState = 08001, NativeError = 2"
        << "Login timeout expired";
    QTest::newRow("import, server message") << false << QByteArray("msg=16") << true
                                            << "Msg 4060, Level 16, State 1, Server FAKE, Line 1"
                                            << "The login failed.";
    QTest::newRow("import, data file missing")
        << false << QByteArray() << false << "SQLState = S1000, NativeError = 0"
        << "Unable to open BCP host data-file";
}

void TestEngineRun::failingTableIsFlaggedWithItsFirstErrorLine()
{
    QFETCH(bool, exportation);
    QFETCH(QByteArray, mode);
    QFETCH(bool, brokenFileThere);
    QFETCH(QString, failureLine);
    QFETCH(QString, reportText);

    if (!exportation)
        for (const QString &table : Tables)
            if (table != "broken" || brokenFileThere)
                TestSupport::WriteFile(DataFile(table), "a row\nanother row\n");
    if (!mode.isEmpty()) {
        qputenv("FAKE_BCP_MODE", mode);
        qputenv("FAKE_BCP_ONLY", "broken");
    }
    UncountedSteps steps(BulkCopy(), m_db.module.get());
    cTransfer transfer(steps);
    transfer.Load(m_db.configuration->FTables, exportation, m_backup);
    ScriptedView view;
    transfer.Run(view);

    // The run goes on past the failing table; every row is processed.
    QCOMPARE(TestSupport::BcpLogLines(m_log).size(), 3);
    QCOMPARE(view.events.last(), QString("report"));
    QCOMPARE(States(transfer),
             (QList<RowState>{
                 {true, false, QString()}, {true, true, failureLine}, {true, false, QString()}}));
    QCOMPARE(transfer.Rapport.size(), 3);
    QVERIFY2(transfer.Rapport[1].contains(reportText), qPrintable(transfer.Rapport[1]));
    QCOMPARE(transfer.RapportTitles[1], "Table broken, data file " + DataFile("broken") +
                                            (exportation ? "" : ": not verified: the load failed"));
    QCOMPARE(view.shownReport, transfer.Rapport);
    QCOMPARE(QFile::exists(DataFile("broken")), brokenFileThere);
    if (exportation) {
        for (int i = 0; i < Tables.size(); ++i)
            QCOMPARE(m_db.RowCount(Tables[i]), InitialRows[i]);
        QCOMPARE(TestSupport::ReadFile(DataFile("other")),
                 QByteArray("FAKE-BCP-DATA:" + OtherQuery.toUtf8() + "\n"));
    } else {
        // The failing table was emptied before its load failed.
        for (const QString &table : Tables)
            QCOMPARE(m_db.RowCount(table), 0);
        QVERIFY2(transfer.Rapport[0].contains("\n2 rows copied.\n"),
                 qPrintable(transfer.Rapport[0]));
    }
}

void TestEngineRun::noWindowLibraryIsLoaded()
{
    // Both kinds of run, so that everything they load is loaded.
    for (const bool exportation : {true, false}) {
        UncountedSteps steps(BulkCopy(), m_db.module.get());
        cTransfer transfer(steps);
        transfer.Load(m_db.configuration->FTables, exportation, m_backup);
        ScriptedView view;
        transfer.Run(view);
        QCOMPARE(States(transfer), QList<RowState>(3, RowState{true, false, QString()}));
    }
    QCOMPARE(m_db.RowCount("plain"), 0);

    const QStringList libraries = MappedLibraries();
    // The list is read: the libraries the runs use are in it.
    QVERIFY2(libraries.filter("libQt6Core.so").size() == 1, qPrintable(libraries.join(' ')));
    QVERIFY2(libraries.filter("libQt6Sql.so").size() == 1, qPrintable(libraries.join(' ')));
    QVERIFY2(!libraries.filter("libodbc.so").isEmpty(), qPrintable(libraries.join(' ')));
    QStringList found;
    for (const char *forbidden : {"libQt6Widgets", "libQt6Gui"})
        found += libraries.filter(QLatin1String(forbidden));
    QVERIFY2(found.isEmpty(), qPrintable("loaded: " + found.join(' ')));
}

QTEST_GUILESS_MAIN(TestEngineRun)

#include "tst_enginerun.moc"
