// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for SQL Server's bulk-copy utility, built with the tests as "bcp" and put first on
// PATH. It accepts the program's command lines: bcp {table|query} {in|out|queryout} datafile ...
//
// Always:
//   FAKE_BCP_LOG=<file>   appends one line per run:
//                         {"args":["arg1","arg2",...],"cwd":"<working folder>","pid":N}
//                         (every argument after argv[0]; JSON string escapes).
//   out / queryout        writes the data file (3rd argument, relative to the working folder) with
//                         "FAKE-BCP-DATA:" + the 1st argument + "\n", then prints
//                           "\nStarting copy...\n\n1 rows copied.\n"
//                           "Network packet size (bytes): 4096\n"
//                           "Clock Time (ms.) Total     : 1      Average : (1000.00 rows per
//                           sec.)\n"
//   in                    reads the data file and prints the same, with one row per line read.
//                         A data file that cannot be opened gives, on standard error,
//                           "SQLState = S1000, NativeError = 0\n"
//                           "Error = [Microsoft][ODBC Driver 18 for SQL Server]Unable to open BCP
//                           host data-file\n"  (one line), and exit status 1.
//   format                with "-f FILE" (or "-fFILE"): writes a small non-XML format file to
//                         FILE and prints nothing (the data-file argument, "nul", is not read):
//                           "14.0\n"                   (the format's version)
//                           "1\n"                      (the number of columns)
//                           "1       SQLNCHAR            8       0       \"\"   1     data  \"\"\n"
//                         (a column line: its order, host type padded to 20, prefix length and
//                         data length padded to 8, an empty terminator, the server column's
//                         order padded to 6, its name, an empty collation).
//                         Without "-f": a usage line and exit status 1.
//   Fewer than 3 arguments or another direction word: a usage line and exit status 1.
//
// Real rows: FAKE_BCP_PG=<libpq connection string> (a password in it, or PGPASSWORD) makes the
// copies real, through psql (FAKE_BCP_PSQL, else $ORVEL_PG_BIN/psql, else psql on PATH), whatever
// the -S/-U/-P/-T switches say:
//   out                   "\copy TABLE to" the data file, in PostgreSQL's text COPY format (one
//                         line a row); "N rows copied." with N the rows written.
//   queryout              the same with "\copy (QUERY) to": the query is PostgreSQL's own, with
//                         line breaks and tabs made blanks and a final ";" dropped, run with
//                         search_path set to the table schema that a bare name maps to (below).
//   in                    "\copy TABLE from" the data file; N is the count the server reports.
//   format                the table's columns from the server, one line each, in the layout
//                         above (the count line gives their number): SQLINT, SQLBIGINT,
//                         SQLSMALLINT, SQLBIT, SQLDECIMAL, SQLFLT4, SQLFLT8, SQLDATE, SQLDATETIME2,
//                         SQLBINARY, SQLUNIQUEID or SQLNCHAR, with a prefix length of 1 (fixed
//                         types) or 2 (others; 8 for a column without a length) and the column's
//                         name.
//   A failure of psql prints, on standard error, for a table that does not exist:
//                           "SQLState = S0002, NativeError = 208\n"
//                           "Error = [Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid
//                           object name 'NAME'.\n"  (one line; NAME as given on the command line)
//                         and for anything else "SQLState = <PostgreSQL's SQLSTATE, or 08001 when
//                         psql could not connect>, NativeError = 0\n" and "Error = [Microsoft]
//                         [ODBC Driver 18 for SQL Server][SQL Server]<psql's message>\n"; exit 1.
//   Table names: "table", "schema.table" and "database.schema.table" (an empty schema, as in
//   "db..table", is dbo; a fourth, leading part, a linked server, is ignored); each part bare,
//   in [brackets] ("]]" stands for "]") or in "double quotes" ("\"\"" stands for "\"").
//     Plain PostgreSQL: the database part, else "-d DB", else the connection string's, is the
//     database connected to; schema dbo (any case) or none is "public"; a bare part is lowercased
//     (as PostgreSQL folds it), a bracketed or quoted part keeps its case.
//   FAKE_BCP_BABELFISH=1: the server is Babelfish, which keeps each T-SQL database's schema S as
//     the PostgreSQL schema "<database>_<S>" of the database the connection string names, every
//     name lowercased: "dbo.orders" with "-d Shop", "orders" with "-d Shop" and
//     "Shop.dbo.orders" are all shop_dbo.orders; without a database, master's.
//
// FAKE_BCP_MODE=<comma list> changes a run:
//   exit=N        exit status N after the normal output.
//   sqlstate      instead of the normal output, on standard error:
//                   "SQLState = 08001, NativeError = 2\n"
//                   "Error = [Microsoft][ODBC Driver 18 for SQL Server]Named Pipes Provider: Could
//                   not open a connection to SQL Server [2]. \n"  (one line)
//                   "Error = [Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired\n"
//                 and exit status 0 (unless exit=N), as the real tool often does; no data file.
//   msg=L         on standard output, before the normal output:
//                   "Msg 4060, Level L, State 1, Server FAKE, Line 1\n"
//                   "Cannot open database requested by the login. The login failed.\n"
//   unable=N      after "Starting copy...", on standard output:
//                   "N rows unable to be copied.\n"
//   big=BYTES     after "Starting copy...", BYTES bytes of text on standard output: lines of 63
//                 characters "0123456789ABCDEF..." and a line break, the last line cut short.
//   zero          after "Starting copy...", the bytes "zero", a zero byte, "byte\n".
//   interleave    after "Starting copy...", "stdout line K\n" on standard output and
//                 "stderr line K\n" on standard error for K = 1..10, alternately, each written
//                 at once with no buffering.
//   split-utf8    first of all, in one write: 254 times "a", then "\u20ac" (3 bytes, so that it
//                 straddles byte 255 of the output), then " after\n".
//   hang          after logging, never ends (sleeps until killed) and prints nothing.
//   sleep=MS      after logging, sleeps MS milliseconds, then goes on as usual.
//   ignore-term   SIGTERM is ignored (so that only SIGKILL ends a hanging or sleeping run).
//   report-rows=N "N rows copied." says N, whatever was copied (the copy itself is unchanged).
//   rows-off-by=K "N rows copied." says the true count plus K (K may be negative).
// FAKE_BCP_ONLY=<text>   the mode applies only to runs one of whose arguments contains the text,
//                        so that one table of many can fail.
// FAKE_BCP_VERSION=<v>   the version that "bcp -v" reports (default 17.10.0001.1); a "-v" run is
//                        logged to FAKE_BCP_VERSION_LOG, when set, not to FAKE_BCP_LOG:
//                          "BCP - Bulk Copy Program for Microsoft SQL Server.\n"
//                          "Copyright (C) Microsoft Corporation. All Rights Reserved.\n"
//                          "Version: <v>\n"
//                        From 18 on, it takes "-u" (trust the server's certificate); before 18,
//                        "-u" is an unknown option: a usage line and exit status 1.
// FAKE_BCP_SELF_SIGNED=1 the server has a self-signed certificate: from version 18 on, a run
//                        without "-u" fails as the real tool does, on standard error:
//                          "SQLState = 08001, NativeError = -1\n"
//                          "Error = [Microsoft][ODBC Driver 18 for SQL Server]SSL Provider:
//                          [error:1416F086:SSL routines:tls_process_server_certificate:certificate
//                          verify failed:self signed certificate]\n"  (one line)
//                          "SQLState = 08001, NativeError = -1\n"
//                          "Error = [Microsoft][ODBC Driver 18 for SQL Server]Client unable to
//                          establish connection\n"  (one line)
//                        with exit status 1 and no data file.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
struct Mode {
    int exitStatus = 0;
    bool sqlstate = false;
    int msgLevel = -1;
    long unable = -1;
    long long big = -1;
    bool zero = false;
    bool interleave = false;
    bool splitUtf8 = false;
    bool hang = false;
    long sleepMs = 0;
    bool ignoreTerm = false;
    std::optional<long> reportRows;
    long rowsOffBy = 0;
};

void WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text.remove_prefix(size_t(written));
    }
}

void Out(std::string_view text)
{
    WriteAll(STDOUT_FILENO, text);
}
void Err(std::string_view text)
{
    WriteAll(STDERR_FILENO, text);
}

std::string JsonString(std::string_view text)
{
    std::string result = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(byte));
                result += escaped;
            } else {
                result += c;
            }
        }
    }
    return result + "\"";
}

void Log(int argc, char **argv, const char *variable)
{
    const char *logFile = std::getenv(variable);
    if (!logFile || !*logFile)
        return;
    std::string line = "{\"args\":[";
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            line += ",";
        line += JsonString(argv[i]);
    }
    std::vector<char> cwd(4096);
    const char *folder = ::getcwd(cwd.data(), cwd.size());
    line += "],\"cwd\":" + JsonString(folder ? folder : "") +
            ",\"pid\":" + std::to_string(::getpid()) + "}\n";
    // One write on a file opened for appending keeps the lines of parallel runs whole.
    const int fd = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    WriteAll(fd, line);
    ::close(fd);
}

bool ModeApplies(int argc, char **argv)
{
    const char *only = std::getenv("FAKE_BCP_ONLY");
    if (!only || !*only)
        return true;
    for (int i = 1; i < argc; ++i)
        if (std::strstr(argv[i], only))
            return true;
    return false;
}

