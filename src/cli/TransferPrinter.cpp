// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/TransferPrinter.h"

#include "engine/bulkcopy/BulkCopy.h"

#include <QRegularExpression>

#include <utility>

namespace
{
// Put in place of each occurrence of the password in printed text.
const QString Asterisks = QStringLiteral("********");
} // namespace

cTransferPrinter::cTransferPrinter(const cTransfer &transfer, rSettings settings, std::FILE *out,
                                   std::FILE *err)
    : m_transfer(transfer), m_settings(std::move(settings)), m_out(out), m_err(err)
{
    m_clock.start();
    m_tick.setInterval(500);
    // The tick redraws the progress line every 500 ms; it starts only in RangeChanged, and only
    // when progress is on and output is not quiet.
    QObject::connect(&m_tick, &QTimer::timeout, [this] { DrawProgress(); });
}

cTransferPrinter::~cTransferPrinter()
{
    // Erases a progress line still on the terminal.
    ClearProgress();
}

// Splits the text at each CRLF, CR or LF and keeps each break as it was, so only the lines
// themselves are rewritten.
QString cTransferPrinter::Mask(const QString &text, const QString &password)
{
    static const QRegularExpression lineBreak(QStringLiteral("(\r\n|\r|\n)"));
    QString masked;
    qsizetype from = 0;
    QRegularExpressionMatchIterator breaks = lineBreak.globalMatch(text);
    const auto maskLine = [](QStringView line) {
        // Only lines that hold a "-P" switch can change; the others stay exactly as they are.
        return line.contains(QLatin1String("-P")) ? cBulkCopy::MaskPassword(line.toString())
                                                  : line.toString();
    };
    while (breaks.hasNext()) {
        const QRegularExpressionMatch match = breaks.next();
        masked += maskLine(QStringView(text).mid(from, match.capturedStart() - from));
        masked += match.captured();
        from = match.capturedEnd();
    }
    masked += maskLine(QStringView(text).mid(from));
    // Then a non-empty password is replaced wherever it occurs, also on lines without "-P".
    if (!password.isEmpty())
        masked.replace(password, Asterisks);
    return masked;
}

qint64 cTransferPrinter::RowsCopied(const QString &output)
{
    // Takes the last "N rows copied." that starts a line (leading spaces allowed): "100 rows
    // copied.\n 2500 rows copied." gives 2500; -1 when there is none.
    static const QRegularExpression copied(QStringLiteral("(?:^|\\n)\\s*(\\d+) rows copied\\."));
    qint64 rows = -1;
    QRegularExpressionMatchIterator matches = copied.globalMatch(output);
    while (matches.hasNext())
        rows = matches.next().captured(1).toLongLong();
    return rows;
}

QString cTransferPrinter::Clock(qint64 seconds)
{
    // Hours appear only when non-zero: 65 gives "01:05", 3725 gives "1:02:05".
    const qint64 hours = seconds / 3600;
    const QString minutesSeconds = QStringLiteral("%1:%2")
                                       .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                       .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + minutesSeconds : minutesSeconds;
}

// Every row runs unless a signal has arrived, emptying follows --truncate, and the report is never
// offered; the question text is ignored.
bool cTransferPrinter::Ask(Question question, const QString &text)
{
    Q_UNUSED(text);
    switch (question) {
    case Question::Run:
        return !(m_settings.interrupted && m_settings.interrupted());
    case Question::Truncate:
        return m_settings.truncate;
    case Question::ConsultReport:
        return false;
    }
    return false;
}

void cTransferPrinter::RangeChanged(int range)
{
    m_totals.tables = range;
    // Sized to every row in InfosCheck, not only the chosen ones; -1 means not started, and
    // indexes match the transfer's rows.
    m_started = QList<qint64>(m_transfer.InfosCheck.size(), -1);
    m_printed = QList<bool>(m_transfer.InfosCheck.size(), false);
    // Restarted so elapsed times count from the start of the run, not from construction.
    m_clock.restart();
    if (m_settings.progress && !m_settings.quiet)
        m_tick.start();
    DrawProgress();
}

void cTransferPrinter::RowStarting(int index)
{
    if (index >= 0 && index < m_started.size())
        m_started[index] = m_clock.elapsed();
}

void cTransferPrinter::RowDone(int index)
{
    const rInfoCheck &row = m_transfer.InfosCheck.at(index);
    // A failed row also counts as interrupted when a signal has arrived, even if the engine did
    // not mark it.
    const bool interrupted =
        row.Interrupted || (row.Failed && m_settings.interrupted && m_settings.interrupted());
    const qint64 rows = RowsCopied(row.Output);
    // Output with no count (-1) or a count of 0 adds nothing to the total.
    if (rows > 0)
        m_totals.rows += rows;
    ++m_done;
    if (!row.Failed) {
        ++m_totals.ok;
        // An import's line says whether its load was checked.
        PrintRow(index, QStringLiteral("ok"), row.VerdictText);
    } else {
        ++m_totals.failed;
        if (interrupted)
            ++m_totals.interrupted;
        const QString failure =
            interrupted ? QStringLiteral("interrupted (%1)").arg(row.FailureLine) : row.FailureLine;
        PrintRow(index, QStringLiteral("FAILED"), failure);
    }
    // Printing a line redraws a progress line that was shown.
    if (!m_progressShown)
        DrawProgress();
    // Called after the row's line is printed, so the caller can react to a signal with the row
    // already reported.
    if (m_settings.afterRow)
        m_settings.afterRow();
}

