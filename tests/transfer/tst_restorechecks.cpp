// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest that exports write and the checks that imports make with it: the data file before
// its table is emptied and loaded, the table's rows after the load. Steps of the test's own write
// real data files and answer the row counts.
#include "ScriptedView.h"
#include "TestFiles.h"
#include "engine/transfer/Manifest.h"
#include "engine/transfer/cTransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

namespace
{
// A result as if the command had started and exited normally, with the given output and exit code.
CommandResult Result(const QString &output, int exitCode = 0)
{
    CommandResult result;
    result.output = output;
    result.exitCode = exitCode;
    result.started = true;
    result.exitedNormally = true;
    return result;
}

// Output shaped like bcp's, with the count on a line of its own. For 3 it gives "\nStarting
// copy...\n\n3 rows copied.\nNetwork packet size (bytes): 4096\n".
QString CopiedOutput(qint64 rows)
{
    return QStringLiteral("\nStarting copy...\n\n%1 rows copied.\nNetwork packet size (bytes): "
                          "4096\n")
        .arg(rows);
}

// Content that is not valid JSON gives a null document, whose object() is empty. A damaged
// manifest therefore reads as having no entries.
QJsonObject ReadManifest(const QString &folder)
{
    return QJsonDocument::fromJson(TestSupport::ReadFile(cManifest::PathIn(folder))).object();
}

// Writes data files as a bulk copy would (one line a row) and reports the rows; loads nothing
// but reports the rows it is told to; counts answer from a list.
class FileSteps : public cTransferSteps
{
public:
    // Both kinds of export go through Export, with the table name or the query as the subject that
    // is logged and written into the rows.
    CommandResult ExportTable(const QString &tableName, const QString &filePath) override
    {
        return Export(tableName, filePath);
    }
    CommandResult ExportQuery(const QString &query, const QString &filePath) override
    {
        return Export(query, filePath);
    }
    // Writes nothing to the table. It only logs "in <table>" and reports importRows copied,
    // whatever the file holds.
    CommandResult ImportTable(const QString &tableName, const QString &filePath) override
    {
        calls.append(QStringLiteral("in ") + tableName);
        Q_UNUSED(filePath);
        return Result(CopiedOutput(importRows));
    }
    // Logs the call and always reports success.
    bool TruncateTable(const QString &tableName) override
    {
        calls.append(QStringLiteral("truncate ") + tableName);
        return true;
    }
    // Takes the answers in order. With counts {10, 13}, the first call gives 10, the second 13,
    // and any later call nullopt, as does a -1.
    std::optional<qint64> CountRows(const QString &tableName) override
    {
        calls.append(QStringLiteral("count ") + tableName);
        if (counts.isEmpty())
            return std::nullopt;
        const qint64 count = counts.takeFirst();
        return count < 0 ? std::nullopt : std::optional<qint64>(count);
    }
    // Recorded by exports as the manifest's server, database and user fields.
    rOrigin Origin() const override { return origin; }

    // The manifest's keys are snapshotted before the file is written, so keysAtExport shows which
    // entries were taken out while that file is rewritten. The data is written even when the
    // export is set to fail, so a failed export still leaves a file behind.
    CommandResult Export(const QString &subject, const QString &filePath)
    {
        calls.append(QStringLiteral("out ") + subject);
        if (!watchedFolder.isEmpty())
            keysAtExport.append(ReadManifest(watchedFolder).value("files").toObject().keys());
        QByteArray data;
        for (int row = 0; row < exportRows; ++row)
            data += "row " + QByteArray::number(row) + " of " + subject.toUtf8() + "\n";
        TestSupport::WriteFile(filePath, data);
        if (!exportFailure.isEmpty())
            return Result(exportFailure, 1);
        return Result(CopiedOutput(exportRows));
    }

