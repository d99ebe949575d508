// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/cTransfer.h"

#include "engine/bulkcopy/BulkCopy.h"
#include "engine/core/Exceptions.h"

#include "engine/core/Tools.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace
{
// Joins the folder and the data file names; Qt accepts "/" on every platform.
const QString Separator = QStringLiteral("/");

// The wildcards of a file search, * (any run) and ? (one character); everything else literal.
QRegularExpression WildcardPattern(const QString &name)
{
    // Example: "t?x*.dat" becomes t.x.*\.dat, anchored, so the whole entry name must match:
    // "t1xab.dat" matches, "t12x.dat" does not.
    QString pattern;
    for (const QChar c : name) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
    // DotMatchesEverything lets * and ? match line breaks as well.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

void cTransferSteps::Start(Operation operation, const QString &subject, const QString &filePath,
                           Done done)
{
    CommandResult result;
    switch (operation) {
    case Operation::ExportTable:
        result = ExportTable(subject, filePath);
        break;
    case Operation::ExportQuery:
        result = ExportQuery(subject, filePath);
        break;
    case Operation::ImportTable:
        result = ImportTable(subject, filePath);
        break;
    }
    // The result is handed on from the event loop and never inside Start, so the caller's own
    // bookkeeping after Start comes first; this needs a running event loop.
    QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
}

rForeignKeys cTransferSteps::ForeignKeys()
{
    // With no keys, PlanEmptying truncates every table in list order and blocks nothing.
    return rForeignKeys{{}, QStringLiteral("dbo")};
}

void cTransferSteps::EmptyTable(const QString &tableName, bool useDelete)
{
    Q_UNUSED(useDelete);
    // These steps only truncate, so useDelete is ignored, and a false return becomes an
    // EDatabaseError.
    if (!TruncateTable(tableName))
        throw EDatabaseError(QStringLiteral("The table %1 was not emptied: the connection was "
                                            "not open.")
                                 .arg(tableName));
}

bool cTransferSteps::CheckConstraints(const QString &tableName)
{
    Q_UNUSED(tableName);
    // False, with no exception thrown; CheckRelatedTables acts only on a thrown EDatabaseError.
    return false;
}

CommandResult cTransferSteps::SaveLayout(const QString &tableName, const QString &filePath)
{
    Q_UNUSED(tableName);
    Q_UNUSED(filePath);
    CommandResult result;
    // Only the output is set; every other field keeps CommandResult's defaults.
    result.output = QStringLiteral("These steps cannot save a table's layout.\n");
    return result;
}

void cTransferSteps::StopAll(int graceMs)
{
    // Steps that only block have nothing running to stop.
    Q_UNUSED(graceMs);
}

std::optional<qint64> cTransferSteps::CountRows(const QString &tableName)
{
    Q_UNUSED(tableName);
    // No count leaves an import row "not verified" in FinishRow.
    return std::nullopt;
}

cTransferSteps::rOrigin cTransferSteps::Origin() const
{
    return {};
}

QString cTransfer::ProgramVersion()
{
    return QStringLiteral(ORVEL_VERSION);
}

cTransfer::cTransfer(cTransferSteps &steps) : m_steps(steps) {}

void cTransfer::SetJobs(int jobs)
{
    // Example: 0 becomes 1, and any count above MaxJobs becomes MaxJobs.
    FJobs = std::clamp(jobs, 1, MaxJobs);
}

void cTransfer::Stop(int graceMs)
{
    // Ignored when no run is under way or a stop is already in progress; the grace is kept so that
    // RunConcurrently can stop a copy that started after this call.
    if (!FRunning || FStopping)
        return;
    FStopping = true;
    FStopGraceMs = graceMs;
    m_steps.StopAll(graceMs);
}

void cTransfer::Load(const tTableNames &tablist, bool exportation, const QString &folder)
{
    // Loading replaces every row: each one is selected and not complete, and SetFolder then builds
    // its file path.
    FExportation = exportation;
    fTitle = exportation ? QStringLiteral("Export") : QStringLiteral("Import");
    InfosCheck.clear();
    InfosCheck.reserve(tablist.size());
    for (const rTableInformation &entry : tablist) {
        rInfoCheck row;
        row.selected = true;
        row.tableName = entry.tablename;
        row.script = entry.script;
        row.EntryFileName = entry.filename;
        row.Complete = false;
        InfosCheck.append(row);
    }
    SetFolder(folder);
}

void cTransfer::SetFolder(const QString &folder)
{
    m_folder = folder;
    // Each row's path is rebuilt from the new folder and the file name part of its configured
    // entry, so changing the folder moves every row at once.
    const QString prefix = IncludeTrailingText(folder, Separator);
    for (rInfoCheck &row : InfosCheck)
        row.FileName = prefix + FileNamePart(row.EntryFileName);
}

QString cTransfer::BackupFolder(const QString &configured)
{
    // An empty setting falls back to BackupPath.
    return configured.isEmpty() ? BackupPath : configured;
}

QString cTransfer::OneLine(const QString &text)
{
    // Each run of CR and LF characters becomes one space: "a\r\n\nb" gives "a b".
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    return line;
}

QString cTransfer::ReportTitle(const rInfoCheck &row)
{
    // One line, whatever the names hold.
    QString title =
        QStringLiteral("Table %1, data file %2").arg(OneLine(row.tableName), OneLine(row.FileName));
    // The verdict text is added once there is one; CheckRelatedTables finds titles by the "Table
    // %1, " prefix built here.
    if (row.verdict != rInfoCheck::Verdict::None)
        title += QStringLiteral(": ") + OneLine(row.VerdictText);
    return title;
}

void cTransfer::FlipSelected(int index)
{
    // Indices out of range are ignored.
    if (index >= 0 && index < InfosCheck.size())
        InfosCheck[index].selected = !InfosCheck[index].selected;
}

int cTransfer::Percent(int progress, int range)
{
    if (range <= 0)
        return 0;
    // The value is widened before multiplying so that a large progress cannot overflow int; for
    // example, 3 of 7 gives 300 / 7 = 42, rounded down, and a range of 0 or less gives 0.
    return int(qint64(progress) * 100 / range);
}

void cTransfer::Run(cTransferView &view)
{
    // Between rows pending events are processed, so Action can be pressed again mid-run.
    if (FRunning)
        return;
    // The guard clears both flags on every return, including an exception thrown by a row.
    FRunning = true;
    FStopping = false;
    const auto stopped = qScopeGuard([this] {
        FRunning = false;
        FStopping = false;
    });

    // Declining here ends the run before anything is touched.
    if (!view.Ask(cTransferView::Question::Run,
                  QStringLiteral("Do you want to ") + fTitle + QStringLiteral(" datas ?")))
        return;

    FRange = int(InfosCheck.size());
    view.RangeChanged(FRange);

    bool truncate = false;
    // Only an import is asked whether to empty its tables.
    if (!FExportation)
        truncate =
            view.Ask(cTransferView::Question::Truncate,
                     QStringLiteral("Do you want to truncate table before restoring datas ?"));

    // There is one record per row of the list, unselected rows included, so a row's index finds
    // its record.
    m_rowRuns.assign(size_t(InfosCheck.size()), rRowRun());
    m_runProblem.clear();
    PrepareManifest();

    FEmptiedBeforehand = false;
    const auto related = qScopeGuard([this] { FEmptiedBeforehand = false; });
    // All tables are emptied first, in foreign key order, only for an import that truncates with
    // FEmptyRelated set; the rows then skip their own truncate.
    if (!FExportation && truncate && FEmptyRelated) {
        // When a blocker stops the emptying, every selected row has already been ended and
        // reported, so no row starts and the run only finishes and offers the report.
        if (!EmptyRelatedTables(view)) {
            view.RunFinished();
            if (view.Ask(cTransferView::Question::ConsultReport,
                         QStringLiteral("Traitement complete, do you want to consult repport ?")))
                view.ShowReport(Rapport, RapportTitles);
            return;
        }
        FEmptiedBeforehand = true;
    }

    {
        // However the rows end, the manifest lists what they wrote, on the disk, before the
        // run reports.
        const auto manifest = qScopeGuard([this] { FinishManifest(); });
        // Several jobs, or a background run, go through the event loop; otherwise the rows run one
        // after another, and a stop takes effect between rows.
        if (FJobs > 1 || FBackground) {
            RunConcurrently(view, truncate);
        } else {
            for (int index = 0; index < InfosCheck.size() && !FStopping; ++index) {
                if (!InfosCheck.at(index).selected)
                    continue;
                view.RowStarting(index);
                // The next selected row is passed so that FinishRow can set that row's manifest
                // entry aside before its export rewrites the file.
                ProcessRow(index, truncate, UpcomingRow(index + 1));
                ++FProgress;
                InfosCheck[index].Complete = true;
                view.RowDone(index);
            }
        }
    }
    // Constraints are checked only when every table was emptied beforehand and the run was not
    // stopped.
    if (FEmptiedBeforehand && !FStopping)
        CheckRelatedTables();
    view.RunFinished();

    if (view.Ask(cTransferView::Question::ConsultReport,
                 QStringLiteral("Traitement complete, do you want to consult repport ?")))
        view.ShowReport(Rapport, RapportTitles);
}

void cTransfer::RunConcurrently(cTransferView &view, bool truncate)
{
    // The report keeps list order: each row's entry waits here until the run ends.
    std::vector<std::optional<QString>> entries(size_t(InfosCheck.size()));
    // The loop runs until the last running row ends; startMore quits it.
    QEventLoop loop;
    int next = 0;
    int running = 0;
    // Holds the first exception from any row; no further rows start, the running ones drain, and
    // it is rethrown after the report.
    std::exception_ptr error;
    // The callbacks of rows still running when this function has left must find nothing.
    const auto alive = std::make_shared<bool>(true);
    // The callbacks capture locals by reference; once this is false, a callback that arrives after
    // the function has left returns before touching them.
    const auto gone = qScopeGuard([&alive] { *alive = false; });

    // Each row's end goes into its own slot of entries, so the report can follow list order
    // whatever order the rows end in.
    const auto ended = [&](int index, const QString &entry, const QString &failure) {
        entries[size_t(index)] = entry;
        EndRow(index, entry, failure);
        view.RowDone(index);
    };

    std::function<void()> startMore = [&] {
        // Rows start while fewer than FJobs are running; next also moves past unselected and
        // refused rows, so each index is tried only once.
        while (!error && !FStopping && running < FJobs && next < InfosCheck.size()) {
            const int index = next++;
            if (!InfosCheck.at(index).selected)
                continue;
            // A copy: the steps may process events, and nothing must hold a reference into the
            // list then.
            const rInfoCheck row = InfosCheck.at(index);
            view.RowStarting(index);
            try {
                // A refused row ends at once, without a copy, and never counts in running.
                if (const std::optional<QString> refusal = BeginRow(index, truncate)) {
                    SetVerdict(index, rInfoCheck::Verdict::CheckFailed, *refusal);
                    ended(index, *refusal, *refusal);
                    continue;
                }
                // Each row truncates its own table just before its load, unless all the tables
                // were emptied beforehand.
                if (!FExportation && truncate && !FEmptiedBeforehand &&
                    !m_steps.TruncateTable(row.tableName)) {
                    const QString entry = QStringLiteral("truncate table ") + row.tableName;
                    SetVerdict(index, rInfoCheck::Verdict::NotVerified,
                               QStringLiteral("not verified: the table was not emptied"));
                    ended(index, entry, entry);
                    continue;
                }
                using Operation = cTransferSteps::Operation;
                const Operation operation = !FExportation          ? Operation::ImportTable
                                            : row.script.isEmpty() ? Operation::ExportTable
                                                                   : Operation::ExportQuery;
                // An import loads the table whatever query the entry holds.
                const QString subject =
                    operation == Operation::ExportQuery ? row.script : row.tableName;
                // Counted before Start so that the guard below takes it back if Start throws; once
                // Start returns, the callback owns the decrement.
                ++running;
                auto notStarted = qScopeGuard([&running] { --running; });
                m_steps.Start(operation, subject, row.FileName,
                              [&, index, alive](const CommandResult &result) {
                                  if (!*alive)
                                      return;
                                  --running;
                                  // It was running when the run was told to stop.
                                  if (FStopping && (!cBulkCopy::FailureOf(result).isEmpty() ||
                                                    !result.exitedNormally))
                                      InfosCheck[index].Interrupted = true;
                                  QString failure;
                                  // UpcomingRow(next) is the row that this callback's startMore
                                  // will take next; after an error nothing more starts, so no
                                  // entry is set aside.
                                  try {
                                      // The row that takes its place starts next.
                                      failure = FinishRow(index, result, truncate,
                                                          error ? -1 : UpcomingRow(next));
                                  } catch (...) {
                                      if (!error)
                                          error = std::current_exception();
                                      // After an exception, the row keeps bcp's own failure.
                                      failure = cBulkCopy::FailureOf(result);
                                  }
                                  ended(index, result.output, failure);
                                  // Each row that ends frees a slot for the next one.
                                  startMore();
                              });
                notStarted.dismiss();
                // The start may have waited (bcp is asked its version once), and a stop that
                // came meanwhile did not reach the copy it was starting.
                if (FStopping)
                    m_steps.StopAll(FStopGraceMs);
            } catch (...) {
                // An exception from BeginRow, a truncate or Start stops further starts; rows
                // already running still finish.
                error = std::current_exception();
            }
        }
        // This is also reached when nothing was started, so the loop below is then not entered.
        if (running == 0)
            loop.quit();
    };

    startMore();
    // User input events are held back while this loop runs.
    if (running > 0)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    // Only rows that ended have an entry, and they are reported in list order.
    for (int index = 0; index < InfosCheck.size(); ++index)
        if (entries[size_t(index)])
            AddToReport(InfosCheck.at(index), *entries[size_t(index)]);
    // Rethrown only after the report, so the rows that did end still appear in it.
    if (error)
        std::rethrow_exception(error);
}

void cTransfer::EndRow(int index, const QString &entry, const QString &failure)
{
    // This is the concurrent path's end of a row; it counts progress and completion itself,
    // whereas the sequential loop in Run does that after ProcessRow.
    rInfoCheck &row = InfosCheck[index];
    row.Output = entry;
    row.Failed = !failure.isEmpty();
    row.FailureLine = failure;
    ++FProgress;
    row.Complete = true;
}

void cTransfer::AddToReport(const rInfoCheck &row, const QString &entry)
{
    // Entries and titles grow together, one title per entry, which CheckRelatedTables relies on
    // when it retitles.
    Rapport.append(entry);
    RapportTitles.append(ReportTitle(row));
}

void cTransfer::ProcessRow(int index, bool truncate, int upcoming)
{
    // A copy: the steps may process events, and nothing must hold a reference into the list then.
    const rInfoCheck row = InfosCheck.at(index);
    // A refusal leaves the table untouched: nothing is truncated or loaded.
    if (const std::optional<QString> refusal = BeginRow(index, truncate)) {
        EndUnloaded(index, *refusal, rInfoCheck::Verdict::CheckFailed, *refusal);
        AddToReport(InfosCheck.at(index), *refusal);
        return;
    }
    CommandResult result;
    if (FExportation) {
        result = row.script.isEmpty() ? m_steps.ExportTable(row.tableName, row.FileName)
                                      : m_steps.ExportQuery(row.script, row.FileName);
    } else {
        // When the truncate reports false, the row stops here, unloaded, and counts as failed.
        if (truncate && !FEmptiedBeforehand && !m_steps.TruncateTable(row.tableName)) {
            const QString entry = QStringLiteral("truncate table ") + row.tableName;
            EndUnloaded(index, entry, rInfoCheck::Verdict::NotVerified,
                        QStringLiteral("not verified: the table was not emptied"));
            AddToReport(InfosCheck.at(index), entry);
            return;
        }
        result = m_steps.ImportTable(row.tableName, row.FileName);
    }
    // FinishRow may add a layout, manifest or row count problem to bcp's failure; the row records
    // whatever results.
    const QString failure = FinishRow(index, result, truncate, upcoming);
    InfosCheck[index].Output = result.output;
    InfosCheck[index].Failed = !failure.isEmpty();
    InfosCheck[index].FailureLine = failure;
    AddToReport(InfosCheck.at(index), result.output);
}

void cTransfer::EndUnloaded(int index, const QString &entry, rInfoCheck::Verdict verdict,
                            const QString &verdictText)
{
    rInfoCheck &row = InfosCheck[index];
    row.Output = entry;
    // Every unloaded row counts as failed, with its entry standing as its failure line.
    row.Failed = true;
    row.FailureLine = entry;
    SetVerdict(index, verdict, verdictText);
}

void cTransfer::SetVerdict(int index, rInfoCheck::Verdict verdict, const QString &text)
{
    InfosCheck[index].verdict = verdict;
    InfosCheck[index].VerdictText = text;
}

void cTransfer::PrepareManifest()
{
    // Reset for each run, so recording and any manifest problem come only from this run's folder.
    m_recordManifest = false;
    m_manifestProblem.clear();
    const QString path = cManifest::PathIn(m_folder);
    QString error;
    if (FExportation) {
        // Without its folder there is no backup to record; bcp reports that for each table.
        if (m_folder.isEmpty() || !QFileInfo(m_folder).isDir())
            return;
        m_recordManifest = true;
        // Leftovers of a killed save are cleared before reading, so the load sees a single
        // manifest.
        cManifest::RemoveLeftovers(m_folder);
        if (m_manifest.Load(m_folder, &error) != cManifest::State::Broken)
            return;
        // Its entries are not dropped silently: the file stays, under another name, and the
        // report says so.
        QString notice;
        // Moving a broken manifest aside lets this export start a new one; when it cannot be
        // moved, m_manifestProblem makes FinishRow mark each export that worked as CheckFailed.
        const QString aside = cManifest::KeepAside(m_folder, &error);
        if (aside.isEmpty()) {
            m_manifestProblem = QStringLiteral("The manifest %1 cannot be read and could not be "
                                               "moved aside (%2); this export is not recorded.")
                                    .arg(path, error);
            m_recordManifest = false;
            notice = m_manifestProblem;
        } else {
            notice =
                QStringLiteral("The manifest %1 could not be read (%2). It was kept as %3, and "
                               "a new manifest lists the tables of this export.")
                    .arg(path, error, aside);
        }
        Rapport.append(notice);
        RapportTitles.append(QStringLiteral("Manifest ") + path);
        return;
    }
    // On import, a broken manifest refuses every row through BeginRow; an absent one leaves each
    // row to Check with no entry.
    if (m_manifest.Load(m_folder, &error) == cManifest::State::Broken)
        m_manifestProblem =
            QStringLiteral("Not loaded: the manifest %1 cannot be read (%2); move it away to load "
                           "without checks")
                .arg(path, error);
}

std::optional<QString> cTransfer::BeginRow(int index, bool truncate)
{
    const rInfoCheck &row = InfosCheck.at(index);
    rRowRun &run = m_rowRuns[size_t(index)];
    // The row's record starts afresh each time the row begins, so nothing from an earlier run
    // carries over.
    run = rRowRun();
    run.started = QDateTime::currentDateTimeUtc();
    SetVerdict(index, rInfoCheck::Verdict::None, QString());
    const QString dataFile = QFileInfo(row.FileName).fileName();
    if (FExportation) {
        // Until its export ends, the file is no longer the one the entry describes.
        if (m_recordManifest && m_manifest.Remove(dataFile)) {
            QString error;
            if (!m_manifest.Save(m_folder, &error))
                run.saveError = error;
        }
        return std::nullopt;
    }
    // A broken manifest refuses every import row.
    if (!m_manifestProblem.isEmpty())
        return m_manifestProblem;
    run.entry = m_manifest.Entry(dataFile);
    const rFileCheck check = cManifest::Check(run.entry, row.FileName);
    if (check.outcome == rFileCheck::Outcome::Refused)
        return check.message;
    // The count before the load is needed only when rows are added to existing ones, to measure
    // the growth.
    if (!truncate)
        run.countBefore = m_steps.CountRows(row.tableName);
    return std::nullopt;
}

int cTransfer::UpcomingRow(int from) const
{
    // Once a stop has begun, no row is upcoming, so no entry is set aside for a row that will not
    // run.
    if (FStopping)
        return -1;
    for (int index = from; index < InfosCheck.size(); ++index)
        if (InfosCheck.at(index).selected)
            return index;
    return -1;
}

void cTransfer::FinishManifest()
{
    if (!FExportation || !m_recordManifest)
        return;
    QString problem;
    QString error;
    // Entries set aside for rows this export did not reach go back and are saved; the folder is
    // then flushed once for the whole run, and the flush is skipped when that save fails.
    if (m_manifest.PutBack() && !m_manifest.Save(m_folder, &error))
        problem = QStringLiteral("The manifest %1 could not be written (%2); it may lack the "
                                 "entries of tables that this export did not reach.")
                      .arg(cManifest::PathIn(m_folder), error);
    else if (!cManifest::FlushFolder(m_folder, &error))
        problem = QStringLiteral("The backup folder %1 could not be written to the disk (%2); "
                                 "its data files and manifest may be incomplete.")
                      .arg(m_folder, error);
    // Left empty when both the manifest and the folder reached the disk.
    m_runProblem = problem;
    if (problem.isEmpty())
        return;
    Rapport.append(problem);
    RapportTitles.append(QStringLiteral("Manifest ") + cManifest::PathIn(m_folder));
}

QString cTransfer::FinishRow(int index, const CommandResult &result, bool truncate, int upcoming)
{
    const rInfoCheck &row = InfosCheck.at(index);
    rRowRun &run = m_rowRuns[size_t(index)];
    // bcp's own failure comes first; each later step adds one only while it is still empty.
    QString failure = cBulkCopy::FailureOf(result);
    const std::optional<qint64> reported = cManifest::RowsCopied(result.output);
    using Verdict = rInfoCheck::Verdict;

    if (FExportation) {
        // An unrecorded export still saves its layout, and a manifest that could not be moved
        // aside turns a success into CheckFailed.
        if (!m_recordManifest) {
            if (failure.isEmpty() && FSaveLayout && row.script.isEmpty())
                failure = SaveRowLayout(index);
            if (!m_manifestProblem.isEmpty() && failure.isEmpty()) {
                SetVerdict(index, Verdict::CheckFailed, m_manifestProblem);
                failure = m_manifestProblem;
            }
            return failure;
        }
        // Layouts are saved only for table exports that worked; the layout's name reaches the
        // entry through run.layoutFile.
        if (failure.isEmpty() && FSaveLayout && row.script.isEmpty())
            failure = SaveRowLayout(index);
        rManifestEntry entry;
        entry.table = row.tableName;
        entry.query = row.script;
        entry.dataFile = QFileInfo(row.FileName).fileName();
        entry.rowsCopied = reported;
        entry.started = run.started;
        entry.ended = QDateTime::currentDateTimeUtc();
        // An exit status is set only for a bcp that started and exited normally.
        if (result.started && result.exitedNormally)
            entry.bcpExitStatus = result.exitCode;
        entry.failed = !failure.isEmpty();
        entry.firstErrorLine = failure;
        const cTransferSteps::rOrigin origin = m_steps.Origin();
        entry.server = origin.server;
        entry.database = origin.database;
        entry.user = origin.user;
        entry.programVersion = ProgramVersion();
        entry.layoutFile = run.layoutFile;
        qint64 size = 0;
        QString sha256;
        QString readError;
        // With no data file, size and SHA-256 stay unset; an unreadable file fails the entry,
        // which keeps bcp's error line if it already had one.
        if (QFileInfo::exists(row.FileName)) {
            if (cManifest::Fingerprint(row.FileName, &size, &sha256, &readError)) {
                entry.size = size;
                entry.sha256 = sha256;
            } else if (!entry.failed) {
                entry.failed = true;
                entry.firstErrorLine =
                    QStringLiteral("The data file could not be read: ") + readError;
            }
        }
        // Example: for rows a, b and c exported in turn, finishing a puts a's entry and sets b's
        // aside, so one save both records a and drops b's old entry before b rewrites its file.
        m_manifest.Put(entry);
        // Its file is about to be rewritten: its entry goes in this save rather than in one of
        // its own.
        if (upcoming >= 0)
            m_manifest.SetAside(QFileInfo(InfosCheck.at(upcoming).FileName).fileName());
        // error starts as BeginRow's save error, so a failure of either save is named in the
        // problem below.
        QString error = run.saveError;
        const bool saved = m_manifest.Save(m_folder, &error);
        // Unsaved, the entry set aside is still on the disk: the next row's start removes it.
        if (!saved)
            m_manifest.PutBack();
        // A lost save, now or at the row's start, marks the row CheckFailed; bcp's failure, if
        // there is one, stays the failure line.
        if (!saved || !run.saveError.isEmpty()) {
            const QString problem = QStringLiteral("The manifest %1 could not be written (%2); "
                                                   "this export is not recorded")
                                        .arg(cManifest::PathIn(m_folder), error);
            SetVerdict(index, Verdict::CheckFailed, problem);
            if (failure.isEmpty())
                failure = problem;
        } else if (failure.isEmpty() && entry.failed) {
            // The data file could not be read back.
            failure = entry.firstErrorLine;
        }
        return failure;
    }

    // For an import, a failed load is not counted.
    if (!failure.isEmpty()) {
        SetVerdict(index, Verdict::NotVerified, QStringLiteral("not verified: the load failed"));
        return failure;
    }
    // These verdicts leave failure empty: an unverified row is not a failed one.
    const auto notVerified = [&](const QString &reason) {
        SetVerdict(index, Verdict::NotVerified, QStringLiteral("not verified: ") + reason);
        return failure;
    };
    const std::optional<qint64> after = m_steps.CountRows(row.tableName);
    if (!after)
        return notVerified(QStringLiteral("the table's rows could not be counted"));
    QString mismatch;
    if (truncate) {
        // After truncating, the table should hold exactly the exported rows: the manifest's count
        // when it has one, otherwise bcp's. For example, a manifest count of 120 and a table of
        // 118 rows gives a mismatch.
        const bool fromManifest = run.entry && run.entry->rowsCopied;
        const std::optional<qint64> expected = fromManifest ? run.entry->rowsCopied : reported;
        if (!expected)
            return notVerified(QStringLiteral("no row count to compare with (%1 rows in the "
                                              "table)")
                                   .arg(*after));
        if (*after != *expected)
            mismatch = (fromManifest ? QStringLiteral("The table holds %1 rows after the load, but "
                                                      "%2 rows were exported (the manifest's rows)")
                                     : QStringLiteral("The table holds %1 rows after the load, but "
                                                      "bcp reported %2 rows copied"))
                           .arg(*after)
                           .arg(*expected);
    } else {
        // Without truncating, the growth must equal bcp's count: 50 before, 80 after and 30
        // reported is a match, while 25 reported is a mismatch.
        if (!run.countBefore)
            return notVerified(QStringLiteral("the table's rows could not be counted before the "
                                              "load"));
        if (!reported)
            return notVerified(QStringLiteral("bcp reported no rows copied"));
        const qint64 growth = *after - *run.countBefore;
        if (growth != *reported)
            mismatch = QStringLiteral("The table grew by %1 rows (%2 before the load, %3 after), "
                                      "but bcp reported %4 rows copied")
                           .arg(growth)
                           .arg(*run.countBefore)
                           .arg(*after)
                           .arg(*reported);
    }
    if (!mismatch.isEmpty()) {
        SetVerdict(index, Verdict::CheckFailed, mismatch);
        return mismatch;
    }
    // Verified needs both a matching count and a manifest entry.
    if (!run.entry)
        return notVerified(
            QStringLiteral("the data file has no manifest entry (the row count matches)"));
    SetVerdict(index, Verdict::Verified, QStringLiteral("verified"));
    return failure;
}

QString cTransfer::SaveRowLayout(int index)
{
    const rInfoCheck row = InfosCheck.at(index);
    const CommandResult result = m_steps.SaveLayout(row.tableName, row.FileName);
    const QString failure = cBulkCopy::FailureOf(result);
    if (failure.isEmpty()) {
        // Only the name is kept, as the manifest refers to files beside the data file by name.
        m_rowRuns[size_t(index)].layoutFile =
            QFileInfo(cBulkCopy::LayoutFileOf(row.FileName)).fileName();
        return QString();
    }
    // The prefix tells a layout failure apart from bcp's own.
    return QStringLiteral("The table's layout was not saved: ") + failure;
}

bool cTransfer::EmptyRelatedTables(cTransferView &view)
{
    QStringList tables;
    QList<int> rows;
    // Only selected rows take part; rows keeps their indices so they can be ended if there is a
    // blocker.
    for (int index = 0; index < InfosCheck.size(); ++index) {
        if (!InfosCheck.at(index).selected)
            continue;
        rows << index;
        tables << InfosCheck.at(index).tableName;
    }
    // A data file that its manifest entry refuses keeps its table out of the run: it is neither
    // emptied nor loaded, and a key that ties it to another table stops the emptying.
    QStringList refusedTables;
    QStringList toEmpty;
    for (const int index : rows) {
        const rInfoCheck &row = InfosCheck.at(index);
        // This is the same refusal that BeginRow would give, worked out here so that refused
        // tables are not emptied.
        QString refusal = m_manifestProblem;
        if (refusal.isEmpty()) {
            const rFileCheck check = cManifest::Check(
                m_manifest.Entry(QFileInfo(row.FileName).fileName()), row.FileName);
            if (check.outcome == rFileCheck::Outcome::Refused)
                refusal = check.message;
        }
        // A row without a table name (a query alone) has no table to empty.
        if (row.tableName.trimmed().isEmpty())
            continue;
        if (refusal.isEmpty())
            toEmpty << row.tableName;
        else
            refusedTables << row.tableName;
    }
    const rForeignKeys keys = m_steps.ForeignKeys();
    // A table named more than once is planned once; the blockers name tables outside toEmpty that
    // reference one of its tables.
    rEmptyingPlan plan = PlanEmptying(toEmpty, keys.keys, keys.defaultSchema);
    // A refused table that references a table to empty is outside the run all the same.
    QSet<QString> refusedKeys;
    QSet<QString> emptiedKeys;
    for (const QString &table : refusedTables)
        refusedKeys.insert(TableKey(table, keys.defaultSchema));
    for (const QString &table : toEmpty)
        emptiedKeys.insert(TableKey(table, keys.defaultSchema));
    // TableKey makes names compare equal across brackets, quotes, letter case and the default
    // schema.
    for (const rForeignKey &key : keys.keys)
        if (refusedKeys.contains(TableKey(key.referencing, keys.defaultSchema)) &&
            emptiedKeys.contains(TableKey(key.referenced, keys.defaultSchema)))
            plan.blockers << QStringLiteral("%1 references %2, and its data file was refused")
                                 .arg(key.referencing, key.referenced);
    if (!plan.blockers.isEmpty()) {
        const QString why = QStringLiteral("Nothing was emptied or loaded: ") +
                            plan.blockers.join(QStringLiteral("; "));
        // Every selected row, refused or not, ends unloaded with the same message and counts
        // toward progress.
        for (const int index : rows) {
            view.RowStarting(index);
            EndUnloaded(index, why, rInfoCheck::Verdict::CheckFailed, why);
            AddToReport(InfosCheck.at(index), why);
            ++FProgress;
            InfosCheck[index].Complete = true;
            view.RowDone(index);
        }
        return false;
    }
    // Steps run in plan order, with referencing tables before the tables they reference; an
    // EDatabaseError from a step propagates out of Run.
    for (const rEmptyingStep &step : plan.steps)
        m_steps.EmptyTable(step.table, step.useDelete);
    return true;
}

void cTransfer::CheckRelatedTables()
{
    QStringList checked;
    for (int index = 0; index < InfosCheck.size(); ++index) {
        const rInfoCheck &row = InfosCheck.at(index);
        // Each table is checked once, compared case-insensitively, and only for rows that ran.
        if (!row.selected || !row.Complete || checked.contains(row.tableName, Qt::CaseInsensitive))
            continue;
        checked << row.tableName;
        try {
            // Only a thrown EDatabaseError counts as a broken constraint here.
            m_steps.CheckConstraints(row.tableName);
        } catch (const EDatabaseError &error) {
            const QString broken =
                QStringLiteral("A loaded row breaks a constraint: ") + error.message();
            // Every row of that table is marked, compared case-insensitively, since the check
            // covers the whole table.
            for (int other = 0; other < InfosCheck.size(); ++other) {
                if (InfosCheck.at(other).tableName.compare(row.tableName, Qt::CaseInsensitive))
                    continue;
                InfosCheck[other].Failed = true;
                InfosCheck[other].FailureLine = broken;
                SetVerdict(other, rInfoCheck::Verdict::CheckFailed, broken);
            }
            // The report's title lines follow the verdicts.
            for (int entry = 0; entry < RapportTitles.size(); ++entry)
                if (RapportTitles.at(entry).startsWith(
                        QStringLiteral("Table %1, ").arg(OneLine(row.tableName))))
                    RapportTitles[entry] = ReportTitle(InfosCheck.at(index));
        }
    }
}

bool cTransfer::DataFileFound(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A path that ends with a separator names no entry, as a search for it finds nothing.
    if (name.isEmpty())
        return false;
    // Without wildcards, a symbolic link counts as found even when its target is missing, because
    // QFileInfo::exists follows links.
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return info.exists() || info.isSymLink();
    // Wildcards are matched only in the name part, against the entries of its folder, hidden and
    // system ones included.
    const QRegularExpression pattern = WildcardPattern(name);
    const QDir folder = info.dir();
    const QStringList entries =
        folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries)
        if (pattern.match(entry).hasMatch())
            return true;
    return false;
}

tTableNames cTransfer::PresentEntries(const tTableNames &tables, const QString &backupFolder)
{
    tTableNames present;
    for (const rTableInformation &entry : tables)
        if (DataFileFound(backupFolder + entry.filename))
            present.append(entry);
    return present;
}
