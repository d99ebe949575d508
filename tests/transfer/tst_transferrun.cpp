// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer run without any window: rows, questions, steps, report, progress and failures.
#include "TestFiles.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/transfer/Manifest.h"
#include "engine/transfer/cTransfer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <QTimer>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <tuple>

namespace
{
// Builds the result of a bulk copy that ran to the end: started, exited normally, status 0 and the
// given output. FakeSteps answers every call with it unless a result was prepared, and HeldSteps
// ends held copies with it. Output such as "output of out t1 /b/f1" holds no failure line, so the
// row is expected to end complete and not failed.
CommandResult Worked(const QString &output)
{
    CommandResult result;
    result.output = output;
    result.exitCode = 0;
    result.started = true;
    result.exitedNormally = true;
    return result;
}

// Records every call as one text and answers with prepared results.
class FakeSteps : public cTransferSteps
{
public:
    // Records a table export as "out <table> <path>". Every test compares steps.calls against such
    // texts, so changing this format changes the expected calls of each export test.
    CommandResult ExportTable(const QString &tableName, const QString &filePath) override
    {
        return Answer(QStringLiteral("out %1 %2").arg(tableName, filePath));
    }
    // Records a query export as "queryout <query> <path>". The run uses this for a row that
    // carries a script in export mode, as exportRunsEverySelectedRowInListOrder expects.
    CommandResult ExportQuery(const QString &query, const QString &filePath) override
    {
        return Answer(QStringLiteral("queryout %1 %2").arg(query, filePath));
    }
    // Records an import as "in <table> <path>". The import tests expect this call even for a row
    // that has a script, since imports ignore queries.
    CommandResult ImportTable(const QString &tableName, const QString &filePath) override
    {
        return Answer(QStringLiteral("in %1 %2").arg(tableName, filePath));
    }
    // The call is recorded before the throw or the refusal, so a table that throws or refuses
    // still shows up in calls. exceptionEndsTheRunAtThatRow relies on this: it expects "truncate
    // t2" as the last call. A false return means the table was refused, and the run is expected to
    // skip that row's import and report "truncate table <name>".
    bool TruncateTable(const QString &tableName) override
    {
        calls.append(QStringLiteral("truncate ") + tableName);
        if (tableName == throwingTable)
            throw std::runtime_error("the server rejects the truncation");
        return !refusedTables.contains(tableName);
    }

    // The prepared result is looked up by the exact text of the call, for example "out t2 /b/f2".
    // Without a match the answer is a worked result whose output is "output of " plus the call,
    // which is the text the tests expect in Rapport.
    CommandResult Answer(const QString &call)
    {
        calls.append(call);
        if (results.contains(call))
            return results.value(call);
        return Worked(QStringLiteral("output of ") + call);
    }

    // Every step the run asked for, in the order it asked.
    QStringList calls;
    // Prepared answers keyed by the full call text. A default-constructed CommandResult stored
    // here is expected to make its row fail as one that could not be started.
    QHash<QString, CommandResult> results;
    // Tables whose truncation returns false.
    QStringList refusedTables;
    // The table whose truncation throws std::runtime_error instead of answering.
    QString throwingTable;
};

// Steps over a database whose tables foreign keys tie together, which can save layouts.
class RelatedSteps : public FakeSteps
{
public:
    // Records "keys" and returns the prepared keys with "dbo" as the schema. The emptying tests
    // expect this call to come before any table is emptied. They also expect unqualified list
    // names such as "orders" to be matched against these dbo-qualified keys.
    rForeignKeys ForeignKeys() override
    {
        calls.append(QStringLiteral("keys"));
        return rForeignKeys{keys, QStringLiteral("dbo")};
    }
    // Records "delete <table>" or "truncate <table>" depending on the flag.
    // relatedTablesAreEmptiedFirstInKeyOrder expects delete for tables that another table
    // references and truncate for the rest.
    void EmptyTable(const QString &tableName, bool useDelete) override
    {
        calls.append((useDelete ? QStringLiteral("delete ") : QStringLiteral("truncate ")) +
                     tableName);
    }
    // Records "check <table>" and, for brokenTable, throws an EDatabaseError with a foreign-key
    // message. aBrokenKeyAfterTheLoadsFailsItsTable expects the run to turn that message into the
    // row's failure line and a CheckFailed verdict, not to end the run.
    bool CheckConstraints(const QString &tableName) override
    {
        calls.append(QStringLiteral("check ") + tableName);
        if (tableName == brokenTable)
            throw EDatabaseError(QStringLiteral("The INSERT statement conflicted with the FOREIGN "
                                                "KEY constraint \"fk\"."));
        return true;
    }
    // Records "layout <table> <path>". For layoutFailing it answers status 1 with an Error line,
    // so the row is expected to fail with a failure line that starts with "The table's layout was
    // not saved: " followed by that line.
    CommandResult SaveLayout(const QString &tableName, const QString &filePath) override
    {
        calls.append(QStringLiteral("layout %1 %2").arg(tableName, filePath));
        if (tableName == layoutFailing)
            return CommandResult{"Error = [Microsoft] no such table\n", 1, true, true};
        return Worked(QStringLiteral("format written\n"));
    }

    // Foreign keys as given to the run; each pair is used with the referencing table first and the
    // referenced one second, as the tests' remarks read them.
    QList<rForeignKey> keys;
    // Table whose constraint check throws.
    QString brokenTable;
    // Table whose layout save fails.
    QString layoutFailing;
};

// Steps whose bulk copies run until the test ends them: each start is held with its callback.
class HeldSteps : public FakeSteps
{
public:
    // The callback is held instead of called, so the copy counts as running until Finish or
    // StopAll ends it. For throwingStart the throw comes before anything is held, so that start
    // adds neither to held nor to starts. The held name is the subject plus the file path, without
    // the operation, which is why ended copies report "output of t1 /b/f1" with no "out".
    // maxRunning keeps the largest number of copies held at one time.
    void Start(Operation operation, const QString &subject, const QString &filePath,
               Done done) override
    {
        Q_UNUSED(operation);
        if (subject == throwingStart)
            throw std::runtime_error("cannot start");
        held.append({subject + QLatin1Char(' ') + filePath, std::move(done)});
        ++starts;
        maxRunning = std::max(maxRunning, int(held.size()));
    }
    // Records the grace time, with -1 meaning StopAll was never called, and ends every held copy
    // as one killed by a signal: started but not exited normally. The data rows of
    // failureIsFoundInStatusAndOutput show that such a result reads as "bcp ended abnormally.".
    // Each callback is posted through singleShot(0). It therefore runs from the event loop after
    // StopAll has returned, not inside the run's own stop call.
    void StopAll(int graceMs) override
    {
        stopGrace = graceMs;
        // Every running copy ends as one killed by a signal would.
        CommandResult killed;
        killed.started = true;
        killed.exitedNormally = false;
        killed.output = QStringLiteral("killed");
        const auto running = held;
        // held is emptied before any callback can run, so a copy ended here cannot also be ended
        // by Finish. The loop walks over the copy taken just above.
        held.clear();
        for (const auto &[name, done] : running)
            QTimer::singleShot(0, [done, killed] { done(killed); });
    }
    // Ends the held copy at that place (0 the oldest) with a result that worked.
    void Finish(int at)
    {
        // takeAt removes the entry before its callback runs, so a new start made from inside the
        // callback is appended to a list that no longer holds the ended copy. Callers pass a valid
        // place: the timers check that held is not empty first.
        const auto [name, done] = held.takeAt(at);
        done(Worked(QStringLiteral("output of ") + name));
    }

