// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "cli/CommandLineOptions.h"
#include "cli/SignalWatcher.h"
#include "cli/TransferPrinter.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"
#include "engine/database/TModule.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <memory>
#include <unistd.h>

namespace
{
void Print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// A configuration or usage error: its message on standard error, nothing run.
int Refuse(const QString &program, const QString &message)
{
    Print(stderr, program + QStringLiteral(": ") + message + QLatin1Char('\n'));
    return CommandLineStatus::Usage;
}

// The entries that the names pick, in configuration order; the names that no entry has go to
// `unknown`.
tTableNames PickTables(const tTableNames &configured, const QStringList &names,
                       QStringList &unknown)
{
    if (names.isEmpty())
        return configured;
    tTableNames picked;
    for (const rTableInformation &entry : configured)
        for (const QString &name : names)
            if (entry.tablename.compare(name, Qt::CaseInsensitive) == 0) {
                picked.append(entry);
                break;
            }
    for (const QString &name : names) {
        bool found = false;
        for (const rTableInformation &entry : configured)
            found = found || entry.tablename.compare(name, Qt::CaseInsensitive) == 0;
        if (!found && !unknown.contains(name, Qt::CaseInsensitive))
            unknown.append(name);
    }
    return picked;
}

// The report as one text: every entry in list order under its title line, line breaks as "\n".
QString ReportText(const cTransfer &transfer)
{
    QString text;
    for (qsizetype i = 0; i < transfer.Rapport.size(); ++i) {
        if (i < transfer.RapportTitles.size())
            text += transfer.RapportTitles.at(i) + QLatin1Char('\n');
        QString entry = transfer.Rapport.at(i);
        entry.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        entry.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        if (!entry.endsWith(QLatin1Char('\n')))
            entry += QLatin1Char('\n');
        text += entry;
    }
    return text;
}

// Writes the file whole or not at all; the reason when it could not.
QString WriteAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return file.errorString();
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
} // namespace

