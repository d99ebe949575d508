// SPDX-License-Identifier: GPL-3.0-or-later
// What the engine's end-to-end tests share: the scripted view, and a scratch database of the
// PostgreSQL test server reached the way the program reaches SQL Server, with a configuration and
// a data module over it.
#pragma once

#include "PgTestServer.h"
#include "ScriptedView.h"
#include "engine/config/ConnectionTemplates.h"
#include "engine/config/cConfiguration.h"
#include "engine/config/cParameters.h"
#include "engine/database/TModule.h"
#include "engine/transfer/cTransfer.h"

#include <QStringList>

#include <memory>

class EngineDatabase
{
public:
    // For initTestCase: the program's SQL Server login reaches the test server through a private
    // ODBC configuration in `odbcFolder` (before any ODBC call of the process), and a scratch
    // database named after `prefix` is created. False, with the reason, when either fails.
    bool Open(const QString &odbcFolder, const QString &prefix, QString *error)
    {
        if (!PgTestServer::UsePrivateOdbcConfig(odbcFolder, error))
            return false;
        database = std::make_unique<PgTestServer::ScratchDatabase>(prefix);
        if (!database->ok() && error)
            *error = database->error();
        return database->ok();
    }

    // For init: a configuration (file `configFile`, not written) whose connection names the
    // scratch database through the SQL Server login template, with the backup folder and the
    // tables; and a data module over it.
    void Configure(const QString &configFile, const QString &backupFolder,
                   const tTableNames &tables)
    {
        parameters.Clear();
        for (const QString &line :
             {"server=" + PgTestServer::DataSource(), "catalog=" + Name(),
              "user=" + PgTestServer::User(), "password=" + PgTestServer::Password()})
            parameters.Add(line);
        configuration = std::make_unique<cConfiguration>(configFile);
        configuration->FConnection.connection_string = SqlLoginTemplate;
        configuration->FConnection.parameters = &parameters;
        configuration->Fbackup_path = backupFolder;
        configuration->FTables = tables;
        module = std::make_unique<TModule>();
        module->SetConfiguration(configuration.get());
    }

    // For cleanup: the data module and the configuration go.
    void Release()
    {
        module.reset();
        configuration.reset();
    }

    QString Name() const { return database->name(); }

    // The rows of a table, counted by the test server itself; -1 when it cannot tell.
    int RowCount(const QString &table) const
    {
        bool ok = false;
        const int count =
            PgTestServer::QueryValue(Name(), "select count(*) from " + table).toInt(&ok);
        return ok ? count : -1;
    }

    std::unique_ptr<PgTestServer::ScratchDatabase> database;
    cParameters parameters;
    std::unique_ptr<cConfiguration> configuration;
    std::unique_ptr<TModule> module;
};
