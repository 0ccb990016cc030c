# Writes the results section of bench/README.md from the benchmark's results lines
# (tab-separated: build, files, benchmark, measure, value), the peers' lines among them.
# Variables: machine (one line about the machine), peers (1: print the peers' table).
BEGIN { FS = "\t" }

{
  sub(/\r$/, "")
  build = $1; n = $2 + 0; key = build SUBSEP n SUBSEP $3 SUBSEP $4
  if (!(build in seenBuild)) { seenBuild[build] = 1; builds[++nBuilds] = build }
  if (!(n in seenSize)) { seenSize[n] = 1; sizes[++nSizes] = n }
  if ($4 == "peak_MiB") {
    # The process's peak for the size: the largest that any benchmark saw.
    peakKey = build SUBSEP n
    if ($5 + 0 > peak[peakKey]) peak[peakKey] = $5 + 0
  } else {
    value[key] = $5
  }
  if ($3 == "bare" && $4 ~ /_ms$/) bareNames[build, n] = bareNames[build, n] " " substr($4, 1, length($4) - 3)
}

function get(build, n, bench, measure) { return value[build, n, bench, measure] }
function has(build, n, bench, measure) { return (build, n, bench, measure) in value }
function verdict(ok) { return ok ? "met" : "**not met**" }
function sortSizes(    i, j, t) {
  for (i = 1; i <= nSizes; i++) for (j = i + 1; j <= nSizes; j++)
    if (sizes[j] < sizes[i]) { t = sizes[i]; sizes[i] = sizes[j]; sizes[j] = t }
}
function largestSize(build,    i, n) {
  n = 0
  for (i = 1; i <= nSizes; i++) if (has(build, sizes[i], "DirList", "ns_entry")) n = sizes[i]
  return n
}

function resultsTable(    b, i, build, n) {
  print "| build | files | entries | DirList ms | x | \"dir--\" ms | x | cd in+out ms | x | GetFile us | x | x checked open | DirList ns/entry | passes: dir, dir--, cd NAME, cd .., get | peak MiB |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|:---:|---:|"
  for (b = 1; b <= nBuilds; b++) for (i = 1; i <= nSizes; i++) {
    build = builds[b]; n = sizes[i]
    if (!has(build, n, "tree", "entries")) continue
    printf "| %s | %d | %d | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.1f | %.2f | %.2f | %.0f | %d, %d, %d, %d, %d | %.1f |\n",
      build, n, get(build, n, "tree", "entries"),
      get(build, n, "DirList", "op_ms"), get(build, n, "DirList", "ratio"),
      get(build, n, "DirRequest", "op_ms"), get(build, n, "DirRequest", "ratio"),
      get(build, n, "ChangeDir", "op_ms"), get(build, n, "ChangeDir", "ratio"),
      get(build, n, "GetFile", "op_ms") * 1000, get(build, n, "GetFile", "ratio"),
      get(build, n, "GetFile", "open_ratio"), get(build, n, "DirList", "ns_entry"),
      get(build, n, "DirList", "passes"), get(build, n, "DirRequest", "passes"),
      get(build, n, "ChangeDir", "passes_in"), get(build, n, "ChangeDir", "passes_out"),
      get(build, n, "GetFile", "passes"), peak[build, n]
  }
}

# Every bare pass the platform offers, the one taken as the baseline in bold.
function barePasses(build, n,    k, count, names, shown, text, chosen) {
  chosen = get(build, n, "bare", "baseline"); text = ""
  count = split(bareNames[build, n], names, " ")
  for (k = 1; k <= count; k++) {
    shown = names[k] == chosen ? "**" names[k] "**" : names[k]
    text = text (k > 1 ? ", " : "") sprintf("%s %.2f", shown, get(build, n, "bare", names[k] "_ms"))
  }
  return text
}

function baselinesTable(    b, i, build, n) {
  print "| build | files | bare passes ms (the baseline in bold) | DirList: pass + write ms | ChangeDir: a pass over each of the two ms | GetFile: name scan ms | GetFile: checked open us | peak after the bare passes MiB |"
  print "|---|---:|---|---:|---:|---:|---:|---:|"
  for (b = 1; b <= nBuilds; b++) for (i = 1; i <= nSizes; i++) {
    build = builds[b]; n = sizes[i]
    if (!has(build, n, "tree", "entries")) continue
    printf "| %s | %d | %s | %.2f | %.2f | %.4f | %.1f | %.1f |\n", build, n, barePasses(build, n),
      get(build, n, "DirList", "base_ms"), get(build, n, "ChangeDir", "base_ms"),
      get(build, n, "GetFile", "base_ms"), get(build, n, "GetFile", "open_us"),
      get(build, n, "bare", "floor_MiB")
  }
}

function peerCell(build, n, peer,    base) {
  base = get(build, n, "DirList", "base_ms")
  if (!has(build, n, peer, "op_ms") || base <= 0) return " | "
  return sprintf("%.2f | %.2f", get(build, n, peer, "op_ms"), get(build, n, peer, "op_ms") / base)
}

function peersTable(    b, i, build, n) {
  print "| build | files | pass + write ms | Velmora DirList x | Velmora \"dir--\" x | `ls -1` ms | x | `find -printf` ms | x | `http.server` ms | x |"
  print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  for (b = 1; b <= nBuilds; b++) for (i = 1; i <= nSizes; i++) {
    build = builds[b]; n = sizes[i]
    if (!has(build, n, "ls", "op_ms")) continue
    printf "| %s | %d | %.2f | %.2f | %.2f | %s | %s | %s |\n", build, n,
      get(build, n, "DirList", "base_ms"), get(build, n, "DirList", "ratio"),
      get(build, n, "DirRequest", "ratio"), peerCell(build, n, "ls"), peerCell(build, n, "find"),
      peerCell(build, n, "http.server")
  }
}

