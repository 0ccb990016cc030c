// How fast the plug-in serves a big directory, as a ratio to what the disk itself costs.
// Every benchmark times its operation and its baseline in turn, iteration by iteration, in the
// same run, and reports both medians and the median ratio of each pair:
//   DirList     the listing by name, overflow file included  vs  one bare pass + writing as
//               many bytes as the listing file holds
//   ChangeDir   into the last subdirectory and back out       vs  bare passes over the
//               directories those two requests read
//   GetFile     of the last entry (a binary search of the      vs  a bare scan of the same
//               sorted list)                                      entries' lower-cased names
//   DirRequest  a whole "dir--" request through ReceiveNotify  vs  as DirList
// Flags of our own (the rest are Google Benchmark's):
//   --velmora_data=DIR      where the generated trees live (made once, reused; by default
//   build/bench-data)
//   --velmora_million       also run the directory of 1,000,000 files
//   --velmora_results=FILE  append one tab-separated line per result, for the table
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <fstream>
#include <string_view>

#include "bench/BareDisk.h"
#include "bench/BenchRig.h"
#include "bench/BenchTree.h"

namespace velmora::bench {
namespace {

struct Settings {
  std::filesystem::path dataRoot = VELMORA_BENCH_DEFAULT_DATA;
  bool bMillion = false;
  std::filesystem::path results;
};

Settings& settings() {
  static Settings s;
  return s;
}

// One rig at a time: a new size replaces the old one, so sizes run in one process do not add
// up in the peak memory (which scripts/bench still measures in a process per size).
BenchRig& rigFor(std::size_t nFiles) {
  static std::unique_ptr<BenchRig> rig;
  static std::size_t nCurrent = 0;
  if (!rig || nCurrent != nFiles) {
    rig.reset();
    rig = std::make_unique<BenchRig>(settings().dataRoot, nFiles);
    nCurrent = nFiles;
  }
  return *rig;
}

template <typename Work>
double secondsOf(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The last few thousand times of one kind; their median resists the odd slow run, and the
// window keeps a fast benchmark's samples from showing up in the peak memory.
class Samples {
 public:
  void add(double t) {
    if (m_times.size() < kWindow) {
      m_times.push_back(t);
    } else {
      m_times[m_nNext++ % kWindow] = t;
    }
  }
  double median() const {
    std::vector<double> times = m_times;
    if (times.empty()) return 0;
    const auto middle = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), middle, times.end());
    return *middle;
  }

