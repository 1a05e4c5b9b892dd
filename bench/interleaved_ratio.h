#pragma once

// The ratio of two ways of doing the same work, measured in alternating rounds so that a
// busy machine slows both sides alike; the median of the per-round ratios is reported.
// Rounds are timed in the thread's CPU time, which waiting for a core does not inflate.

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

// `rounds` rounds of `calls` subject calls then `calls` baseline calls (the order swaps
// every round); one warm-up round is not counted.
template <typename Subject, typename Baseline>
RatioFigures interleavedRatio(int rounds, int calls, Subject subject, Baseline baseline) {
    microsPerCall(calls, subject);
    microsPerCall(calls, baseline);
    std::vector<double> ratios, subjects, baselines;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, b = 0;
        if (round % 2 == 0) {
            s = microsPerCall(calls, subject);
            b = microsPerCall(calls, baseline);
        } else {
            b = microsPerCall(calls, baseline);
            s = microsPerCall(calls, subject);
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

inline void printRatio(const char* name, const RatioFigures& f) {
    std::printf("%-44s median ratio %.2f (range %.2f-%.2f; %.1f us vs %.1f us)\n", name, f.median, f.lowest,
                f.highest, f.subjectMicros, f.baselineMicros);
}

}  // namespace bench_support