    // Every step in call order, such as "truncate t", "in t", "count t". importChecks compares
    // this against each row's calls column.
    QStringList calls;
    int exportRows = 3;
    // When not empty, every export writes its rows but returns this text with exit code 1.
    QString exportFailure;
    // The copied count the next loads report. It can differ from the manifest's rows to show which
    // one a check uses.
    qint64 importRows = 3;
    // The answers of the next counts, in order; -1 for a count that cannot be taken.
    QList<qint64> counts;
    // The manifest's entries at the start of each export, when a folder is watched.
    QString watchedFolder;
    // One list per export, taken only when watchedFolder is set.
    QList<QStringList> keysAtExport;
    rOrigin origin{QStringLiteral("db.example,1433"), QStringLiteral("Sales"),
                   QStringLiteral("backup_user")};
};

// rTableInformation takes table, script, file, while Entry takes table, file, script, so most
// calls can leave out the query.
rTableInformation Entry(const QString &table, const QString &file, const QString &script = {})
{
    return rTableInformation{table, script, file};
}

// Lower-case hex from toHex, in the same form as the manifest's sha256 field it is compared with.
QString Sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Runs the tables through a transfer: in turn, or through the starting forms with three jobs.
void RunTransfer(cTransferSteps &steps, const tTableNames &tables, bool exportation,
                 const QString &folder, bool concurrent, bool truncate, cTransfer *out = nullptr)
{
    // The transfer holds the steps for its whole run, so they must outlive it.
    cTransfer transfer(steps);
    transfer.Load(tables, exportation, folder);
    // Three jobs with background runs is the concurrent path. Otherwise the tables run one after
    // another.
    if (concurrent) {
        transfer.SetJobs(3);
        transfer.SetBackgroundRuns(true);
    }
    // The view answers the run's questions: truncate is the answer to the emptying question, and
    // the report is not offered.
    ScriptedView view;
    view.truncate = truncate;
    view.consultReport = false;
    transfer.Run(view);
    // The local transfer dies on return, so its results are copied into the caller's transfer,
    // which serves only to hold them.
    if (out) {
        out->InfosCheck = transfer.InfosCheck;
        out->Rapport = transfer.Rapport;
        out->RapportTitles = transfer.RapportTitles;
    }
}
} // namespace

// Exports are run with FileSteps to write real files and a manifest. The tests then change files
// or the manifest before importing, to reach each check and verdict.
class TestRestoreChecks : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowsCopiedAreReadFromBcpsOutput_data();
    void rowsCopiedAreReadFromBcpsOutput();
    void exportRecordsEveryTableThatEnds_data();
    void exportRecordsEveryTableThatEnds();
    void exportReplacesItsEntriesAndKeepsTheOthers();
    void stoppedExportKeepsTheEntriesOfTablesItDidNotReach_data();
    void stoppedExportKeepsTheEntriesOfTablesItDidNotReach();
    void manifestKeepsItsPermissionsAndLeavesNothingBehind();
    void unreadableManifestIsKeptAsideOnExport();
    void unreadableManifestRefusesEveryLoad();
    void importChecks_data();
    void importChecks();
};

// Only a line that is exactly "N rows copied." counts, and the count is a qint64. A missing count
// is written as -1 here and read as nullopt below.
void TestRestoreChecks::rowsCopiedAreReadFromBcpsOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<qint64>("rows"); // -1 for none
    QTest::newRow("one line") << CopiedOutput(42) << qint64(42);
    QTest::newRow("zero") << CopiedOutput(0) << qint64(0);
    QTest::newRow("line ends of Windows") << "Starting copy...\r\n\r\n7 rows copied.\r\n"
                                          << qint64(7);
    QTest::newRow("progress lines, then the total")
        << "1000 rows sent to SQL Server. Total sent: 1000\n2500 rows copied.\n"
        << qint64(2500);
    // 5000000000 does not fit in 32 bits.
    QTest::newRow("beyond 32 bits") << CopiedOutput(5000000000LL) << qint64(5000000000LL);
    QTest::newRow("none") << "SQLState = 08001, NativeError = 2\n" << qint64(-1);
    // The phrase inside a longer line is not taken as a count.
    QTest::newRow("not a line of its own") << "echo 3 rows copied. done\n" << qint64(-1);
}