    // Copies still running, oldest first, each with the callback that ends it.
    QList<QPair<QString, Done>> held;
    // Number of starts that were accepted.
    int starts = 0;
    // The most copies that were running at the same time.
    int maxRunning = 0;
    // Grace time passed to StopAll, or -1 if StopAll was never called.
    int stopGrace = -1;
    // The subject whose start throws.
    QString throwingStart;
};

// Question texts must equal the texts cTransfer asks character for character: KindOf compares them
// exactly, and any other text counts as "unknown".
const QString ExportQuestion = QStringLiteral("Do you want to Export datas ?");
const QString ImportQuestion = QStringLiteral("Do you want to Import datas ?");
const QString TruncateQuestion =
    QStringLiteral("Do you want to truncate table before restoring datas ?");
const QString ReportQuestion =
    QStringLiteral("Traitement complete, do you want to consult repport ?");

// Maps a question kind to the same words KindOf returns, so Ask can tell whether a text came with
// the kind it belongs to. For a value outside the three cases the empty text matches no KindOf
// result, and the question is logged as asked as another kind.
QString KindName(cTransferView::Question question)
{
    switch (question) {
    case cTransferView::Question::Run:
        return QStringLiteral("run");
    case cTransferView::Question::Truncate:
        return QStringLiteral("truncate");
    case cTransferView::Question::ConsultReport:
        return QStringLiteral("report");
    }
    return QString();
}

// Reverse of KindName, going from a text to its kind. Both the export and the import question map
// to "run", since each is the first question of its mode.
QString KindOf(const QString &text)
{
    if (text == ExportQuestion || text == ImportQuestion)
        return QStringLiteral("run");
    if (text == TruncateQuestion)
        return QStringLiteral("truncate");
    if (text == ReportQuestion)
        return QStringLiteral("report");
    return QStringLiteral("unknown");
}
// The answers that the next questions get, in order, and every question asked since the last
// reset: its text, or a remark when it was asked as another kind of question or found no answer.
enum Answer { No, Yes };
// Shared by every FakeView and consumed from the front, one answer per question.
QList<Answer> nextAnswers;
// Shared log of questions, compared by the tests through AskedTexts.
QStringList askedTexts;

// Replaces any answers still queued.
void SetNextAnswers(const QList<Answer> &answers)
{
    nextAnswers = answers;
}

// Runs after every test function from cleanup. Loops that run several transfers in one test
// function also call it between runs.
void ResetQuestions()
{
    nextAnswers.clear();
    askedTexts.clear();
}

// Returns a copy, so later questions do not change a list a test already holds.
QStringList AskedTexts()
{
    return askedTexts;
}

class FakeView : public cTransferView
{
public:
    // Every question is logged before it is answered: as its plain text, as "asked as <kind>:
    // <text>" when the kind and the text disagree, or as "no answer for: <text>" when nothing is
    // queued. A test that compares AskedTexts therefore catches both a mislabelled question and
    // one it did not plan for.
    bool Ask(Question question, const QString &text) override
    {
        const QString expected = KindOf(text);
        if (expected != KindName(question))
            askedTexts.append(QStringLiteral("asked as %1: %2").arg(KindName(question), text));
        else if (nextAnswers.isEmpty())
            askedTexts.append(QStringLiteral("no answer for: ") + text);
        else
            askedTexts.append(text);
        // An empty queue answers No. Otherwise the first answer is consumed even when the kind did
        // not match. For example, SetNextAnswers({Yes, No}) in an export lets the run question
        // take Yes and the report question take No, so no "report" event follows.
        return !nextAnswers.isEmpty() && nextAnswers.takeFirst() == Yes;
    }
    // The tests compare events as a whole list, so the order of range, start, done, finished and
    // report calls is part of what they check.
    void RangeChanged(int range) override { events.append(QStringLiteral("range %1").arg(range)); }
    void RowStarting(int index) override { events.append(QStringLiteral("start %1").arg(index)); }
    void RowDone(int index) override
    {
        events.append(QStringLiteral("done %1").arg(index));
        // Lets a test act at the end of each row, for example by calling Run again while the run
        // is still going, or by noting the order in which rows end.
        if (onRowDone)
            onRowDone(index);
    }
    void RunFinished() override { events.append(QStringLiteral("finished")); }
    // Keeps the report and its titles so the tests can compare them with Rapport and
    // RapportTitles.
    void ShowReport(const QStringList &report, const QStringList &titles) override
    {
        events.append(QStringLiteral("report"));
        shownReport = report;
        shownTitles = titles;
    }

    QStringList events;
    QStringList shownReport;
    QStringList shownTitles;
    std::function<void(int)> onRowDone;
};

// The parameters put the file before the optional script, while rTableInformation takes the script
// second, so the brace list reorders them. An entry without a script gets an empty one and counts
// as a table row.
rTableInformation Entry(const QString &table, const QString &file, const QString &script = {})
{
    return rTableInformation{table, script, file};
}

} // namespace

// QtTest runs these slots in the order they are declared and calls cleanup after each test
// function, including each data row of data-driven functions.
class TestTransferRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void loadBuildsOneRecordPerEntry_data();
    void loadBuildsOneRecordPerEntry();
    void loadSetsTheTitleFromTheMode();
    void setFolderRebuildsEveryPathAndKeepsTheRest_data();
    void setFolderRebuildsEveryPathAndKeepsTheRest();
    void emptyBackupFolderMeansTheDefaultOne_data();
    void emptyBackupFolderMeansTheDefaultOne();
    void reportTitleNamesTableAndDataFileOnOneLine_data();
    void reportTitleNamesTableAndDataFileOnOneLine();
    void noToTheFirstQuestionRunsNothing();
    void exportRunsEverySelectedRowInListOrder();
    void twoOfFourSelectedRowsEndAtFiftyPercent();
    void importIgnoresQueriesAndTruncatesOnlyWhenAsked_data();
    void importIgnoresQueriesAndTruncatesOnlyWhenAsked();
    void refusedTruncationSkipsTheImportOfThatRow();
    void exceptionEndsTheRunAtThatRow();
    void emptyListAsksTheQuestionsAndOffersAnEmptyReport();
    void secondRunDuringARunDoesNothing();
    void failureIsFoundInStatusAndOutput_data();
    void failureIsFoundInStatusAndOutput();
    void failedRowsAreFlaggedAndTheOthersNot();
    void severalJobsGiveTheReportOfOneJob_data();
    void severalJobsGiveTheReportOfOneJob();
    void upToJobsRowsRunAtOnceAndTheReportKeepsListOrder();
    void importEmptiesEachTableRightBeforeItsOwnLoad();
    void exceptionLetsRunningRowsEndAndStartsNoNewRow();
    void stopStartsNoNewRowAndMarksTheRunningOnesInterrupted();
    void aStopDuringAStartReachesThatCopy();
    void relatedTablesAreEmptiedFirstInKeyOrder_data();
    void relatedTablesAreEmptiedFirstInKeyOrder();
    void aRowWithoutATableHasNothingToEmpty();
    void aTableOutsideTheRunStopsTheEmptying();
    void aBrokenKeyAfterTheLoadsFailsItsTable();
    void layoutsAreSavedAfterTableExports();
    void percentIsTruncated_data();
    void percentIsTruncated();
    void dataFileSearch_data();
    void dataFileSearch();
    void presentEntriesRunFolderAndFileNameTogether();
};

// Without this, answers or logged questions left over from a failing test would reach the next
// test, through the shared nextAnswers and askedTexts.
void TestTransferRun::cleanup()
{
    ResetQuestions();
}

// Load is expected to keep only the last part of each file name, after a slash, a backslash or a
// drive colon, and join it to the folder, adding a slash when the folder lacks one. For example,
// "C:\\saves\\orders.bak" with "/b/" gives "/b/orders.bak". An empty folder leaves only the bare
// name.
void TestTransferRun::loadBuildsOneRecordPerEntry_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("filename");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder with final slash") << "/data/backup/"
                                             << "orders.bak"
                                             << "/data/backup/orders.bak";
    QTest::newRow("folder without final slash") << "/data/backup"
                                                << "orders.bak"
                                                << "/data/backup/orders.bak";
    QTest::newRow("file name with folders") << "/data/backup/"
                                            << "old/2020/orders.bak"
                                            << "/data/backup/orders.bak";
    QTest::newRow("file name with a drive and backslashes") << "/b/"
                                                            << "C:\\saves\\orders.bak"
                                                            << "/b/orders.bak";
    QTest::newRow("file name with a drive only") << "/b/"
                                                 << "D:orders.bak"
                                                 << "/b/orders.bak";
    QTest::newRow("empty folder keeps the bare file name") << ""
                                                           << "x/orders.bak"
                                                           << "orders.bak";
}

