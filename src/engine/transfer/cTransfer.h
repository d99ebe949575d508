// SPDX-License-Identifier: GPL-3.0-or-later
// One export or import of a list of configured tables, without any widget: the row records, the
// report, the questions and the run itself. The transfer dialog shows this state; tests drive it
// directly with their own bulk-copy and truncation steps.
#pragma once

#include "engine/config/cConfiguration.h"
#include "engine/core/CommandRunner.h"
#include "engine/transfer/Manifest.h"
#include "engine/transfer/RelatedTables.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// One row of the transfer dialog.
struct rInfoCheck {
    bool selected = true;
    QString tableName;
    QString script;
    QString FileName;
    bool Complete = false;
    // The entry's configured file name, whose file-name part ends FileName.
    QString EntryFileName;
    // Set when the row was processed and its bulk copy or truncation did not work; the first
    // error line explains why.
    bool Failed = false;
    QString FailureLine;
    // What the row's run printed (its report entry), once it has ended.
    QString Output;
    // Set when the row was running when the run was stopped.
    bool Interrupted = false;

    // What the checks of an import found; exports are checked by nothing (their record is the
    // manifest) and keep None, unless their manifest entry could not be written.
    enum class Verdict {
        None,
        // The data file is the one the manifest lists, and the table holds the rows expected.
        Verified,
        // Loaded, but not every check could be made (no manifest entry, no count, ...).
        NotVerified,
        // A check failed: the row is Failed too, with VerdictText as its failure line.
        CheckFailed,
    };
    Verdict verdict = Verdict::None;
    // "verified", "not verified: " and the reason, or the failed check's message.
    QString VerdictText;
};

using tbInfoCheck = QList<rInfoCheck>;

// What a run does to the database and the data files; the program's own steps run bcp and empty
// tables through the data module.
class cTransferSteps
{
public:
    virtual ~cTransferSteps() = default;
    virtual CommandResult ExportTable(const QString &tableName, const QString &filePath) = 0;
    virtual CommandResult ExportQuery(const QString &query, const QString &filePath) = 0;
    virtual CommandResult ImportTable(const QString &tableName, const QString &filePath) = 0;
    // False when the table could not be emptied because the connection was not open.
    virtual bool TruncateTable(const QString &tableName) = 0;
    // How many rows the table holds; none when they cannot be counted (the default).
    virtual std::optional<qint64> CountRows(const QString &tableName);
    // For emptying related tables: the database's foreign keys (none by default), emptying one
    // table with "delete from" or "truncate table" (by default through TruncateTable, throwing
    // when that says the table was not emptied), and checking a table's rows against its
    // constraints after the loads (false by default: not checked).
    virtual rForeignKeys ForeignKeys();
    virtual void EmptyTable(const QString &tableName, bool useDelete);
    virtual bool CheckConstraints(const QString &tableName);
    // Saves the table's layout beside its data file after its export; by default a result
    // that did not start.
    virtual CommandResult SaveLayout(const QString &tableName, const QString &filePath);

    // The connection the bulk copies use, as the manifest records it (never the password).
    struct rOrigin {
        QString server;
        QString database;
        QString user;
    };
    virtual rOrigin Origin() const;

    // The forms that start a bulk copy and return at once; `done` gets the result later, from
    // the event loop. By default the blocking form runs and `done` is called from the event loop.
    enum class Operation { ExportTable, ExportQuery, ImportTable };
    using Done = std::function<void(const CommandResult &result)>;
    virtual void Start(Operation operation, const QString &subject, const QString &filePath,
                       Done done);
    // Asks every bulk copy started and not yet ended to stop: SIGTERM now, SIGKILL when it is
    // still there after graceMs. Their `done` follows as usual. By default nothing runs then.
    virtual void StopAll(int graceMs);
};

