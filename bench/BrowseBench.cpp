// How fast the plug-in serves a big directory, as a ratio to what the disk itself costs. A small
// runner of its own, the same on every platform: one size per process (so that the peak memory
// belongs to that size alone), each benchmark timing its operation and its baseline in turn:
//   DirList     the listing by name, overflow file included  vs  one bare pass + writing as
//               many bytes as the listing file holds
//   DirRequest  a whole "dir--" request through ReceiveNotify  vs  as DirList
//   ChangeDir   into the last subdirectory and back out       vs  one bare pass over each of
//                                                                 the two directories
//   GetFile     of the last entry (a binary search of the      vs  a bare scan of the same
//               sorted list)                                      entries' lower-cased names,
//                                                                 and vs the least a checked
//                                                                 open of that file costs
// The bare pass is the fastest the platform offers (each is timed first). Flags:
//   --files=N        the size: the generated directory of N files (default 1000)
//   --data=DIR       where the generated trees live (made once, reused; by default
//                    build/bench-data)
//   --seconds=S      how long each benchmark runs at least (default 2)
//   --only=NAME      run that benchmark alone
//   --label=NAME     the build the results are for (default native)
//   --results=FILE   append the results there, one tab-separated line per measure:
//                    label, files, benchmark, measure, value
//   --make-tree      only make the tree (when it is missing) and stop: scripts/bench makes the
//                    Wine runs' trees with the native build, where it takes seconds
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>

#include "bench/BareDisk.h"
#include "bench/BenchRig.h"
#include "bench/BenchTree.h"
#include "bench/PairedTimer.h"

namespace velmora::bench {
namespace {

struct Settings {
  std::size_t nFiles = 1000;
  std::filesystem::path dataRoot = VELMORA_BENCH_DEFAULT_DATA;
  double seconds = 2;
  std::string sOnly;
  bool bMakeTreeOnly = false;
  std::string sLabel = "native";
  std::filesystem::path results;
};

// Keeps a value from being optimised away, the way benchmark libraries do: the compiler must
// assume that the empty assembly reads it.
template <typename Value>
void keep(const Value& value) {
  asm volatile("" : : "r"(&value) : "memory");
}

// Where the results go: the console for people, the results file for the table.
class Report {
 public:
  explicit Report(const Settings& settings) : m_settings(settings) {
    if (!settings.results.empty()) m_out.open(settings.results, std::ios::app | std::ios::binary);
  }
  template <typename Value>
  void add(std::string_view sBenchmark, std::string_view sMeasure, const Value& value) {
    if (!m_out.is_open()) return;
    m_out << m_settings.sLabel << '\t' << m_settings.nFiles << '\t' << sBenchmark << '\t'
          << sMeasure << '\t' << value << '\n';
    m_out.flush();
  }
  void addTimes(std::string_view sBenchmark, const PairedTimes& times, double unit,
                const char* sUnit, std::size_t nEntries) {
    std::printf("%-10s %8zu files  %10.3f %s  baseline %10.3f %s  x %6.2f  (%zu runs)\n",
                std::string(sBenchmark).c_str(), m_settings.nFiles, times.operationSeconds * unit,
                sUnit, times.baselineSeconds * unit, sUnit, times.ratio, times.nOperations);
    add(sBenchmark, "op_ms", times.operationSeconds * 1e3);
    add(sBenchmark, "base_ms", times.baselineSeconds * 1e3);
    add(sBenchmark, "ratio", times.ratio);
    add(sBenchmark, "ns_entry", times.operationSeconds * 1e9 / static_cast<double>(nEntries));
  }
  /// The process's peak resident memory as a benchmark leaves it.
  void addPeak(std::string_view sBenchmark) { add(sBenchmark, "peak_MiB", peakMiB()); }
  /// The peak before the plug-in is made, once the bare passes have read the tree: what the
  /// platform itself holds for a directory this big (under Wine, its own cache of the entries).
  void addFloor() { add("bare", "floor_MiB", peakMiB()); }

 private:
  static double peakMiB() { return static_cast<double>(peakResidentBytes()) / (1024.0 * 1024.0); }

