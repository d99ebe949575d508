// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/transfer/cBulkCopySteps.h"

#include "engine/core/Exceptions.h"
#include "engine/database/TModule.h"

#include <utility>

cBulkCopySteps::cBulkCopySteps(cBulkCopy bulkCopy, TModule *module)
    : m_bulkCopy(std::move(bulkCopy)), m_module(module)
{
}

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

bool cBulkCopySteps::TruncateTable(const QString &tableName)
{
    if (!m_module)
        throw EDatabaseError(QStringLiteral("The data module does not exist."));
    return m_module->TruncateTable(tableName);
}