void TestRestoreChecks::rowsCopiedAreReadFromBcpsOutput()
{
    QFETCH(QString, output);
    QFETCH(qint64, rows);
    const std::optional<qint64> read = cManifest::RowsCopied(output);
    QCOMPARE(read.value_or(-1), rows);
}

void TestRestoreChecks::exportRecordsEveryTableThatEnds_data()
{
    QTest::addColumn<bool>("concurrent");
    QTest::newRow("in turn") << false;
    QTest::newRow("three at once") << true;
}

// Two exports into the same folder, the second one failing, so the manifest ends up holding both a
// good entry and a failed one. Entries are keyed by the data file's name alone:
// C:\saves\orders.bak is written to the folder as orders.bak.
void TestRestoreChecks::exportRecordsEveryTableThatEnds()
{
    QFETCH(bool, concurrent);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // The one-millisecond margins on each side let timestamps stored to the millisecond fall
    // inside the bracket.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    FileSteps steps;
    RunTransfer(steps,
                {Entry("dbo.Orders", "C:\\saves\\orders.bak"),
                 Entry("Totals", "totals.bak", "select sum(x) from t")},
                true, folder.path(), concurrent, false);
    // The second run's export fails, and failed receives its results for the checks below.
    steps.exportFailure = QStringLiteral("SQLState = 08001, NativeError = 2\nError = gone\n");
    cTransfer failed(steps);
    RunTransfer(steps, {Entry("Lost", "lost.bak")}, true, folder.path(), concurrent, false,
                &failed);
    const QDateTime after = QDateTime::currentDateTimeUtc().addMSecs(1);
    QVERIFY(failed.InfosCheck.at(0).Failed);

    const QJsonObject manifest = ReadManifest(folder.path());
    QCOMPARE(manifest.value("format").toInt(), 1);
    const QJsonObject files = manifest.value("files").toObject();
    // QJsonObject keys come back sorted, so all three entries, from both runs, are listed
    // alphabetically.
    QCOMPARE(files.keys(), (QStringList{"lost.bak", "orders.bak", "totals.bak"}));

    const QJsonObject orders = files.value("orders.bak").toObject();
    const QByteArray ordersData = TestSupport::ReadFile(folder.filePath("orders.bak"));
    QVERIFY(!ordersData.isEmpty());
    QCOMPARE(orders.value("table").toString(), "dbo.Orders");
    QCOMPARE(orders.value("query").toString(), "");
    QCOMPARE(orders.value("dataFile").toString(), "orders.bak");
    // 3 is FileSteps' exportRows, read back from the export's output.
    QCOMPARE(orders.value("rowsCopied").toInteger(), 3);
    // Size and hash describe the bytes actually on disk.
    QCOMPARE(orders.value("size").toInteger(), ordersData.size());
    QCOMPARE(orders.value("sha256").toString(), Sha256(ordersData));
    QCOMPARE(orders.value("bcpExitStatus").toInt(-1), 0);
    QCOMPARE(orders.value("failed").toBool(true), false);
    QCOMPARE(orders.value("firstErrorLine").toString(), "");
    QCOMPARE(orders.value("server").toString(), "db.example,1433");
    QCOMPARE(orders.value("database").toString(), "Sales");
    QCOMPARE(orders.value("user").toString(), "backup_user");
    QCOMPARE(orders.value("programVersion").toString(), QStringLiteral(ORVEL_TEST_VERSION));
    const QDateTime started =
        QDateTime::fromString(orders.value("started").toString(), Qt::ISODateWithMs);
    const QDateTime ended =
        QDateTime::fromString(orders.value("ended").toString(), Qt::ISODateWithMs);
    // Both times are in UTC, marked by the trailing Z.
    QVERIFY(orders.value("started").toString().endsWith('Z'));
    QVERIFY(orders.value("ended").toString().endsWith('Z'));
    QVERIFY(before <= started && started <= ended && ended <= after);

    const QJsonObject totals = files.value("totals.bak").toObject();
    QCOMPARE(totals.value("table").toString(), "Totals");
    QCOMPARE(totals.value("query").toString(), "select sum(x) from t");
    QCOMPARE(totals.value("sha256").toString(),
             Sha256(TestSupport::ReadFile(folder.filePath("totals.bak"))));

    const QJsonObject lost = files.value("lost.bak").toObject();
    QCOMPARE(lost.value("failed").toBool(false), true);
    // firstErrorLine keeps only the first line of the failing output.
    QCOMPARE(lost.value("firstErrorLine").toString(), "SQLState = 08001, NativeError = 2");
    QCOMPARE(lost.value("bcpExitStatus").toInt(-1), 1);
    // The failing output has no count line, so rowsCopied is null rather than 0.
    QVERIFY(lost.value("rowsCopied").isNull());
    // An export has no verdict of its own; its record is the manifest.
    QCOMPARE(failed.InfosCheck.at(0).verdict, rInfoCheck::Verdict::None);
}