// Each entry becomes one row that starts selected, neither complete nor failed, and keeps its
// table and script. Load alone leaves the report empty and calls no step.
void TestTransferRun::loadBuildsOneRecordPerEntry()
{
    QFETCH(QString, folder);
    QFETCH(QString, filename);
    QFETCH(QString, expected);
    FakeSteps steps;
    cTransfer transfer(steps);
    transfer.Load({Entry(QStringLiteral("dbo.Orders"), filename, QStringLiteral("select 1")),
                   Entry(QStringLiteral("dbo.Lines"), QStringLiteral("lines.bak"))},
                  true, folder);
    QCOMPARE(transfer.InfosCheck.size(), 2);
    const rInfoCheck &row = transfer.InfosCheck.at(0);
    QVERIFY(row.selected);
    QVERIFY(!row.Complete);
    QVERIFY(!row.Failed);
    QCOMPARE(row.tableName, QStringLiteral("dbo.Orders"));
    QCOMPARE(row.script, QStringLiteral("select 1"));
    QCOMPARE(row.FileName, expected);
    QCOMPARE(transfer.InfosCheck.at(1).tableName, QStringLiteral("dbo.Lines"));
    QVERIFY(transfer.InfosCheck.at(1).script.isEmpty());
    QVERIFY(transfer.Rapport.isEmpty());
    QVERIFY(steps.calls.isEmpty());
}

// The title and the mode are set again on each Load, so a second Load with false switches an
// export transfer to import.
void TestTransferRun::loadSetsTheTitleFromTheMode()
{
    FakeSteps steps;
    cTransfer transfer(steps);
    transfer.Load({}, true, QString());
    QCOMPARE(transfer.fTitle, QStringLiteral("Export"));
    QVERIFY(transfer.FExportation);
    transfer.Load({}, false, QString());
    QCOMPARE(transfer.fTitle, QStringLiteral("Import"));
    QVERIFY(!transfer.FExportation);
}

// SetFolder is expected to build every path again from the entry's own file name, not from the
// path Load made. An empty folder gives bare names, and a relative folder stays relative.
void TestTransferRun::setFolderRebuildsEveryPathAndKeepsTheRest_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("folder with final slash")
        << "/other/" << QStringList{"/other/orders.bak", "/other/lines.bak", "/other/x.bak"};
    QTest::newRow("folder without final slash")
        << "/other" << QStringList{"/other/orders.bak", "/other/lines.bak", "/other/x.bak"};
    QTest::newRow("relative folder")
        << "rel/dir" << QStringList{"rel/dir/orders.bak", "rel/dir/lines.bak", "rel/dir/x.bak"};
    QTest::newRow("empty folder gives bare file names")
        << "" << QStringList{"orders.bak", "lines.bak", "x.bak"};
}

// Load first uses "/first/" so that the later SetFolder has paths to replace. EntryFileName keeps
// the name as it was given, which lets each new folder be applied to the original name.
void TestTransferRun::setFolderRebuildsEveryPathAndKeepsTheRest()
{
    QFETCH(QString, folder);
    QFETCH(QStringList, expected);
    FakeSteps steps;
    cTransfer transfer(steps);
    transfer.Load({Entry("dbo.Orders", "C:\\saves\\orders.bak", "select 1"),
                   Entry("dbo.Lines", "old/lines.bak"), Entry("dbo.X", "D:x.bak")},
                  true, QStringLiteral("/first/"));
    // Deselects dbo.Lines, so the run below also shows that only selected rows take part.
    transfer.FlipSelected(1);
    transfer.SetFolder(folder);
    QStringList paths;
    for (const rInfoCheck &row : transfer.InfosCheck)
        paths.append(row.FileName);
    QCOMPARE(paths, expected);
    // The rest of every row stays, the selection included.
    QCOMPARE(transfer.InfosCheck.at(0).tableName, QStringLiteral("dbo.Orders"));
    QCOMPARE(transfer.InfosCheck.at(0).script, QStringLiteral("select 1"));
    QVERIFY(transfer.InfosCheck.at(0).selected);
    QVERIFY(!transfer.InfosCheck.at(1).selected);
    QCOMPARE(transfer.InfosCheck.at(0).EntryFileName, QStringLiteral("C:\\saves\\orders.bak"));
    // And the run uses the paths of the last folder set.
    FakeView view;
    // Yes starts the run; No declines the report.
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    // dbo.Orders carries a script and is exported by query; dbo.X is a plain table export. Both
    // use the paths of the last folder set.
    QCOMPARE(steps.calls,
             (QStringList{"queryout select 1 " + expected.at(0), "out dbo.X " + expected.at(2)}));
}

// BackupFolder is expected to give BackupPath only for an empty setting. Any other text is kept as
// it is, even a single blank.
void TestTransferRun::emptyBackupFolderMeansTheDefaultOne_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << ""
                           << "/default/backup/";
    QTest::newRow("configured folder") << "/mine"
                                       << "/mine";
    QTest::newRow("blank is a folder name") << " "
                                            << " ";
}

void TestTransferRun::emptyBackupFolderMeansTheDefaultOne()
{
    QFETCH(QString, configured);
    QFETCH(QString, expected);
    // BackupPath is global, so it is saved and restored around the call. The restore comes before
    // QCOMPARE because a failing QCOMPARE returns from the function at once and would leave the
    // changed value for later tests.
    const QString saved = BackupPath;
    BackupPath = QStringLiteral("/default/backup/");
    const QString folder = cTransfer::BackupFolder(configured);
    BackupPath = saved;
    QCOMPARE(folder, expected);
}

// The title is expected on one line: "\\r\\n" becomes one blank ("a\\r\\nb" gives "a b"), and a
// lone "\\n" becomes one blank as well. Brackets and blanks inside names stay as they are.
void TestTransferRun::reportTitleNamesTableAndDataFileOnOneLine_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "dbo.Orders"
                           << "/b/orders.bak"
                           << "Table dbo.Orders, data file /b/orders.bak";
    QTest::newRow("blanks") << "[dbo].[Order Lines]"
                            << "/my b/lines.bak"
                            << "Table [dbo].[Order Lines], data file /my b/lines.bak";
    QTest::newRow("line breaks become blanks") << "a\r\nb"
                                               << "/b/x\ny.bak"
                                               << "Table a b, data file /b/x y.bak";
}

void TestTransferRun::reportTitleNamesTableAndDataFileOnOneLine()
{
    QFETCH(QString, table);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    rInfoCheck row;
    row.tableName = table;
    row.FileName = file;
    QCOMPARE(cTransfer::ReportTitle(row), expected);
}

// Both modes are checked in one function, so the questions are reset at the top of each pass;
// cleanup runs only once, after the whole function.
void TestTransferRun::noToTheFirstQuestionRunsNothing()
{
    for (const bool exportation : {true, false}) {
        ResetQuestions();
        FakeSteps steps;
        FakeView view;
        cTransfer transfer(steps);
        transfer.Load({Entry(QStringLiteral("t1"), QStringLiteral("f1"))}, exportation,
                      QStringLiteral("/b"));
        SetNextAnswers({No});
        transfer.Run(view);
        // Declining the first question is expected to leave everything untouched: no other
        // question, no step, no view event, no report, no progress, and Running false afterwards.
        QCOMPARE(AskedTexts(), QStringList{exportation ? ExportQuestion : ImportQuestion});
        QVERIFY(steps.calls.isEmpty());
        QVERIFY(view.events.isEmpty());
        QVERIFY(transfer.Rapport.isEmpty());
        QVERIFY(!transfer.InfosCheck.at(0).Complete);
        QCOMPARE(transfer.Progress(), 0);
        QVERIFY(!transfer.Running());
    }
}

