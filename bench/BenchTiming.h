// SPDX-License-Identifier: GPL-3.0-or-later
// Timing shared by the benchmarks: paired rounds of a baseline and of the program, after a warm-up,
// and the median of the paired ratios as the figure, so that a slow spell of a busy machine moves
// it little. Each round is measured on two clocks: the wall clock, and the processor time that the
// benchmark and the children it waited for used; the figure is taken on the one the benchmark
// names.
#pragma once

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace BenchTiming
{
// How long a round took, in nanoseconds; negative when its work failed.
struct Span {
    qint64 wall = -1;
    qint64 processor = -1;
};

// The two clocks. Processor time leaves out the time spent waiting for a processor that another
// program holds, which the wall clock counts; it also leaves out the time spent waiting for
// nothing, which is why the wall clock is always shown too.
enum class Clock { Wall, Processor };

// Processor time used so far by this process (every thread) and by the children it has waited for.
inline qint64 ProcessorTimeUsed()
{
    timespec own{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &own);
    rusage children{};
    ::getrusage(RUSAGE_CHILDREN, &children);
    const auto ns = [](const timeval &t) {
        return qint64(t.tv_sec) * 1000000000 + qint64(t.tv_usec) * 1000;
    };
    return qint64(own.tv_sec) * 1000000000 + own.tv_nsec + ns(children.ru_utime) +
           ns(children.ru_stime);
}

// Both clocks from Start to Stop.
class Stopwatch
{
public:
    void Start()
    {
        processor = ProcessorTimeUsed();
        wall.start();
    }
    Span Stop() const { return {wall.nsecsElapsed(), ProcessorTimeUsed() - processor}; }

private:
    QElapsedTimer wall;
    qint64 processor = 0;
};

// One round of a side: runs its work once and gives the time it took.
using Round = std::function<Span()>;

// Where the rounds run, the same for the baseline and for the program, so that the ratio
// measures the program and not the scheduler.
// - AnyProcessor: the system moves the benchmark as it likes; for work done in its own thread, so
//   that a busy processor does not hold it back.
// - OneProcessor: the benchmark, and every child it starts, on one fixed processor. Whether a
//   child and the process reading its output share a processor or not changes the time of a bare
//   pipe by a factor of three or four; left to the system, which of the two happens depends on
//   what else the machine is doing.
// - ChildApart: the benchmark on one fixed processor and the children it starts through
//   ChildCommand on another, as a copy tool and this program run on a machine of several
//   processors. Every hand-over of the pipe then waits for the other processor, so on a busy
//   machine the figure follows the other programs' load: to look at, not the default.
enum class Placement { AnyProcessor, OneProcessor, ChildApart };

struct Where {
    Placement placement = Placement::AnyProcessor;
    int program = -1; // the processor the benchmark is held to, or -1
    int child = -1;   // the one ChildCommand puts children on, or -1
};

struct Side {
    std::string label;
    Round round;
};

// A round timed from its start to its end.
inline Round Timed(std::function<void()> work)
{
    return [work = std::move(work)] {
        Stopwatch stopwatch;
        stopwatch.Start();
        work();
        return stopwatch.Stop();
    };
}

struct Paired {
    bool failed = false;
    Where where;
    std::vector<Span> baseline;              // one a pair
    std::vector<std::vector<Span>> measured; // for each measured side, one a pair
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The number of pairs: the default, or the number given as "--pairs N"; never fewer than seven.
inline int PairsFromArguments(const QStringList &arguments, int fallback)
{
    constexpr int Fewest = 7;
    int pairs = fallback;
    const qsizetype at = arguments.indexOf(QStringLiteral("--pairs"));
    if (at >= 0) {
        bool ok = false;
        pairs = at + 1 < arguments.size() ? arguments.at(at + 1).toInt(&ok) : 0;
        if (!ok || pairs < Fewest) {
            std::fprintf(stderr, "--pairs takes a number of at least %d\n", Fewest);
            std::exit(2);
        }
    }
    return std::max(pairs, Fewest);
}

// The placement given as "--placement any|one|apart", or the fallback.
inline Placement PlacementFromArguments(const QStringList &arguments, Placement fallback)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--placement"));
    if (at < 0)
        return fallback;
    const QString name = at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    if (name == QLatin1String("any"))
        return Placement::AnyProcessor;
    if (name == QLatin1String("one"))
        return Placement::OneProcessor;
    if (name == QLatin1String("apart"))
        return Placement::ChildApart;
    std::fprintf(stderr, "--placement takes any, one or apart\n");
    std::exit(2);
}

// Holds the calling thread, and the threads and processes it starts from now on, to one
// processor.
inline bool HoldTo(int processor)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// Places the calling thread as asked: the benchmark on the last processor it may use, children
// apart on the first. With one processor only, or when the system refuses, the benchmark stays
// where the system puts it and no processor is named.
inline Where Place(Placement placement)
{
    Where where;
    where.placement = placement;
    if (placement == Placement::AnyProcessor)
        return where;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return where;
    std::vector<int> processors;
    for (int processor = 0; processor < CPU_SETSIZE; ++processor)
        if (CPU_ISSET(processor, &allowed))
            processors.push_back(processor);
    if (processors.empty() || !HoldTo(processors.back()))
        return where;
    where.program = processors.back();
    if (placement == Placement::ChildApart && processors.size() > 1 &&
        !QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty())
        where.child = processors.front();
    return where;
}

// A child's command line as placed: "taskset -c N" before it when children go apart, so that the
// baseline and the program start theirs the same way.
inline QStringList ChildCommand(const Where &where, const QStringList &command)
{
    if (where.child < 0)
        return command;
    return QStringList{QStringLiteral("taskset"), QStringLiteral("-c"),
                       QString::number(where.child)} +
           command;
}

// One untimed round of every side as a warm-up, then `pairs` pairs: in each, one round of the
// baseline and one of every measured side, back to back, placed as `where` says (Place). The order
// turns from pair to pair (baseline first, then baseline last), so that neither side always follows
// the other.
inline Paired PairedRounds(const Where &where, int pairs, const Round &baseline,
                           const std::vector<Side> &measured)
{
    Paired result;
    result.where = where;
    result.measured.resize(measured.size());
    std::vector<const Round *> order{&baseline};
    for (const Side &side : measured)
        order.push_back(&side.round);
    for (const Round *round : order)
        if ((*round)().wall < 0) {
            result.failed = true;
            return result;
        }
    for (int pair = 0; pair < pairs; ++pair) {
        std::vector<Span> times(order.size());
        for (std::size_t step = 0; step < order.size(); ++step) {
            const std::size_t side = pair % 2 ? order.size() - 1 - step : step;
            times[side] = (*order[side])();
            if (times[side].wall < 0) {
                result.failed = true;
                return result;
            }
        }
        result.baseline.push_back(times[0]);
        for (std::size_t side = 0; side < measured.size(); ++side)
            result.measured[side].push_back(times[side + 1]);
    }
    return result;
}

// Prints the median times of each side on both clocks, for each measured side the paired ratios
// on the benchmark's clock (in the order they ran), their spread and the median on the other
// clock, and last "ratio: N.NN", the median of the last measured side's paired ratios on the
// benchmark's clock. Gives that median.
inline double Report(const Paired &paired, Clock clock, const std::string &baselineLabel,
                     const std::vector<Side> &measured, double unitsPerRound = 0,
                     const char *unit = nullptr)
{
    const auto on = [](Clock which, const Span &span) {
        return double(which == Clock::Wall ? span.wall : span.processor);
    };
    const auto times = [&](const std::string &label, const std::vector<Span> &spans) {
        std::printf("%s:", label.c_str());
        for (const Clock which : {Clock::Wall, Clock::Processor}) {
            std::vector<double> ms;
            for (const Span &span : spans)
                ms.push_back(on(which, span) / 1e6);
            const double median = Median(ms);
            std::printf(" %s %.2f ms", which == Clock::Wall ? "wall" : "processor", median);
            if (unitsPerRound > 0 && unit)
                std::printf(" (%.3f ms a %s)", median / unitsPerRound, unit);
            std::printf(which == Clock::Wall ? "," : "");
        }
        std::printf(", medians of %zu rounds\n", spans.size());
    };
    const Clock other = clock == Clock::Wall ? Clock::Processor : Clock::Wall;
    const char *clockName = clock == Clock::Wall ? "wall clock" : "processor time";
    std::printf("warm-up round, then %zu paired rounds", paired.baseline.size());
    if (paired.where.program < 0)
        std::printf(", on any processor");
    else if (paired.where.child >= 0)
        std::printf(", on processor %d, children on processor %d", paired.where.program,
                    paired.where.child);
    else
        std::printf(", on processor %d with its children", paired.where.program);
    std::printf("; the ratios on the %s\n", clockName);
    times(baselineLabel, paired.baseline);
    double headline = 0;
    for (std::size_t side = 0; side < measured.size(); ++side) {
        times(measured[side].label, paired.measured[side]);
        std::vector<double> ratios;
        std::vector<double> otherRatios;
        for (std::size_t pair = 0; pair < paired.baseline.size(); ++pair) {
            const Span &program = paired.measured[side][pair];
            const Span &base = paired.baseline[pair];
            ratios.push_back(on(clock, program) / std::max(1.0, on(clock, base)));
            otherRatios.push_back(on(other, program) / std::max(1.0, on(other, base)));
        }
        std::printf("  paired ratios:");
        for (const double ratio : ratios)
            std::printf(" %.2f", ratio);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        const double median = Median(ratios);
        std::printf("\n  spread: min %.2f, max %.2f, median %.2f\n", *lowest, *highest, median);
        std::printf("  median of the paired ratios on the %s: %.2f\n",
                    other == Clock::Wall ? "wall clock" : "processor time", Median(otherRatios));
        headline = median;
    }
    std::printf("ratio: %.2f\n", headline);
    return headline;
}
} // namespace BenchTiming
