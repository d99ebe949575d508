// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the made-up tables and data files that the benchmarks export.
#pragma once

#include <QString>

namespace BenchTables
{
inline QString TableName(int i)
{
    return QStringLiteral("dbo.Table%1").arg(i, 4, 10, QLatin1Char('0'));
}

inline QString FileName(int i)
{
    return QStringLiteral("table%1.dat").arg(i, 4, 10, QLatin1Char('0'));
}
} // namespace BenchTables
