// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing a configuration of 10,000 tables, against a bare pugixml load and save of
// the same file.
#include "BenchTiming.h"
#include "engine/config/cConfiguration.h"
#include "engine/core/Tools.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <pugixml.hpp>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Every third table (i % 3 == 0) gets a query, e.g. i = 3 gives "select * from dbo.Table3 where id
// > 3"; i = 4 gets an empty one.
constexpr int Tables = 10000;
constexpr int Pairs = 101;

// Reads the configuration before it exists, then appends the tables, sets the backup path and
// writes it out.
void MakeConfiguration(const QString &path)
{
    cConfiguration config(path);
    config.Read();
    for (int i = 0; i < Tables; ++i)
        config.FTables.append(
            {QStringLiteral("dbo.Table%1").arg(i),
             i % 3 ? QString() : QStringLiteral("select * from dbo.Table%1 where id > %1").arg(i),
             QStringLiteral("Table%1.dat").arg(i)});
    config.Fbackup_path = QStringLiteral("/srv/backup/");
    config.Write();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString program = folder.path() + QStringLiteral("/bench.config");
    const QString bare = folder.path() + QStringLiteral("/bare.config");
    MakeConfiguration(program);
    // The baseline works on its own copy of the same file, so the two sides never touch each
    // other's file.
    QFile::copy(program, bare);

    // Each round reads the file and writes it back in place, so the next round reads what this one
    // wrote.
    const std::vector<BenchTiming::Side> measured = {{"Read and Write", BenchTiming::Timed([&] {
                                                          cConfiguration config(program);
                                                          config.Read();
                                                          config.Write();
                                                      })}};
    // AnyProcessor is used because the work runs in this thread and starts no children.
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        BenchTiming::Place(BenchTiming::Placement::AnyProcessor),
        BenchTiming::PairsFromArguments(application.arguments(), Pairs), BenchTiming::Timed([&] {
            pugi::xml_document document;
            document.load_file(bare.toUtf8().constData());
            // The baseline saves raw, in Latin-1, to the same path it loaded from.
            document.save_file(bare.toUtf8().constData(), "", pugi::format_raw,
                               pugi::encoding_latin1);
        }),
        measured);

    std::printf("tables: %d\n", Tables);
    // The figure is on processor time.
    BenchTiming::Report(paired, BenchTiming::Clock::Processor, "bare pugixml load and save",
                        measured);
    return 0;
}