// The first export writes a and b with 2 rows. A field unknown to this code is then added to a's
// entry and to the root. The second export, of b and c with 5 rows, must rewrite b, add c, and
// leave a and the unknown fields untouched.
void TestRestoreChecks::exportReplacesItsEntriesAndKeepsTheOthers()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FileSteps steps;
    steps.exportRows = 2;
    RunTransfer(steps, {Entry("a", "a.bak"), Entry("b", "b.bak")}, true, folder.path(), false,
                false);
    // A field of a later version stays as it was.
    QJsonObject root = ReadManifest(folder.path());
    QJsonObject files = root.value("files").toObject();
    QJsonObject a = files.value("a.bak").toObject();
    a.insert("layoutFile", "a.bak.fmt");
    files.insert("a.bak", a);
    root.insert("files", files);
    root.insert("comment", "kept");
    TestSupport::WriteFile(cManifest::PathIn(folder.path()), QJsonDocument(root).toJson());
    const QJsonObject oldB = files.value("b.bak").toObject();

    steps.exportRows = 5;
    steps.watchedFolder = folder.path();
    RunTransfer(steps, {Entry("b", "b.bak"), Entry("c", "c.bak")}, true, folder.path(), false,
                false);
    // While a file is being written again, the manifest no longer lists it.
    QCOMPARE(steps.keysAtExport, (QList<QStringList>{{"a.bak"}, {"a.bak", "b.bak"}}));
    const QJsonObject after = ReadManifest(folder.path());
    const QJsonObject afterFiles = after.value("files").toObject();
    QCOMPARE(afterFiles.keys(), (QStringList{"a.bak", "b.bak", "c.bak"}));
    QCOMPARE(afterFiles.value("a.bak").toObject(), a);
    QCOMPARE(after.value("comment").toString(), "kept");
    QCOMPARE(afterFiles.value("b.bak").toObject().value("rowsCopied").toInteger(), 5);
    // b now has 5 rows, so its data and hash differ from the first run's.
    QVERIFY(afterFiles.value("b.bak").toObject().value("sha256") != oldB.value("sha256"));
    QCOMPARE(afterFiles.value("c.bak").toObject().value("rowsCopied").toInteger(), 5);
}

// In turn, only a ran before the stop. With three jobs, a, b and c had all started together.
void TestRestoreChecks::stoppedExportKeepsTheEntriesOfTablesItDidNotReach_data()
{
    QTest::addColumn<bool>("concurrent");
    // The tables that ran before the stop took effect.
    QTest::addColumn<QStringList>("rewritten");
    QTest::newRow("in turn") << false << QStringList{"a.bak"};
    QTest::newRow("three at once") << true << QStringList{"a.bak", "b.bak", "c.bak"};
}

