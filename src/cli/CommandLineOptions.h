// SPDX-License-Identifier: GPL-3.0-or-later
// The options of the command line, read from the arguments without looking at any file.
#pragma once

#include <QString>
#include <QStringList>

struct rCommandLineOptions {
    enum class Action { None, Help, Version, Export, Import };
    Action action = Action::None;
    QString config;     // empty: the desktop program's file
    QStringList tables; // empty: every configured entry
    QString folder;     // empty: the configured backup folder
    int jobs = 0;       // 0: the configuration's setting
    bool truncate = false;
    bool related = false; // with truncate: empty related tables in dependency order
    bool layout = false;  // export: save each table's layout beside its data file
    QString report;       // empty: no report file
    bool quiet = false;

    static constexpr int MaxJobs = 64;

    // Reads the arguments after the program's name. Options take their value as the next argument
    // or after "=" ("--jobs 4", "--jobs=4"); --tables may come more than once and its names add
    // up. "--help" or "--version" anywhere wins over everything else. On a usage error, gives
    // false and the reason in `error`.
    static bool Parse(const QStringList &arguments, rCommandLineOptions &options, QString &error);

    // The full text of --help and the two lines shown after a usage error.
    static QString Help(const QString &program);
    static QString ShortUsage(const QString &program);
};