  const Settings& m_settings;
  std::ofstream m_out;
};

bool startsWith(TextView sText, TextView sPrefix) {
  return sText.substr(0, sPrefix.size()) == sPrefix;
}

constexpr TextView kOverflow = u"Too many files in the directory, sending list...";

// Everything a benchmark needs: the rig, the chosen bare pass, the settings and the report.
struct Bench {
  BenchRig& rig;
  BareCount (*barePass)(const std::filesystem::path&);
  const Settings& settings;
  Report& report;
  std::size_t entries() const { return settings.nFiles + kSubdirectories; }
};

// Times each bare pass of the platform over the tree, in turn, and returns the fastest.
BarePass chooseBarePass(const std::filesystem::path& tree, Report& report) {
  const std::vector<BarePass> passes = barePasses();
  std::size_t nFastest = 0;
  double fastest = 0;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const double t = medianSeconds([&] { keep(passes[i].pass(tree)); }, 9);
    std::printf("bare pass  %8s  %-24s %10.3f ms\n", "", passes[i].sName, t * 1e3);
    report.add("bare", std::string(passes[i].sName) + "_ms", t * 1e3);
    if (i == 0 || t < fastest) {
      fastest = t;
      nFastest = i;
    }
  }
  report.add("bare", "baseline", passes[nFastest].sName);
  return passes[nFastest];
}

void dirListBench(Bench& bench, bool bThroughNotify) {
  const char* sName = bThroughNotify ? "DirRequest" : "DirList";
  BenchRig& rig = bench.rig;
  auto request = [&] {
    return bThroughNotify ? rig.notify(u"dir--", u"!dir")
                          : rig.call(u"DirList", {Text(u"!dir")}).text();
  };
  if (!startsWith(request(), kOverflow)) throw std::runtime_error("no overflow listing");
  const std::size_t nBefore = rig.directoryPasses();
  request();
  bench.report.add(sName, "passes", rig.directoryPasses() - nBefore);

  const std::string sBytes(std::filesystem::file_size(rig.ownFolder() / "TempList.txt"), 'x');
  const std::filesystem::path baselineFile = rig.ownFolder() / "baseline.txt";
  const PairedTimes times = timePaired(
      [&] {
        keep(bench.barePass(rig.tree()));
        bareWrite(baselineFile, sBytes);
      },
      [&] { keep(request()); }, bench.settings.seconds);
  bench.report.addTimes(sName, times, 1e3, "ms", bench.entries());
  bench.report.add(sName, "file_KiB", static_cast<double>(sBytes.size()) / 1024.0);
  bench.report.addPeak(sName);
}

void changeDirBench(Bench& bench) {
  BenchRig& rig = bench.rig;
  const browse::SortedEntries& subdirectories = rig.subdirectories();
  const Text sName(subdirectories.name(subdirectories.size() - 1));
  const std::filesystem::path inner = rig.tree() / pathFromUtf8(toUtf8(sName));
  const Text sInto = u"!cd " + sName;
  auto into = [&] { return rig.call(u"ChangeDir", {sInto}).text(); };
  auto out = [&] { return rig.call(u"ChangeDir", {Text(u"!cd ..")}).text(); };
  if (!startsWith(into(), u"Currently browsing: ") || !startsWith(out(), u"Currently browsing: ")) {
    throw std::runtime_error("could not move into the subdirectory and back");
  }
  // Each direction's passes on their own: "cd NAME" and "cd .." have goals of their own.
  const std::size_t nBefore = rig.directoryPasses();
  into();
  const std::size_t nAfterInto = rig.directoryPasses();
  out();
  bench.report.add("ChangeDir", "passes_in", nAfterInto - nBefore);
  bench.report.add("ChangeDir", "passes_out", rig.directoryPasses() - nAfterInto);

  const PairedTimes times = timePaired(
      [&] {
        keep(bench.barePass(rig.tree()));
        keep(bench.barePass(inner));
      },
      [&] {
        keep(into());
        keep(out());
      },
      bench.settings.seconds);
  bench.report.addTimes("ChangeDir", times, 1e3, "ms", bench.entries());
  bench.report.addPeak("ChangeDir");
}

void getFileBench(Bench& bench) {
  BenchRig& rig = bench.rig;
  rig.call(u"DirList", {Text(u"!dir")});  // the file list as a listing leaves it
  const browse::SortedEntries& files = rig.files();
  const Text sRequest = u"!get " + Text(files.name(files.size() - 1));
  auto get = [&] { return rig.call(u"GetFile", {sRequest}).text(); };
  if (!startsWith(get(), u"Downloading file '")) throw std::runtime_error("file not found");
  const std::size_t nBefore = rig.directoryPasses();
  get();
  bench.report.add("GetFile", "passes", rig.directoryPasses() - nBefore);
  // The peak of the plug-in's own work, before the baseline's copy of the names adds to it.
  bench.report.addPeak("GetFile");

  // The same lower-cased names, back to back in a buffer of their own.
  Text sLowered;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < files.size(); ++i) {
    sLowered += files.lowerName(i);
    ends.push_back(sLowered.size());
  }
  const Text sWanted(files.lowerName(files.size() - 1));
  const PairedTimes times = timePaired(
      [&] {
        const TextView all(sLowered);
        std::size_t nMatch = ends.size();
        std::size_t nBegin = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
          if (all.substr(nBegin, ends[i] - nBegin) == sWanted) nMatch = i;
          nBegin = ends[i];
        }
        keep(nMatch);
      },
      [&] { keep(get()); }, bench.settings.seconds);
  bench.report.addTimes("GetFile", times, 1e6, "us", bench.settings.nFiles);

  // Against the least a checked file request must do: under Wine, where every call to its
  // server costs tens of microseconds, that is what a file request is to be measured by.
  const BareCheckedOpen checked(rig.tree());
  const std::filesystem::path name = pathFromUtf8(toUtf8(files.name(files.size() - 1)));
  const PairedTimes opened =
      timePaired([&] { keep(checked.open(name)); }, [&] { keep(get()); }, bench.settings.seconds);
  std::printf("%-10s %8zu files  %10.3f us  checked open %7.3f us  x %6.2f  (%zu runs)\n",
              "GetFile", bench.settings.nFiles, opened.operationSeconds * 1e6,
              opened.baselineSeconds * 1e6, opened.ratio, opened.nOperations);
  bench.report.add("GetFile", "open_us", opened.baselineSeconds * 1e6);
  bench.report.add("GetFile", "open_ratio", opened.ratio);
}

