// A console reporter that also keeps each benchmark's time per iteration
// and, after the run, prints throughput ratios against their limits:
// ratio = (sum of the reference benchmarks' times) / (the subject's time),
// or for a ratio with an upper limit its inverse, the subject's time against
// the references'.
#ifndef ORVA_BENCH_RATIO_REPORT_H_
#define ORVA_BENCH_RATIO_REPORT_H_

#include <benchmark/benchmark.h>

#include <cstdio>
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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred || r.iterations == 0) continue;
      seconds_[r.benchmark_name()] = r.real_accumulated_time / static_cast<double>(r.iterations);
    }
  }

  // Prints one line per ratio whose benchmarks ran; returns how many missed their limit.
  int PrintRatios(const std::vector<Ratio>& ratios) const {
    int missed = 0;
    std::printf("\n%-58s %8s %8s\n", "ratio", "value", "limit");
    for (const Ratio& q : ratios) {
      auto s = seconds_.find(q.subject);
      if (s == seconds_.end() || s->second <= 0) continue;
      double ref = 0;
      bool all = true;
      for (const std::string& name : q.reference) {
        auto it = seconds_.find(name);
        if (it == seconds_.end()) {
          all = false;
          break;
        }
        ref += it->second;
      }
      if (!all) continue;
      const double value = q.at_most ? s->second / ref : ref / s->second;
      const bool met = q.at_most ? value <= q.limit : value >= q.limit;
      if (!met) ++missed;
      std::printf("%-58s %8.2f %8.2f %s%s\n", q.what.c_str(), value, q.limit,
                  met ? "met" : "MISSED", q.at_most ? " (at most)" : "");
    }
    return missed;
  }

 private:
  std::map<std::string, double> seconds_;
};

// The benchmark program's main: runs what the command line selects, then
// prints the ratios.
inline int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios(ratios);
  benchmark::Shutdown();
  return 0;
}

}  // namespace orva::bench

#endif  // ORVA_BENCH_RATIO_REPORT_H_
