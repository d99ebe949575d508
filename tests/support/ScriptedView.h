// SPDX-License-Identifier: GPL-3.0-or-later
// A view of a transfer run for tests without windows.
#pragma once

#include "engine/transfer/cTransfer.h"

#include <QStringList>

#include <functional>

// Yes to the run, the truncation as set, the report as set; records the questions, the progress
// and the report shown, and calls onRowDone (when set) as each row ends.
class ScriptedView : public cTransferView
{
public:
    bool Ask(Question question, const QString &text) override
    {
        asked.append(text);
        switch (question) {
        case Question::Run:
            return true;
        case Question::Truncate:
            return truncate;
        case Question::ConsultReport:
            return consultReport;
        }
        return false;
    }
    void RangeChanged(int value) override { range = value; }
    void RowStarting(int index) override { events.append(QStringLiteral("start %1").arg(index)); }
    void RowDone(int index) override
    {
        events.append(QStringLiteral("done %1").arg(index));
        if (onRowDone)
            onRowDone(index);
    }
    void RunFinished() override { events.append(QStringLiteral("finished")); }
    void ShowReport(const QStringList &report, const QStringList &titles) override
    {
        events.append(QStringLiteral("report"));
        shownReport = report;
        shownTitles = titles;
    }

    bool truncate = true;
    bool consultReport = true;
    std::function<void(int)> onRowDone;
    int range = -1;
    QStringList asked;
    QStringList events;
    QStringList shownReport;
    QStringList shownTitles;
};
