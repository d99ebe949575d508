// SPDX-License-Identifier: GPL-3.0-or-later
// 200 tables exported through the engine with a stand-in bcp that takes 50 ms a run: four at once
// against one at a time, in the same run. The figure is the time with four over the time with one
// (the best possible is 0.25).
#include "BenchTiming.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace
{
constexpr int Tables = 200;
constexpr int Pairs = 7;

// Answers Yes to run, No to the report; shows nothing.
class QuietView : public cTransferView
{
public:
    bool Ask(Question question, const QString &) override { return question == Question::Run; }
    void RangeChanged(int) override {}
    void RowStarting(int) override {}
    void RowDone(int index) override { failed += transfer->InfosCheck.at(index).Failed; }
    void RunFinished() override {}
    void ShowReport(const QStringList &, const QStringList &) override {}

    const cTransfer *transfer = nullptr;
    int failed = 0;
};
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    qputenv("PATH", QByteArray(ORVEL_FAKE_BCP_DIR) + ':' + qgetenv("PATH"));
    qunsetenv("FAKE_BCP_LOG");
    qputenv("FAKE_BCP_MODE", "sleep=50");

    QTemporaryDir folder;
    BackupPath = folder.path() + QLatin1Char('/');
    cConfiguration configuration(folder.filePath(QStringLiteral("bench.config")));
    configuration.Read();
    configuration.FConnection.parameters->Clear();
    for (const char *line : {"server=srv", "catalog=Sales", "user=sa", "password=secret"})
        configuration.FConnection.parameters->Add(QString::fromLatin1(line));
    tTableNames tables;
    for (int i = 0; i < Tables; ++i)
        tables.append(
            {QStringLiteral("dbo.T%1").arg(i), QString(), QStringLiteral("t%1.dat").arg(i)});

    int failed = 0;
    const auto exportWith = [&](int jobs) {
        return BenchTiming::Timed([&, jobs] {
            cBulkCopySteps steps(cBulkCopy(&configuration, BackupPath), nullptr);
            cTransfer transfer(steps);
            transfer.Load(tables, true, BackupPath);
            transfer.SetJobs(jobs);
            transfer.SetBackgroundRuns(true);
            QuietView view;
            view.transfer = &transfer;
            transfer.Run(view);
            failed += view.failed;
        });
    };
    const std::vector<BenchTiming::Side> measured = {{"4 at once", exportWith(4)}};
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        BenchTiming::Place(BenchTiming::Placement::AnyProcessor),
        BenchTiming::PairsFromArguments(application.arguments(), Pairs), exportWith(1), measured);

    std::printf("tables: %d a round, stand-in taking 50 ms a run (failed rows: %d)\n", Tables,
                failed);
    BenchTiming::Report(paired, BenchTiming::Clock::Wall, "1 at a time", measured);
    return failed == 0 ? 0 : 1;
}
