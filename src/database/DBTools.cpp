// SPDX-License-Identifier: GPL-3.0-or-later
#include "database/DBTools.h"

#include "app/Tools.h"
#include "config/cConfiguration.h"

#include <QHash>
#include <QRegularExpression>

const QString TableExportTemplate =
    QStringLiteral("bcp %TABLENAME% out %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
const QString QueryExportTemplate =
    QStringLiteral("bcp %QUERY% queryout %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
const QString TableImportTemplate =
    QStringLiteral("bcp %TABLENAME% in %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");

namespace
{
const QString UserSwitch = QStringLiteral("-U%USER%");
const QString PasswordSwitch = QStringLiteral("-P%PASSWORD%");
const QString TrustedSwitch = QStringLiteral("-T");
const QString LastSwitch = QStringLiteral("-n");

enum class LineKind { Table, Query };

QStringList Fill(const QString &templateText, const QString &firstPlaceholder, LineKind kind,
                 const QString &first, const QString &filePath, const QString &user,
                 const QString &password, const QString &server, const QString &catalog)
{
    // Each word of the template is filled on its own, so that no value can split into more
    // arguments or run into the next one.
    QStringList arguments = templateText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // An empty SQL login means Windows authentication: "-U -P" would log in with an empty
    // login and fail.
    if (user.isEmpty()) {
        // An empty user replaces the user and password switches with one "-T" word. Example:
        // TableExportTemplate splits into "bcp", "%TABLENAME%", "out", "%FILENAME%", "-U%USER%",
        // "-P%PASSWORD%", "-S%SERVER%", "-n". The user switch is at index 4 and the password
        // switch follows it, so both become a single "-T" at index 4. The match is made before any
        // placeholder is filled, so it compares the raw template words. If the two switches are
        // not next to each other, the line keeps them both.
        const qsizetype at = arguments.indexOf(UserSwitch);
        if (at >= 0 && at + 1 < arguments.size() && arguments.at(at + 1) == PasswordSwitch) {
            arguments.remove(at, 2);
            arguments.insert(at, TrustedSwitch);
        }
    }
    // Each word is filled in place. A value with blanks or quotes therefore stays inside the one
    // argument its placeholder sat in.
    for (QString &argument : arguments) {
        argument.replace(firstPlaceholder, first);
        argument.replace(QStringLiteral("%FILENAME%"), filePath);
        argument.replace(QStringLiteral("%USER%"), user);
        argument.replace(QStringLiteral("%PASSWORD%"), password);
        argument.replace(QStringLiteral("%SERVER%"), server);
    }
    // bcp refuses a database given twice, so a three-part table name keeps its own.
    const bool namesDatabase = kind == LineKind::Table && TableNameNamesDatabase(first);
    // The catalog goes in only when the template's last word is exactly "-n". An empty list, or a
    // template ending in any other word, gets no "-d" even when a catalog is given.
    if (!catalog.isEmpty() && !namesDatabase && !arguments.isEmpty() &&
        arguments.last() == LastSwitch) {
        // The first insert puts "-d" where "-n" was and pushes "-n" right. The second insert,
        // again at size() - 1, lands between them. Example: [..., "-Shost", "-n"] with catalog
        // "Sales" becomes [..., "-Shost", "-d", "Sales", "-n"].
        arguments.insert(arguments.size() - 1, QStringLiteral("-d"));
        arguments.insert(arguments.size() - 1, catalog);
    }
    return arguments;
}

bool IsBlankOrBreak(QChar c)
{
    // These are the only characters UnwrapQuery skips around a quoted query. Other whitespace,
    // such as a form feed, keeps the quotes from being found.
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

QString Parameter(const char *name)
{
    // Without a configuration or a parameter list every value is empty. An empty user then leads
    // Fill to put "-T" in the line.
    if (!AppConfiguration || !AppConfiguration->FConnection.parameters)
        return QString();
    return AppConfiguration->FConnection.parameters->Value(QLatin1String(name));
}

// The members are read when a Login is built, so every export or import uses the configuration as
// it stands at the time of the call.
struct Login {
    QString user = Parameter("user");
    QString password = Parameter("password");
    QString server = Parameter("server");
    QString catalog = Parameter("catalog");
};

bool CheckServerCertificate()
{
    // With no configuration the certificate counts as not checked, so bcp 18 and later gets "-u".
    return AppConfiguration && AppConfiguration->FSettings.checkServerCertificate;
}

// What a run starts: the line, with the certificate policy for the bcp that is installed.
QStringList Policed(const QStringList &arguments)
{
    return WithCertificatePolicy(arguments, BulkCopyMajorVersion(), CheckServerCertificate());
}
} // namespace

QStringList WithCertificatePolicy(QStringList arguments, int bcpMajorVersion,
                                  bool checkServerCertificate)
{
    // Versions below 18 come back unchanged, including 0 when the version could not be told.
    if (bcpMajorVersion < 18 || checkServerCertificate)
        return arguments;
    const qsizetype last = arguments.lastIndexOf(LastSwitch);
    // Without a "-n" the switch is appended at the end. Example: [..., "-Shost", "-n"] becomes
    // [..., "-Shost", "-u", "-n"].
    arguments.insert(last < 0 ? arguments.size() : last, QStringLiteral("-u"));
    return arguments;
}

int BulkCopyMajorVersion(const QString &versionOutput)
{
    // Only the digits before the first dot after "Version" count. Example: "Version: 18.2.0001.1"
    // gives 18, and "version v17.10" gives 17. A number that no dot follows gives 0.
    static const QRegularExpression pattern(QStringLiteral("Version:?\\s*v?(\\d+)\\."),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(versionOutput);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int BulkCopyMajorVersion()
{
    // The cache is keyed by the program path that is found, so another bcp found later is asked
    // again. A 0 from a failed probe is remembered as well and is not retried for that path.
    static QHash<QString, int> known;
    const QString program = FindProgram(QStringLiteral("bcp"), BackupPath);
    // When no bcp is found, the result is 0 and nothing is cached.
    if (program.isEmpty())
        return 0;
    const auto found = known.constFind(program);
    if (found != known.constEnd())
        return *found;
    const CommandResult result =
        RunCommandEx(QStringList{program, QStringLiteral("-v")}, BackupPath);
    // A probe that did not start gives 0. So does one that started but printed no version, through
    // the parser.
    const int version = result.started ? BulkCopyMajorVersion(result.output) : 0;
    known.insert(program, version);
    return version;
}

QStringList BuildTableExportCommand(const QString &tableName, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog)
{
    return Fill(TableExportTemplate, QStringLiteral("%TABLENAME%"), LineKind::Table, tableName,
                filePath, user, password, server, catalog);
}

QStringList BuildQueryExportCommand(const QString &query, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog)
{
    // The query is unwrapped before filling. Example: a query given as "SELECT 1" inside double
    // quotes reaches bcp as SELECT 1, as one argument.
    return Fill(QueryExportTemplate, QStringLiteral("%QUERY%"), LineKind::Query, UnwrapQuery(query),
                filePath, user, password, server, catalog);
}

QStringList BuildTableImportCommand(const QString &tableName, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog)
{
    return Fill(TableImportTemplate, QStringLiteral("%TABLENAME%"), LineKind::Table, tableName,
                filePath, user, password, server, catalog);
}

QString UnwrapQuery(const QString &query)
{
    qsizetype first = 0;
    // On an empty query last is -1, so neither loop runs. The size check below then returns the
    // query before any at() call.
    qsizetype last = query.size() - 1;
    while (first <= last && IsBlankOrBreak(query.at(first)))
        ++first;
    while (last >= first && IsBlankOrBreak(query.at(last)))
        --last;
    const QChar quote = QLatin1Char('"');
    // At least two characters must remain, so a lone double quote comes back as given. A query
    // that is not wrapped comes back with its outer blanks untouched.
    if (last - first < 1 || query.at(first) != quote || query.at(last) != quote)
        return query;
    return query.mid(first + 1, last - first - 1);
}

bool TableNameNamesDatabase(const QString &tableName)
{
    int dots = 0;
    QChar closing;
    // closing holds the character that ends the current bracketed or quoted part, and is null
    // outside one. Only dots outside such a part are counted.
    for (qsizetype i = 0; i < tableName.size(); ++i) {
        const QChar c = tableName.at(i);
        if (!closing.isNull()) {
            // Example: "[a]]b.c].d.e". The "]]" is skipped as one character and the first dot lies
            // inside the brackets. The two later dots count, so the result is true.
            if (c == closing) {
                // A doubled closing character stands for itself inside the name.
                if (i + 1 < tableName.size() && tableName.at(i + 1) == closing)
                    ++i;
                else
                    closing = QChar();
            }
        } else if (c == QLatin1Char('[')) {
            closing = QLatin1Char(']');
        } else if (c == QLatin1Char('"')) {
            closing = QLatin1Char('"');
        } else if (c == QLatin1Char('.')) {
            ++dots;
        }
    }
    // "schema.table" has one dot and gives false. After an unclosed bracket or quote, no further
    // dot counts.
    return dots >= 2;
}

QString MaskPassword(const QString &commandLine)
{
    QString result;
    qsizetype copied = 0;
    // ParseCommandLine gives each argument's value and its start and end in the original text. The
    // text between masked arguments is copied as it was typed.
    for (const CommandArgument &argument : ParseCommandLine(commandLine)) {
        // A bare "-P" with nothing after it is left as it is.
        if (!argument.value.startsWith(QLatin1String("-P")) || argument.value.size() <= 2)
            continue;
        result.append(QStringView(commandLine).mid(copied, argument.start - copied));
        // A fixed mask, so that not even the password's length shows.
        result.append(QLatin1String("-P********"));
        // copied moves past the whole masked argument, so none of its original text is ever
        // copied.
        copied = argument.end;
    }
    // This copies the rest after the last masked argument, or the whole line when nothing was
    // masked.
    result.append(QStringView(commandLine).mid(copied));
    return result;
}

CommandResult ExportTable(const QString &tableName, const QString &filePath)
{
    const Login login;
    // The line is built, then given the certificate policy, and then run in the backup folder. The
    // version probe runs here only the first time for each bcp path.
    return RunCommandAtRoot(Policed(BuildTableExportCommand(
        tableName, filePath, login.user, login.password, login.server, login.catalog)));
}

CommandResult ExportQuery(const QString &query, const QString &filePath)
{
    const Login login;
    return RunCommandAtRoot(Policed(BuildQueryExportCommand(
        query, filePath, login.user, login.password, login.server, login.catalog)));
}

CommandResult ImportTable(const QString &tableName, const QString &filePath)
{
    const Login login;
    return RunCommandAtRoot(Policed(BuildTableImportCommand(
        tableName, filePath, login.user, login.password, login.server, login.catalog)));
}

CommandResult RunCommandAtRoot(const QStringList &arguments)
{
    return RunCommandEx(arguments, BackupPath);
}
