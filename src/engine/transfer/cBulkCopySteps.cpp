// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/cBulkCopySteps.h"

#include "engine/core/Exceptions.h"
#include "engine/database/TModule.h"

#include <utility>

// The bulk copy is moved in and kept; the module pointer is only held, and may be null.
cBulkCopySteps::cBulkCopySteps(cBulkCopy bulkCopy, TModule *module)
    : m_bulkCopy(std::move(bulkCopy)), m_module(module)
{
}

// The direct form passes straight through to the bulk copy; Start below is the form that returns
// at once.
CommandResult cBulkCopySteps::ExportTable(const QString &tableName, const QString &filePath)
{
    return m_bulkCopy.ExportTable(tableName, filePath);
}

CommandResult cBulkCopySteps::ExportQuery(const QString &query, const QString &filePath)
{
    return m_bulkCopy.ExportQuery(query, filePath);
}

CommandResult cBulkCopySteps::ImportTable(const QString &tableName, const QString &filePath)
{
    return m_bulkCopy.ImportTable(tableName, filePath);
}

void cBulkCopySteps::Start(Operation operation, const QString &subject, const QString &filePath,
                           Done done)
{
    // The three operations differ only in their bcp arguments; each is then launched the same way
    // by StartRun.
    QStringList arguments;
    switch (operation) {
    case Operation::ExportTable:
        arguments = m_bulkCopy.TableExportArguments(subject, filePath);
        break;
    case Operation::ExportQuery:
        arguments = m_bulkCopy.QueryExportArguments(subject, filePath);
        break;
    case Operation::ImportTable:
        arguments = m_bulkCopy.TableImportArguments(subject, filePath);
        break;
    }
    StartRun(arguments, std::move(done));
}

CommandResult cBulkCopySteps::SaveLayout(const QString &tableName, const QString &filePath)
{
    return m_bulkCopy.SaveLayout(tableName, filePath);
}

void cBulkCopySteps::StartSaveLayout(const QString &tableName, const QString &filePath, Done done)
{
    // The layout run goes through StartRun like the copies, so StopAll and RunningProcessIds cover
    // it as well.
    StartRun(m_bulkCopy.TableFormatArguments(tableName, filePath), std::move(done));
}

void cBulkCopySteps::StartRun(const QStringList &arguments, Done done)
{
    // m_runs owns the run; the raw pointer lets the callback find it there later.
    auto run = std::make_unique<CommandRun>();
    CommandRun *const started = run.get();
    // The run itself is the connection's context, so the callback is dropped along with the run.
    QObject::connect(started, &CommandRun::Finished, started,
                     [this, started, done = std::move(done)](const CommandResult &result) {
                         // The run is released once control is back in the event loop, as its
                         // own signal is still being delivered.
                         for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
                             // Removed before done is called: done may start another run, and that
                             // run's push_back could move the vector's elements and invalidate
                             // this iterator.
                             if (it->get() == started) {
                                 it->release()->deleteLater();
                                 m_runs.erase(it);
                                 break;
                             }
                         }
                         done(result);
                     });
    // Listed before it starts, so StopAll and RunningProcessIds see it from the outset, and a
    // Finished delivered during Start still finds it here.
    m_runs.push_back(std::move(run));
    m_bulkCopy.Start(*started, arguments);
}

void cBulkCopySteps::StopAll(int graceMs)
{
    // Each run is only asked to stop; a run leaves m_runs once its Finished arrives.
    for (const auto &run : m_runs)
        run->Stop(graceMs);
}

QList<qint64> cBulkCopySteps::RunningProcessIds() const
{
    QList<qint64> ids;
    // A run that reports process id 0 is left out.
    for (const auto &run : m_runs)
        if (run->ProcessId() != 0)
            ids.append(run->ProcessId());
    return ids;
}

bool cBulkCopySteps::TruncateTable(const QString &tableName)
{
    // Unlike CountRows, which returns no count, the emptying and key methods throw when there is
    // no data module.
    if (!m_module)
        throw EDatabaseError(QStringLiteral("The data module does not exist."));
    return m_module->TruncateTable(tableName);
}

std::optional<qint64> cBulkCopySteps::CountRows(const QString &tableName)
{
    if (!m_module)
        return std::nullopt;
    return m_module->CountRows(tableName);
}

cTransferSteps::rOrigin cBulkCopySteps::Origin() const
{
    // The login's catalog becomes the origin's database.
    const rBulkCopyLogin &login = m_bulkCopy.Login();
    return {login.server, login.catalog, login.user};
}

rForeignKeys cBulkCopySteps::ForeignKeys()
{
    if (!m_module)
        throw EDatabaseError(QStringLiteral("The data module does not exist."));
    return m_module->ForeignKeys();
}

void cBulkCopySteps::EmptyTable(const QString &tableName, bool useDelete)
{
    if (!m_module)
        throw EDatabaseError(QStringLiteral("The data module does not exist."));
    m_module->EmptyTable(tableName, useDelete);
}

bool cBulkCopySteps::CheckConstraints(const QString &tableName)
{
    if (!m_module)
        throw EDatabaseError(QStringLiteral("The data module does not exist."));
    return m_module->CheckConstraints(tableName);
}