// Three selected rows, the middle one a query, run one after another in list order.
void TestTransferRun::exportRunsEverySelectedRowInListOrder()
{
    FakeSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry(QStringLiteral("t1"), QStringLiteral("f1.bak")),
                   Entry(QStringLiteral("t2"), QStringLiteral("f2.bak"),
                         QStringLiteral("select * from t2 where x = 1")),
                   Entry(QStringLiteral("t3"), QStringLiteral("f3.bak"))},
                  true, QStringLiteral("/b/"));
    // Yes to the run, Yes to the report, which is what produces the final "report" event.
    SetNextAnswers({Yes, Yes});
    transfer.Run(view);

    QCOMPARE(AskedTexts(), (QStringList{ExportQuestion, ReportQuestion}));
    const QStringList expectedCalls{
        QStringLiteral("out t1 /b/f1.bak"),
        QStringLiteral("queryout select * from t2 where x = 1 /b/f2.bak"),
        QStringLiteral("out t3 /b/f3.bak")};
    // The expected report is built from the calls: for each row, the output its step returned, in
    // list order.
    QCOMPARE(steps.calls, expectedCalls);
    QStringList expectedReport;
    for (const QString &call : expectedCalls)
        expectedReport.append(QStringLiteral("output of ") + call);
    QCOMPARE(transfer.Rapport, expectedReport);
    QCOMPARE(view.shownReport, expectedReport);
    // Each entry comes with the line that names its table and data file, a query's row too.
    const QStringList expectedTitles{QStringLiteral("Table t1, data file /b/f1.bak"),
                                     QStringLiteral("Table t2, data file /b/f2.bak"),
                                     QStringLiteral("Table t3, data file /b/f3.bak")};
    QCOMPARE(transfer.RapportTitles, expectedTitles);
    QCOMPARE(view.shownTitles, expectedTitles);
    // The range is set once, to the number of rows. Each row gives a start and then a done before
    // the next row starts. "finished" comes before the report is shown.
    QCOMPARE(view.events, (QStringList{"range 3", "start 0", "done 0", "start 1", "done 1",
                                       "start 2", "done 2", "finished", "report"}));
    for (const rInfoCheck &row : transfer.InfosCheck) {
        QVERIFY(row.Complete);
        QVERIFY(!row.Failed);
    }
    // With every row run, Progress counts the finished rows and Range all rows, three of each.
    QCOMPARE(transfer.Progress(), 3);
    QCOMPARE(transfer.Range(), 3);
    QVERIFY(!transfer.Running());
}

// FlipSelected toggles a row, so flipping row 3 twice leaves it selected and only t2 and t4 run.
// Range stays at all four rows while Progress counts the two that ran. The run therefore ends at
// Percent(2, 4) = 200 / 4 = 50, not at 100.
void TestTransferRun::twoOfFourSelectedRowsEndAtFiftyPercent()
{
    FakeSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3"), Entry("t4", "f4")},
                  true, QStringLiteral("/b"));
    transfer.FlipSelected(0);
    transfer.FlipSelected(2);
    transfer.FlipSelected(3);
    transfer.FlipSelected(3);
    SetNextAnswers({Yes, No});
    transfer.Run(view);

    QCOMPARE(steps.calls, (QStringList{"out t2 /b/f2", "out t4 /b/f4"}));
    QCOMPARE(transfer.Rapport, (QStringList{"output of out t2 /b/f2", "output of out t4 /b/f4"}));
    QCOMPARE(transfer.Range(), 4);
    QCOMPARE(transfer.Progress(), 2);
    QCOMPARE(cTransfer::Percent(transfer.Progress(), transfer.Range()), 50);
    QVERIFY(!transfer.InfosCheck.at(0).Complete);
    QVERIFY(transfer.InfosCheck.at(1).Complete);
    QVERIFY(!transfer.InfosCheck.at(2).Complete);
    QVERIFY(transfer.InfosCheck.at(3).Complete);
    // The No answer declined the report, so ShowReport is never reached.
    QVERIFY(!view.events.contains(QStringLiteral("report")));
}

// Each data row gives the calls expected with and without truncation, for a list whose second
// entry carries a query.
void TestTransferRun::importIgnoresQueriesAndTruncatesOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("truncate");
    QTest::addColumn<QStringList>("expectedCalls");
    QTest::newRow("no truncation") << false << QStringList{"in t1 /b/f1", "in t2 /b/f2"};
    QTest::newRow("truncation") << true
                                << QStringList{"truncate t1", "in t1 /b/f1", "truncate t2",
                                               "in t2 /b/f2"};
}

// An import is expected to load t2 from its file and ignore its query. The truncate question is
// asked once for the whole run; when it is answered Yes, each table is truncated right before its
// own load, never all tables up front.
void TestTransferRun::importIgnoresQueriesAndTruncatesOnlyWhenAsked()
{
    QFETCH(bool, truncate);
    QFETCH(QStringList, expectedCalls);
    FakeSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2", "select * from t2")}, false,
                  QStringLiteral("/b"));
    // Three answers: run, truncate, and a report that is declined.
    SetNextAnswers({Yes, truncate ? Yes : No, No});
    transfer.Run(view);
    QCOMPARE(AskedTexts(), (QStringList{ImportQuestion, TruncateQuestion, ReportQuestion}));
    QCOMPARE(steps.calls, expectedCalls);
    QCOMPARE(transfer.Rapport, (QStringList{"output of in t1 /b/f1", "output of in t2 /b/f2"}));
    QVERIFY(transfer.InfosCheck.at(0).Complete && transfer.InfosCheck.at(1).Complete);
}

// A refused truncation is expected to skip only that row's load. The row still ends complete, and
// also failed, with "truncate table t2" as its failure line and as its report entry, while t1 and
// t3 load normally.
void TestTransferRun::refusedTruncationSkipsTheImportOfThatRow()
{
    FakeSteps steps;
    steps.refusedTables = {QStringLiteral("t2")};
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, false,
                  QStringLiteral("/b/"));
    SetNextAnswers({Yes, Yes, Yes});
    transfer.Run(view);
    QCOMPARE(steps.calls, (QStringList{"truncate t1", "in t1 /b/f1", "truncate t2", "truncate t3",
                                       "in t3 /b/f3"}));
    QCOMPARE(transfer.Rapport,
             (QStringList{"output of in t1 /b/f1", "truncate table t2", "output of in t3 /b/f3"}));
    QCOMPARE(view.shownReport, transfer.Rapport);
    // The steps count no rows; an import's title says what its checks found.
    QCOMPARE(view.shownTitles,
             (QStringList{"Table t1, data file /b/f1: not verified: the table's rows could not be "
                          "counted",
                          "Table t2, data file /b/f2: not verified: the table was not emptied",
                          "Table t3, data file /b/f3: not verified: the table's rows could not be "
                          "counted"}));
    // The refused row counts toward Progress like any row that ended.
    QCOMPARE(transfer.Progress(), 3);
    QVERIFY(transfer.InfosCheck.at(1).Complete);
    QVERIFY(transfer.InfosCheck.at(1).Failed);
    QCOMPARE(transfer.InfosCheck.at(1).FailureLine, QStringLiteral("truncate table t2"));
    QVERIFY(!transfer.InfosCheck.at(0).Failed);
    QVERIFY(!transfer.InfosCheck.at(2).Failed);
}

// An exception from a step is expected to leave Run at that row. Rows before it keep their
// results, later rows are never started, the report question is not asked, and Running is false
// again afterwards.
void TestTransferRun::exceptionEndsTheRunAtThatRow()
{
    FakeSteps steps;
    steps.throwingTable = QStringLiteral("t2");
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, false,
                  QStringLiteral("/b/"));
    SetNextAnswers({Yes, Yes, Yes});
    // The std::runtime_error from TruncateTable for t2 must reach the caller; the check fails if
    // Run catches it.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, transfer.Run(view));
    QCOMPARE(steps.calls, (QStringList{"truncate t1", "in t1 /b/f1", "truncate t2"}));
    QCOMPARE(AskedTexts(), (QStringList{ImportQuestion, TruncateQuestion}));
    QCOMPARE(transfer.Rapport, QStringList{"output of in t1 /b/f1"});
    QVERIFY(transfer.InfosCheck.at(0).Complete);
    QVERIFY(!transfer.InfosCheck.at(1).Complete);
    QVERIFY(!transfer.InfosCheck.at(2).Complete);
    QCOMPARE(transfer.Progress(), 1);
    QVERIFY(!view.events.contains(QStringLiteral("report")));
    QVERIFY(!transfer.Running());
}

