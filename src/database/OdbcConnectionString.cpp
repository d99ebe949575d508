// SPDX-License-Identifier: GPL-3.0-or-later
#include "database/OdbcConnectionString.h"

#include "errors/Exceptions.h"

#include <QList>
#include <QRegularExpression>

#include <sql.h>
#include <sqlext.h>

#include <functional>
#include <optional>

namespace
{
// PickSqlServerDriver compares this without case against each trimmed registered name. It is the
// fallback when no Microsoft driver of version 17 or later is installed.
const QString FreeTdsDriver = QStringLiteral("FreeTDS");

struct KeyValue {
    QString key; // lower case, inner blanks collapsed
    QString value;
};

QString NormalisedKey(const QString &key)
{
    // Trimming and collapsing inner blanks make "Initial   Catalog " and "initial catalog" the
    // same key.
    return key.simplified().toLower();
}

int EndOfSegment(const QString &text, int from)
{
    const int semicolon = text.indexOf(QLatin1Char(';'), from);
    // Callers add one to step past the ';'. At the end of the text that puts the index one past
    // the end, which ends their loops.
    return semicolon < 0 ? int(text.size()) : semicolon;
}

// Moves past separators and segments without "=" to the next "key=" pair; the key, normalised,
// with `i` just after its "="; false at the end of the text.
bool NextKey(const QString &text, int &i, QString &key)
{
    const int n = int(text.size());
    while (i < n) {
        while (i < n && (text[i] == QLatin1Char(';') || text[i].isSpace()))
            ++i;
        if (i >= n)
            break;
        const int equals = text.indexOf(QLatin1Char('='), i);
        const int end = EndOfSegment(text, i);
        // A segment with no '=' before its ';' is skipped whole; an '=' that appears only in a
        // later segment does not count. Example: "junk;Server=x" skips "junk" and gives the key
        // "server", with i at 'x'.
        if (equals < 0 || equals > end) {
            i = end + 1;
            continue;
        }
        key = NormalisedKey(text.mid(i, equals - i));
        i = equals + 1;
        return true;
    }
    return false;
}

// OLE DB reading: pairs separated by ";", blanks around keys and unquoted values dropped, a value
// in single or double quotes read to its closing quote (a doubled quote stands for one).
QList<KeyValue> ParseOleDb(const QString &text)
{
    QList<KeyValue> pairs;
    const int n = int(text.size());
    int i = 0;
    QString key;
    while (NextKey(text, i, key)) {
        KeyValue pair{key, QString()};
        // Blanks after the '=' are skipped, so a quoted value may follow them.
        while (i < n && text[i] != QLatin1Char(';') && text[i].isSpace())
            ++i;
        // Inside quotes a ';' belongs to the value, and an unclosed quote runs to the end of the
        // text. After the closing quote, the rest of its segment is dropped. Example:
        // Password='a;''b' x; gives a;'b.
        if (i < n && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
            const QChar quote = text[i++];
            while (i < n) {
                if (text[i] == quote) {
                    if (i + 1 < n && text[i + 1] == quote) {
                        pair.value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                pair.value += text[i++];
            }
            i = EndOfSegment(text, i) + 1;
        } else {
            const int valueEnd = EndOfSegment(text, i);
            // An unquoted value may be empty. Pairs with the same key all stay, in order, so
            // Translate keeps the last one.
            pair.value = text.mid(i, valueEnd - i).trimmed();
            i = valueEnd + 1;
        }
        pairs.append(pair);
    }
    return pairs;
}

// ODBC reading, only as far as the keys go: a value in braces may hold ";" ("}}" stands for "}").
QStringList OdbcKeys(const QString &text)
{
    QStringList keys;
    const int n = int(text.size());
    int i = 0;
    QString key;
    while (NextKey(text, i, key)) {
        keys.append(key);
        while (i < n && text[i].isSpace())
            ++i;
        // A braced value is skipped up to its closing '}', so a ';' inside it starts no new key.
        // Whatever follows the brace up to the next ';' is passed over.
        if (i < n && text[i] == QLatin1Char('{')) {
            ++i;
            while (i < n) {
                if (text[i] == QLatin1Char('}')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('}')) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
        }
        i = EndOfSegment(text, i) + 1;
    }
    return keys;
}

bool IsSqlServerProvider(const QString &provider)
{
    // Names are matched by prefix, so a provider name with a version after these letters matches
    // too.
    static const QStringList prefixes{QStringLiteral("sqloledb"), QStringLiteral("sqlncli"),
                                      QStringLiteral("msoledbsql")};
    const QString name = provider.trimmed().toLower();
    for (const QString &prefix : prefixes)
        if (name.startsWith(prefix))
            return true;
    return false;
}

bool IsTrue(const QString &value)
{
    const QString v = value.trimmed().toLower();
    // Any other value turns integrated security off, "false", "no" and the empty value included. A
    // later key of this kind overrides an earlier one.
    return v == QLatin1String("sspi") || v == QLatin1String("true") || v == QLatin1String("yes");
}

struct ServerAddress {
    QString host;
    QString instance;
    QString port;
};

// "host", "host\instance", "host,port" (a port wins over an instance), with an optional "tcp:";
// ".", "(local)" and the empty name stand for this machine.
ServerAddress ParseDataSource(const QString &dataSource)
{
    // Only the first comma and the first backslash split. Example: "tcp:db1\SQLEXPRESS,1444" gives
    // host "db1", port "1444" and no instance. "(local)\inst" gives host "localhost" and instance
    // "inst".
    ServerAddress address;
    QString rest = dataSource.trimmed();
    if (rest.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive))
        rest = rest.mid(4).trimmed();
    const int comma = rest.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        address.port = rest.mid(comma + 1).trimmed();
        rest = rest.left(comma).trimmed();
    }
    const int backslash = rest.indexOf(QLatin1Char('\\'));
    if (backslash >= 0) {
        if (address.port.isEmpty())
            address.instance = rest.mid(backslash + 1).trimmed();
        rest = rest.left(backslash).trimmed();
    }
    if (rest.isEmpty() || rest == QLatin1String(".") ||
        rest.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        rest = QStringLiteral("localhost");
    address.host = rest;
    return address;
}

int MicrosoftDriverVersion(const QString &driver)
{
    // Only this exact form yields a number. Every other name, FreeTDS included, gives 0, which
    // sends Translate down the FreeTDS branch.
    static const QRegularExpression pattern(QStringLiteral("^ODBC Driver (\\d+) for SQL Server$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(driver.trimmed());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString Attribute(const QString &key, const QString &value)
{
    // The value goes through OdbcValue, so a ';', a '}' or blanks at either end cannot break the
    // attribute.
    return key + QLatin1Char('=') + OdbcValue(value);
}
} // namespace

QString OdbcValue(const QString &value)
{
    // Braces are used when the value could end the attribute early, be read as already braced, or
    // lose its edge blanks. Example: "p;w}d" becomes "{p;w}}d}". An empty value stays empty.
    const bool braced = value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('}')) ||
                        value.startsWith(QLatin1Char('{')) ||
                        (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()));
    if (!braced)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}

QStringList InstalledOdbcDrivers()
{
    QStringList drivers;
    SQLHENV environment = SQL_NULL_HENV;
    // A failed allocation gives an empty list. Once allocated, the handle is freed after the
    // listing.
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return drivers;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    SQLCHAR name[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    SQLUSMALLINT direction = SQL_FETCH_FIRST;
    // The walk starts with SQL_FETCH_FIRST and continues with SQL_FETCH_NEXT until the call no
    // longer succeeds, as at SQL_NO_DATA. A name longer than the buffer is truncated with
    // SQL_SUCCESS_WITH_INFO, which still counts as success, so it is listed cut short.
    while (SQL_SUCCEEDED(SQLDrivers(environment, direction, name, SQLSMALLINT(sizeof name),
                                    &nameLength, attributes, SQLSMALLINT(sizeof attributes),
                                    &attributesLength))) {
        drivers.append(QString::fromUtf8(reinterpret_cast<const char *>(name)));
        direction = SQL_FETCH_NEXT;
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return drivers;
}

QString PickSqlServerDriver(const QStringList &installedDrivers)
{
    QString best;
    int bestVersion = 0;
    // The highest Microsoft version wins, and on equal versions the first one listed stays.
    // Example: the FreeTDS name, "ODBC Driver 17 for SQL Server" and "ODBC Driver 18 for SQL
    // Server" give the version 18 name.
    for (const QString &driver : installedDrivers) {
        const int version = MicrosoftDriverVersion(driver);
        if (version >= 17 && version > bestVersion) {
            best = driver;
            bestVersion = version;
        }
    }
    if (!best.isEmpty())
        return best;
    // The name is returned as registered rather than the constant, so DRIVER={...} keeps the
    // registry's spelling.
    for (const QString &driver : installedDrivers)
        if (driver.trimmed().compare(FreeTdsDriver, Qt::CaseInsensitive) == 0)
            return driver;
    // An empty result means no usable driver, and Translate then throws.
    return QString();
}

namespace
{
// The registry is read only when a string has to be translated.
QString Translate(const QString &connectionString,
                  const std::function<QStringList()> &installedDrivers, const OdbcOptions &options)
{
    // Any of these keys means the text is already ODBC, and it comes back untouched before any OLE
    // DB reading.
    for (const QString &key : OdbcKeys(connectionString))
        if (key == QLatin1String("driver") || key == QLatin1String("dsn") ||
            key == QLatin1String("filedsn"))
            return connectionString;

    // An optional tells a key given empty from an absent one. For example, "Password=" still
    // writes an empty PWD.
    std::optional<QString> provider, server, database, user, password;
    bool integrated = false;
    for (const KeyValue &pair : ParseOleDb(connectionString)) {
        const QString &key = pair.key;
        if (key == QLatin1String("provider"))
            provider = pair.value;
        else if (key == QLatin1String("data source") || key == QLatin1String("server") ||
                 key == QLatin1String("address") || key == QLatin1String("addr") ||
                 key == QLatin1String("network address"))
            server = pair.value;
        else if (key == QLatin1String("initial catalog") || key == QLatin1String("database"))
            database = pair.value;
        else if (key == QLatin1String("user id") || key == QLatin1String("uid"))
            user = pair.value;
        else if (key == QLatin1String("password") || key == QLatin1String("pwd"))
            password = pair.value;
        else if (key == QLatin1String("integrated security") ||
                 key == QLatin1String("trusted_connection"))
            integrated = IsTrue(pair.value);
        // Persist Security Info and the provider's other settings mean nothing to ODBC.
    }
    // A string with no Provider key is passed through untranslated.
    if (!provider)
        return connectionString;
    if (!IsSqlServerProvider(*provider))
        throw EDatabaseError(
            QStringLiteral("The OLE DB provider \"%1\" is not available; give an ODBC connection "
                           "string (DRIVER=... or DSN=...) instead.")
                .arg(*provider));

    // The driver list is fetched only here, once the provider is known to be SQL Server.
    const QString driver = PickSqlServerDriver(installedDrivers());
    if (driver.isEmpty())
        throw EDatabaseError(QStringLiteral(
            "No SQL Server ODBC driver is registered with unixODBC: install Microsoft's \"ODBC "
            "Driver 18 for SQL Server\" or FreeTDS (tdsodbc)."));
    const int microsoftVersion = MicrosoftDriverVersion(driver);
    const ServerAddress address = ParseDataSource(server.value_or(QString()));

    // The parts are joined by ';' at the end. The driver name goes in its braces as registered,
    // without OdbcValue.
    QStringList parts{QStringLiteral("DRIVER={%1}").arg(driver)};
    // Microsoft drivers take the port or the instance inside SERVER. Only one of them is ever
    // present, since ParseDataSource leaves out the instance when a port is given.
    if (microsoftVersion > 0) {
        QString name = address.host;
        if (!address.port.isEmpty())
            name += QLatin1Char(',') + address.port;
        else if (!address.instance.isEmpty())
            name += QLatin1Char('\\') + address.instance;
        parts << Attribute(QStringLiteral("SERVER"), name);
    } else {
        // The protocol version fixed rather than probed: while FreeTDS probes ("auto"), a server
        // that accepts the connection and never answers the login holds it past any time-out.
        // Servers of older versions answer a 7.4 login with their own.
        parts << QStringLiteral("TDS_Version=7.4");
        // FreeTDS takes the instance in SERVER and the port as its own attribute. When neither a
        // port nor an instance is given, PORT=1433 is written.
        QString name = address.host;
        if (!address.instance.isEmpty())
            name += QLatin1Char('\\') + address.instance;
        parts << Attribute(QStringLiteral("SERVER"), name);
        if (!address.port.isEmpty())
            parts << Attribute(QStringLiteral("PORT"), address.port);
        else if (address.instance.isEmpty())
            parts << QStringLiteral("PORT=1433");
    }
    // A database given with an empty value is left out.
    if (database && !database->isEmpty())
        parts << Attribute(QStringLiteral("DATABASE"), *database);
    // Integrated security leaves out any user and password that were given.
    if (integrated) {
        parts << QStringLiteral("Trusted_Connection=yes");
    } else {
        if (user)
            parts << Attribute(QStringLiteral("UID"), *user);
        if (password)
            parts << Attribute(QStringLiteral("PWD"), *password);
    }
    // Driver 18 encrypts by default and checks the certificate, which a SQL Server installed with
    // its defaults signs itself; the bulk copies follow the same rule.
    if (microsoftVersion >= 18) {
        // Below version 18, and on FreeTDS, neither Encrypt nor TrustServerCertificate is written.
        // Example: Provider=SQLOLEDB;Data Source=.;User ID=u;Password=x, with only the version 18
        // driver installed and the check off, gives DRIVER={ODBC Driver 18 for SQL
        // Server};SERVER=localhost;UID=u;PWD=x;Encrypt=yes;TrustServerCertificate=yes.
        parts << QStringLiteral("Encrypt=yes");
        if (!options.checkServerCertificate)
            parts << QStringLiteral("TrustServerCertificate=yes");
    }
    return parts.join(QLatin1Char(';'));
}

} // namespace

QString OdbcConnectionString(const QString &connectionString, const QStringList &installedDrivers,
                             const OdbcOptions &options)
{
    // The lambda captures the given list by reference and is called at most once, inside
    // Translate.
    return Translate(
        connectionString, [&installedDrivers] { return installedDrivers; }, options);
}

QString OdbcConnectionString(const QString &connectionString, const OdbcOptions &options)
{
    // The driver manager is asked for its list only when the string has to be translated.
    return Translate(connectionString, &InstalledOdbcDrivers, options);
}
