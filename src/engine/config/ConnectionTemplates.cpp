// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/config/ConnectionTemplates.h"

#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"

// Placeholders are matched case-sensitively against the names of the parameter lines, so only a
// line whose name is exactly "user" fills %user%.
const QString SqlLoginTemplate =
    QStringLiteral("Provider=SQLOLEDB.1;Password=%password%;Persist Security Info=True;"
                   "User ID=%user%;Initial Catalog=%catalog%;Data Source=%server%");
const QString IntegratedSecurityTemplate =
    QStringLiteral("Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;"
                   "Initial Catalog=%catalog%;Data Source=%server%");

// A placeholder with no matching line stays in the result as written. A value holding another
// line's placeholder may be filled by a later line.
QString getConnectionString(const QString &templateText, const cParameters &params)
{
    QString result = templateText;
    for (const QString &line : params.Lines()) {
        const QString name = cParameters::NameOf(line);
        const QString placeholder = QLatin1Char('%') + name + QLatin1Char('%');
        result.replace(placeholder, params.Value(name), Qt::CaseSensitive);
    }
    return result;
}

namespace
{
// Adds the user and password lines when a user is given, and names the template to use.
const QString &AddLogin(cParameters &params, const ConnectionFields &fields)
{
    // With an empty user, no login lines are added, so the integrated template has nothing to fill
    // but catalog and server.
    if (fields.user.isEmpty())
        return IntegratedSecurityTemplate;
    params.Add(QStringLiteral("user=") + fields.user);
    params.Add(QStringLiteral("password=") + fields.password);
    return SqlLoginTemplate;
}
} // namespace

QString CheckConnectionString(const ConnectionFields &fields)
{
    // The check builds a list of its own, so the saved connection is left as it was.
    cParameters params;
    params.Add(QStringLiteral("catalog=") + fields.catalog);
    params.Add(QStringLiteral("server=") + fields.server);
    const QString &templateText = AddLogin(params, fields);
    return getConnectionString(templateText, params);
}

void SaveConnectionFields(rConnection &connection, const ConnectionFields &fields)
{
    // The parameter list must exist, since it is dereferenced unchecked. Afterwards
    // connection_string holds the template itself, not the filled text.
    cParameters &params = *connection.parameters;
    params.Clear();
    params.Add(QStringLiteral("server=") + fields.server);
    params.Add(QStringLiteral("catalog=") + fields.catalog);
    connection.connection_string = AddLogin(params, fields);
}
