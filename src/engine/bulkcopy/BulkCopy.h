// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk copy: one "bcp" run per table, with the configured connection values. This class owns
// the command templates, the argument lists built from them, where bcp is found, and the rules
// that judge a run failed.
#pragma once

#include "engine/core/CommandRunner.h"

#include <QString>
#include <QStringList>

#include <optional>

class cConfiguration;

// The connection values that every bcp line carries.
struct rBulkCopyLogin {
    QString user;
    QString password;
    QString server;
    QString catalog;
    // Whether the server's certificate is checked (bcp 18 and later check it unless told not to).
    bool checkServerCertificate = false;

    // The values of the configuration's parameter list ("user", "password", "server",
    // "catalog", names in any letter case, first match) and its certificate setting; empty
    // values without a parameter list.
    static rBulkCopyLogin FromConfiguration(const cConfiguration *configuration);
};

class cBulkCopy
{
public:
    static const QString TableExportTemplate;
    static const QString QueryExportTemplate;
    static const QString TableImportTemplate;
    // The table's layout: a native format file, written by "bcp <table> format nul".
    static const QString TableFormatTemplate;

    // Microsoft's tools folders, where "bcp" is looked for when PATH has none.
    static const QStringList ToolFolders;

    // The runs of this object use the login and start bcp in the working folder.
    cBulkCopy(rBulkCopyLogin login, QString workingFolder);
    // The configuration's login, in the backup folder given.
    cBulkCopy(const cConfiguration *configuration, QString workingFolder);

    // The arguments of one run, "bcp" first, with the certificate policy of the bcp installed.
    QStringList TableExportArguments(const QString &tableName, const QString &filePath) const;
    QStringList QueryExportArguments(const QString &query, const QString &filePath) const;
    QStringList TableImportArguments(const QString &tableName, const QString &filePath) const;
    // The line that saves the table's layout beside its data file, in LayoutFileOf(dataFile).
    QStringList TableFormatArguments(const QString &tableName, const QString &dataFile) const;

    // Each runs its line in the working folder and waits for it; the result holds bcp's console
    // output, its exit status and whether it started.
    CommandResult ExportTable(const QString &tableName, const QString &filePath) const;
    CommandResult ExportQuery(const QString &query, const QString &filePath) const;
    CommandResult ImportTable(const QString &tableName, const QString &filePath) const;
    CommandResult SaveLayout(const QString &tableName, const QString &dataFile) const;
    // Runs the program that the first argument names in the working folder; "bcp" is the one
    // that Program finds.
    CommandResult Run(const QStringList &arguments) const;
    // The same in the background: the run's Finished signal gives the result.
    void Start(CommandRun &run, const QStringList &arguments) const;

    const QString &WorkingFolder() const { return m_workingFolder; }
    const rBulkCopyLogin &Login() const { return m_login; }

    // Each fills its template, one argument for each blank-separated word of it, and gives the
    // arguments of the line, "bcp" first: the first placeholder, then %FILENAME%, %USER%,
    // %PASSWORD% and %SERVER%, in that order, every occurrence, case-sensitive. Every value stays
    // inside its own argument, blanks, quotes and line breaks and all, so the table name, the
    // query and the file path are one argument each. A query wrapped in one pair of double
    // quotes (which a command interpreter used to need to keep it whole) loses that pair. An
    // empty user puts "-T" (trusted connection) in place of the user and password switches. A
    // catalog adds "-d" and the catalog before "-n", except on a table line whose table name
    // names its database.
    static QStringList BuildTableExportCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server,
                                               const QString &catalog = QString());
    static QStringList BuildQueryExportCommand(const QString &query, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server,
                                               const QString &catalog = QString());
    static QStringList BuildTableImportCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server,
                                               const QString &catalog = QString());
    // The format line; filePath is the format file's path.
    static QStringList BuildTableFormatCommand(const QString &tableName, const QString &filePath,
                                               const QString &user, const QString &password,
                                               const QString &server,
                                               const QString &catalog = QString());

    // Where a data file's layout is saved: the data file's path with ".fmt" added.
    static QString LayoutFileOf(const QString &dataFile);

    // The arguments with "-u" (trust the server's certificate) before the last switch "-n", when
    // the bcp of that major version encrypts by default and checks the certificate (18 and later)
    // and the certificate is not to be checked; otherwise unchanged. Older bcp has no "-u".
    static QStringList WithCertificatePolicy(QStringList arguments, int bcpMajorVersion,
                                             bool checkServerCertificate);

    // The bcp program that a run in the folder starts: "bcp" on PATH, else in the tools folders,
    // in order. Empty when there is none.
    static QString Program(const QString &workingFolder = QString(),
                           const QStringList &toolFolders = ToolFolders);

    // The major version of the bcp that runs in the folder would start, as "bcp -v" reports it:
    // asked once for each program file, then remembered; 0 when it cannot be told.
    static int MajorVersion(const QString &workingFolder);
    // The same for a program already found; 0 for none.
    static int MajorVersionOf(const QString &program, const QString &workingFolder);
    // The major version in the text that "bcp -v" prints; 0 when it names none.
    static int MajorVersionIn(const QString &versionOutput);

    // The query as bcp gets it: without the one pair of double quotes that wraps the whole text
    // (blanks and line breaks outside the pair go with it); any other query unchanged.
    static QString UnwrapQuery(const QString &query);

    // True when a table name has three parts or more ("db.schema.table", "db..table"): dots
    // inside [brackets] or "double quotes" do not count.
    static bool TableNameNamesDatabase(const QString &tableName);

    // The line with the value of every "-P" switch replaced by asterisks, for any line shown for
    // diagnosis.
    static QString MaskPassword(const QString &commandLine);

    // The first line that shows a bulk copy did not work, or empty when it worked: a run that
    // could not start or did not exit with 0 has failed, and so has one whose output holds an
    // error line of bcp, whatever its exit status.
    static QString FailureOf(const CommandResult &result);

private:
    QStringList Policed(const QStringList &arguments) const;
    // The arguments with "bcp" replaced by the program that Program finds (when it finds one).
    QStringList Located(QStringList arguments) const;
    // Program for this object's folder, looked for on its first use and then remembered: an
    // object serves one run, and a run of a thousand tables need not search PATH each time.
    const QString &FoundProgram() const;

    rBulkCopyLogin m_login;
    QString m_workingFolder;
    mutable std::optional<QString> m_program;
};