void TestRestoreChecks::stoppedExportKeepsTheEntriesOfTablesItDidNotReach()
{
    // Five tables are first exported with 2 rows each. A second export with 4 rows is stopped once
    // table 0 is done. Entries of tables that ran are rewritten, and all others, including the one
    // that was due next, match the first run exactly.
    QFETCH(bool, concurrent);
    QFETCH(QStringList, rewritten);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const tTableNames tables{Entry("a", "a.bak"), Entry("b", "b.bak"), Entry("c", "c.bak"),
                             Entry("d", "d.bak"), Entry("e", "e.bak")};
    FileSteps steps;
    steps.exportRows = 2;
    RunTransfer(steps, tables, true, folder.path(), false, false);
    const QJsonObject before = ReadManifest(folder.path()).value("files").toObject();
    QCOMPARE(before.size(), 5);

    // Stopped once the first table has ended: the table that was to start next had its entry
    // taken out with the first one's save, and gets it back.
    steps.exportRows = 4;
    cTransfer transfer(steps);
    transfer.Load(tables, true, folder.path());
    if (concurrent) {
        transfer.SetJobs(3);
        transfer.SetBackgroundRuns(true);
    }
    ScriptedView view;
    view.consultReport = false;
    // Called after each table ends; index 0 is the first table in the list.
    view.onRowDone = [&transfer](int index) {
        if (index == 0)
            transfer.Stop();
    };
    transfer.Run(view);
    // A stop is not reported as a problem of the run.
    QCOMPARE(transfer.RunProblem(), QString());

    const QJsonObject after = ReadManifest(folder.path()).value("files").toObject();
    QCOMPARE(after.keys(), before.keys());
    for (const QString &file : after.keys()) {
        const QJsonObject entry = after.value(file).toObject();
        if (rewritten.contains(file)) {
            QCOMPARE(entry.value("rowsCopied").toInteger(), 4);
            QCOMPARE(entry.value("sha256").toString(),
                     Sha256(TestSupport::ReadFile(QDir(folder.path()).filePath(file))));
        } else {
            QCOMPARE(entry, before.value(file).toObject());
        }
    }
}

// After the owner's permissions are changed, the next export must keep them on the rewritten
// manifest. It must also remove the leftovers of an interrupted save while leaving files of other
// name shapes alone.
void TestRestoreChecks::manifestKeepsItsPermissionsAndLeavesNothingBehind()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = cManifest::PathIn(folder.path());
    FileSteps steps;
    RunTransfer(steps, {Entry("a", "a.bak")}, true, folder.path(), false, false);
    const QFile::Permissions chosen = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    QVERIFY(QFile::setPermissions(path, chosen));
    // What a save killed midway leaves goes at the next export; other files stay.
    const QStringList leftovers{".orvel-backup.manifest.json.1x2y3z.part",
                                ".orvel-backup.manifest.json.0.part"};
    const QStringList others{".orvel-backup.manifest.json.notes", "orvel-backup.manifest.json.part",
                             "orvel-backup.manifest.json.broken", "a.bak.part"};
    for (const QString &name : leftovers + others)
        TestSupport::WriteFile(QDir(folder.path()).filePath(name), "kept?");

    RunTransfer(steps, {Entry("a", "a.bak"), Entry("b", "b.bak")}, true, folder.path(), false,
                false);
    // Owner, group and others, as the file system keeps them.
    const int modeBits = 0x7077;
    QCOMPARE(int(QFileInfo(path).permissions()) & modeBits, int(chosen) & modeBits);
    QCOMPARE(ReadManifest(folder.path()).value("files").toObject().keys(),
             (QStringList{"a.bak", "b.bak"}));
    QStringList expected = others + QStringList{"a.bak", "b.bak", "orvel-backup.manifest.json"};
    expected.sort();
    QStringList present = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    present.sort();
    QCOMPARE(present, expected);
}

