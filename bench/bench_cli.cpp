// SPDX-License-Identifier: GPL-3.0-or-later
// An export of 1,000 configured tables through the command line, one run of "orvel-backup
// export" from its start to its end, with a stand-in bcp that exits at once; against 1,000 runs
// of the same stand-in, with the same arguments, in a bare loop.
#include "BenchTables.h"
#include "BenchTiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace
{
// Every round of either side handles this many tables; CommandLine checks for the text "1000
// tables, 1000 ok", so a change here needs that text changed with it.
constexpr int Tables = 1000;
// The default number of pairs; "--pairs N" replaces it, and PairsFromArguments never gives fewer
// than seven.
constexpr int Pairs = 9;

using BenchTables::FileName;
using BenchTables::TableName;

// Runs the program once per table, one run after another, with the table and file names that the
// configuration lists. It gives false if any run crashed or exited non-zero, but still runs the
// rest, so each round does the same amount of work.
bool BareLoop(const QString &program, const QString &folder)
{
    bool ok = true;
    for (int i = 0; i < Tables; ++i) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(folder);
        // The file name is appended with no separator, so folder must end in one, as the "backup/"
        // path from main does.
        process.start(program, {TableName(i), QStringLiteral("out"), folder + FileName(i),
                                QStringLiteral("-Usa"), QStringLiteral("-Ppw"),
                                QStringLiteral("-SSRV"), QStringLiteral("-n")});
        // A timeout of -1 waits with no limit, so a slow run is never cut short and counted as
        // done.
        process.waitForFinished(-1);
        process.readAll();
        // Once one run has failed, ok stays false for the rest of the loop.
        ok = ok && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    return ok;
}

// One run of the program; false when it did not export every table.
bool CommandLine(const QProcessEnvironment &environment, const QString &config,
                 const QString &folder)
{
    // Only the process's own standard output is checked; standard error is read only to print it
    // on failure.
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(ORVEL_PROGRAM),
                  {QStringLiteral("export"), QStringLiteral("--config"), config,
                   QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--quiet")});
    process.waitForFinished(-1);
    const QByteArray out = process.readAllStandardOutput();
    // Success needs a normal exit, exit code 0 and standard output that begins with the summary
    // for 1000 tables with none failed.
    const bool ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                    out.startsWith("Export: 1000 tables, 1000 ok, 0 failed");
    // On failure both outputs are printed, and the caller turns the false result into a failed
    // Span.
    if (!ok)
        std::fprintf(stderr, "the command line failed: %s%s\n", out.constData(),
                     process.readAllStandardError().constData());
    return ok;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);

    QTemporaryDir folder;
    // The trailing slash is needed because BareLoop appends file names directly to this path.
    const QString backup = folder.filePath(QStringLiteral("backup/"));
    QDir().mkpath(backup);
    QString entries;
    // Builds one entry per table, e.g. i = 7 gives tablename "dbo.Table0007" and filename
    // "table0007.dat".
    for (int i = 0; i < Tables; ++i)
        entries += QStringLiteral("<table tablename=\"%1\" filename=\"%2\"/>")
                       .arg(TableName(i), FileName(i));
    const QString config = folder.filePath(QStringLiteral("bench.config"));
    QFile file(config);
    // If the file cannot be opened or written, the benchmark exits with 1 before any round runs.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><configuration>"
                                  "<connection user=\"sa\" password=\"pw\" server=\"SRV\"/>"
                                  "<tables path=\"%1\">%2</tables></configuration>")
                       .arg(backup, entries)
                       .toUtf8()) < 0)
        return 1;
    // Closing flushes the file before the program run by CommandLine reads it.
    file.close();

    // The program gets the system environment minus DISPLAY and QT_QPA_PLATFORM, with
    // XDG_DATA_HOME inside the temporary folder. ORVEL_FAKE_BCP_DIR is put first in PATH, so its
    // bcp is found before any other.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("PATH"), QStringLiteral(ORVEL_FAKE_BCP_DIR ":") +
                                                   environment.value(QStringLiteral("PATH")));
    const QString program = QStringLiteral(ORVEL_FAKE_BCP_DIR "/bcp");

    // A default Span has wall -1, which PairedRounds takes as a failed round; it then stops and
    // sets failed.
    const auto failed = [] { return BenchTiming::Span{}; };
    const std::vector<BenchTiming::Side> measured{
        {"export through the command line", [&] {
             BenchTiming::Stopwatch stopwatch;
             stopwatch.Start();
             if (!CommandLine(environment, config, backup))
                 return failed();
             return stopwatch.Stop();
         }}};
    // OneProcessor holds this process, and every child it starts from then on, to one processor,
    // for both sides alike.
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        BenchTiming::Place(BenchTiming::Placement::OneProcessor),
        BenchTiming::PairsFromArguments(application.arguments(), Pairs),
        [&] {
            BenchTiming::Stopwatch stopwatch;
            stopwatch.Start();
            if (!BareLoop(program, backup))
                return failed();
            return stopwatch.Stop();
        },
        measured);
    // A failed round ends the benchmark with 1 and prints no report.
    if (paired.failed)
        return 1;

    std::printf("tables: %d\n", Tables);
    // The ratio is taken on the wall clock, and each median is also divided by Tables to give
    // milliseconds per table.
    BenchTiming::Report(paired, BenchTiming::Clock::Wall, "bare loop of the stand-in", measured,
                        Tables, "table");
    return 0;
}