// An empty list still goes through every question and the view calls, with a range of 0 and an
// empty report. Percent(0, 0) gives 0 instead of dividing by zero.
void TestTransferRun::emptyListAsksTheQuestionsAndOffersAnEmptyReport()
{
    FakeSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({}, false, QStringLiteral("/b/"));
    SetNextAnswers({Yes, Yes, Yes});
    transfer.Run(view);
    QCOMPARE(AskedTexts(), (QStringList{ImportQuestion, TruncateQuestion, ReportQuestion}));
    QVERIFY(steps.calls.isEmpty());
    QCOMPARE(view.events, (QStringList{"range 0", "finished", "report"}));
    QVERIFY(view.shownReport.isEmpty());
    QCOMPARE(cTransfer::Percent(transfer.Progress(), transfer.Range()), 0);
}

// A Run called from inside RowDone while the first run is going is expected to return without
// asking, calling a step or counting progress. nestedCalls being 2 shows that it was tried once
// per row.
void TestTransferRun::secondRunDuringARunDoesNothing()
{
    FakeSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2")}, true, QStringLiteral("/b/"));
    int nestedCalls = 0;
    view.onRowDone = [&](int) {
        ++nestedCalls;
        // Running must already be true when a row ends; the nested Run depends on it to refuse.
        QVERIFY(transfer.Running());
        transfer.Run(view);
    };
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    QCOMPARE(nestedCalls, 2);
    QCOMPARE(AskedTexts(), (QStringList{ExportQuestion, ReportQuestion}));
    QCOMPARE(steps.calls, (QStringList{"out t1 /b/f1", "out t2 /b/f2"}));
    QCOMPARE(transfer.Progress(), 2);
}

// FailureOf gives an empty text when the copy worked and otherwise the line that shows the
// failure. The cases show the rules it keeps. A start failure takes the first non-blank output
// line or a fixed message. An abnormal end gives its own message. An Error line, an SQLState line
// other than the 01000 warning, a Msg of Level 11 or more, or a nonzero "rows unable to be copied"
// count wins over the exit status. A nonzero status with ordinary output gives "exited with status
// N.".
void TestTransferRun::failureIsFoundInStatusAndOutput_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("started");
    QTest::addColumn<bool>("exitedNormally");
    QTest::addColumn<QString>("expected");

    // Output of a copy that worked; none of its lines counts as a failure, so only the status can
    // make such a row fail.
    const QString copied =
        QStringLiteral("\nStarting copy...\n\n1 rows copied.\nNetwork packet size (bytes): 4096\n");
    QTest::newRow("worked") << copied << 0 << true << true << "";
    QTest::newRow("worked, nothing written") << "" << 0 << true << true << "";
    QTest::newRow("exit status 1 with an error line")
        << "SQLState = S1000, NativeError = 0\r\nError = [ODBC]Unable to open BCP host "
           "data-file\r\n"
        << 1 << true << true << "SQLState = S1000, NativeError = 0";
    QTest::newRow("exit status 3, normal output")
        << copied << 3 << true << true << "bcp exited with status 3.";
    QTest::newRow("exit status 2, no output")
        << "" << 2 << true << true << "bcp exited with status 2.";
    QTest::newRow("not started") << "" << -1 << false << false << "bcp could not be started.";
    QTest::newRow("not started, with the reason")
        << "\nbcp: command not found\n"
        << -1 << false << false << "bcp: command not found";
    QTest::newRow("killed") << "" << -1 << true << false << "bcp ended abnormally.";
    QTest::newRow("SQLState with status 0")
        << "SQLState = 08001, NativeError = 2\nError = [ODBC]Login timeout expired\n"
        << 0 << true << true << "SQLState = 08001, NativeError = 2";
    QTest::newRow("Error line alone") << "Starting copy...\n  Error = [ODBC]Invalid object name\n"
                                      << 0 << true << true << "Error = [ODBC]Invalid object name";
    QTest::newRow("warning SQLState is no failure")
        << "SQLState = 01000, NativeError = 5701\nWarning = [ODBC]Changed database context\n"
        << 0 << true << true << "";
    QTest::newRow("NativeError alone is no Error line") << "NativeError = 0 reported\n"
                                                        << 0 << true << true << "";
    QTest::newRow("Msg level 16")
        << "Msg 4060, Level 16, State 1, Server FAKE, Line 1\nCannot open\n"
        << 0 << true << true << "Msg 4060, Level 16, State 1, Server FAKE, Line 1";
    QTest::newRow("Msg level 11") << "Msg 1, Level 11, State 1\n"
                                  << 0 << true << true << "Msg 1, Level 11, State 1";
    QTest::newRow("Msg level 10 is information")
        << "Msg 5701, Level 10, State 1\n" + copied << 0 << true << true << "";
    QTest::newRow("rows unable above 0") << "Starting copy...\n3 rows unable to be copied.\n"
                                         << 0 << true << true << "3 rows unable to be copied.";
    QTest::newRow("rows unable 0") << "Starting copy...\n0 rows unable to be copied.\n"
                                   << 0 << true << true << "";
    QTest::newRow("lone carriage returns split lines")
        << "Starting copy...\rSQLState = 37000, NativeError = 4060\r" << 0 << true << true
        << "SQLState = 37000, NativeError = 4060";
}

// Only the four CommandResult fields used by FailureOf are set, one data row at a time.
void TestTransferRun::failureIsFoundInStatusAndOutput()
{
    QFETCH(QString, output);
    QFETCH(int, exitCode);
    QFETCH(bool, started);
    QFETCH(bool, exitedNormally);
    QFETCH(QString, expected);
    CommandResult result;
    result.output = output;
    result.exitCode = exitCode;
    result.started = started;
    result.exitedNormally = exitedNormally;
    QCOMPARE(cBulkCopy::FailureOf(result), expected);
}

// t2 exits with status 0 but its output holds an SQLState line, so it must fail anyway. t3 gets a
// default CommandResult, which is expected to read as a copy that could not be started.
void TestTransferRun::failedRowsAreFlaggedAndTheOthersNot()
{
    FakeSteps steps;
    CommandResult failed = Worked(QStringLiteral("SQLState = 08001, NativeError = 2\nError = x\n"));
    steps.results.insert(QStringLiteral("out t2 /b/f2"), failed);
    CommandResult notStarted;
    steps.results.insert(QStringLiteral("out t3 /b/f3"), notStarted);
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3"), Entry("t4", "f4")},
                  true, QStringLiteral("/b/"));
    // Yes to the run, No to the report.
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    // The report keeps every output as it came, an empty one for a run that could not start.
    QCOMPARE(transfer.Rapport, (QStringList{"output of out t1 /b/f1", failed.output, QString(),
                                            "output of out t4 /b/f4"}));
    // Every row ends complete whether it failed or not; only Failed tells them apart.
    const QList<bool> flagged{false, true, true, false};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(transfer.InfosCheck.at(i).Complete);
        QCOMPARE(transfer.InfosCheck.at(i).Failed, flagged.at(i));
    }
    QCOMPARE(transfer.InfosCheck.at(1).FailureLine,
             QStringLiteral("SQLState = 08001, NativeError = 2"));
    // With no output at all, the failure line falls back to the fixed start message.
    QCOMPARE(transfer.InfosCheck.at(2).FailureLine, QStringLiteral("bcp could not be started."));
}

