// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/app/Startup.h"

int main(int argc, char *argv[])
{
    return RunApplication(argc, argv);
}
