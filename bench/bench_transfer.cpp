// SPDX-License-Identifier: GPL-3.0-or-later
// An Export of 1,000 configured tables through the transfer dialog, from Action to the last row,
// with a stand-in bcp that exits at once; against 1,000 runs of the same stand-in, with the same
// arguments, in a bare loop. With --runner, each pair also runs the same exports through the
// bulk-copy operation alone, to tell the runner's share from the window's.
#include "BenchTables.h"
#include "BenchTiming.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"
#include "gui/transfer/TforBackup.h"
#include "gui/widgets/MessageBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
constexpr int Tables = 1000;
constexpr int Pairs = 11;

using BenchTables::FileName;
using BenchTables::TableName;

void BareLoop(const QString &program, const QString &folder)
{
    for (int i = 0; i < Tables; ++i) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder);
        process.start(program, {TableName(i), QStringLiteral("out"), folder + FileName(i),
                                QStringLiteral("-Usa"), QStringLiteral("-Ppw"),
                                QStringLiteral("-SSRV"), QStringLiteral("-n")});
        process.waitForFinished(-1);
        process.readAll();
    }
}

// The same runs through the bulk-copy operation alone.
void RunnerLoop()
{
    for (int i = 0; i < Tables; ++i)
        cBulkCopy(AppConfiguration, BackupPath).ExportTable(TableName(i), BackupPath + FileName(i));
}

// Timed from the click on Action to the last row; negative when the dialog did not open.
BenchTiming::Span Transfer(const tTableNames &tables)
{
    BenchTiming::Span elapsed;
    QTimer::singleShot(0, [&] {
        auto *form = qobject_cast<TforBackup *>(QApplication::activeModalWidget());
        if (!form) {
            std::fprintf(stderr, "the transfer dialog did not open\n");
            return;
        }
        MessageBox::setNextAnswers({MessageBox::Yes, MessageBox::No});
        BenchTiming::Stopwatch stopwatch;
        stopwatch.Start();
        form->btnAction->click();
        elapsed = stopwatch.Stop();
        if (form->InfosCheck().constLast().Complete != true || form->Rapport().size() != Tables)
            std::fprintf(stderr, "the export did not process every row\n");
    });
    TforBackup::Execute(tables, true, *AppConfiguration);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return elapsed;
}
} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("PATH", QByteArray(ORVEL_FAKE_BCP_DIR) + ':' + qgetenv("PATH"));
    QApplication application(argc, argv);

    QTemporaryDir folder;
    BackupPath = folder.path() + QStringLiteral("/");
    cConfiguration configuration(folder.filePath(QStringLiteral("bench.config")));
    configuration.Read();
    configuration.FConnection.parameters->Clear();
    for (const char *line : {"server=SRV", "user=sa", "password=pw"})
        configuration.FConnection.parameters->Add(QLatin1String(line));
    configuration.Fbackup_path = BackupPath;
    AppConfiguration = &configuration;
    tTableNames tables;
    for (int i = 0; i < Tables; ++i)
        tables.append({TableName(i), QString(), FileName(i)});

    const QString program = QStringLiteral(ORVEL_FAKE_BCP_DIR) + QStringLiteral("/bcp");
    // Both sides run the same command line.
    const CommandResult probe =
        cBulkCopy(AppConfiguration, BackupPath).ExportTable(TableName(0), BackupPath + FileName(0));
    if (!probe.started || probe.exitCode != 0) {
        std::fprintf(stderr, "the stand-in bcp does not run: %s\n", qPrintable(probe.output));
        return 1;
    }

    std::vector<BenchTiming::Side> measured;
    if (application.arguments().contains(QStringLiteral("--runner")))
        measured.push_back(
            {"the same through the bulk-copy operation", BenchTiming::Timed(RunnerLoop)});
    measured.push_back({"export through the dialog", [&] { return Transfer(tables); }});
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        BenchTiming::Place(BenchTiming::Placement::OneProcessor),
        BenchTiming::PairsFromArguments(application.arguments(), Pairs),
        BenchTiming::Timed([&] { BareLoop(program, BackupPath); }), measured);
    AppConfiguration = nullptr;
    if (paired.failed)
        return 1;

    std::printf("tables: %d\n", Tables);
    BenchTiming::Report(paired, BenchTiming::Clock::Wall, "bare loop of the stand-in", measured,
                        Tables, "table");
    return 0;
}