// The manifest here is cut off mid-object. The export must set it aside under the first free
// .broken name, here .broken.1 because .broken is taken, and start a new manifest with only a's
// entry.
void TestRestoreChecks::unreadableManifestIsKeptAsideOnExport()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = cManifest::PathIn(folder.path());
    TestSupport::WriteFile(path, "{\"files\": {\"old.bak\": {\"table\": \"old\"");
    // An earlier one already kept aside is not overwritten.
    TestSupport::WriteFile(path + ".broken", "earlier");
    FileSteps steps;
    cTransfer run(steps);
    RunTransfer(steps, {Entry("a", "a.bak")}, true, folder.path(), false, false, &run);

    QCOMPARE(TestSupport::ReadFile(path + ".broken"), QByteArray("earlier"));
    QCOMPARE(TestSupport::ReadFile(path + ".broken.1"),
             QByteArray("{\"files\": {\"old.bak\": {\"table\": \"old\""));
    QCOMPARE(ReadManifest(folder.path()).value("files").toObject().keys(), QStringList{"a.bak"});
    // Setting aside the damaged manifest does not fail the table.
    QVERIFY(!run.InfosCheck.at(0).Failed);
    // The report says so, before the tables' entries.
    QCOMPARE(run.Rapport.size(), 2);
    QCOMPARE(run.RapportTitles.first(), "Manifest " + path);
    QVERIFY2(run.Rapport.first().contains("could not be read") &&
                 run.Rapport.first().contains(path + ".broken.1"),
             qPrintable(run.Rapport.first()));
}

// Two good exports, then the manifest is replaced with text that is not a manifest. The import
// that follows is asked to empty tables, yet it must touch no table: every row fails its check and
// no step is called.
void TestRestoreChecks::unreadableManifestRefusesEveryLoad()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    FileSteps steps;
    RunTransfer(steps, {Entry("a", "a.bak"), Entry("b", "b.bak")}, true, folder.path(), false,
                false);
    TestSupport::WriteFile(cManifest::PathIn(folder.path()), "[not a manifest");
    steps.calls.clear();
    cTransfer run(steps);
    RunTransfer(steps, {Entry("a", "a.bak"), Entry("b", "b.bak")}, false, folder.path(), false,
                true, &run);
    // Nothing emptied, nothing loaded.
    QCOMPARE(steps.calls, QStringList());
    for (const rInfoCheck &row : run.InfosCheck) {
        QVERIFY(row.Failed);
        QCOMPARE(row.verdict, rInfoCheck::Verdict::CheckFailed);
        QVERIFY2(row.FailureLine.contains("cannot be read"), qPrintable(row.FailureLine));
    }
}