// What the front end does while a run goes on: it answers the run's questions and shows its
// progress. The window asks the user; a front end without windows answers from its options.
class cTransferView
{
public:
    enum class Question {
        // Whether to run at all ("Do you want to Export datas ?").
        Run,
        // On an import, whether to empty each table before loading it.
        Truncate,
        // After the run, whether to show the report.
        ConsultReport,
    };

    virtual ~cTransferView() = default;
    // Asks the question, whose text is given; true for Yes.
    virtual bool Ask(Question question, const QString &text) = 0;
    virtual void RangeChanged(int range) = 0;
    // Before the row's bulk copy starts.
    virtual void RowStarting(int index) = 0;
    // After the row is ticked Complete and the progress has grown.
    virtual void RowDone(int index) = 0;
    // After the last row, before the final question.
    virtual void RunFinished() = 0;
    // Waits until the user has closed the report; titles[i] names the table and data file of
    // report[i].
    virtual void ShowReport(const QStringList &report, const QStringList &titles) = 0;
};

class cTransfer
{
public:
    explicit cTransfer(cTransferSteps &steps);

    // Title, mode and one record per entry, with the data-file paths of SetFolder.
    void Load(const tTableNames &tablist, bool exportation, const QString &folder);

    // Rebuilds every data-file path: the folder (with a final "/" where it lacks one) followed
    // by the file-name part of the entry's file name. Everything else of the rows stays.
    void SetFolder(const QString &folder);

    // The backup folder that transfers use: the configured one, or the default backup folder
    // BackupPath when none is configured.
    static QString BackupFolder(const QString &configured);

    // The text on one line: every run of line breaks becomes one blank.
    static QString OneLine(const QString &text);

    // The line that introduces a row's report entry: its table and its data file, and, when the
    // row has a verdict, ": " and its VerdictText.
    static QString ReportTitle(const rInfoCheck &row);

    // Flips `selected` of the record.
    void FlipSelected(int index);

    // Asks the view the questions and processes every selected row in list order. A call while
    // a run is going on does nothing. With one job, rows run one after another through the
    // blocking steps, and an exception from a step ends the run at that row and passes on. With
    // several jobs (or background runs asked for), up to that many rows run at once, started in
    // list order, each row ticked Complete when it ends; the report keeps list order; an import
    // empties a row's table right before its own load; an exception lets the rows already
    // running end, starts no new row, and then passes on.
    void Run(cTransferView &view);

    // An import that empties its tables empties them all before the first load, in the order
    // their foreign keys allow (delete for a table that a key references), and checks their
    // constraints after the loads; a table outside the run that references one of them stops
    // the run before anything is emptied. Off by default.
    void SetEmptyRelated(bool related) { FEmptyRelated = related; }
    // After each table's export (not a query's), its layout is saved beside its data file.
    // Off by default.
    void SetSaveLayout(bool save) { FSaveLayout = save; }

    // How many rows may run at once, 1 (the default) to MaxJobs.
    static constexpr int MaxJobs = 64;
    void SetJobs(int jobs);
    int Jobs() const { return FJobs; }
    // Runs rows through the starting form of the steps even with one job, so that Stop can end
    // a running bulk copy.
    void SetBackgroundRuns(bool background) { FBackground = background; }

    // No new row starts; the running ones are asked to stop (SIGTERM, then SIGKILL after
    // graceMs) and are marked Interrupted. Does nothing when no run goes on.
    static constexpr int StopGraceMs = 5000;
    void Stop(int graceMs = StopGraceMs);
    bool Stopping() const { return FStopping; }

    bool Running() const { return FRunning; }
    int Progress() const { return FProgress; }
    int Range() const { return FRange; }
    // The progress times 100 divided by the range, truncated; 0 for an empty range.
    static int Percent(int progress, int range);

