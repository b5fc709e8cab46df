// A console reporter that also keeps each benchmark's time per iteration
// and, after the run, prints throughput ratios against their limits:
// ratio = (sum of the reference benchmarks' times) / (the subject's time),
// or for a ratio with an upper limit its inverse, the subject's time against
// the references'.
//
// A program that also hands over each benchmark's work as calls (Calls)
// gets its ratios measured call by call after the table: the ratio's
// benchmarks are called one straight after the other in rounds, in turns
// the other way round, each call timed, and the ratio is the median of the
// rounds' ratios. On a shared machine the speed the others leave changes
// from one second to the next (cores' clocks, caches); calls milliseconds
// apart meet nearly the same, and a round that one side lost to a burst
// does not decide the figure, as it can when each side is timed once in a
// run of its own.
#ifndef ORVA_BENCH_RATIO_REPORT_H_
#define ORVA_BENCH_RATIO_REPORT_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orva::bench {

struct Ratio {
  std::string what;
  std::string subject;                 // benchmark name as reported
  std::vector<std::string> reference;  // its limit is the sum of these
  double limit;                        // the ratio must be at least this
  bool at_most = false;                // ... or, when set, at most this
};

// One iteration of a benchmark's work, and what makes it: its set-up, run
// once and not timed. By benchmark name.
using Call = std::function<void()>;
using Calls = std::map<std::string, std::function<Call()>>;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      seconds_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
  }

  bool Ran(const std::string& name) const { return seconds_.count(name) != 0; }

  // The ratio from the table's times; 0 if one of its benchmarks did not run.
  double Value(const Ratio& q) const {
    std::vector<double> ref;
    for (const std::string& name : q.reference) {
      if (!Ran(name)) return 0;
      ref.push_back(seconds_.at(name));
    }
    return Ran(q.subject) ? RatioOf(q, seconds_.at(q.subject), ref) : 0;
  }

  // The ratio of a subject's time to its references'.
  static double RatioOf(const Ratio& q, double subject, const std::vector<double>& reference) {
    double ref = 0;
    for (double t : reference) ref += t;
    if (subject <= 0 || ref <= 0) return 0;
    return q.at_most ? subject / ref : ref / subject;
  }

 private:
  std::map<std::string, double> seconds_;
};

namespace detail {

// The median, and the middle half's bounds, of values (not empty).
struct Spread {
  double median, low, high;
};

inline Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {median, v[n / 4], v[n - 1 - n / 4]};
}

// Rounds per ratio measured call by call: at least kMinRounds, then more
// while the ratio's benchmarks have taken less than kBudget, at most kMaxRounds.
constexpr int kMinRounds = 11;
constexpr int kMaxRounds = 401;
constexpr double kBudgetSeconds = 5;

// The ratio's rounds, its benchmarks called in turns; empty if one has no call.
inline std::vector<double> MeasureByCalls(const Ratio& q, const Calls& calls) {
  std::vector<std::string> names{q.subject};
  names.insert(names.end(), q.reference.begin(), q.reference.end());
  std::vector<Call> made;
  for (const std::string& name : names) {
    auto it = calls.find(name);
    if (it == calls.end()) return {};
    made.push_back(it->second());
  }
  for (Call& c : made) c();  // caches and the threads' kept state warm
  using Clock = std::chrono::steady_clock;
  std::vector<double> rounds;
  std::vector<double> seconds(made.size());
  double spent = 0;
  for (int round = 0; round < kMaxRounds && (round < kMinRounds || spent < kBudgetSeconds);
       ++round) {
    for (size_t k = 0; k < made.size(); ++k) {
      const size_t i = round % 2 == 0 ? k : made.size() - 1 - k;
      const Clock::time_point start = Clock::now();
      made[i]();
      seconds[i] = std::chrono::duration<double>(Clock::now() - start).count();
      spent += seconds[i];
    }
    rounds.push_back(RatioReporter::RatioOf(
        q, seconds[0], std::vector<double>(seconds.begin() + 1, seconds.end())));
  }
  return rounds;
}

}  // namespace detail

// The benchmark program's main: runs what the command line selects, then
// prints the ratios whose benchmarks ran, those with calls for all their
// benchmarks measured call by call (see above), the others from the table.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                         const Calls& calls = {}) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%-58s %8s %8s\n", "ratio", "value", "limit");
  for (const Ratio& q : ratios) {
    double value = reporter.Value(q);
    if (value <= 0) continue;
    std::vector<double> rounds = detail::MeasureByCalls(q, calls);
    detail::Spread spread{};
    if (!rounds.empty()) {
      spread = detail::SpreadOf(rounds);
      value = spread.median;
    }
    const bool met = q.at_most ? value <= q.limit : value >= q.limit;
    std::printf("%-58s %8.2f %8.2f %s%s", q.what.c_str(), value, q.limit, met ? "met" : "MISSED",
                q.at_most ? " (at most)" : "");
    if (!rounds.empty()) {
      std::printf(" (median of %zu rounds, middle half %.2f-%.2f)", rounds.size(), spread.low,
                  spread.high);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace orva::bench

#endif  // ORVA_BENCH_RATIO_REPORT_H_