Mode ReadMode(int argc, char **argv)
{
    Mode mode;
    const char *text = std::getenv("FAKE_BCP_MODE");
    if (!text || !ModeApplies(argc, argv))
        return mode;
    std::string_view rest = text;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const size_t equal = item.find('=');
        const std::string name = item.substr(0, equal);
        const std::string value =
            equal == std::string::npos ? std::string() : item.substr(equal + 1);
        if (name == "exit")
            mode.exitStatus = std::atoi(value.c_str());
        else if (name == "sqlstate")
            mode.sqlstate = true;
        else if (name == "msg")
            mode.msgLevel = std::atoi(value.c_str());
        else if (name == "unable")
            mode.unable = std::atol(value.c_str());
        else if (name == "big")
            mode.big = std::atoll(value.c_str());
        else if (name == "zero")
            mode.zero = true;
        else if (name == "interleave")
            mode.interleave = true;
        else if (name == "split-utf8")
            mode.splitUtf8 = true;
        else if (name == "hang")
            mode.hang = true;
        else if (name == "sleep")
            mode.sleepMs = std::atol(value.c_str());
        else if (name == "ignore-term")
            mode.ignoreTerm = true;
        else if (name == "report-rows")
            mode.reportRows = std::atol(value.c_str());
        else if (name == "rows-off-by")
            mode.rowsOffBy = std::atol(value.c_str());
    }
    return mode;
}

void PrintBig(long long bytes)
{
    std::string line;
    for (int i = 0; i < 63; ++i)
        line += "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-"[i];
    line += '\n';
    std::string block;
    while (block.size() < 65536)
        block += line;
    while (bytes > 0) {
        const size_t size = size_t(std::min<long long>(bytes, (long long)block.size()));
        Out(std::string_view(block.data(), size));
        bytes -= (long long)size;
    }
}

bool WriteDataFile(const char *path, const char *object)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    WriteAll(fd, std::string("FAKE-BCP-DATA:") + object + "\n");
    ::close(fd);
    return true;
}

// The number of lines of the data file, or -1 when it cannot be opened.
long CountRows(const char *path)
{
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    long rows = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            rows += buffer[i] == '\n';
    ::close(fd);
    return rows;
}

const char *Version()
{
    const char *version = std::getenv("FAKE_BCP_VERSION");
    return version && *version ? version : "17.10.0001.1";
}

bool HasArgument(int argc, char **argv, std::string_view argument)
{
    for (int i = 1; i < argc; ++i)
        if (argv[i] == argument)
            return true;
    return false;
}

void UnableToOpen()
{
    Err("SQLState = S1000, NativeError = 0\n");
    Err("Error = [Microsoft][ODBC Driver 18 for SQL Server]Unable to open BCP host data-file\n");
}

// The value of a switch given as "-xVALUE" or "-x VALUE", the last one on the line.
std::optional<std::string> SwitchValue(int argc, char **argv, char letter)
{
    std::optional<std::string> value;
    for (int i = 4; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.size() < 2 || argument[0] != '-' || argument[1] != letter)
            continue;
        if (argument.size() > 2)
            value = std::string(argument.substr(2));
        else if (i + 1 < argc)
            value = std::string(argv[++i]);
    }
    return value;
}

