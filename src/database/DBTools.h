// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk-copy command lines: one "bcp" run per table, with the configured connection values.
#pragma once

#include "app/CommandRunner.h"

#include <QString>

extern const QString TableExportTemplate;
extern const QString QueryExportTemplate;
extern const QString TableImportTemplate;

// Each fills its template, one argument for each blank-separated word of it, and gives the
// arguments of the line, "bcp" first: the first placeholder, then %FILENAME%, %USER%, %PASSWORD%
// and %SERVER%, in that order, every occurrence, case-sensitive. Every value stays inside its own
// argument, blanks, quotes and line breaks and all, so the table name, the query and the file path
// are one argument each. A query wrapped in one pair of double quotes (which a command interpreter
// used to need to keep it whole) loses that pair. An empty user puts "-T" (trusted connection) in
// place of the user and password switches. A catalog adds "-d" and the catalog before "-n", except
// on a table line whose table name names its database.
QStringList BuildTableExportCommand(const QString &tableName, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog = QString());
QStringList BuildQueryExportCommand(const QString &query, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog = QString());
QStringList BuildTableImportCommand(const QString &tableName, const QString &filePath,
                                    const QString &user, const QString &password,
                                    const QString &server, const QString &catalog = QString());

// The arguments with "-u" (trust the server's certificate) before the last switch "-n", when the
// bcp of that major version encrypts by default and checks the certificate (18 and later) and
// the certificate is not to be checked; otherwise unchanged. Older bcp has no "-u".
QStringList WithCertificatePolicy(QStringList arguments, int bcpMajorVersion,
                                  bool checkServerCertificate);

// The major version of the bcp that runs would start, as "bcp -v" reports it: asked once for each
// program file, then remembered; 0 when it cannot be told.
int BulkCopyMajorVersion();
// The major version in the text that "bcp -v" prints; 0 when it names none.
int BulkCopyMajorVersion(const QString &versionOutput);

// The query as bcp gets it: without the one pair of double quotes that wraps the whole text (blanks
// and line breaks outside the pair go with it); any other query unchanged.
QString UnwrapQuery(const QString &query);

// True when a table name has three parts or more ("db.schema.table", "db..table"): dots inside
// [brackets] or "double quotes" do not count.
bool TableNameNamesDatabase(const QString &tableName);

// The line with the value of every "-P" switch replaced by asterisks, for any line shown for
// diagnosis.
QString MaskPassword(const QString &commandLine);

// Each runs its line in the backup folder with the values of AppConfiguration's parameter list;
// the result holds bcp's console output, its exit status and whether it started.
CommandResult ExportTable(const QString &tableName, const QString &filePath);
CommandResult ExportQuery(const QString &query, const QString &filePath);
CommandResult ImportTable(const QString &tableName, const QString &filePath);
// Runs the program that the first argument names in the backup folder.
CommandResult RunCommandAtRoot(const QStringList &arguments);
