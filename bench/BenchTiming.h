// SPDX-License-Identifier: GPL-3.0-or-later
// Timing shared by the benchmarks: paired rounds of a baseline and of the program, after a warm-up,
// and the median of the paired ratios as the figure, so that a slow spell of a busy machine moves
// it little.
#pragma once

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sched.h>
#include <string>
#include <vector>

namespace BenchTiming
{
// One round of a side: runs its work once and gives the time it took in nanoseconds, or a
// negative number when the work failed.
using Round = std::function<qint64()>;

// Where the rounds run. A benchmark that starts programs keeps itself and them on one processor:
// whether a child and the process reading its output share a processor or not changes the time
// of a pipe by a factor of three or four, and which of the two happens would otherwise depend on
// what else the machine is doing. A benchmark of work done in its own thread lets the system move
// it, so that a busy processor does not hold it back.
enum class Placement { AnyProcessor, OneProcessor };

struct Side {
    std::string label;
    Round round;
};

// A round timed from its start to its end.
inline Round Timed(std::function<void()> work)
{
    return [work = std::move(work)] {
        QElapsedTimer timer;
        timer.start();
        work();
        return timer.nsecsElapsed();
    };
}

struct Paired {
    bool failed = false;
    int processor = -1;                        // the one the rounds were held to, or -1
    std::vector<qint64> baseline;              // nanoseconds, one a pair
    std::vector<std::vector<qint64>> measured; // for each measured side, nanoseconds, one a pair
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

// Holds the calling thread, and the threads and processes it starts from now on, to the processor
// it runs on; gives that processor, or -1 when the system refuses.
inline int StayOnThisProcessor()
{
    const int processor = ::sched_getcpu();
    if (processor < 0)
        return -1;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0 ? processor : -1;
}

// One untimed round of every side as a warm-up, then `pairs` pairs: in each, one round of the
// baseline and one of every measured side, back to back, placed as asked. The order turns from pair
// to pair (baseline first, then baseline last), so that neither side always follows the other.
inline Paired PairedRounds(Placement placement, int pairs, const Round &baseline,
                           const std::vector<Side> &measured)
{
    Paired result;
    if (placement == Placement::OneProcessor)
        result.processor = StayOnThisProcessor();
    result.measured.resize(measured.size());
    std::vector<const Round *> order{&baseline};
    for (const Side &side : measured)
        order.push_back(&side.round);
    for (const Round *round : order)
        if ((*round)() < 0) {
            result.failed = true;
            return result;
        }
    for (int pair = 0; pair < pairs; ++pair) {
        std::vector<qint64> times(order.size());
        for (std::size_t step = 0; step < order.size(); ++step) {
            const std::size_t side = pair % 2 ? order.size() - 1 - step : step;
            times[side] = (*order[side])();
            if (times[side] < 0) {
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

// Prints the median time of each side, for each measured side the paired ratios (in the order
// they ran) and their spread, and last "ratio: N.NN", the median of the last measured side's
// paired ratios. Gives that median.
inline double Report(const Paired &paired, const std::string &baselineLabel,
                     const std::vector<Side> &measured, double unitsPerRound = 0,
                     const char *unit = nullptr)
{
    const auto times = [&](const std::string &label, const std::vector<qint64> &ns) {
        std::vector<double> ms;
        for (const qint64 value : ns)
            ms.push_back(double(value) / 1e6);
        const double median = Median(ms);
        std::printf("%s: %.2f ms", label.c_str(), median);
        if (unitsPerRound > 0 && unit)
            std::printf(" (%.3f ms a %s)", median / unitsPerRound, unit);
        std::printf(", median of %zu rounds\n", ns.size());
    };
    std::printf("warm-up round, then %zu paired rounds", paired.baseline.size());
    if (paired.processor >= 0)
        std::printf(", on processor %d\n", paired.processor);
    else
        std::printf(", on any processor\n");
    times(baselineLabel, paired.baseline);
    double headline = 0;
    for (std::size_t side = 0; side < measured.size(); ++side) {
        times(measured[side].label, paired.measured[side]);
        std::vector<double> ratios;
        for (std::size_t pair = 0; pair < paired.baseline.size(); ++pair)
            ratios.push_back(double(paired.measured[side][pair]) / double(paired.baseline[pair]));
        std::printf("  paired ratios:");
        for (const double ratio : ratios)
            std::printf(" %.2f", ratio);
        const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
        const double median = Median(ratios);
        std::printf("\n  spread: min %.2f, max %.2f, median %.2f\n", *lowest, *highest, median);
        headline = median;
    }
    std::printf("ratio: %.2f\n", headline);
    return headline;
}
} // namespace BenchTiming