// The 64-job case asks for more jobs than there are rows, so the job count cannot be reached.
void TestTransferRun::severalJobsGiveTheReportOfOneJob_data()
{
    QTest::addColumn<int>("jobs");
    QTest::addColumn<bool>("exportation");
    QTest::newRow("export, one job in the background") << 1 << true;
    QTest::newRow("export, two jobs") << 2 << true;
    QTest::newRow("export, three jobs") << 3 << true;
    QTest::newRow("export, more jobs than rows") << 64 << true;
    QTest::newRow("import, three jobs") << 3 << false;
}

// The same list runs twice, once with one job and no background runs and once with the given jobs
// in the background, and every result must match. Row 2 is deselected and t4 fails with status 1,
// so four rows are expected in the report and in Progress, with row 2 left incomplete in both
// runs.
void TestTransferRun::severalJobsGiveTheReportOfOneJob()
{
    QFETCH(int, jobs);
    QFETCH(bool, exportation);
    const tTableNames tables{Entry("t1", "f1"), Entry("t2", "f2", "select 2"), Entry("t3", "f3"),
                             Entry("t4", "f4"), Entry("t5", "f5")};
    // Each call builds its own FakeSteps and cTransfer, so the two runs share no calls or state.
    // The results are returned as copies that outlive the transfer.
    const auto run = [&](int jobCount, bool background, FakeView &view) {
        FakeSteps steps;
        steps.results.insert(QStringLiteral("out t4 /b/f4"),
                             CommandResult{"Error = [Microsoft] bad\n", 1, true, true});
        steps.results.insert(QStringLiteral("in t4 /b/f4"),
                             CommandResult{"Error = [Microsoft] bad\n", 1, true, true});
        cTransfer transfer(steps);
        transfer.Load(tables, exportation, QStringLiteral("/b/"));
        transfer.FlipSelected(2);
        transfer.SetJobs(jobCount);
        transfer.SetBackgroundRuns(background);
        // An import also asks the truncate question, so it needs one more answer.
        SetNextAnswers(exportation ? QList<Answer>{Yes, No} : QList<Answer>{Yes, Yes, No});
        transfer.Run(view);
        return std::make_tuple(transfer.Rapport, transfer.RapportTitles, transfer.InfosCheck,
                               transfer.Progress());
    };
    FakeView inTurnView;
    const auto [report, titles, rows, progress] = run(1, false, inTurnView);
    FakeView view;
    const auto [jobsReport, jobsTitles, jobsRows, jobsProgress] = run(jobs, true, view);
    QCOMPARE(report.size(), 4);
    QCOMPARE(jobsReport, report);
    QCOMPARE(jobsTitles, titles);
    QCOMPARE(jobsProgress, progress);
    QCOMPARE(jobsProgress, 4);
    // Row by row, the outcome must not depend on how many jobs ran, and a run that was never
    // stopped marks no row as interrupted.
    for (int index = 0; index < rows.size(); ++index) {
        QCOMPARE(jobsRows.at(index).Complete, rows.at(index).Complete);
        QCOMPARE(jobsRows.at(index).Failed, rows.at(index).Failed);
        QCOMPARE(jobsRows.at(index).FailureLine, rows.at(index).FailureLine);
        QCOMPARE(jobsRows.at(index).Output, rows.at(index).Output);
        QVERIFY(!jobsRows.at(index).Interrupted);
    }
    QVERIFY(!jobsRows.at(2).Complete);
    QVERIFY(jobsRows.at(3).Failed);
    QVERIFY(view.events.contains(QStringLiteral("finished")));
}

// Seven rows with three jobs over held copies: a timer ends the newest running copy every
// millisecond, so rows end out of list order. That timer can only fire while Run handles events,
// so Run must keep the event loop going while copies are held. The checks then require that no
// more than three copies ran at once, that starts came in list order, and that the report still
// follows list order.
void TestTransferRun::upToJobsRowsRunAtOnceAndTheReportKeepsListOrder()
{
    HeldSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    tTableNames tables;
    for (int i = 1; i <= 7; ++i)
        tables.append(Entry(QStringLiteral("t%1").arg(i), QStringLiteral("f%1").arg(i)));
    transfer.Load(tables, true, QStringLiteral("/b/"));
    transfer.SetJobs(3);
    // Each time the copies run, the newest ends first.
    QTimer ender;
    // Ending the newest copy, not the oldest, is what makes the end order differ from the start
    // order.
    QObject::connect(&ender, &QTimer::timeout, [&steps] {
        if (!steps.held.isEmpty())
            steps.Finish(int(steps.held.size()) - 1);
    });
    ender.start(1);
    QStringList ends;
    view.onRowDone = [&ends, &transfer](int index) {
        ends.append(transfer.InfosCheck.at(index).tableName);
    };
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    // Every row started exactly once, and at most the job count ran together.
    QCOMPARE(steps.starts, 7);
    QCOMPARE(steps.maxRunning, 3);
    QCOMPARE(ends.size(), 7);
    // Guards the test itself: if the rows ended in list order, the report order below would prove
    // nothing.
    QVERIFY2(ends != (QStringList{"t1", "t2", "t3", "t4", "t5", "t6", "t7"}),
             "the rows should have ended out of list order");
    // Rows start in list order.
    QStringList starts;
    for (const QString &event : view.events)
        if (event.startsWith(QStringLiteral("start ")))
            starts.append(event);
    QCOMPARE(starts, (QStringList{"start 0", "start 1", "start 2", "start 3", "start 4", "start 5",
                                  "start 6"}));
    QStringList expected;
    for (int i = 1; i <= 7; ++i)
        expected.append(QStringLiteral("output of t%1 /b/f%1").arg(i));
    // HeldSteps names an ended copy without the operation, hence "output of t1 /b/f1" with no
    // "out".
    QCOMPARE(transfer.Rapport, expected);
    QCOMPARE(transfer.RapportTitles.first(), QStringLiteral("Table t1, data file /b/f1"));
    QCOMPARE(transfer.Progress(), 7);
}

// Even with three jobs, an import is expected to keep each truncation right before that table's
// own load. A refused t2 fails alone, and t3 still gets its truncation and load.
void TestTransferRun::importEmptiesEachTableRightBeforeItsOwnLoad()
{
    FakeSteps steps;
    steps.refusedTables = QStringList{"t2"};
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, false,
                  QStringLiteral("/b/"));
    transfer.SetJobs(3);
    SetNextAnswers({Yes, Yes, No});
    transfer.Run(view);
    QCOMPARE(steps.calls, (QStringList{"truncate t1", "in t1 /b/f1", "truncate t2", "truncate t3",
                                       "in t3 /b/f3"}));
    QVERIFY(transfer.InfosCheck.at(1).Failed);
    QCOMPARE(transfer.InfosCheck.at(1).FailureLine, QStringLiteral("truncate table t2"));
    QCOMPARE(transfer.Rapport,
             (QStringList{"output of in t1 /b/f1", "truncate table t2", "output of in t3 /b/f3"}));
}

// t3 throws when it is started while t1 and t2 are held. The exception may only leave Run once t2
// has ended as well. t4 is never started. The thrown start is not counted, so there are two
// starts.
void TestTransferRun::exceptionLetsRunningRowsEndAndStartsNoNewRow()
{
    HeldSteps steps;
    steps.throwingStart = QStringLiteral("t3");
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3"), Entry("t4", "f4")},
                  true, QStringLiteral("/b/"));
    transfer.SetJobs(2);
    // t1 ends; t3 cannot start; t2, still running, must end before the exception passes on.
    QTimer::singleShot(0, [&steps] { steps.Finish(0); });
    // Ends t2 later if it is still held; the guard avoids calling takeAt on an empty list.
    QTimer::singleShot(20, [&steps] {
        if (!steps.held.isEmpty())
            steps.Finish(0);
    });
    SetNextAnswers({Yes, Yes});
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, transfer.Run(view));
    QCOMPARE(steps.starts, 2);
    // Nothing may still be running when the exception reaches the caller.
    QVERIFY(steps.held.isEmpty());
    QVERIFY(transfer.InfosCheck.at(0).Complete);
    QVERIFY(transfer.InfosCheck.at(1).Complete);
    QVERIFY(!transfer.InfosCheck.at(2).Complete);
    QVERIFY(!transfer.InfosCheck.at(3).Complete);
    QCOMPARE(transfer.Rapport, (QStringList{"output of t1 /b/f1", "output of t2 /b/f2"}));
    QVERIFY(!view.events.contains(QStringLiteral("report")));
    QVERIFY(!transfer.Running());
}