# A goal at one size: "not measured" when that size did not run. Strict: the ratio must stay
# under the limit rather than at most reach it.
function sizedGoal(build, n, bench, limit, limitText, strict,    where, x) {
  where = (limitText == "" ? "" : limitText " ") "at " n
  if (!has(build, n, bench, "ratio")) return where ": not measured"
  x = get(build, n, bench, "ratio")
  return sprintf("%s: %.2f x, %s", where, x, verdict(strict ? x < limit : x <= limit))
}

# The whole process's peak against the goal, and beside it what the plug-in added to the peak
# that the bare passes had left before it was made. Under Wine, whose own cache of a big
# directory stays in the process, the goal is for that share.
function memoryGoal(build, n, limit,    floor, share) {
  if (!((build, n) in peak)) return sprintf("at %d: not measured", n)
  floor = get(build, n, "bare", "floor_MiB")
  share = peak[build, n] - floor
  if (build != "native") {
    return sprintf("at %d: the plug-in's share at most %d MiB: %.1f MiB, %s (the peak %.1f MiB over the bare passes' %.1f)",
      n, limit, share, verdict(share <= limit), peak[build, n], floor)
  }
  return sprintf("at %d at most %d MiB: %.1f MiB, %s (%.1f MiB over the bare passes' %.1f)", n,
    limit, peak[build, n], verdict(peak[build, n] <= limit), share, floor)
}

# GetFile against the least a checked open of the file costs, under Wine.
function openGoal(build, n,    x) {
  if (!has(build, n, "GetFile", "open_ratio")) return "at " n ": not measured"
  x = get(build, n, "GetFile", "open_ratio")
  return sprintf("at %d: %.2f x, %s", n, x, verdict(x <= 1.2))
}

function passesGoal(build,    i, n, ok) {
  ok = 1
  for (i = 1; i <= nSizes; i++) {
    n = sizes[i]
    if (!has(build, n, "ChangeDir", "passes_in")) continue
    if (get(build, n, "ChangeDir", "passes_in") != 1 || get(build, n, "ChangeDir", "passes_out") != 0 ||
        get(build, n, "DirList", "passes") != 1 || get(build, n, "DirRequest", "passes") != 1) ok = 0
  }
  return verdict(ok)
}

function flatnessGoal(build,    big, small, k, ops, line, ok, f) {
  small = 1000; big = largestSize(build)
  if (!has(build, small, "DirList", "ns_entry") || big <= small) return "not measured"
  split("DirList DirRequest", ops, " ")
  ok = 1; line = ""
  for (k = 1; k <= 2; k++) {
    f = get(build, big, ops[k], "ns_entry") / get(build, small, ops[k], "ns_entry")
    if (f > 1.3) ok = 0
    line = line sprintf("%s%s %.2f", (k > 1 ? ", " : ""), ops[k], f)
  }
  line = sprintf("ns/entry at %d over ns/entry at %d: %s", big, small, line)
  if (big < 1000000) return line "; 1000000 not measured (`scripts/bench --million`)"
  line = line "; " verdict(ok)
  return line
}

function goals(build) {
  printf "Goals, %s:\n\n", build
  printf "- cd in + out at most 1.0 x one bare pass over each of the two directories: %s; %s\n",
    sizedGoal(build, 100000, "ChangeDir", 1.0, ""), sizedGoal(build, 1000000, "ChangeDir", 1.0, "")
  printf "- DirList, overflow file included, %s; %s\n",
    sizedGoal(build, 100000, "DirList", 1.2, "at most 1.2 x"), sizedGoal(build, 1000000, "DirList", 1.3, "at most 1.3 x")
  if (build == "native") {
    printf "- GetFile under 0.3 x: %s; %s\n",
      sizedGoal(build, 100000, "GetFile", 0.3, "", 1), sizedGoal(build, 1000000, "GetFile", 0.3, "", 1)
  } else {
    printf "- GetFile at most 1.2 x the checked open: %s; %s\n",
      openGoal(build, 100000), openGoal(build, 1000000)
  }
  printf "- peak memory %s; %s\n", memoryGoal(build, 100000, 24), memoryGoal(build, 1000000, 160)
  printf "- passes per request dir 1, \"dir--\" 1, cd NAME 1, cd .. 0 (every size; the passes column): %s\n", passesGoal(build)
  printf "- cost per entry of a listing flat from 1000 to 1000000 files (within 1.3 x): %s\n", flatnessGoal(build)
}

END {
  sortSizes()
  print machine " Times are medians; x is the ratio to the"
  print "baseline timed next to it in the same process (see above); passes are directory passes per"
  print "request; peak is the process's maximum resident set, one process per size."
  print ""
  resultsTable()
  print ""
  print "Baselines:"
  print ""
  baselinesTable()
  if (peers) {
    print ""
    print "Peers on the same trees, in the same run: each command's median wall time (the program"
    print "started, the listing written to a file) over the DirList baseline (pass + write) above:"
    print ""
    peersTable()
  }
  for (b = 1; b <= nBuilds; b++) { print ""; goals(builds[b]) }
}