 private:
  static constexpr std::size_t kWindow = 2048;
  std::vector<double> m_times;
  std::size_t m_nNext = 0;
};

// Times baseline and operation in turn; the operation's time is the iteration's time. The
// ratio is the median of each operation's time over the baseline measured next to it, so a
// stretch where the machine is busy slows both sides of a pair and leaves their ratio alone.
// Where the baseline is the slower of the two (GetFile's scan against its binary search), it
// runs only as often as keeps its total time at the operation's, so the run stays as short as
// Google Benchmark's minimum time says; each operation is then paired with the latest one.
template <typename Baseline, typename Operation>
void measure(benchmark::State& state, std::size_t nEntries, Baseline&& baseline,
             Operation&& operation) {
  constexpr std::size_t kFewestBaselines = 5;
  Samples baseTimes;
  Samples opTimes;
  Samples ratios;
  double nBaseTotal = 0;
  double nOpTotal = 0;
  double nLastBase = 0;
  std::size_t nBaselines = 0;
  for (auto _ : state) {
    if (nBaselines < kFewestBaselines || nBaseTotal <= nOpTotal) {
      nLastBase = secondsOf(baseline);
      baseTimes.add(nLastBase);
      nBaseTotal += nLastBase;
      ++nBaselines;
    }
    const double t = secondsOf(operation);
    opTimes.add(t);
    ratios.add(nLastBase > 0 ? t / nLastBase : 0);
    nOpTotal += t;
    state.SetIterationTime(t);
  }
  const double base = baseTimes.median();
  const double op = opTimes.median();
  state.counters["op_ms"] = op * 1e3;
  state.counters["base_ms"] = base * 1e3;
  state.counters["ratio"] = ratios.median();
  state.counters["ns_entry"] = op * 1e9 / static_cast<double>(nEntries);
  state.counters["entries"] = static_cast<double>(nEntries);
  state.counters["peak_MiB"] = static_cast<double>(peakResidentBytes()) / (1024.0 * 1024.0);
}

// How many directory passes one run of a request takes.
template <typename Operation>
void countPasses(benchmark::State& state, BenchRig& rig, Operation&& operation) {
  const std::size_t nBefore = rig.directoryPasses();
  operation();
  state.counters["passes"] = static_cast<double>(rig.directoryPasses() - nBefore);
}

bool startsWith(TextView sText, TextView sPrefix) {
  return sText.substr(0, sPrefix.size()) == sPrefix;
}

constexpr TextView kOverflow = u"Too many files in the directory, sending list...";

void dirListBench(benchmark::State& state, bool bThroughNotify) {
  const auto nFiles = static_cast<std::size_t>(state.range(0));
  BenchRig& rig = rigFor(nFiles);
  auto request = [&] {
    return bThroughNotify ? rig.notify(u"dir--", u"!dir")
                          : rig.call(u"DirList", {Text(u"!dir")}).text();
  };
  if (!startsWith(request(), kOverflow)) return state.SkipWithError("no overflow listing");
  countPasses(state, rig, request);
  const std::string sBytes(std::filesystem::file_size(rig.ownFolder() / "TempList.txt"), 'x');
  const std::filesystem::path baselineFile = rig.ownFolder() / "baseline.txt";
  measure(
      state, nFiles + kSubdirectories,
      [&] {
        benchmark::DoNotOptimize(barePass(rig.tree()));
        bareWrite(baselineFile, sBytes);
      },
      [&] { benchmark::DoNotOptimize(request()); });
  state.counters["file_KiB"] = static_cast<double>(sBytes.size()) / 1024.0;
}

void changeDirBench(benchmark::State& state) {
  const auto nFiles = static_cast<std::size_t>(state.range(0));
  BenchRig& rig = rigFor(nFiles);
  const browse::SortedEntries& subdirectories = rig.subdirectories();
  const Text sName(subdirectories.name(subdirectories.size() - 1));
  const std::filesystem::path inner = rig.tree() / pathFromUtf8(toUtf8(sName));
  const Text sInto = u"!cd " + sName;
  auto intoAndOut = [&] {
    const Text sIn = rig.call(u"ChangeDir", {sInto}).text();
    const Text sOut = rig.call(u"ChangeDir", {Text(u"!cd ..")}).text();
    return sIn.size() > sOut.size() && startsWith(sIn, u"Currently browsing: ");
  };
  if (!intoAndOut()) return state.SkipWithError("could not move into the subdirectory");
  countPasses(state, rig, intoAndOut);
  measure(
      state, nFiles + kSubdirectories,
      [&] {
        benchmark::DoNotOptimize(barePass(rig.tree()));
        benchmark::DoNotOptimize(barePass(inner));
        benchmark::DoNotOptimize(barePass(inner));
        benchmark::DoNotOptimize(barePass(rig.tree()));
      },
      [&] { benchmark::DoNotOptimize(intoAndOut()); });
}

void getFileBench(benchmark::State& state) {
  const auto nFiles = static_cast<std::size_t>(state.range(0));
  BenchRig& rig = rigFor(nFiles);
  rig.call(u"DirList", {Text(u"!dir")});  // the file list as a listing leaves it
  const browse::SortedEntries& files = rig.files();
  const Text sLast(files.name(files.size() - 1));
  const Text sRequest = u"!get " + sLast;
  auto get = [&] { return rig.call(u"GetFile", {sRequest}).text(); };
  if (!startsWith(get(), u"Downloading file '")) return state.SkipWithError("file not found");
  countPasses(state, rig, get);

  // The same lower-cased names, back to back in a buffer of their own.
  Text sLowered;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < files.size(); ++i) {
    sLowered += files.lowerName(i);
    ends.push_back(sLowered.size());
  }
  const Text sWanted(files.lowerName(files.size() - 1));
  measure(
      state, nFiles,
      [&] {
        const TextView all(sLowered);
        std::size_t nMatch = ends.size();
        std::size_t nBegin = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
          if (all.substr(nBegin, ends[i] - nBegin) == sWanted) nMatch = i;
          nBegin = ends[i];
        }
        benchmark::DoNotOptimize(nMatch);
      },
      [&] { benchmark::DoNotOptimize(get()); });
}