// Two jobs over held copies. The stop passes its grace time to StopAll and starts no new row. The
// copies that were running end complete, interrupted and failed. t4 never starts, and Stopping is
// false again once Run returns.
void TestTransferRun::stopStartsNoNewRowAndMarksTheRunningOnesInterrupted()
{
    HeldSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3"), Entry("t4", "f4")},
                  true, QStringLiteral("/b/"));
    transfer.SetJobs(2);
    transfer.SetBackgroundRuns(true);
    // t1 ends; t3 starts in its place; then the run is stopped while t2 and t3 run.
    QTimer::singleShot(0, [&steps, &transfer] {
        steps.Finish(0);
        QTimer::singleShot(0, [&transfer] { transfer.Stop(1234); });
    });
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    QCOMPARE(steps.stopGrace, 1234);
    QCOMPARE(steps.starts, 3);
    QVERIFY(!transfer.InfosCheck.at(0).Interrupted);
    QVERIFY(!transfer.InfosCheck.at(0).Failed);
    for (const int index : {1, 2}) {
        QVERIFY(transfer.InfosCheck.at(index).Complete);
        QVERIFY(transfer.InfosCheck.at(index).Interrupted);
        QVERIFY(transfer.InfosCheck.at(index).Failed);
    }
    QVERIFY(!transfer.InfosCheck.at(3).Complete);
    QCOMPARE(transfer.Rapport.size(), 3);
    QVERIFY(!transfer.Running());
    QVERIFY(!transfer.Stopping());
}

// Stop is called from inside the start of t2, before HeldSteps holds that copy. StopAll therefore
// ends only t1, and the run is expected to stop t2 once its start returns. held is empty at the
// end, t2 is interrupted, and t3 is never started.
void TestTransferRun::aStopDuringAStartReachesThatCopy()
{
    // The steps take their time over the second start, and the run is stopped meanwhile.
    class SlowStartSteps : public HeldSteps
    {
    public:
        void Start(Operation operation, const QString &subject, const QString &filePath,
                   Done done) override
        {
            if (subject == QStringLiteral("t2") && onSlowStart)
                onSlowStart();
            HeldSteps::Start(operation, subject, filePath, std::move(done));
        }
        std::function<void()> onSlowStart;
    };
    SlowStartSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("t1", "f1"), Entry("t2", "f2"), Entry("t3", "f3")}, true,
                  QStringLiteral("/b/"));
    transfer.SetJobs(3);
    // The grace time 321 must reach StopAll unchanged.
    steps.onSlowStart = [&transfer] { transfer.Stop(321); };
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    // t1 was stopped by the stop itself, t2 right after its start; t3 never started.
    QCOMPARE(steps.starts, 2);
    QVERIFY(steps.held.isEmpty());
    QCOMPARE(steps.stopGrace, 321);
    QVERIFY(transfer.InfosCheck.at(1).Interrupted);
    QVERIFY(!transfer.InfosCheck.at(2).Complete);
}

// The same order is expected with one job and with three.
void TestTransferRun::relatedTablesAreEmptiedFirstInKeyOrder_data()
{
    QTest::addColumn<int>("jobs");
    QTest::newRow("one job") << 1;
    QTest::newRow("three jobs") << 3;
}

// orders references customers and lines references orders. With SetEmptyRelated, every table is
// expected to be emptied before the first load, the referencing tables first. Tables that another
// table references are emptied with delete, the others with truncate. Then come the loads in list
// order with no truncation of their own. Last, each table's constraints are checked in list order.
void TestTransferRun::relatedTablesAreEmptiedFirstInKeyOrder()
{
    QFETCH(int, jobs);
    RelatedSteps steps;
    steps.keys = {{"dbo.orders", "dbo.customers"}, {"dbo.lines", "dbo.orders"}};
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load(
        {Entry("customers", "c"), Entry("orders", "o"), Entry("lines", "l"), Entry("plain", "p")},
        false, QStringLiteral("/b/"));
    transfer.SetJobs(jobs);
    // Turns on emptying of all tables up front, by key order, in place of the per-row truncation.
    transfer.SetEmptyRelated(true);
    SetNextAnswers({Yes, Yes, No});
    transfer.Run(view);
    // Everything is emptied before the first load, referencing tables first; then the loads in
    // list order with no truncation of their own; then the keys are checked.
    QCOMPARE(steps.calls.mid(0, 5), (QStringList{"keys", "truncate lines", "delete orders",
                                                 "delete customers", "truncate plain"}));
    QCOMPARE(steps.calls.mid(5, 4), (QStringList{"in customers /b/c", "in orders /b/o",
                                                 "in lines /b/l", "in plain /b/p"}));
    QCOMPARE(steps.calls.mid(9),
             (QStringList{"check customers", "check orders", "check lines", "check plain"}));
    for (const rInfoCheck &row : transfer.InfosCheck) {
        QVERIFY2(!row.Failed, qPrintable(row.FailureLine));
        QVERIFY(row.Complete);
    }
}

// The first entry has an empty table name and only a query, so it has nothing to empty. Only
// customers is emptied, and no call names an empty table.
void TestTransferRun::aRowWithoutATableHasNothingToEmpty()
{
    RelatedSteps steps;
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("", "q", "select 1"), Entry("customers", "c")}, false,
                  QStringLiteral("/b/"));
    transfer.SetEmptyRelated(true);
    SetNextAnswers({Yes, Yes, No});
    transfer.Run(view);
    QCOMPARE(steps.calls.mid(0, 2), (QStringList{"keys", "truncate customers"}));
    // Compares whole entries of the list, so this only finds a "truncate " with no table after it.
    QVERIFY(!steps.calls.contains(QStringLiteral("truncate ")));
    QVERIFY(!steps.calls.contains(QStringLiteral("delete ")));
}

// customers is referenced by dbo.orders, which is not in the list, so emptying it could break that
// key. Nothing is emptied or loaded. Each row ends complete and failed with that reason, and still
// counts toward Progress and the report.
void TestTransferRun::aTableOutsideTheRunStopsTheEmptying()
{
    RelatedSteps steps;
    steps.keys = {{"dbo.orders", "dbo.customers"}};
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("customers", "c"), Entry("plain", "p")}, false, QStringLiteral("/b/"));
    transfer.SetEmptyRelated(true);
    SetNextAnswers({Yes, Yes, No});
    transfer.Run(view);
    // Nothing emptied, nothing loaded; every row says why.
    QCOMPARE(steps.calls, QStringList{"keys"});
    for (const rInfoCheck &row : transfer.InfosCheck) {
        QVERIFY(row.Failed);
        QVERIFY(row.Complete);
        QVERIFY2(row.FailureLine.contains(
                     QStringLiteral("dbo.orders references customers, and is not in the list")),
                 qPrintable(row.FailureLine));
    }
    QCOMPARE(transfer.Rapport.size(), 2);
    QCOMPARE(transfer.Progress(), 2);
    QVERIFY(view.events.contains(QStringLiteral("finished")));

    // Without the setting, emptying works as it always did: one table at a time.
    RelatedSteps plainSteps;
    plainSteps.keys = steps.keys;
    cTransfer plain(plainSteps);
    plain.Load({Entry("customers", "c")}, false, QStringLiteral("/b/"));
    SetNextAnswers({Yes, Yes, No});
    // The same view is reused; its events from the first run stay and are not checked here.
    plain.Run(view);
    QCOMPARE(plainSteps.calls, (QStringList{"truncate customers", "in customers /b/c"}));
}