int RunCommandLine(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ORVEL BACKUP"));
    const QString program = QFileInfo(QCoreApplication::arguments().constFirst()).fileName();

    rCommandLineOptions options;
    QString usageError;
    if (!rCommandLineOptions::Parse(QCoreApplication::arguments().mid(1), options, usageError)) {
        Print(stderr, program + QStringLiteral(": ") + usageError + QLatin1Char('\n') +
                          rCommandLineOptions::ShortUsage(program));
        return CommandLineStatus::Usage;
    }
    using Action = rCommandLineOptions::Action;
    if (options.action == Action::Help) {
        Print(stdout, rCommandLineOptions::Help(program));
        return CommandLineStatus::Ok;
    }
    if (options.action == Action::Version) {
        Print(stdout, program + QStringLiteral(" " ORVEL_VERSION "\n"));
        return CommandLineStatus::Ok;
    }
    const bool exportation = options.action == Action::Export;

    // From here on, SIGINT and SIGTERM stop the run rather than the program.
    cSignalWatcher watcher;

    InitApplicationFolders();
    const QString defaultConfig = SystemPath + AppName + QStringLiteral(".config");
    const QString configPath = options.config.isEmpty() ? defaultConfig : options.config;
    // The desktop program starts on its default document when its file is missing; here a
    // missing file given by name is an error, and the missing default file has no tables.
    const QFileInfo configInfo(configPath);
    if (!options.config.isEmpty() && !configInfo.exists())
        return Refuse(program,
                      QStringLiteral("the configuration file %1 does not exist").arg(configPath));
    if (configInfo.exists() && !configInfo.isFile())
        return Refuse(program,
                      QStringLiteral("the configuration file %1 is not a file").arg(configPath));

    cConfiguration configuration(configPath);
    try {
        configuration.Read();
    } catch (const std::exception &error) {
        return Refuse(program, ExceptionMessage(error));
    }
    const QString password = rBulkCopyLogin::FromConfiguration(&configuration).password;
    const auto masked = [&password](const QString &text) {
        return cTransferPrinter::Mask(text, password);
    };

    if (configuration.FTables.isEmpty())
        return Refuse(program,
                      QStringLiteral("no table is configured in %1%2")
                          .arg(configPath, configInfo.exists()
                                               ? QString()
                                               : QStringLiteral(" (there is no such file)")));
    QStringList unknown;
    const tTableNames picked = PickTables(configuration.FTables, options.tables, unknown);
    if (!unknown.isEmpty())
        return Refuse(program, masked(QStringLiteral("no configured table is named: %1")
                                          .arg(unknown.join(QStringLiteral(", ")))));

    const QString folderText = options.folder.isEmpty()
                                   ? cTransfer::BackupFolder(configuration.Fbackup_path)
                                   : options.folder;
    if (!QFileInfo(folderText).isDir())
        return Refuse(program,
                      QStringLiteral("the backup folder %1 does not exist").arg(folderText));
    const QString folder =
        IncludeTrailingText(QFileInfo(folderText).absoluteFilePath(), QStringLiteral("/"));

    if (!options.report.isEmpty()) {
        const QFileInfo report(options.report);
        if (!report.absoluteDir().exists())
            return Refuse(program, QStringLiteral("the folder of the report file %1 does not exist")
                                       .arg(options.report));
        if (report.isDir())
            return Refuse(program,
                          QStringLiteral("the report file %1 is a folder").arg(options.report));
    }

    tTableNames tables = picked;
    if (!exportation) {
        tables = cTransfer::PresentEntries(picked, folder);
        if (!options.quiet)
            for (const rTableInformation &entry : picked)
                if (!tables.contains(entry))
                    Print(stderr, masked(QStringLiteral("%1: no data file for %2 in %3, left out\n")
                                             .arg(program, entry.tablename, folder)));
        if (tables.isEmpty())
            return Refuse(program,
                          QStringLiteral("no data file of the chosen tables is in %1").arg(folder));
    }

    // Emptying tables and counting their rows after a load go through the database connection;
    // an export opens none.
    std::unique_ptr<TModule> module;
    if (!exportation) {
        module = std::make_unique<TModule>();
        module->SetConfiguration(&configuration);
    }
    // bcp is asked its version once, on the first start, and waited for; asked here, before the
    // run, so that no start of a row waits for it and a signal cannot come in between.
    cBulkCopy::MajorVersion(BackupPath);
    cBulkCopySteps steps(cBulkCopy(&configuration, BackupPath), module.get());
    cTransfer transfer(steps);
    transfer.Load(tables, exportation, folder);
    transfer.SetJobs(options.jobs > 0 ? options.jobs : configuration.FSettings.jobs);
    transfer.SetSaveLayout(exportation && (options.layout || configuration.FSettings.saveLayout));
    transfer.SetEmptyRelated(options.truncate &&
                             (options.related || configuration.FSettings.emptyRelated));
    // So that a signal can stop a running bcp, also with one job.
    transfer.SetBackgroundRuns(true);

    cTransferPrinter::rSettings settings;
    settings.truncate = options.truncate;
    settings.quiet = options.quiet;
    settings.progress = ::isatty(STDERR_FILENO) == 1;
    settings.password = password;
    settings.interrupted = [] { return cSignalWatcher::Arrived(); };
    // A signal may reach a bcp child before the notifier has told the run (Ctrl+C goes to the
    // whole process group): no further row starts once a row has ended after it.
    settings.afterRow = [&transfer] {
        if (cSignalWatcher::Arrived() && transfer.Running() && !transfer.Stopping())
            transfer.Stop();
    };
    cTransferPrinter printer(transfer, settings, stdout, stderr);

    QObject::connect(&watcher, &cSignalWatcher::Received, [&transfer, &steps](int) {
        if (!transfer.Stopping())
            transfer.Stop();
        else
            // A second signal does not wait for the grace time.
            steps.StopAll(0);
    });

    QString failure;
    try {
        transfer.Run(printer);
    } catch (const std::exception &error) {
        failure = masked(ExceptionMessage(error));
        Print(stderr,
              program + QStringLiteral(": ") + cTransfer::OneLine(failure) + QLatin1Char('\n'));
    }
    const cTransferPrinter::rTotals totals = printer.Finish(failure);

    if (!transfer.RunProblem().isEmpty())
        Print(stderr,
              program + QStringLiteral(": ") + masked(transfer.RunProblem()) + QLatin1Char('\n'));
    int status = totals.failed > 0 || totals.notRun > 0 || !failure.isEmpty() ||
                         !transfer.RunProblem().isEmpty()
                     ? CommandLineStatus::Failed
                     : CommandLineStatus::Ok;
    if (!options.report.isEmpty()) {
        const QString reason =
            WriteAtomically(options.report, masked(ReportText(transfer)).toUtf8());
        if (!reason.isEmpty()) {
            Print(stderr, program + QStringLiteral(": the report could not be written to %1: %2\n")
                                        .arg(options.report, reason));
            status = CommandLineStatus::Failed;
        }
    }
    if (cSignalWatcher::Arrived())
        status = CommandLineStatus::Interrupted;
    return status;
}