// Each row runs both in turn and with three jobs. The calls column shows whether the checks
// stopped things before the table was emptied.
void TestRestoreChecks::importChecks_data()
{
    QTest::addColumn<bool>("truncate");
    // What happens to the manifest and data file between export and import: "" nothing, "cut"
    // (its last byte goes), "flip" (a byte changes, the size stays), "remove" (the file goes),
    // "no manifest", "export failed".
    QTest::addColumn<QString>("change");
    // What bcp reports on loading, and the counts the steps answer, in order (-1: cannot).
    QTest::addColumn<qint64>("loaded");
    QTest::addColumn<QList<qint64>>("counts");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("verdict");
    // What the verdict text holds (as "%1" the export's end time from the manifest).
    QTest::addColumn<QStringList>("texts");

    // With emptying, the table is emptied, loaded and counted. Without it, it is counted before
    // and after the load, and the growth is checked.
    const QStringList emptiedAndLoaded = {"truncate t", "in t", "count t"};
    const QStringList grownAndLoaded = {"count t", "in t", "count t"};
    const int verified = int(rInfoCheck::Verdict::Verified);
    const int notVerified = int(rInfoCheck::Verdict::NotVerified);
    const int checkFailed = int(rInfoCheck::Verdict::CheckFailed);

    // The checks of the data file come before any step, so a damaged, missing or failed export
    // calls nothing at all.
    QTest::newRow("size differs") << true << "cut" << qint64(3) << QList<qint64>{} << QStringList{}
                                  << checkFailed
                                  << QStringList{"Not loaded: data file t.bak is ",
                                                 "when exported on %1"};
    QTest::newRow("same size, one byte flipped")
        << true << "flip" << qint64(3) << QList<qint64>{} << QStringList{} << checkFailed
        << QStringList{"Not loaded: data file t.bak differs from the one exported on %1",
                       "same size"};
    QTest::newRow("file gone") << true << "remove" << qint64(3) << QList<qint64>{} << QStringList{}
                               << checkFailed
                               << QStringList{"data file t.bak is missing", "exported on %1"};
    QTest::newRow("export failed")
        << true << "export failed" << qint64(3) << QList<qint64>{} << QStringList{} << checkFailed
        << QStringList{"Not loaded: the export of t.bak on %1 failed: SQLState = 08001"};
    // With no emptying asked, the damaged file is still refused, so nothing is loaded.
    QTest::newRow("without emptying, a damaged file is not loaded either")
        << false << "flip" << qint64(3) << QList<qint64>{} << QStringList{} << checkFailed
        << QStringList{"differs"};
    QTest::newRow("count equals the manifest's rows")
        << true << "" << qint64(3) << QList<qint64>{3} << emptiedAndLoaded << verified
        << QStringList{"verified"};
    // With a manifest entry, the count is held to the manifest's 3 rows, even though bcp reported
    // 4.
    QTest::newRow("count equals the manifest's rows, not bcp's")
        << true << "" << qint64(4) << QList<qint64>{3} << emptiedAndLoaded << verified
        << QStringList{"verified"};
    QTest::newRow("count differs")
        << true << "" << qint64(3) << QList<qint64>{0} << emptiedAndLoaded << checkFailed
        << QStringList{"The table holds 0 rows after the load, but 3 "
                       "rows were exported"};
    QTest::newRow("count unavailable")
        << true << "" << qint64(3) << QList<qint64>{-1} << emptiedAndLoaded << notVerified
        << QStringList{"not verified: the table's rows could not be counted"};
    // Without a manifest entry, the count can only be compared with bcp's rows. A match then gives
    // at best NotVerified.
    QTest::newRow("no manifest, count equals bcp's rows")
        << true << "no manifest" << qint64(3) << QList<qint64>{3} << emptiedAndLoaded << notVerified
        << QStringList{"not verified: the data file has no manifest entry"};
    QTest::newRow("no manifest, count differs from bcp's rows")
        << true << "no manifest" << qint64(4) << QList<qint64>{0} << emptiedAndLoaded << checkFailed
        << QStringList{"The table holds 0 rows after the load, but bcp reported 4 rows copied"};
    QTest::newRow("no manifest, count unavailable")
        << true << "no manifest" << qint64(3) << QList<qint64>{-1} << emptiedAndLoaded
        << notVerified << QStringList{"could not be counted"};
    // Growth is 13 − 10 = 3, the same as bcp's 3.
    QTest::newRow("growth equals bcp's rows")
        << false << "" << qint64(3) << QList<qint64>{10, 13} << grownAndLoaded << verified
        << QStringList{"verified"};
    // Growth is 11 − 10 = 1 against bcp's 3.
    QTest::newRow("growth differs from bcp's rows")
        << false << "" << qint64(3) << QList<qint64>{10, 11} << grownAndLoaded << checkFailed
        << QStringList{"The table grew by 1 rows (10 before the load, 11 after), but bcp "
                       "reported 3 rows copied"};
    QTest::newRow("growth, no count before")
        << false << "" << qint64(3) << QList<qint64>{-1, 13} << grownAndLoaded << notVerified
        << QStringList{"could not be counted before the load"};
    // Growth of 3 matches bcp's 3, but with no manifest entry the verdict stays NotVerified.
    QTest::newRow("growth, no manifest")
        << false << "no manifest" << qint64(3) << QList<qint64>{0, 3} << grownAndLoaded
        << notVerified << QStringList{"no manifest entry"};
}