// Google Benchmark's console output, and one tab-separated line per result for the table.
class TableReporter final : public benchmark::ConsoleReporter {
 public:
  explicit TableReporter(const std::filesystem::path& results) {
    if (!results.empty()) m_out.open(results, std::ios::app);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    if (!m_out.is_open()) return;
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
      m_out << run.run_name.function_name << '\t' << run.run_name.args;
      for (const char* sKey :
           {"entries", "op_ms", "base_ms", "ratio", "ns_entry", "peak_MiB", "passes"}) {
        const auto found = run.counters.find(sKey);
        m_out << '\t' << (found == run.counters.end() ? 0.0 : found->second.value);
      }
      m_out << '\n';
    }
    m_out.flush();
  }

 private:
  std::ofstream m_out;
};

bool takeFlag(std::string_view sArg, std::string_view sName, std::string& sValue) {
  if (sArg.substr(0, sName.size()) != sName) return false;
  sValue = std::string(sArg.substr(sName.size()));
  return true;
}

// Removes our own flags from argv, so that Google Benchmark sees only its own.
void takeOwnFlags(int& argc, char** argv) {
  int nKept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view sArg(argv[i]);
    std::string sValue;
    if (takeFlag(sArg, "--velmora_data=", sValue)) {
      settings().dataRoot = sValue;
    } else if (takeFlag(sArg, "--velmora_results=", sValue)) {
      settings().results = sValue;
    } else if (sArg == "--velmora_million") {
      settings().bMillion = true;
    } else {
      argv[nKept++] = argv[i];
    }
  }
  argc = nKept;
}

// A setup that fails (a tree that cannot be made, a call that fails) skips the benchmark with
// the reason instead of ending the whole run.
template <typename Body>
void guarded(benchmark::State& state, Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

void registerBenchmarks() {
  std::vector<std::int64_t> sizes{1000, 10000, 100000};
  if (settings().bMillion) sizes.push_back(1000000);
  auto sized = [&](benchmark::internal::Benchmark* benchmark, benchmark::TimeUnit unit) {
    for (const std::int64_t n : sizes) benchmark->Arg(n);
    benchmark->UseManualTime()->Unit(unit)->MinTime(2.0);
  };
  sized(benchmark::RegisterBenchmark(
            "DirList", [](benchmark::State& s) { guarded(s, [&] { dirListBench(s, false); }); }),
        benchmark::kMillisecond);
  sized(benchmark::RegisterBenchmark(
            "ChangeDir", [](benchmark::State& s) { guarded(s, [&] { changeDirBench(s); }); }),
        benchmark::kMillisecond);
  sized(benchmark::RegisterBenchmark(
            "GetFile", [](benchmark::State& s) { guarded(s, [&] { getFileBench(s); }); }),
        benchmark::kMicrosecond);
  sized(benchmark::RegisterBenchmark(
            "DirRequest", [](benchmark::State& s) { guarded(s, [&] { dirListBench(s, true); }); }),
        benchmark::kMillisecond);
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  using namespace velmora::bench;
  takeOwnFlags(argc, argv);
  registerBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TableReporter reporter(settings().results);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
