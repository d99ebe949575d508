// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"
#include "gui/app/Startup.h"

int main(int argc, char *argv[])
{
    // Without arguments the desktop program; with any, the command line, which needs no display.
    if (argc > 1)
        return RunCommandLine(argc, argv);
    return RunApplication(argc, argv);
}