void TestRestoreChecks::importChecks()
{
    QFETCH(bool, truncate);
    QFETCH(QString, change);
    QFETCH(qint64, loaded);
    QFETCH(QList<qint64>, counts);
    QFETCH(QStringList, calls);
    QFETCH(int, verdict);
    QFETCH(QStringList, texts);

    // Each row is run both ways, each in a fresh folder, so the verdicts must not depend on
    // concurrency.
    for (const bool concurrent : {false, true}) {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString dataFile = folder.filePath("t.bak");
        FileSteps steps;
        // Set before the export so that the manifest records t's failure.
        if (change == "export failed")
            steps.exportFailure = QStringLiteral("SQLState = 08001, NativeError = 2\n");
        // A neighbour in the list that nothing changes.
        RunTransfer(steps, {Entry("t", "t.bak"), Entry("u", "u.bak")}, true, folder.path(), false,
                    false);
        // t's export end time fills the "%1" of the expected texts.
        const QString exported = ReadManifest(folder.path())
                                     .value("files")
                                     .toObject()
                                     .value("t.bak")
                                     .toObject()
                                     .value("ended")
                                     .toString();
        QVERIFY(!exported.isEmpty());
        QByteArray data = TestSupport::ReadFile(dataFile);
        if (change == "cut") {
            data.chop(1);
            TestSupport::WriteFile(dataFile, data);
        } else if (change == "flip") {
            // Flipping the low bit of byte 2 changes the data but keeps its size, so only the hash
            // can catch it.
            data[2] = char(data[2] ^ 0x01);
            TestSupport::WriteFile(dataFile, data);
        } else if (change == "remove") {
            QVERIFY(QFile::remove(dataFile));
        } else if (change == "no manifest") {
            // Removing the manifest takes away the entries of both t and u.
            QVERIFY(QFile::remove(cManifest::PathIn(folder.path())));
        }

        steps.calls.clear();
        steps.importRows = loaded;
        steps.counts = counts;
        cTransfer run(steps);
        RunTransfer(steps, {Entry("t", "t.bak")}, false, folder.path(), concurrent, truncate, &run);
        // The import runs the single table t, so its row is first.
        const rInfoCheck &row = run.InfosCheck.at(0);
        const QString where = concurrent ? "three at once: " : "in turn: ";
        QVERIFY2(steps.calls == calls, qPrintable(where + steps.calls.join(", ")));
        QCOMPARE(int(row.verdict), verdict);
        for (const QString &text : texts)
            QVERIFY2(row.VerdictText.contains(text.arg(exported)),
                     qPrintable(where + row.VerdictText));
        // A table counts as complete even when its check fails or it was never loaded.
        QVERIFY(row.Complete);
        const bool failed = verdict == int(rInfoCheck::Verdict::CheckFailed);
        QCOMPARE(row.Failed, failed);
        // FailureLine repeats the verdict only when the check failed; otherwise it stays empty.
        QCOMPARE(row.FailureLine, failed ? row.VerdictText : QString());
        // The report's title line for the table says the same.
        QCOMPARE(run.RapportTitles,
                 QStringList{"Table t, data file " + dataFile + ": " + row.VerdictText});
        // When no step ran, the report's only entry is the verdict itself.
        if (calls.isEmpty())
            QCOMPARE(run.Rapport, QStringList{row.VerdictText});
    }
}

// No window is needed, since ScriptedView answers every question.
QTEST_GUILESS_MAIN(TestRestoreChecks)

#include "tst_restorechecks.moc"
