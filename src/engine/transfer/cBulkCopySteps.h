// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own transfer steps: bcp runs through the bulk copy, and tables emptied through
// the data module.
#pragma once

#include "engine/bulkcopy/BulkCopy.h"
#include "engine/transfer/cTransfer.h"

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

    const cBulkCopy &BulkCopy() const { return m_bulkCopy; }

private:
    cBulkCopy m_bulkCopy;
    TModule *m_module;
};