    // Whether the file system holds an entry matching the path, whose last part may contain the
    // wildcards * and ?. Files, folders, hidden entries and dangling links count; letter case
    // counts as the file system's does (it must: bcp opens the file by this very name).
    static bool DataFileFound(const QString &path);
    // The entries whose data file is found: the folder text run together with the file name.
    static tTableNames PresentEntries(const tTableNames &tables, const QString &backupFolder);

    QString fTitle;
    bool FExportation = true;
    tbInfoCheck InfosCheck;
    QStringList Rapport;
    // One line for each entry of Rapport, at the same index: ReportTitle of its row, or, for a
    // notice about the manifest that comes before the rows' entries, "Manifest " and its path.
    QStringList RapportTitles;

    // What went wrong with the backup as a whole at the end of the last run (its manifest or its
    // data files could not be written); empty when nothing did.
    QString RunProblem() const { return m_runProblem; }

    // The program's version, as the manifest records it.
    static QString ProgramVersion();

private:
    // Reads the folder's manifest at the start of a run.
    void PrepareManifest();
    // Before a row's bulk copy: for an export, its manifest entry goes (its file is about to be
    // rewritten); for an import, the data file is checked against its entry and, without
    // emptying, the table's rows are counted. A refusal to load: the message.
    std::optional<QString> BeginRow(int index, bool truncate);
    // After a row's bulk copy: for an export, its manifest entry is written; for an import, the
    // table's rows are counted. The row's failure line: bcp's, or that of a failed check.
    // `upcoming`, the row an export starts next (or -1), loses its entry in the same save.
    QString FinishRow(int index, const CommandResult &result, bool truncate, int upcoming = -1);
    // The first selected row from `from` on, or -1; -1 as well once the run is stopping.
    int UpcomingRow(int from) const;
    // At the end of an export: entries set aside for rows that did not start return, and what
    // the run wrote is flushed to the disk. A problem goes to the report.
    void FinishManifest();
    // A row that ends without its bulk copy: refused by a check, or its table not emptied.
    void EndUnloaded(int index, const QString &entry, rInfoCheck::Verdict verdict,
                     const QString &verdictText);
    void SetVerdict(int index, rInfoCheck::Verdict verdict, const QString &text);
    void ProcessRow(int index, bool truncate, int upcoming);
    void RunConcurrently(cTransferView &view, bool truncate);
    // Empties the selected rows' tables in the order their keys allow; false (every selected
    // row failed and ended) when a table outside the run stops it.
    bool EmptyRelatedTables(cTransferView &view);
    // Checks the constraints of the tables loaded; a broken key fails the table's rows.
    void CheckRelatedTables();
    // Saves a table row's layout after its export worked; the failure line when it did not.
    QString SaveRowLayout(int index);
    // Records the end of a row: its output, its state, the progress.
    void EndRow(int index, const QString &entry, const QString &failure);
    void AddToReport(const rInfoCheck &row, const QString &entry);

    cTransferSteps &m_steps;
    int FProgress = 0;
    int FRange = 0;
    bool FRunning = false;
    int FJobs = 1;
    bool FBackground = false;
    bool FStopping = false;
    int FStopGraceMs = StopGraceMs;
    bool FEmptyRelated = false;
    bool FSaveLayout = false;
    // Set while the tables of an import have all been emptied before the loads.
    bool FEmptiedBeforehand = false;

    // The backup folder of the data files, as SetFolder got it.
    QString m_folder;
    cManifest m_manifest;
    // Whether this export records its tables in the manifest (not when there is no folder).
    bool m_recordManifest = false;
    // Why this export's tables cannot be recorded, or this import's files cannot be checked.
    QString m_manifestProblem;
    QString m_runProblem;
    // What each row's checks need between its start and its end.
    struct rRowRun {
        QDateTime started;
        std::optional<rManifestEntry> entry;
        std::optional<qint64> countBefore;
        QString saveError;
        // The layout file saved beside the data file, by name.
        QString layoutFile;
    };
    std::vector<rRowRun> m_rowRuns;
};
