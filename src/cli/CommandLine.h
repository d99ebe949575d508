// SPDX-License-Identifier: GPL-3.0-or-later
// The program without windows: "orvel-backup export|import [options]", for runs from cron or a
// timer. It uses Qt Core alone, so it runs with no display, and never writes the configuration.
#pragma once

// Exit statuses.
namespace CommandLineStatus
{
constexpr int Ok = 0;
constexpr int Failed = 1;
constexpr int Usage = 2;
constexpr int Interrupted = 130;
} // namespace CommandLineStatus

// Runs the command line that the arguments give (argv[0] the program) and gives the exit status.
// Creates its own QCoreApplication.
int RunCommandLine(int argc, char *argv[]);
