// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own transfer steps: bcp runs through the bulk copy, and tables emptied through
// the data module.
#pragma once

#include "engine/bulkcopy/BulkCopy.h"
#include "engine/transfer/cTransfer.h"

#include <QList>

#include <memory>
#include <vector>

class TModule;

class cBulkCopySteps : public cTransferSteps
{
public:
    // The data module may be none; emptying a table then fails with an EDatabaseError.
    cBulkCopySteps(cBulkCopy bulkCopy, TModule *module);

    CommandResult ExportTable(const QString &tableName, const QString &filePath) override;
    CommandResult ExportQuery(const QString &query, const QString &filePath) override;
    CommandResult ImportTable(const QString &tableName, const QString &filePath) override;
    bool TruncateTable(const QString &tableName) override;
    // Through the data module; none without one.
    std::optional<qint64> CountRows(const QString &tableName) override;
    // The bulk copy's login: server, catalog and user.
    rOrigin Origin() const override;
    // Each start runs its bcp as a child of its own; several may run at once.
    void Start(Operation operation, const QString &subject, const QString &filePath,
               Done done) override;
    void StopAll(int graceMs) override;

    // Saves the layout of a table just exported (not of query rows) beside its data file, in
    // cBulkCopy::LayoutFileOf(filePath), with the connection of the export; the run judges the
    // result with cBulkCopy::FailureOf. The blocking form, and the form that returns at once
    // and gives the result to `done` later, as Start does; StopAll stops it as well.
    CommandResult SaveLayout(const QString &tableName, const QString &filePath) override;
    // Through the data module; without one, each throws an EDatabaseError.
    rForeignKeys ForeignKeys() override;
    void EmptyTable(const QString &tableName, bool useDelete) override;
    bool CheckConstraints(const QString &tableName) override;
    void StartSaveLayout(const QString &tableName, const QString &filePath, Done done);
    // The process ids of the bulk copies running now.
    QList<qint64> RunningProcessIds() const;

    const cBulkCopy &BulkCopy() const { return m_bulkCopy; }

private:
    void StartRun(const QStringList &arguments, Done done);

    cBulkCopy m_bulkCopy;
    TModule *m_module;
    // The runs under way; each goes once its result has been handed on.
    std::vector<std::unique_ptr<CommandRun>> m_runs;
};
