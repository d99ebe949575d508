// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/cTransfer.h"

#include "engine/bulkcopy/BulkCopy.h"

#include "engine/core/Tools.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace
{
const QString Separator = QStringLiteral("/");

// The wildcards of a file search, * (any run) and ? (one character); everything else literal.
QRegularExpression WildcardPattern(const QString &name)
{
    QString pattern;
    for (const QChar c : name) {
        if (c == QLatin1Char('*'))
            pattern += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            pattern += QLatin1Char('.');
        else
            pattern += QRegularExpression::escape(QString(c));
    }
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
    QTimer::singleShot(0, [done = std::move(done), result] { done(result); });
}

void cTransferSteps::StopAll(int graceMs)
{
    Q_UNUSED(graceMs);
}

cTransfer::cTransfer(cTransferSteps &steps) : m_steps(steps) {}

void cTransfer::SetJobs(int jobs)
{
    FJobs = std::clamp(jobs, 1, MaxJobs);
}

void cTransfer::Stop(int graceMs)
{
    if (!FRunning || FStopping)
        return;
    FStopping = true;
    FStopGraceMs = graceMs;
    m_steps.StopAll(graceMs);
}

void cTransfer::Load(const tTableNames &tablist, bool exportation, const QString &folder)
{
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
    const QString prefix = IncludeTrailingText(folder, Separator);
    for (rInfoCheck &row : InfosCheck)
        row.FileName = prefix + FileNamePart(row.EntryFileName);
}

QString cTransfer::BackupFolder(const QString &configured)
{
    return configured.isEmpty() ? BackupPath : configured;
}

QString cTransfer::OneLine(const QString &text)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]+"));
    QString line = text;
    line.replace(lineBreaks, QStringLiteral(" "));
    return line;
}

QString cTransfer::ReportTitle(const rInfoCheck &row)
{
    // One line, whatever the names hold.
    return QStringLiteral("Table %1, data file %2")
        .arg(OneLine(row.tableName), OneLine(row.FileName));
}

void cTransfer::FlipSelected(int index)
{
    if (index >= 0 && index < InfosCheck.size())
        InfosCheck[index].selected = !InfosCheck[index].selected;
}

int cTransfer::Percent(int progress, int range)
{
    if (range <= 0)
        return 0;
    return int(qint64(progress) * 100 / range);
}

void cTransfer::Run(cTransferView &view)
{
    // Between rows pending events are processed, so Action can be pressed again mid-run.
    if (FRunning)
        return;
    FRunning = true;
    FStopping = false;
    const auto stopped = qScopeGuard([this] {
        FRunning = false;
        FStopping = false;
    });

    if (!view.Ask(cTransferView::Question::Run,
                  QStringLiteral("Do you want to ") + fTitle + QStringLiteral(" datas ?")))
        return;

    FRange = int(InfosCheck.size());
    view.RangeChanged(FRange);

    bool truncate = false;
    if (!FExportation)
        truncate =
            view.Ask(cTransferView::Question::Truncate,
                     QStringLiteral("Do you want to truncate table before restoring datas ?"));

    if (FJobs > 1 || FBackground) {
        RunConcurrently(view, truncate);
    } else {
        for (int index = 0; index < InfosCheck.size() && !FStopping; ++index) {
            if (!InfosCheck.at(index).selected)
                continue;
            view.RowStarting(index);
            ProcessRow(index, truncate);
            ++FProgress;
            InfosCheck[index].Complete = true;
            view.RowDone(index);
        }
    }
    view.RunFinished();

    if (view.Ask(cTransferView::Question::ConsultReport,
                 QStringLiteral("Traitement complete, do you want to consult repport ?")))
        view.ShowReport(Rapport, RapportTitles);
}

