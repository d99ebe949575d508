// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class cConfiguration;
class TModule;

// Creates the data module over the SQL driver, with the configuration whose connection values it
// uses, and at that very moment installs the handler of exceptions that no code catches: the
// exception window. The handler is removed when that module is destroyed.
std::unique_ptr<TModule> CreateDataModule(const cConfiguration *configuration,
                                          const QString &sqlDriver = QStringLiteral("QODBC"));

// The program from start to end: application object, folders, configuration, style, data module,
// main window, event loop, then the configuration written back. Returns the exit status.
int RunApplication(int argc, char *argv[]);
