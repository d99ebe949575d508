// SPDX-License-Identifier: GPL-3.0-or-later
// 500 exports through ExportTable with the stand-in bcp, which exits at once, against 500
// direct starts of the same program with the same arguments through QProcess.
#include "BenchTiming.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// The number of runs each side makes per round.
constexpr int Runs = 500;
constexpr int Pairs = 15;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    // Putting ORVEL_FAKE_BCP_DIR first in PATH makes FindProgram and ExportTable both resolve bcp
    // there.
    qputenv("PATH", QByteArray(ORVEL_FAKE_BCP_DIR) + ':' + qgetenv("PATH"));
    // Both variables are removed, so whatever the calling shell set cannot change how bcp behaves
    // on either side.
    qunsetenv("FAKE_BCP_LOG");
    qunsetenv("FAKE_BCP_MODE");

    QTemporaryDir folder;
    // The trailing separator lets "T.dat" be appended directly.
    BackupPath = folder.path() + QLatin1Char('/');
    cConfiguration configuration(folder.filePath(QStringLiteral("bench.config")));
    configuration.Read();
    // The connection parameters are replaced with fixed values, matching the values passed to
    // BuildTableExportCommand below.
    configuration.FConnection.parameters->Clear();
    for (const char *line : {"server=srv", "catalog=Sales", "user=sa", "password=secret"})
        configuration.FConnection.parameters->Add(QString::fromLatin1(line));
    // The global points at this local configuration only until it is reset to nullptr after the
    // rounds, before configuration goes out of scope.
    AppConfiguration = &configuration;

    const QString file = BackupPath + QStringLiteral("T.dat");
    // The program path is looked up once, outside the timing.
    const QString program = FindProgram(QStringLiteral("bcp"));
    // mid(1) drops the first word of the built command, and the rest is passed as arguments to
    // QProcess::start.
    const QStringList arguments =
        cBulkCopy::BuildTableExportCommand(QStringLiteral("dbo.T"), file, QStringLiteral("sa"),
                                           QStringLiteral("secret"), QStringLiteral("srv"),
                                           QStringLiteral("Sales"))
            .mid(1);

    // One counter shared by both sides and by the warm-up, counting non-zero exit codes from
    // ExportTable and baseline runs that gave no output.
    int failures = 0;
    const std::vector<BenchTiming::Side> measured = {
        {"ExportTable", BenchTiming::Timed([&] {
             for (int i = 0; i < Runs; ++i)
                 failures += cBulkCopy(AppConfiguration, BackupPath)
                                 .ExportTable(QStringLiteral("dbo.T"), file)
                                 .exitCode != 0;
         })}};
    // OneProcessor puts each child on the benchmark's processor, for both sides alike.
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        BenchTiming::Place(BenchTiming::Placement::OneProcessor),
        BenchTiming::PairsFromArguments(application.arguments(), Pairs), BenchTiming::Timed([&] {
            for (int i = 0; i < Runs; ++i) {
                QProcess process;
                process.setWorkingDirectory(BackupPath);
                process.setProcessChannelMode(QProcess::MergedChannels);
                process.start(program, arguments);
                process.waitForFinished(-1);
                // Here a failure is a run that printed nothing; the exit code is not checked.
                failures += process.readAll().isEmpty();
            }
        }),
        measured);
    // Reset before configuration is destroyed, so the global is never left pointing at it.
    AppConfiguration = nullptr;

    std::printf("runs: %d of %s a round (failed runs: %d)\n", Runs, qPrintable(program), failures);
    // The ratio is taken on the wall clock.
    BenchTiming::Report(paired, BenchTiming::Clock::Wall, "direct QProcess starts", measured);
    return 0;
}