void cTransfer::RunConcurrently(cTransferView &view, bool truncate)
{
    // The report keeps list order: each row's entry waits here until the run ends.
    std::vector<std::optional<QString>> entries(size_t(InfosCheck.size()));
    QEventLoop loop;
    int next = 0;
    int running = 0;
    std::exception_ptr error;
    // The callbacks of rows still running when this function has left must find nothing.
    const auto alive = std::make_shared<bool>(true);
    const auto gone = qScopeGuard([&alive] { *alive = false; });

    const auto ended = [&](int index, const QString &entry, const QString &failure) {
        entries[size_t(index)] = entry;
        EndRow(index, entry, failure);
        view.RowDone(index);
    };

    std::function<void()> startMore = [&] {
        while (!error && !FStopping && running < FJobs && next < InfosCheck.size()) {
            const int index = next++;
            if (!InfosCheck.at(index).selected)
                continue;
            // A copy: the steps may process events, and nothing must hold a reference into the
            // list then.
            const rInfoCheck row = InfosCheck.at(index);
            view.RowStarting(index);
            try {
                if (!FExportation && truncate && !m_steps.TruncateTable(row.tableName)) {
                    const QString entry = QStringLiteral("truncate table ") + row.tableName;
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
                ++running;
                auto notStarted = qScopeGuard([&running] { --running; });
                m_steps.Start(operation, subject, row.FileName,
                              [&, index, alive](const CommandResult &result) {
                                  if (!*alive)
                                      return;
                                  --running;
                                  const QString failure = cBulkCopy::FailureOf(result);
                                  // It was running when the run was told to stop.
                                  if (FStopping && (!failure.isEmpty() || !result.exitedNormally))
                                      InfosCheck[index].Interrupted = true;
                                  ended(index, result.output, failure);
                                  startMore();
                              });
                notStarted.dismiss();
                // The start may have waited (bcp is asked its version once), and a stop that
                // came meanwhile did not reach the copy it was starting.
                if (FStopping)
                    m_steps.StopAll(FStopGraceMs);
            } catch (...) {
                error = std::current_exception();
            }
        }
        if (running == 0)
            loop.quit();
    };

    startMore();
    if (running > 0)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    for (int index = 0; index < InfosCheck.size(); ++index)
        if (entries[size_t(index)])
            AddToReport(InfosCheck.at(index), *entries[size_t(index)]);
    if (error)
        std::rethrow_exception(error);
}

void cTransfer::EndRow(int index, const QString &entry, const QString &failure)
{
    rInfoCheck &row = InfosCheck[index];
    row.Output = entry;
    row.Failed = !failure.isEmpty();
    row.FailureLine = failure;
    ++FProgress;
    row.Complete = true;
}

void cTransfer::AddToReport(const rInfoCheck &row, const QString &entry)
{
    Rapport.append(entry);
    RapportTitles.append(ReportTitle(row));
}

void cTransfer::ProcessRow(int index, bool truncate)
{
    // A copy: the steps may process events, and nothing must hold a reference into the list then.
    const rInfoCheck row = InfosCheck.at(index);
    CommandResult result;
    if (FExportation) {
        result = row.script.isEmpty() ? m_steps.ExportTable(row.tableName, row.FileName)
                                      : m_steps.ExportQuery(row.script, row.FileName);
    } else {
        if (truncate && !m_steps.TruncateTable(row.tableName)) {
            const QString entry = QStringLiteral("truncate table ") + row.tableName;
            AddToReport(row, entry);
            InfosCheck[index].Failed = true;
            InfosCheck[index].FailureLine = entry;
            InfosCheck[index].Output = entry;
            return;
        }
        result = m_steps.ImportTable(row.tableName, row.FileName);
    }
    AddToReport(row, result.output);
    InfosCheck[index].Output = result.output;
    const QString failure = cBulkCopy::FailureOf(result);
    InfosCheck[index].Failed = !failure.isEmpty();
    InfosCheck[index].FailureLine = failure;
}

bool cTransfer::DataFileFound(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A path that ends with a separator names no entry, as a search for it finds nothing.
    if (name.isEmpty())
        return false;
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return info.exists() || info.isSymLink();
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