bool takeFlag(std::string_view sArg, std::string_view sName, std::string& sValue) {
  if (sArg.substr(0, sName.size()) != sName) return false;
  sValue = std::string(sArg.substr(sName.size()));
  return true;
}

Settings settingsFrom(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view sArg(argv[i]);
    std::string sValue;
    if (takeFlag(sArg, "--files=", sValue)) {
      settings.nFiles = std::stoul(sValue);
    } else if (takeFlag(sArg, "--data=", sValue)) {
      settings.dataRoot = pathFromUtf8(sValue);
    } else if (takeFlag(sArg, "--seconds=", sValue)) {
      settings.seconds = std::stod(sValue);
    } else if (takeFlag(sArg, "--only=", sValue)) {
      settings.sOnly = sValue;
    } else if (takeFlag(sArg, "--label=", sValue)) {
      settings.sLabel = sValue;
    } else if (sArg == "--make-tree") {
      settings.bMakeTreeOnly = true;
    } else if (takeFlag(sArg, "--results=", sValue)) {
      settings.results = pathFromUtf8(sValue);
    } else {
      throw std::invalid_argument("unknown argument: " + std::string(sArg));
    }
  }
  return settings;
}

// Runs the benchmarks in an order that keeps the peak memory honest: GetFile's baseline copies
// the names, so it comes last and reads the peak before it does. A benchmark that fails says
// why, and the others still run.
int runAll(const Settings& settings) {
  if (settings.bMakeTreeOnly) {
    ensureTree(settings.dataRoot, settings.nFiles);
    return 0;
  }
  Report report(settings);
  report.add("tree", "entries", settings.nFiles + kSubdirectories);
  const BarePass barePass = chooseBarePass(ensureTree(settings.dataRoot, settings.nFiles), report);
  report.addFloor();
  BenchRig rig(settings.dataRoot, settings.nFiles);
  Bench bench{rig, barePass.pass, settings, report};
  const std::pair<const char*, void (*)(Bench&)> benchmarks[] = {
      {"DirList", [](Bench& b) { dirListBench(b, false); }},
      {"DirRequest", [](Bench& b) { dirListBench(b, true); }},
      {"ChangeDir", &changeDirBench},
      {"GetFile", &getFileBench},
  };
  int nFailed = 0;
  for (const auto& [sName, run] : benchmarks) {
    if (!settings.sOnly.empty() && settings.sOnly != sName) continue;
    try {
      run(bench);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s %zu files failed: %s\n", sName, settings.nFiles, error.what());
      ++nFailed;
    }
  }
  return nFailed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace velmora::bench

int main(int argc, char** argv) {
  try {
    return velmora::bench::runAll(velmora::bench::settingsFrom(argc, argv));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "velmora_bench: %s\n", error.what());
    return 2;
  }
}
