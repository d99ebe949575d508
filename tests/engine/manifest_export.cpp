// SPDX-License-Identifier: GPL-3.0-or-later
// A small export for tests that end it from outside: exports tables t1..tN of a made-up server
// into a folder with the program's own steps and the bcp found on PATH.
//   manifest_export <folder> <tables> <jobs>
#include "ScriptedView.h"
#include "engine/bulkcopy/BulkCopy.h"
#include "engine/transfer/cBulkCopySteps.h"
#include "engine/transfer/cTransfer.h"

#include <QCoreApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    const QString folder = arguments.at(1);
    tTableNames tables;
    for (int i = 1; i <= arguments.at(2).toInt(); ++i)
        tables.append({QStringLiteral("t%1").arg(i), QString(), QStringLiteral("t%1.bak").arg(i)});
    rBulkCopyLogin login;
    login.server = QStringLiteral("server");
    login.catalog = QStringLiteral("catalog");
    login.user = QStringLiteral("user");
    login.password = QStringLiteral("secret");
    cBulkCopySteps steps(cBulkCopy(login, folder), nullptr);
    cTransfer transfer(steps);
    transfer.Load(tables, true, folder);
    transfer.SetJobs(arguments.at(3).toInt());
    ScriptedView view;
    view.truncate = false;
    view.consultReport = false;
    transfer.Run(view);
    for (const rInfoCheck &row : transfer.InfosCheck)
        if (row.Failed)
            return 1;
    return 0;
}
