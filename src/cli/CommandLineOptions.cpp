// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLineOptions.h"

namespace
{
// The options that take a value.
const QStringList ValueOptions{QStringLiteral("--config"), QStringLiteral("--tables"),
                               QStringLiteral("--folder"), QStringLiteral("--jobs"),
                               QStringLiteral("--report")};
} // namespace

// Three passes over the arguments: one for "--help"/"-h", one for "--version", then the main pass,
// which fills the fields and stops at the first usage error; the checks between options come only
// after every argument has been read.
bool rCommandLineOptions::Parse(const QStringList &arguments, rCommandLineOptions &options,
                                QString &error)
{
    // Starts from the defaults, so nothing from an earlier content of `options` survives, even on
    // failure.
    options = rCommandLineOptions();
    // Scanned before anything else, so "bogus --help" still gives the help, and "--version --help"
    // gives Help because this scan runs before the version scan.
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.action = Action::Help;
            return true;
        }
    }
    for (const QString &argument : arguments) {
        if (argument == QLatin1String("--version")) {
            options.action = Action::Version;
            return true;
        }
    }

    // `at` moves one extra step when an option takes its value from the next argument, so that
    // value is never read again as an argument.
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        // Anything without a leading "--" must be a command: a single-dash form such as "-q" other
        // than "-h", or a stray value, is reported as an unknown command.
        if (!argument.startsWith(QLatin1String("--"))) {
            if (argument != QLatin1String("export") && argument != QLatin1String("import")) {
                error = QStringLiteral("unknown command \"%1\"").arg(argument);
                return false;
            }
            // A second command is refused even when it repeats the first, as in "export export".
            if (options.action != Action::None) {
                error = QStringLiteral("one command only: export or import");
                return false;
            }
            options.action = argument == QLatin1String("export") ? Action::Export : Action::Import;
            continue;
        }

        QString name = argument;
        QString value;
        bool hasValue = false;
        // Splits at the first "=" only: "--config=a=b" gives the name "--config" and the value
        // "a=b".
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            name = argument.left(equals);
            value = argument.mid(equals + 1);
            hasValue = true;
        }
        // Without "=", the next argument is taken whatever it is, so "--config --quiet" names the
        // file "--quiet"; an empty value ("--folder=" or an empty next argument) is refused in
        // both forms.
        if (ValueOptions.contains(name)) {
            if (!hasValue) {
                if (at + 1 >= arguments.size()) {
                    error = QStringLiteral("%1 needs a value").arg(name);
                    return false;
                }
                value = arguments.at(++at);
            }
            if (value.isEmpty()) {
                error = QStringLiteral("%1 needs a value").arg(name);
                return false;
            }
        } else if (hasValue) {
            error = QStringLiteral("%1 takes no value").arg(name);
            return false;
        }

        // For --config, --folder and --report, a later occurrence replaces an earlier one.
        if (name == QLatin1String("--config")) {
            options.config = value;
        } else if (name == QLatin1String("--folder")) {
            options.folder = value;
        } else if (name == QLatin1String("--report")) {
            options.report = value;
        } else if (name == QLatin1String("--tables")) {
            // Splits at commas, trims each part and drops empty ones: "--tables a,,b " adds a and
            // b, "--tables ," fails. Repeated --tables append, duplicates included.
            bool any = false;
            for (const QString &part : value.split(QLatin1Char(','))) {
                const QString table = part.trimmed();
                if (!table.isEmpty()) {
                    options.tables.append(table);
                    any = true;
                }
            }
            if (!any) {
                error = QStringLiteral("--tables needs at least one table name");
                return false;
            }
        } else if (name == QLatin1String("--jobs")) {
            bool number = false;
            // Surrounding spaces are allowed ("--jobs= 4" gives 4); "4x", "0" and 65 are refused.
            const int jobs = value.trimmed().toInt(&number);
            if (!number || jobs < 1 || jobs > MaxJobs) {
                error = QStringLiteral("--jobs takes a whole number from 1 to %1, not \"%2\"")
                            .arg(MaxJobs)
                            .arg(value);
                return false;
            }
            options.jobs = jobs;
        } else if (name == QLatin1String("--truncate")) {
            options.truncate = true;
        } else if (name == QLatin1String("--related")) {
            options.related = true;
        } else if (name == QLatin1String("--layout")) {
            options.layout = true;
        } else if (name == QLatin1String("--quiet")) {
            options.quiet = true;
        } else {
            error = QStringLiteral("unknown option \"%1\"").arg(name);
            return false;
        }
    }

    // These checks run in this order, so a missing command is reported before any wrong
    // combination.
    if (options.action == Action::None) {
        error = QStringLiteral("no command: export or import");
        return false;
    }
    if (options.truncate && options.action != Action::Import) {
        error = QStringLiteral("--truncate goes with import only");
        return false;
    }
    // Together with the check above, --related is accepted only with import.
    if (options.related && !options.truncate) {
        error = QStringLiteral("--related goes with import --truncate only");
        return false;
    }
    if (options.layout && options.action != Action::Export) {
        error = QStringLiteral("--layout goes with export only");
        return false;
    }
    return true;
}

QString rCommandLineOptions::ShortUsage(const QString &program)
{
    // arg() fills both "%1" places with the program's name.
    return QStringLiteral("usage: %1 export|import [--config FILE] [--tables NAME[,NAME...]]\n"
                          "       [--folder DIR] [--jobs N] [--truncate [--related]] [--layout]\n"
                          "       [--report FILE] [--quiet]\n"
                          "Try \"%1 --help\" for more.\n")
        .arg(program);
}

QString rCommandLineOptions::Help(const QString &program)
{
    // The range "1 to 64" is written into the text, not taken from MaxJobs, so a change to MaxJobs
    // must also be made here.
    return QStringLiteral(
               "usage: %1 export|import [options]\n"
               "       %1 --help | --version\n"
               "Without any argument, the desktop program starts.\n"
               "\n"
               "Exports (or imports) the configured tables with bcp, with no window.\n"
               "\n"
               "Options:\n"
               "  --config FILE     the configuration file (default: the desktop program's)\n"
               "  --tables NAMES    only these configured tables, comma-separated, letter case\n"
               "                    ignored; they run in configuration order\n"
               "  --folder DIR      the backup folder (default: the configured one); must exist\n"
               "  --jobs N          how many tables run at once, 1 to 64 (default: the\n"
               "                    configuration's setting, else 1)\n"
               "  --truncate        import only: empty each table before loading it\n"
               "  --related         with --truncate: empty all the tables first, those that\n"
               "                    hold a foreign key before those they reference, then load\n"
               "                    and check the keys (default: the configuration's setting)\n"
               "  --layout          export only: also save each table's layout as\n"
               "                    <data file>.fmt (default: the configuration's setting)\n"
               "  --report FILE     write the whole report (bcp's output of every table) there\n"
               "  --quiet           print only the failed tables and the summary\n"
               "\n"
               "An import runs only the tables whose data file is in the backup folder.\n"
               "One line per table as it ends (ok, FAILED or not run), then a summary line.\n"
               "An import checks each data file against the backup's manifest before it\n"
               "empties or loads its table, and counts the table's rows after the load: its\n"
               "line says \"verified\", \"not verified\" or why the check failed.\n"
               "\n"
               "Exit status: 0 every table worked, 1 a table failed, 2 usage or configuration\n"
               "error (nothing run), 130 interrupted (SIGINT or SIGTERM).\n")
        .arg(program);
}
