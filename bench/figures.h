#pragma once
// Figures the benchmarks print. A sample that came out empty, or a figure that
// is not a finite number, stops the benchmark with a message: printing 0 or
// NaN would read as a measurement when nothing was measured.
//
//   std::vector<double> ms = ...;
//   double p99 = orb::bench::percentile(ms, 99, "press latency");
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace orb::bench {

[[noreturn]] inline void no_figure(std::string_view what, std::string_view why) {
    std::fflush(stdout);
    std::fprintf(stderr, "benchmark failed: %.*s: %.*s\n", int(what.size()), what.data(), int(why.size()), why.data());
    std::exit(1);
}

// `value`, once it is known to be a finite number.
inline double finite(double value, std::string_view what) {
    if (!std::isfinite(value)) no_figure(what, "the figure is not a finite number");
    return value;
}

// The p-th percentile (0 to 100) of `values`, nearest rank.
inline double percentile(std::vector<double> values, double p, std::string_view what) {
    if (values.empty()) no_figure(what, "no values were measured");
    for (double v : values) finite(v, what);
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * double(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

}  // namespace orb::bench
