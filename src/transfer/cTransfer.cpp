// SPDX-License-Identifier: GPL-3.0-or-later
#include "transfer/cTransfer.h"

#include "app/MessageBox.h"
#include "app/Tools.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

namespace
{
// QDir and QFileInfo accept '/' on every platform.
const QString Separator = QStringLiteral("/");

// bcp often exits with 0 after an error, so its own error lines decide as much as the status.
bool IsErrorLine(const QString &line)
{
    // The capture holds the state code up to the next white space. For example, "SQLState = 01000"
    // gives "01000".
    static const QRegularExpression sqlState(QStringLiteral("\\bSQLState\\s*=\\s*(\\S*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Any "Error =" counts as an error, whatever follows it.
    static const QRegularExpression error(QStringLiteral("\\bError\\s*="),
                                          QRegularExpression::CaseInsensitiveOption);
    // In SQL Server, severity levels 11 and above are errors. So "Msg 208, Level 16" counts, while
    // "Msg 5701, Level 0" does not.
    static const QRegularExpression message(
        QStringLiteral("\\bMsg\\s+\\d+\\s*,\\s*Level\\s+(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);
    // There are two word orders: "3 rows unable to be copied" and "rows unable to be copied: 3".
    static const QRegularExpression unableBefore(
        QStringLiteral("(\\d+)\\s+rows?\\s+unable\\s+to\\s+be\\s+copied"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unableAfter(
        QStringLiteral("rows?\\s+unable\\s+to\\s+be\\s+copied\\D*(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch state = sqlState.match(line);
    // ODBC's class 01 holds warnings, which bcp prints the same way but which stop nothing.
    if (state.hasMatch() && !state.captured(1).startsWith(QStringLiteral("01")))
        return true;
    if (error.match(line).hasMatch())
        return true;
    const QRegularExpressionMatch level = message.match(line);
    if (level.hasMatch() && level.captured(1).toInt() >= 11)
        return true;
    // The count-first order is tried first, and the count-after order only when it does not match.
    QRegularExpressionMatch unable = unableBefore.match(line);
    if (!unable.hasMatch())
        unable = unableAfter.match(line);
    // A count too long for an integer is above 0 all the same.
    if (unable.hasMatch() &&
        unable.captured(1).contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return true;
    return false;
}

// The line is returned trimmed. If every line is blank or the list is empty, the result is an
// empty string.
QString FirstNonEmptyLine(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return QString();
}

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
    // The anchored pattern makes the whole name match, so "t?.bcp" matches "t1.bcp" but not
    // "t12.bcp". DotMatchesEverything lets * cross line breaks too.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::DotMatchesEverythingOption);
}
} // namespace

cTransfer::cTransfer(cTransferSteps &steps) : m_steps(steps) {}

// Load replaces any earlier list. Every row starts selected and not complete.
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
    // FileName is rebuilt from EntryFileName, which stays as loaded. Calling this again therefore
    // replaces the previous folder rather than adding to it.
    const QString prefix = IncludeTrailingText(folder, Separator);
    for (rInfoCheck &row : InfosCheck)
        row.FileName = prefix + FileNamePart(row.EntryFileName);
}

QString cTransfer::BackupFolder(const QString &configured)
{
    // An empty configured folder falls back to BackupPath.
    return configured.isEmpty() ? BackupPath : configured;
}

QString cTransfer::OneLine(const QString &text)
{
    // A run of CR and LF collapses into one space, so "a\r\n\r\nb" becomes "a b".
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

// An index outside the list is ignored.
void cTransfer::FlipSelected(int index)
{
    if (index >= 0 && index < InfosCheck.size())
        InfosCheck[index].selected = !InfosCheck[index].selected;
}

// The product is formed in 64 bits so that a large progress value cannot overflow int. For
// example, progress 3 of range 7 gives 300 / 7 = 42.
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
    // The guard clears FRunning on every return, including the return after the first question is
    // declined.
    FRunning = true;
    const auto stopped = qScopeGuard([this] { FRunning = false; });

    if (!MessageBox::confirm(QStringLiteral("Do you want to ") + fTitle +
                             QStringLiteral(" datas ?")))
        return;

    // The range counts every row, selected or not.
    FRange = int(InfosCheck.size());
    view.RangeChanged(FRange);

    bool truncate = false;
    // The truncate question is asked once, and only for an import. The one answer applies to every
    // row.
    if (!FExportation)
        truncate = MessageBox::confirm(
            QStringLiteral("Do you want to truncate table before restoring datas ?"));

    // Unselected rows are skipped and get neither a report entry nor a progress step.
    for (int index = 0; index < InfosCheck.size(); ++index) {
        if (!InfosCheck.at(index).selected)
            continue;
        view.RowStarting(index);
        ProcessRow(index, truncate);
        ++FProgress;
        // Complete marks the row as processed. Whether it succeeded is recorded in Failed.
        InfosCheck[index].Complete = true;
        view.RowDone(index);
    }
    view.RunFinished();

    // The report is offered only after the view has been told that the run finished.
    if (MessageBox::confirm(
            QStringLiteral("Traitement complete, do you want to consult repport ?")))
        view.ShowReport(Rapport, RapportTitles);
}

void cTransfer::AddToReport(const rInfoCheck &row, const QString &entry)
{
    // The two lists grow together, so RapportTitles[i] names the row of Rapport[i], which is the
    // pairing ShowReport expects.
    Rapport.append(entry);
    RapportTitles.append(ReportTitle(row));
}

void cTransfer::ProcessRow(int index, bool truncate)
{
    // A copy: the steps may process events, and nothing must hold a reference into the list then.
    const rInfoCheck row = InfosCheck.at(index);
    CommandResult result;
    if (FExportation) {
        // A row with an empty script exports the whole table. A row with a script exports that
        // query.
        result = row.script.isEmpty() ? m_steps.ExportTable(row.tableName, row.FileName)
                                      : m_steps.ExportQuery(row.script, row.FileName);
    } else {
        // When truncation fails, the row is not imported. Its report entry and failure line name
        // the truncate.
        if (truncate && !m_steps.TruncateTable(row.tableName)) {
            const QString entry = QStringLiteral("truncate table ") + row.tableName;
            AddToReport(row, entry);
            InfosCheck[index].Failed = true;
            InfosCheck[index].FailureLine = entry;
            return;
        }
        result = m_steps.ImportTable(row.tableName, row.FileName);
    }
    // The output is reported for every row, whether it succeeded or failed.
    AddToReport(row, result.output);
    const QString failure = FailureOf(result);
    // An empty failure text means the row succeeded.
    InfosCheck[index].Failed = !failure.isEmpty();
    InfosCheck[index].FailureLine = failure;
}

QString cTransfer::FailureOf(const CommandResult &result)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = result.output.split(lineBreak);
    // When the program did not start, the first non-blank output line is taken as the reason.
    if (!result.started) {
        // The runner says why, when it knows.
        const QString reason = FirstNonEmptyLine(lines);
        return reason.isEmpty() ? QStringLiteral("bcp could not be started.") : reason;
    }
    // Error lines are checked before the exit status, so an error line wins even when the exit
    // status is 0.
    for (const QString &line : lines)
        if (IsErrorLine(line))
            return line.trimmed();
    if (!result.exitedNormally)
        return QStringLiteral("bcp ended abnormally.");
    if (result.exitCode != 0)
        return QStringLiteral("bcp exited with status %1.").arg(result.exitCode);
    return QString();
}

bool cTransfer::DataFileFound(const QString &path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // A path that ends with a separator names no entry, as a search for it finds nothing.
    if (name.isEmpty())
        return false;
    // Without wildcards the name is checked directly. isSymLink also counts a dangling link, for
    // which exists is false.
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        return info.exists() || info.isSymLink();
    const QRegularExpression pattern = WildcardPattern(name);
    // Only the folder part of the path is listed. The wildcards apply to the name alone.
    const QDir folder = info.dir();
    // Hidden and system entries are included. "." and ".." are left out so that "*" cannot match
    // them.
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
