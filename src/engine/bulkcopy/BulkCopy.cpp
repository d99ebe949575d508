// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/bulkcopy/BulkCopy.h"

#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"

#include <QHash>
#include <QRegularExpression>

#include <utility>

// Fill splits each template on single blanks, so every word becomes one argument. A placeholder
// must therefore stay inside one word. A template must also end with "-n", or Fill adds no
// catalog.
const QString cBulkCopy::TableExportTemplate =
    QStringLiteral("bcp %TABLENAME% out %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
const QString cBulkCopy::QueryExportTemplate =
    QStringLiteral("bcp %QUERY% queryout %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
const QString cBulkCopy::TableImportTemplate =
    QStringLiteral("bcp %TABLENAME% in %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");
// "nul" stands for the data file that a format line does not read, on every system.
const QString cBulkCopy::TableFormatTemplate =
    QStringLiteral("bcp %TABLENAME% format nul -f %FILENAME% -U%USER% -P%PASSWORD% -S%SERVER% -n");

// Program takes this list as the default for its toolFolders argument.
const QStringList cBulkCopy::ToolFolders = {QStringLiteral("/opt/mssql-tools18/bin"),
                                            QStringLiteral("/opt/mssql-tools/bin")};

namespace
{
// UserSwitch and PasswordSwitch are matched as whole template words. Fill swaps them for "-T" only
// when "-U%USER%" is directly followed by "-P%PASSWORD%".
const QString UserSwitch = QStringLiteral("-U%USER%");
const QString PasswordSwitch = QStringLiteral("-P%PASSWORD%");
const QString TrustedSwitch = QStringLiteral("-T");
// "-d" and the catalog, and later "-u", are inserted before this word, so "-n" stays the last
// argument.
const QString LastSwitch = QStringLiteral("-n");

// Only a Table line lets its first value, the table name, carry a database of its own.
enum class LineKind { Table, Query };

// Example: TableExportTemplate, table "db.dbo.T", file "a b.dat", empty user, server "srv" and
// catalog "Sales". This gives "bcp", "db.dbo.T", "out", "a b.dat", "-T", "-Ssrv", "-n". There is
// no "-d" because the name has three parts.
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
        // The swap happens before substitution, so the empty user and password never reach the
        // list.
        const qsizetype at = arguments.indexOf(UserSwitch);
        if (at >= 0 && at + 1 < arguments.size() && arguments.at(at + 1) == PasswordSwitch) {
            arguments.remove(at, 2);
            arguments.insert(at, TrustedSwitch);
        }
    }
    // The replacements run in this order on text already filled. A value that holds a later
    // placeholder is therefore filled too: a table name containing "%SERVER%" gets the server put
    // in its place.
    for (QString &argument : arguments) {
        argument.replace(firstPlaceholder, first);
        argument.replace(QStringLiteral("%FILENAME%"), filePath);
        argument.replace(QStringLiteral("%USER%"), user);
        argument.replace(QStringLiteral("%PASSWORD%"), password);
        argument.replace(QStringLiteral("%SERVER%"), server);
    }
    // bcp refuses a database given twice, so a three-part table name keeps its own.
    const bool namesDatabase = kind == LineKind::Table && cBulkCopy::TableNameNamesDatabase(first);
    // An empty catalog adds nothing. Otherwise "-Ssrv", "-n" becomes "-Ssrv", "-d", "Sales", "-n".
    // A list that does not end with "-n" is left without a catalog.
    if (!catalog.isEmpty() && !namesDatabase && !arguments.isEmpty() &&
        arguments.last() == LastSwitch) {
        arguments.insert(arguments.size() - 1, QStringLiteral("-d"));
        arguments.insert(arguments.size() - 1, catalog);
    }
    return arguments;
}

// Only these four characters count as blank. UnwrapQuery keeps any other whitespace around the
// quotes, which then stops the unwrapping.
bool IsBlankOrBreak(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') ||
           c == QLatin1Char('\n');
}

// bcp often exits with 0 after an error, so its own error lines decide as much as the status.
bool IsErrorLine(const QString &line)
{
    // The captured code may be empty, and an empty code does not start with "01", so it counts as
    // an error. "SQLState = 01000" passes, while "SQLState = 08001" fails the run.
    static const QRegularExpression sqlState(QStringLiteral("\\bSQLState\\s*=\\s*(\\S*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Any "Error =" in the line fails the run, whatever value follows it.
    static const QRegularExpression error(QStringLiteral("\\bError\\s*="),
                                          QRegularExpression::CaseInsensitiveOption);
    // Example: "Msg 208, Level 16" fails the run because 16 is at least 11, while "Level 10" is
    // let through.
    static const QRegularExpression message(
        QStringLiteral("\\bMsg\\s+\\d+\\s*,\\s*Level\\s+(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);
    // This matches the count before the phrase, while unableAfter skips any non-digits after the
    // phrase and takes the first number.
    static const QRegularExpression unableBefore(
        QStringLiteral("(\\d+)\\s+rows?\\s+unable\\s+to\\s+be\\s+copied"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression unableAfter(
        QStringLiteral("rows?\\s+unable\\s+to\\s+be\\s+copied\\D*(\\d+)"),
        QRegularExpression::CaseInsensitiveOption);

    const QRegularExpressionMatch state = sqlState.match(line);
    // ODBC's class 01 holds warnings, which bcp prints the same way but which stop nothing.
    if (state.hasMatch() && !state.captured(1).startsWith(QStringLiteral("01")))
        return true;
    if (error.match(line).hasMatch())
        return true;
    const QRegularExpressionMatch level = message.match(line);
    if (level.hasMatch() && level.captured(1).toInt() >= 11)
        return true;
    // The count-first form is tried first; the count-after form only when it does not match.
    QRegularExpressionMatch unable = unableBefore.match(line);
    if (!unable.hasMatch())
        unable = unableAfter.match(line);
    // A count too long for an integer is above 0 all the same.
    if (unable.hasMatch() &&
        unable.captured(1).contains(QRegularExpression(QStringLiteral("[1-9]"))))
        return true;
    return false;
}

// Returns the line trimmed, or an empty string for an empty list or one holding only blank lines.
QString FirstNonEmptyLine(const QStringList &lines)
{
    for (const QString &line : lines)
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return QString();
}

} // namespace

// An unknown version (0) counts as below 18, so no "-u" is added. Example: "…", "-Ssrv", "-n" with
// version 18 and no check becomes "…", "-Ssrv", "-u", "-n". Without any "-n", "-u" goes at the
// end.
QStringList cBulkCopy::WithCertificatePolicy(QStringList arguments, int bcpMajorVersion,
                                             bool checkServerCertificate)
{
    if (bcpMajorVersion < 18 || checkServerCertificate)
        return arguments;
    const qsizetype last = arguments.lastIndexOf(LastSwitch);
    arguments.insert(last < 0 ? arguments.size() : last, QStringLiteral("-u"));
    return arguments;
}

// The digits must be followed by a dot: "Version 18.2" gives 18, "v17.10" gives 17, and "Version
// 18" alone gives 0. A number too long for toInt also gives 0.
int cBulkCopy::MajorVersionIn(const QString &versionOutput)
{
    static const QRegularExpression pattern(QStringLiteral("Version:?\\s*v?(\\d+)\\."),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(versionOutput);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString cBulkCopy::Program(const QString &workingFolder, const QStringList &toolFolders)
{
    return FindProgram(QStringLiteral("bcp"), workingFolder, toolFolders);
}

int cBulkCopy::MajorVersion(const QString &workingFolder)
{
    return MajorVersionOf(Program(workingFolder), workingFolder);
}

// The cache is static, so it is shared by every object and keyed by program path alone. The first
// working folder's answer serves later folders. A start that fails is stored as 0 and not retried.
int cBulkCopy::MajorVersionOf(const QString &program, const QString &workingFolder)
{
    static QHash<QString, int> known;
    // An empty program is answered with 0 and not stored.
    if (program.isEmpty())
        return 0;
    const auto found = known.constFind(program);
    if (found != known.constEnd())
        return *found;
    const CommandResult result =
        RunCommandEx(QStringList{program, QStringLiteral("-v")}, workingFolder);
    const int version = result.started ? MajorVersionIn(result.output) : 0;
    known.insert(program, version);
    return version;
}

QStringList cBulkCopy::BuildTableExportCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server, const QString &catalog)
{
    return Fill(TableExportTemplate, QStringLiteral("%TABLENAME%"), LineKind::Table, tableName,
                filePath, user, password, server, catalog);
}

QStringList cBulkCopy::BuildQueryExportCommand(const QString &query, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server, const QString &catalog)
{
    // The query loses its wrapping quotes before Fill sees it. Because it is a Query line, dots in
    // it never suppress "-d".
    return Fill(QueryExportTemplate, QStringLiteral("%QUERY%"), LineKind::Query, UnwrapQuery(query),
                filePath, user, password, server, catalog);
}

QStringList cBulkCopy::BuildTableImportCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server, const QString &catalog)
{
    return Fill(TableImportTemplate, QStringLiteral("%TABLENAME%"), LineKind::Table, tableName,
                filePath, user, password, server, catalog);
}

QStringList cBulkCopy::BuildTableFormatCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server, const QString &catalog)
{
    return Fill(TableFormatTemplate, QStringLiteral("%TABLENAME%"), LineKind::Table, tableName,
                filePath, user, password, server, catalog);
}

// The suffix is appended, not swapped: "t.dat" gives "t.dat.fmt".
QString cBulkCopy::LayoutFileOf(const QString &dataFile)
{
    return dataFile + QStringLiteral(".fmt");
}

// An empty query leaves last at -1, so neither loop runs and the query comes back unchanged.
QString cBulkCopy::UnwrapQuery(const QString &query)
{
    qsizetype first = 0;
    qsizetype last = query.size() - 1;
    while (first <= last && IsBlankOrBreak(query.at(first)))
        ++first;
    while (last >= first && IsBlankOrBreak(query.at(last)))
        --last;
    const QChar quote = QLatin1Char('"');
    // At least two characters must remain after trimming. A lone '"' comes back unchanged, and
    // '""' gives an empty string. Quotes inside the text are kept: '"a" and "b"' gives 'a" and
    // "b'. An unwrapped query comes back with its outer blanks untouched.
    if (last - first < 1 || query.at(first) != quote || query.at(last) != quote)
        return query;
    return query.mid(first + 1, last - first - 1);
}

// Counts dots outside bracketed or quoted parts. "[my.db].dbo.T" has two and gives true,
// "dbo.[a.b]" has one and gives false, and "db..T" gives true. After an unclosed bracket, no
// further dot counts.
bool cBulkCopy::TableNameNamesDatabase(const QString &tableName)
{
    int dots = 0;
    QChar closing;
    for (qsizetype i = 0; i < tableName.size(); ++i) {
        const QChar c = tableName.at(i);
        if (!closing.isNull()) {
            // Inside brackets, "]]" is one ']' and does not close the part.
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
    return dots >= 2;
}

// Copies the untouched text between arguments, using the offsets ParseCommandLine reports, so
// spacing and quoting elsewhere stay as they were. Example: "-Usa -Psecret -Ssrv" becomes "-Usa
// -P******** -Ssrv".
QString cBulkCopy::MaskPassword(const QString &commandLine)
{
    QString result;
    qsizetype copied = 0;
    for (const CommandArgument &argument : ParseCommandLine(commandLine)) {
        // A bare "-P" has no value to hide and is left alone.
        if (!argument.value.startsWith(QLatin1String("-P")) || argument.value.size() <= 2)
            continue;
        result.append(QStringView(commandLine).mid(copied, argument.start - copied));
        // A fixed mask, so that not even the password's length shows.
        result.append(QLatin1String("-P********"));
        copied = argument.end;
    }
    result.append(QStringView(commandLine).mid(copied));
    return result;
}

// A null configuration gives empty values and no certificate check. A configuration without a
// parameter list keeps its certificate setting but has an empty user, so the built lines use "-T".
rBulkCopyLogin rBulkCopyLogin::FromConfiguration(const cConfiguration *configuration)
{
    rBulkCopyLogin login;
    if (!configuration)
        return login;
    login.checkServerCertificate = configuration->FSettings.checkServerCertificate;
    const cParameters *parameters = configuration->FConnection.parameters;
    if (!parameters)
        return login;
    login.user = parameters->Value(QStringLiteral("user"));
    login.password = parameters->Value(QStringLiteral("password"));
    login.server = parameters->Value(QStringLiteral("server"));
    login.catalog = parameters->Value(QStringLiteral("catalog"));
    return login;
}

// Nothing is looked up here: the program is found on the first call that builds or runs a line.
cBulkCopy::cBulkCopy(rBulkCopyLogin login, QString workingFolder)
    : m_login(std::move(login)), m_workingFolder(std::move(workingFolder))
{
}

cBulkCopy::cBulkCopy(const cConfiguration *configuration, QString workingFolder)
    : cBulkCopy(rBulkCopyLogin::FromConfiguration(configuration), std::move(workingFolder))
{
}

// Finding the program here also starts "bcp -v" once per program path, through MajorVersionOf's
// cache.
QStringList cBulkCopy::Policed(const QStringList &arguments) const
{
    return WithCertificatePolicy(arguments, MajorVersionOf(FoundProgram(), m_workingFolder),
                                 m_login.checkServerCertificate);
}

QStringList cBulkCopy::TableExportArguments(const QString &tableName, const QString &filePath) const
{
    return Policed(BuildTableExportCommand(tableName, filePath, m_login.user, m_login.password,
                                           m_login.server, m_login.catalog));
}

QStringList cBulkCopy::QueryExportArguments(const QString &query, const QString &filePath) const
{
    return Policed(BuildQueryExportCommand(query, filePath, m_login.user, m_login.password,
                                           m_login.server, m_login.catalog));
}

QStringList cBulkCopy::TableImportArguments(const QString &tableName, const QString &filePath) const
{
    return Policed(BuildTableImportCommand(tableName, filePath, m_login.user, m_login.password,
                                           m_login.server, m_login.catalog));
}

// The format line gets the layout path LayoutFileOf makes, not the data file itself.
QStringList cBulkCopy::TableFormatArguments(const QString &tableName, const QString &dataFile) const
{
    return Policed(BuildTableFormatCommand(tableName, LayoutFileOf(dataFile), m_login.user,
                                           m_login.password, m_login.server, m_login.catalog));
}

// These four wait for bcp to end. Pass the result to FailureOf, because exit status 0 alone does
// not mean success.
CommandResult cBulkCopy::ExportTable(const QString &tableName, const QString &filePath) const
{
    return Run(TableExportArguments(tableName, filePath));
}

CommandResult cBulkCopy::ExportQuery(const QString &query, const QString &filePath) const
{
    return Run(QueryExportArguments(query, filePath));
}

CommandResult cBulkCopy::ImportTable(const QString &tableName, const QString &filePath) const
{
    return Run(TableImportArguments(tableName, filePath));
}

CommandResult cBulkCopy::SaveLayout(const QString &tableName, const QString &dataFile) const
{
    return Run(TableFormatArguments(tableName, dataFile));
}

QStringList cBulkCopy::Located(QStringList arguments) const
{
    // Only a first argument that is exactly "bcp" is swapped. When no program is found it stays
    // "bcp".
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("bcp")) {
        const QString &program = FoundProgram();
        if (!program.isEmpty())
            arguments.first() = program;
    }
    return arguments;
}

const QString &cBulkCopy::FoundProgram() const
{
    // An empty answer is remembered as well, so a missing bcp is searched for only once per
    // object. The mutable optional lets const methods fill it.
    if (!m_program)
        m_program = Program(m_workingFolder);
    return *m_program;
}

CommandResult cBulkCopy::Run(const QStringList &arguments) const
{
    return RunCommandEx(Located(arguments), m_workingFolder);
}

// Same resolution as Run, but the call returns at once; the result comes from the run object.
void cBulkCopy::Start(CommandRun &run, const QStringList &arguments) const
{
    run.Start(Located(arguments), m_workingFolder);
}

// The checks go in order: the runner's reason for not starting, then the first bcp error line,
// then an abnormal end, then a nonzero status. Example: exit 0 with a "Msg 4815, Level 16" line
// returns that line, trimmed.
QString cBulkCopy::FailureOf(const CommandResult &result)
{
    // "\r\n" is tried before the single breaks, so Windows line endings make no empty lines
    // between the lines.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    const QStringList lines = result.output.split(lineBreak);
    if (!result.started) {
        // The runner says why, when it knows.
        const QString reason = FirstNonEmptyLine(lines);
        return reason.isEmpty() ? QStringLiteral("bcp could not be started.") : reason;
    }
    for (const QString &line : lines)
        if (IsErrorLine(line))
            return line.trimmed();
    if (!result.exitedNormally)
        return QStringLiteral("bcp ended abnormally.");
    if (result.exitCode != 0)
        return QStringLiteral("bcp exited with status %1.").arg(result.exitCode);
    return QString();
}
