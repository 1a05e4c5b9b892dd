#pragma once

// The ratio of two ways of doing the same work, measured in alternating rounds so that a
// busy machine slows both sides alike; the median of the per-round ratios is reported.
// Rounds are timed in the thread's CPU time, which waiting for a core does not inflate,
// unless the sides time themselves.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace bench_support {

struct RatioFigures {
    double median = 0;
    double lowest = 0;
    double highest = 0;
    double subjectMicros = 0;   // median time of one subject call
    double baselineMicros = 0;  // median time of one baseline call
};

inline double threadCpuMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

template <typename F>
double microsPerCall(int calls, F& f) {
    const double start = threadCpuMicros();
    for (int i = 0; i < calls; ++i) f();
    return (threadCpuMicros() - start) / calls;
}

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `rounds` rounds, each timing the subject then the baseline (the order swaps every round)
// by calling `timeSubject` and `timeBaseline`, which return microseconds; one warm-up round
// is not counted. Sides that need set-up outside the clock, or work on other threads, time
// themselves this way.
template <typename TimeSubject, typename TimeBaseline>
RatioFigures interleavedTimedRatio(int rounds, TimeSubject timeSubject, TimeBaseline timeBaseline) {
    timeSubject();
    timeBaseline();
    std::vector<double> ratios, subjects, baselines;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, b = 0;
        if (round % 2 == 0) {
            s = timeSubject();
            b = timeBaseline();
        } else {
            b = timeBaseline();
            s = timeSubject();
        }
        ratios.push_back(s / b);
        subjects.push_back(s);
        baselines.push_back(b);
    }
    RatioFigures figures;
    figures.median = medianOf(ratios);
    figures.lowest = *std::min_element(ratios.begin(), ratios.end());
    figures.highest = *std::max_element(ratios.begin(), ratios.end());
    figures.subjectMicros = medianOf(subjects);
    figures.baselineMicros = medianOf(baselines);
    return figures;
}

// `rounds` rounds of `calls` subject calls then `calls` baseline calls, timed in the thread's
// CPU time.
template <typename Subject, typename Baseline>
RatioFigures interleavedRatio(int rounds, int calls, Subject subject, Baseline baseline) {
    return interleavedTimedRatio(
        rounds, [&] { return microsPerCall(calls, subject); },
        [&] { return microsPerCall(calls, baseline); });
}

inline void printRatio(const char* name, const RatioFigures& f) {
    std::printf("%-44s median ratio %.2f (range %.2f-%.2f; %.1f us vs %.1f us)\n", name, f.median, f.lowest,
                f.highest, f.subjectMicros, f.baselineMicros);
}

}  // namespace bench_support
