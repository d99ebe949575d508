// SPDX-License-Identifier: GPL-3.0-or-later
// The command line's view of a transfer: it answers the run's questions from the options, prints
// one line per table as it ends, keeps a progress line redrawn in place on a terminal, and gives
// the summary. Everything it prints goes through Mask, so the password never shows.
#pragma once

#include "engine/transfer/cTransfer.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <functional>

class cTransferPrinter : public cTransferView
{
public:
    struct rSettings {
        bool truncate = false;
        bool quiet = false;
        // Whether the progress line is drawn (standard error is a terminal).
        bool progress = false;
        // The password that must never be printed; empty when there is none.
        QString password;
        // Whether the run has been told to stop; asked before the run and for each ended row.
        std::function<bool()> interrupted;
        // Called after each ended row has been printed.
        std::function<void()> afterRow;
    };

    // The totals of a run, for the summary and the exit status.
    struct rTotals {
        int tables = 0;
        int ok = 0;
        int failed = 0;
        int interrupted = 0; // among the failed
        int notRun = 0;
        qint64 rows = 0;
    };

    cTransferPrinter(const cTransfer &transfer, rSettings settings, std::FILE *out, std::FILE *err);
    ~cTransferPrinter() override;

    bool Ask(Question question, const QString &text) override;
    void RangeChanged(int range) override;
    void RowStarting(int index) override;
    void RowDone(int index) override;
    void RunFinished() override;
    void ShowReport(const QStringList &report, const QStringList &titles) override;

    // After the run: a line for every row that did not end (not run, or failed with `failure`
    // when it had started, as the row whose step threw does), then the summary line. Gives the
    // totals.
    rTotals Finish(const QString &failure = QString());

    // The text without the password: the value of any "-P" switch and every occurrence of the
    // password itself replaced by asterisks.
    static QString Mask(const QString &text, const QString &password);
    // The rows that bcp reports copied ("N rows copied."); -1 when its output names none.
    static qint64 RowsCopied(const QString &output);
    // Seconds as minutes and seconds, "mm:ss" (or "h:mm:ss" from an hour on).
    static QString Clock(qint64 seconds);

private:
    void PrintRow(int index, const QString &state, const QString &failure);
    void PrintLine(const QString &line);
    void DrawProgress();
    void ClearProgress();

    const cTransfer &m_transfer;
    rSettings m_settings;
    std::FILE *m_out;
    std::FILE *m_err;
    QElapsedTimer m_clock;
    QTimer m_tick;
    // For each row, when it started (ms since the run began), or -1.
    QList<qint64> m_started;
    QList<bool> m_printed;
    rTotals m_totals;
    int m_done = 0;
    bool m_progressShown = false;
};
