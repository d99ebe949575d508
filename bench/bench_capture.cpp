// SPDX-License-Identifier: GPL-3.0-or-later
// Capturing 100 MB of output through RunCommand, against "cat" of the same bytes into a pipe
// read by a bare loop. Both sides run on one processor with their cat, and the figure is taken on
// processor time (see BenchTiming.h for why); "--placement apart" puts both cats on another
// processor than the reader instead.
#include "BenchTiming.h"
#include "engine/core/CommandRunner.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace
{
constexpr qint64 Bytes = 100 * 1000 * 1000;
constexpr int Pairs = 31;

void MakeFile(const QString &path)
{
    QByteArray line = "Starting copy... 1000 rows copied. Données é € 0123456789 abcdefghij\n";
    QByteArray block;
    while (block.size() < 1 << 20)
        block += line;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    for (qint64 left = Bytes; left > 0; left -= block.size())
        file.write(block.constData(), std::min<qint64>(left, block.size()));
}

// The command, started as is, into a pipe read to its end in 64 KiB reads; the number of bytes
// read.
qint64 BareRead(const QStringList &command)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
    std::vector<QByteArray> words;
    for (const QString &word : command)
        words.push_back(QFile::encodeName(word));
    std::vector<char *> arguments;
    for (QByteArray &word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, arguments.front(), &actions, nullptr, arguments.data(), environ) != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    static char buffer[65536];
    qint64 total = 0;
    ssize_t n;
    while ((n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        total += n;
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return total;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("output.txt"));
    MakeFile(path);

    // Both sides start cat the same way and in the same place.
    const BenchTiming::Where where = BenchTiming::Place(BenchTiming::PlacementFromArguments(
        application.arguments(), BenchTiming::Placement::OneProcessor));
    const QStringList bare = BenchTiming::ChildCommand(where, {QStringLiteral("cat"), path});
    const QString line = JoinCommandLine(
        BenchTiming::ChildCommand(where, {QStringLiteral("cat"), QStringLiteral("output.txt")}));

    qint64 bareBytes = 0;
    qsizetype characters = 0;
    const std::vector<BenchTiming::Side> measured = {
        {"RunCommand",
         BenchTiming::Timed([&] { characters = RunCommand(line, folder.path()).size(); })}};
    const BenchTiming::Paired paired = BenchTiming::PairedRounds(
        where, BenchTiming::PairsFromArguments(application.arguments(), Pairs),
        BenchTiming::Timed([&] { bareBytes = BareRead(bare); }), measured);

    std::printf("child: %s\n", qPrintable(line));
    std::printf("bytes: %lld (bare loop read %lld; RunCommand gave %lld characters)\n",
                static_cast<long long>(Bytes), static_cast<long long>(bareBytes),
                static_cast<long long>(characters));
    BenchTiming::Report(paired, BenchTiming::Clock::Processor, "cat into a pipe, bare read loop",
                        measured);
    return 0;
}