void cTransferPrinter::RunFinished()
{
    m_tick.stop();
    ClearProgress();
}

// Prints nothing; with --report, the report is written to a file by the command line instead.
void cTransferPrinter::ShowReport(const QStringList &report, const QStringList &titles)
{
    Q_UNUSED(report);
    Q_UNUSED(titles);
}

cTransferPrinter::rTotals cTransferPrinter::Finish(const QString &failure)
{
    m_tick.stop();
    ClearProgress();
    const tbInfoCheck &rows = m_transfer.InfosCheck;
    if (m_started.size() != rows.size()) {
        // The run never began (it was interrupted before its first row).
        m_totals.tables = int(rows.size());
        m_started = QList<qint64>(rows.size(), -1);
        m_printed = QList<bool>(rows.size(), false);
    }
    // Each selected row with no printed line is reported here: "FAILED" if it had started (with
    // the run's failure text, else "did not end"), otherwise "not run".
    for (int index = 0; index < rows.size(); ++index) {
        if (!rows.at(index).selected || m_printed.at(index))
            continue;
        if (m_started.at(index) >= 0) {
            ++m_totals.failed;
            PrintRow(index, QStringLiteral("FAILED"),
                     failure.isEmpty() ? QStringLiteral("did not end") : failure);
        } else {
            ++m_totals.notRun;
            PrintRow(index, QStringLiteral("not run"), QString());
        }
    }

    // A signal adds " interrupted" after the title, and the interrupted count appears only when
    // non-zero.
    const bool interrupted = m_settings.interrupted && m_settings.interrupted();
    QString summary =
        QStringLiteral("%1%2: %3 tables, %4 ok, %5 failed")
            .arg(m_transfer.fTitle, interrupted ? QStringLiteral(" interrupted") : QString())
            .arg(m_totals.tables)
            .arg(m_totals.ok)
            .arg(m_totals.failed);
    if (m_totals.interrupted > 0)
        summary += QStringLiteral(" (%1 interrupted)").arg(m_totals.interrupted);
    summary += QStringLiteral(", %1 not run; %2 rows in %3 s")
                   .arg(m_totals.notRun)
                   .arg(m_totals.rows)
                   .arg(double(m_clock.elapsed()) / 1000.0, 0, 'f', 2);
    PrintLine(summary);
    return m_totals;
}

void cTransferPrinter::PrintRow(int index, const QString &state, const QString &failure)
{
    // Marked printed even when --quiet hides an "ok" line, so Finish does not report that row
    // again as not run.
    if (index >= 0 && index < m_printed.size())
        m_printed[index] = true;
    if (m_settings.quiet && state == QLatin1String("ok"))
        return;
    const rInfoCheck &row = m_transfer.InfosCheck.at(index);
    const bool ended = state != QLatin1String("not run");
    const qint64 rows = ended ? RowsCopied(row.Output) : -1;
    // Seconds run from the row's start to now with two decimals; "-" for a row never started or
    // not run.
    const qint64 started = index < m_started.size() ? m_started.at(index) : -1;
    const QString seconds =
        ended && started >= 0
            ? QString::number(double(m_clock.elapsed() - started) / 1000.0, 'f', 2)
            : QStringLiteral("-");
    // The state is padded to 7 characters, the width of "not run", so the columns line up.
    QString line = QStringLiteral("%1  %2  %3 rows  %4 s  %5")
                       .arg(state.leftJustified(7), cTransfer::OneLine(row.tableName),
                            rows >= 0 ? QString::number(rows) : QStringLiteral("-"), seconds,
                            cTransfer::OneLine(row.FileName));
    if (!failure.isEmpty())
        line += QStringLiteral("  ") + cTransfer::OneLine(failure).trimmed();
    PrintLine(line);
}

void cTransferPrinter::PrintLine(const QString &line)
{
    const bool redraw = m_progressShown;
    // The progress line on standard error is erased before writing to standard output so the two
    // do not mix on one terminal line, then it is drawn again.
    ClearProgress();
    const QByteArray bytes = (Mask(line, m_settings.password) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
    if (redraw)
        DrawProgress();
}

void cTransferPrinter::DrawProgress()
{
    // Nothing is drawn while the tick is stopped, that is before RangeChanged and after
    // RunFinished or Finish.
    if (!m_settings.progress || m_settings.quiet || !m_tick.isActive())
        return;
    const qint64 elapsed = m_clock.elapsed() / 1000;
    const int total = m_totals.tables;
    QString left = QStringLiteral("--:--");
    // Average time per finished table times the tables left, rounded up to whole seconds: 4 of 10
    // done after 20000 ms gives (30000 + 999) / 1000 = 30, shown as "00:30".
    if (m_done > 0 && m_done <= total)
        left = Clock((m_clock.elapsed() * (total - m_done) / m_done + 999) / 1000);
    // "\r" returns to the line's start and "\x1b[K" erases what an earlier, longer line left.
    const QString text = QStringLiteral("\r%1/%2 tables, %3 rows, %4 elapsed, %5 left\x1b[K")
                             .arg(m_done)
                             .arg(total)
                             .arg(m_totals.rows)
                             .arg(Clock(elapsed), left);
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_err);
    std::fflush(m_err);
    m_progressShown = true;
}

void cTransferPrinter::ClearProgress()
{
    if (!m_progressShown)
        return;
    // Erases the line in place, leaving the cursor at its start.
    std::fputs("\r\x1b[K", m_err);
    std::fflush(m_err);
    m_progressShown = false;
}