// The check after the loads throws for orders. That row fails with the foreign-key message as its
// failure line, a CheckFailed verdict and a title that says it breaks a constraint, while
// customers stays unfailed.
void TestTransferRun::aBrokenKeyAfterTheLoadsFailsItsTable()
{
    RelatedSteps steps;
    steps.keys = {{"dbo.orders", "dbo.customers"}};
    steps.brokenTable = QStringLiteral("orders");
    FakeView view;
    cTransfer transfer(steps);
    transfer.Load({Entry("customers", "c"), Entry("orders", "o")}, false, QStringLiteral("/b/"));
    transfer.SetEmptyRelated(true);
    SetNextAnswers({Yes, Yes, No});
    transfer.Run(view);
    QVERIFY(!transfer.InfosCheck.at(0).Failed);
    QVERIFY(transfer.InfosCheck.at(1).Failed);
    QVERIFY2(transfer.InfosCheck.at(1).FailureLine.contains(QStringLiteral("FOREIGN KEY")),
             qPrintable(transfer.InfosCheck.at(1).FailureLine));
    QCOMPARE(transfer.InfosCheck.at(1).verdict, rInfoCheck::Verdict::CheckFailed);
    QVERIFY2(transfer.RapportTitles.at(1).contains(QStringLiteral("breaks a constraint")),
             qPrintable(transfer.RapportTitles.at(1)));
}

// With SetSaveLayout, each table export is followed by a layout save to the same data path. A
// query row gets none, and a failing save fails its row. A QTemporaryDir is used because the run
// writes a manifest into the folder, which is read back below.
void TestTransferRun::layoutsAreSavedAfterTableExports()
{
    QTemporaryDir folder;
    RelatedSteps steps;
    steps.layoutFailing = QStringLiteral("bad");
    FakeView view;
    cTransfer transfer(steps);
    const QString path = folder.path() + QLatin1Char('/');
    transfer.Load({Entry("t", "t.dat"), Entry("q", "q.dat", "select 1"), Entry("bad", "bad.dat")},
                  true, path);
    transfer.SetSaveLayout(true);
    SetNextAnswers({Yes, No});
    transfer.Run(view);
    // A query row gets no layout; a layout that fails fails its row.
    QCOMPARE(steps.calls,
             (QStringList{"out t " + path + "t.dat", "layout t " + path + "t.dat",
                          "queryout select 1 " + path + "q.dat", "out bad " + path + "bad.dat",
                          "layout bad " + path + "bad.dat"}));
    QVERIFY(!transfer.InfosCheck.at(0).Failed);
    QVERIFY(!transfer.InfosCheck.at(1).Failed);
    QVERIFY(transfer.InfosCheck.at(2).Failed);
    QVERIFY2(transfer.InfosCheck.at(2).FailureLine.startsWith(
                 QStringLiteral("The table's layout was not saved: Error =")),
             qPrintable(transfer.InfosCheck.at(2).FailureLine));
    // The manifest records a layout file only for saved layouts, named as the data file plus
    // ".fmt". The query row and the row whose save failed record none.
    cManifest manifest;
    QCOMPARE(manifest.Load(path), cManifest::State::Read);
    QCOMPARE(manifest.Entry("t.dat")->layoutFile, QStringLiteral("t.dat.fmt"));
    QCOMPARE(manifest.Entry("q.dat")->layoutFile, QString());
    QCOMPARE(manifest.Entry("bad.dat")->layoutFile, QString());
}

// Percent is expected to drop any fraction: 1 of 3 gives 100 / 3 = 33, 2 of 3 gives 66, and 999999
// of 1000000 gives 99, not 100. An empty range gives 0.
void TestTransferRun::percentIsTruncated_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("expected");
    QTest::newRow("empty range") << 0 << 0 << 0;
    QTest::newRow("one of three") << 1 << 3 << 33;
    QTest::newRow("two of three") << 2 << 3 << 66;
    QTest::newRow("all") << 7 << 7 << 100;
    QTest::newRow("large") << 999999 << 1000000 << 99;
}

void TestTransferRun::percentIsTruncated()
{
    QFETCH(int, progress);
    QFETCH(int, range);
    QFETCH(int, expected);
    QCOMPARE(cTransfer::Percent(progress, range), expected);
}

// DataFileFound is expected to accept hidden files, folders, files in subfolders and dangling
// links. It takes * and ? as wildcards, with ? needing exactly one character, and brackets as
// plain characters. Letter case must match. A path ending in a separator, or a wildcard under a
// missing folder, is not found.
void TestTransferRun::dataFileSearch_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::addColumn<bool>("found");
    QTest::newRow("ordinary file") << "orders.bak" << true;
    QTest::newRow("missing file") << "missing.bak" << false;
    QTest::newRow("hidden file") << ".hidden.bak" << true;
    QTest::newRow("folder") << "archive" << true;
    QTest::newRow("file inside a folder") << "archive/inner.bak" << true;
    QTest::newRow("star wildcard") << "ord*.bak" << true;
    QTest::newRow("question mark wildcard") << "order?.bak" << true;
    QTest::newRow("question mark needs one character") << "orders?.bak" << false;
    QTest::newRow("wildcard without match") << "*.dat" << false;
    QTest::newRow("wildcard matching a hidden file") << ".hid*" << true;
    QTest::newRow("wildcard matching a folder") << "arch*" << true;
    QTest::newRow("brackets are no wildcard") << "[o]rders.bak" << false;
    QTest::newRow("literal brackets") << "[x].bak" << true;
    QTest::newRow("letter case counts") << "ORDERS.BAK" << false;
    QTest::newRow("dangling link") << "dangling.bak" << true;
    QTest::newRow("path ending with a separator") << "archive/" << false;
    QTest::newRow("wildcard in a missing folder") << "nowhere/*" << false;
}

// Each file is made by creating its parent folder and opening the file for writing, which leaves
// it empty; the QFile closes when it goes out of scope.
void TestTransferRun::dataFileSearch()
{
    QFETCH(QString, relativePath);
    QFETCH(bool, found);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QDir dir(folder.path());
    for (const QString &name : {QStringLiteral("orders.bak"), QStringLiteral(".hidden.bak"),
                                QStringLiteral("archive/inner.bak"), QStringLiteral("[x].bak")}) {
        QVERIFY(dir.mkpath(QFileInfo(dir.filePath(name)).path()));
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // Makes "dangling.bak" a link to "gone", which is never created, so the link exists while its
    // target does not.
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("gone")),
                        dir.filePath(QStringLiteral("dangling.bak"))));
    // The relative path, wildcards included, is appended to the folder as plain text.
    QCOMPARE(cTransfer::DataFileFound(folder.path() + QLatin1Char('/') + relativePath), found);
}

// PresentEntries is expected to keep the entries whose file exists at the folder text joined
// directly to the file name. With "backup/", "a.bak" is found inside the folder. Without the
// slash, "backup" plus "b.bak" names "backupb.bak" next to it. The wildcard entry matches in both
// cases, and an entry with a query is kept when its file exists.
void TestTransferRun::presentEntriesRunFolderAndFileNameTogether()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString root = folder.path() + QLatin1Char('/');
    QVERIFY(QDir(root).mkpath(QStringLiteral("backup")));
    for (const QString &name : {QStringLiteral("backup/a.bak"), QStringLiteral("backupb.bak")}) {
        QFile file(root + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const tTableNames tables{Entry("ta", "a.bak", "select 1"), Entry("tb", "b.bak"),
                             Entry("tc", "c.bak"), Entry("td", "*.bak")};
    // With a final "/" only the files inside the folder count.
    QCOMPARE(cTransfer::PresentEntries(tables, root + QStringLiteral("backup/")),
             (tTableNames{tables.at(0), tables.at(3)}));
    // Without it the folder text runs into the file name, wildcard included.
    QCOMPARE(cTransfer::PresentEntries(tables, root + QStringLiteral("backup")),
             (tTableNames{tables.at(1), tables.at(3)}));
    // An empty list gives an empty result.
    QVERIFY(cTransfer::PresentEntries({}, root).isEmpty());
}

// Starts a QCoreApplication with no GUI; its event loop is what lets the timers and posted
// callbacks above run during Run.
QTEST_GUILESS_MAIN(TestTransferRun)
#include "tst_transferrun.moc"