std::string Lower(std::string text)
{
    for (char &c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

struct NamePart {
    std::string text;
    bool delimited = false;
};

// The dot-separated parts of a T-SQL name, without their brackets or quotes.
std::vector<NamePart> SplitName(std::string_view name)
{
    std::vector<NamePart> parts(1);
    char closing = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (closing) {
            if (c == closing) {
                if (i + 1 < name.size() && name[i + 1] == closing) {
                    parts.back().text += c;
                    ++i;
                } else {
                    closing = 0;
                }
            } else {
                parts.back().text += c;
            }
        } else if (c == '[') {
            closing = ']';
            parts.back().delimited = true;
        } else if (c == '"') {
            closing = '"';
            parts.back().delimited = true;
        } else if (c == '.') {
            parts.emplace_back();
        } else if (c != ' ' || !parts.back().text.empty()) {
            parts.back().text += c;
        }
    }
    for (NamePart &part : parts)
        while (!part.delimited && !part.text.empty() && part.text.back() == ' ')
            part.text.pop_back();
    return parts;
}

std::string QuoteIdentifier(const std::string &name)
{
    std::string quoted = "\"";
    for (const char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string QuoteLiteral(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'' || c == '\\')
            quoted += c;
        quoted += c;
    }
    return quoted + "'";
}

// Where a run's rows live on the PostgreSQL server.
struct PgTarget {
    std::string connection;
    // Quoted, ready for SQL.
    std::string schema;
    std::string table;
    // Unquoted, for the catalog query.
    std::string schemaName;
    std::string tableName;
};

std::string PartName(const NamePart &part, bool babelfish)
{
    return babelfish || !part.delimited ? Lower(part.text) : part.text;
}

PgTarget Target(const char *connection, std::string_view object, bool isQuery, int argc,
                char **argv)
{
    const char *flag = std::getenv("FAKE_BCP_BABELFISH");
    const bool babelfish = flag && std::string_view(flag) == "1";
    std::vector<NamePart> parts = isQuery ? std::vector<NamePart>(1) : SplitName(object);
    if (parts.size() > 3)
        parts.erase(parts.begin(), parts.end() - 3);
    NamePart table = parts.back();
    NamePart schema = parts.size() >= 2 ? parts[parts.size() - 2] : NamePart{};
    std::optional<std::string> database;
    if (parts.size() == 3 && !parts.front().text.empty())
        database = PartName(parts.front(), babelfish);
    else if (const auto catalog = SwitchValue(argc, argv, 'd'))
        database = SplitName(*catalog).back().text;

    PgTarget target;
    target.connection = connection;
    if (schema.text.empty())
        schema = NamePart{"dbo", false};
    if (babelfish) {
        target.schemaName = Lower(database.value_or("master")) + "_" + Lower(schema.text);
    } else {
        if (database)
            target.connection += " dbname=" + QuoteLiteral(*database);
        target.schemaName =
            Lower(schema.text) == "dbo" ? std::string("public") : PartName(schema, false);
    }
    target.tableName = PartName(table, babelfish);
    target.schema = QuoteIdentifier(target.schemaName);
    target.table = target.schema + "." + QuoteIdentifier(target.tableName);
    return target;
}

std::string PsqlProgram()
{
    if (const char *psql = std::getenv("FAKE_BCP_PSQL"); psql && *psql)
        return psql;
    if (const char *folder = std::getenv("ORVEL_PG_BIN"); folder && *folder)
        return std::string(folder) + "/psql";
    return "psql";
}

struct PsqlResult {
    int status = -1;
    // Standard error, and standard output when it was not sent elsewhere.
    std::string text;
};

// Runs psql on the target's connection with the commands (-c each), its standard input from
// inputFd and its standard output to outputFd (-1: both into the result's text); rowsOnly asks
// for unaligned rows without headers.
PsqlResult RunPsql(const PgTarget &target, const std::vector<std::string> &commands, int inputFd,
                   int outputFd, bool quiet, bool rowsOnly = false)
{
    PsqlResult result;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        result.text = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    const std::string program = PsqlProgram();
    std::vector<std::string> arguments = {
        program, "-X", "-v", "ON_ERROR_STOP=1", "-v", "VERBOSITY=verbose", "-d", target.connection};
    if (quiet)
        arguments.emplace_back("-q");
    if (rowsOnly) {
        arguments.emplace_back("-A");
        arguments.emplace_back("-t");
    }
    for (const std::string &command : commands) {
        arguments.emplace_back("-c");
        arguments.push_back(command);
    }
    std::vector<char *> argvChild;
    for (std::string &argument : arguments)
        argvChild.push_back(argument.data());
    argvChild.push_back(nullptr);

    const pid_t child = ::fork();
    if (child == 0) {
        const int input = inputFd >= 0 ? inputFd : ::open("/dev/null", O_RDONLY);
        ::dup2(input, STDIN_FILENO);
        ::dup2(outputFd >= 0 ? outputFd : pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        ::setenv("PGCONNECT_TIMEOUT", "10", 0);
        ::execvp(program.c_str(), argvChild.data());
        const std::string message =
            "psql: error: cannot run " + program + ": " + std::strerror(errno) + "\n";
        WriteAll(STDERR_FILENO, message);
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    if (child < 0) {
        ::close(pipeFds[0]);
        result.text = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0) {
        if (n < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        result.text.append(buffer, size_t(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return result;
}

// psql's failure in the words bcp would use; exit status 1.
int ReportPsqlFailure(const PsqlResult &result, const char *object)
{
    std::string message;
    std::string state;
    size_t at = 0;
    while (at < result.text.size()) {
        const size_t end = std::min(result.text.find('\n', at), result.text.size());
        const std::string line = result.text.substr(at, end - at);
        at = end + 1;
        for (const std::string_view prefix : {"ERROR:", "FATAL:", "psql: error:"}) {
            if (message.empty() && line.compare(0, prefix.size(), prefix) == 0) {
                message = line.substr(prefix.size());
                message.erase(0, message.find_first_not_of(' '));
                if (prefix == "psql: error:") {
                    state = "08001";
                } else if (message.size() > 6 && message[5] == ':') {
                    state = message.substr(0, 5);
                    message.erase(0, message.find_first_not_of(' ', 6));
                }
            }
        }
    }
    if (message.empty())
        message = "psql exited with status " + std::to_string(result.status);
    if (state == "42P01") {
        Err("SQLState = S0002, NativeError = 208\n");
        Err(std::string("Error = [Microsoft][ODBC Driver 18 for SQL Server][SQL Server]Invalid "
                        "object name '") +
            object + "'.\n");
        return 1;
    }
    Err("SQLState = " + (state.empty() ? std::string("42000") : state) + ", NativeError = 0\n");
    Err("Error = [Microsoft][ODBC Driver 18 for SQL Server][SQL Server]" + message + "\n");
    return 1;
}

// The query on one line, as \copy needs it.
std::string OneLineQuery(std::string query)
{
    for (char &c : query)
        if (c == '\n' || c == '\r' || c == '\t')
            c = ' ';
    while (!query.empty() && (query.back() == ' ' || query.back() == ';'))
        query.pop_back();
    return query;
}

// A format file's line for a column of the PostgreSQL type given (format_type's words).
std::string FormatLine(int order, const std::string &column, const std::string &type)
{
    struct Fixed {
        const char *prefix;
        const char *hostType;
        int length;
    };
    static const Fixed fixed[] = {
        {"integer", "SQLINT", 4},
        {"int", "SQLINT", 4},
        {"bigint", "SQLBIGINT", 8},
        {"smallint", "SQLSMALLINT", 2},
        {"tinyint", "SQLTINYINT", 1},
        {"boolean", "SQLBIT", 1},
        {"bit", "SQLBIT", 1},
        {"numeric", "SQLDECIMAL", 19},
        {"decimal", "SQLDECIMAL", 19},
        {"money", "SQLMONEY", 8},
        {"real", "SQLFLT4", 4},
        {"double precision", "SQLFLT8", 8},
        {"float", "SQLFLT8", 8},
        {"date", "SQLDATE", 3},
        {"timestamp", "SQLDATETIME2", 8},
        {"datetime", "SQLDATETIME2", 8},
        {"uuid", "SQLUNIQUEID", 16},
        {"uniqueidentifier", "SQLUNIQUEID", 16},
    };
    std::string bare = Lower(type);
    bare.erase(std::remove(bare.begin(), bare.end(), '"'), bare.end());
    if (bare.compare(0, 4, "sys.") == 0)
        bare.erase(0, 4);
    const char *hostType = "SQLNCHAR";
    int prefix = 2;
    int length = 0;
    for (const Fixed &candidate : fixed)
        if (bare.compare(0, std::strlen(candidate.prefix), candidate.prefix) == 0) {
            hostType = candidate.hostType;
            prefix = 1;
            length = candidate.length;
            break;
        }
    if (prefix == 2) {
        if (bare.compare(0, 5, "bytea") == 0 || bare.find("binary") != std::string::npos)
            hostType = "SQLBINARY";
        const size_t open = bare.find('(');
        const long characters = open == std::string::npos ? 0 : std::atol(bare.c_str() + open + 1);
        if (characters > 0)
            length = int(characters) * (hostType == std::string_view("SQLNCHAR") ? 2 : 1);
        else
            prefix = 8;
    }
    char line[512];
    std::snprintf(line, sizeof line, "%-8d%-20s%-8d%-8d\"\"   %-6d%s  \"\"\n", order, hostType,
                  prefix, length, order, column.c_str());
    return line;
}

bool WriteWholeFile(const char *path, const std::string &content)
{
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    WriteAll(fd, content);
    return ::close(fd) == 0;
}

// The rows that a real copy moved, or the exit status to end with (as a negative number - 1).
long CopyRows(const char *connection, std::string_view direction, int argc, char **argv)
{
    const char *object = argv[1];
    const char *dataFile = argv[3];
    const bool isQuery = direction == "queryout";
    const PgTarget target = Target(connection, object, isQuery, argc, argv);
    if (direction == "format") {
        const PsqlResult columns = RunPsql(
            target,
            {"select attname || chr(9) || format_type(atttypid, atttypmod) from pg_attribute "
             "where attrelid = " +
             QuoteLiteral(target.table) +
             "::regclass and attnum > 0 and not attisdropped order by attnum"},
            -1, -1, true, true);
        if (columns.status != 0)
            return -1 - ReportPsqlFailure(columns, object);
        std::string body;
        int order = 0;
        size_t at = 0;
        while (at < columns.text.size()) {
            const size_t end = std::min(columns.text.find('\n', at), columns.text.size());
            const std::string line = columns.text.substr(at, end - at);
            at = end + 1;
            const size_t tab = line.find('\t');
            if (tab != std::string::npos)
                body += FormatLine(++order, line.substr(0, tab), line.substr(tab + 1));
        }
        if (!WriteWholeFile(SwitchValue(argc, argv, 'f')->c_str(),
                            "14.0\n" + std::to_string(order) + "\n" + body)) {
            UnableToOpen();
            return -2;
        }
        return 0;
    }
    if (direction == "in") {
        const int input = ::open(dataFile, O_RDONLY | O_CLOEXEC);
        if (input < 0) {
            UnableToOpen();
            return -2;
        }
        const PsqlResult result =
            RunPsql(target, {"\\copy " + target.table + " from pstdin"}, input, -1, false);
        ::close(input);
        if (result.status != 0)
            return -1 - ReportPsqlFailure(result, object);
        const size_t tag = result.text.find("COPY ");
        return tag == std::string::npos ? 0 : std::atol(result.text.c_str() + tag + 5);
    }
    const int output = ::open(dataFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (output < 0) {
        UnableToOpen();
        return -2;
    }
    std::vector<std::string> commands;
    if (isQuery)
        commands = {"set search_path = " + target.schema + ", public",
                    "\\copy (" + OneLineQuery(object) + ") to pstdout"};
    else
        commands = {"\\copy " + target.table + " to pstdout"};
    const PsqlResult result = RunPsql(target, commands, -1, output, true);
    ::close(output);
    if (result.status != 0)
        return -1 - ReportPsqlFailure(result, object);
    return CountRows(dataFile);
}
} // namespace

int main(int argc, char **argv)
{
    const bool versionAsked = argc == 2 && std::string_view(argv[1]) == "-v";
    Log(argc, argv, versionAsked ? "FAKE_BCP_VERSION_LOG" : "FAKE_BCP_LOG");
    const Mode mode = ReadMode(argc, argv);

    if (mode.splitUtf8)
        Out(std::string(254, 'a') + "\xe2\x82\xac after\n");
    if (mode.ignoreTerm)
        ::signal(SIGTERM, SIG_IGN);
    if (mode.hang)
        for (;;)
            ::pause();
    if (mode.sleepMs > 0) {
        timespec left{mode.sleepMs / 1000, (mode.sleepMs % 1000) * 1000000};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
    }

    if (versionAsked) {
        Out("BCP - Bulk Copy Program for Microsoft SQL Server.\n");
        Out("Copyright (C) Microsoft Corporation. All Rights Reserved.\n");
        Out(std::string("Version: ") + Version() + "\n");
        return 0;
    }
    const bool trustsCertificates = std::atoi(Version()) >= 18;
    const bool trustAsked = HasArgument(argc, argv, "-u");
    if (trustAsked && !trustsCertificates) {
        Out("bcp: unknown option u\n");
        Out("usage: bcp {dbtable | query} {in | queryout | out | format} datafile\n");
        return 1;
    }

    if (argc < 4) {
        Out("usage: bcp {dbtable | query} {in | queryout | out | format} datafile\n");
        return 1;
    }
    const std::string_view direction = argv[2];
    if (direction != "in" && direction != "out" && direction != "queryout" &&
        direction != "format") {
        Out("Copy direction must be either 'in', 'out' or 'format'.\n");
        return 1;
    }
    if (direction == "format" && !SwitchValue(argc, argv, 'f')) {
        Out("usage: bcp {dbtable | query} {in | queryout | out | format} datafile\n");
        return 1;
    }

    const char *selfSigned = std::getenv("FAKE_BCP_SELF_SIGNED");
    if (trustsCertificates && !trustAsked && selfSigned && std::string_view(selfSigned) == "1") {
        Err("SQLState = 08001, NativeError = -1\n");
        Err("Error = [Microsoft][ODBC Driver 18 for SQL Server]SSL Provider: "
            "[error:1416F086:SSL routines:tls_process_server_certificate:certificate verify "
            "failed:self signed certificate]\n");
        Err("SQLState = 08001, NativeError = -1\n");
        Err("Error = [Microsoft][ODBC Driver 18 for SQL Server]Client unable to establish "
            "connection\n");
        return 1;
    }

    if (mode.msgLevel >= 0) {
        Out("Msg 4060, Level " + std::to_string(mode.msgLevel) +
            ", State 1, Server FAKE, Line 1\n");
        Out("Cannot open database requested by the login. The login failed.\n");
    }
    if (mode.sqlstate) {
        Err("SQLState = 08001, NativeError = 2\n");
        Err("Error = [Microsoft][ODBC Driver 18 for SQL Server]Named Pipes Provider: Could not "
            "open a connection to SQL Server [2]. \n");
        Err("Error = [Microsoft][ODBC Driver 18 for SQL Server]Login timeout expired\n");
        return mode.exitStatus;
    }

    const char *connection = std::getenv("FAKE_BCP_PG");
    long rows = 1;
    if (connection && *connection) {
        rows = CopyRows(connection, direction, argc, argv);
        if (rows < 0)
            return int(-1 - rows);
        if (direction == "format")
            return mode.exitStatus;
    } else if (direction == "format") {
        if (!WriteWholeFile(SwitchValue(argc, argv, 'f')->c_str(),
                            "14.0\n1\n" + FormatLine(1, "data", "text"))) {
            UnableToOpen();
            return 1;
        }
        return mode.exitStatus;
    } else if (direction == "in") {
        rows = CountRows(argv[3]);
        if (rows < 0) {
            UnableToOpen();
            return 1;
        }
    } else if (!WriteDataFile(argv[3], argv[1])) {
        UnableToOpen();
        return 1;
    }
    const long reported = mode.reportRows.value_or(rows + mode.rowsOffBy);

    Out("\nStarting copy...\n");
    if (mode.unable >= 0)
        Out(std::to_string(mode.unable) + " rows unable to be copied.\n");
    if (mode.big >= 0)
        PrintBig(mode.big);
    if (mode.zero)
        Out(std::string_view("zero\0byte\n", 10));
    if (mode.interleave)
        for (int k = 1; k <= 10; ++k) {
            Out("stdout line " + std::to_string(k) + "\n");
            Err("stderr line " + std::to_string(k) + "\n");
        }
    Out("\n" + std::to_string(reported) + " rows copied.\n");
    Out("Network packet size (bytes): 4096\n");
    Out("Clock Time (ms.) Total     : 1      Average : (" + std::to_string(reported * 1000) +
        ".00 rows per sec.)\n");
    return mode.exitStatus;
}
