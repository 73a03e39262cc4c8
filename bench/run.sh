#!/usr/bin/env bash
# The benchmark: builds what it needs, writes a seeded corpus (3,000 files,
# about 340 MB) and two synthetic catalogues outside the repository, then
# times shelvix (with its default threads, and with one) against the digest
# tools of the machine in interleaved rounds and prints the medians and
# their ratios as a Markdown table.
#
#   bench/run.sh [-r ROUNDS] [--micro] [--window] [--scale]
#
#   -r ROUNDS   measured rounds after the warm-up round (default 7, at least 5)
#   --micro     also run the catalogue micro-benchmarks (catalogue_bench)
#   --window    also build the window and time it against the command line
#               over 200,000 files (bench/window.sh, on the same cores)
#   --scale     also time a test run and a rename run over 10,000, 100,000
#               and 1,000,000 small files (bench/scale.sh, 3 rounds, on the
#               same cores; its trees take about 4 GB, written once)
#
# With SHELVIX_WINDOWS_EXE naming a built shelvix.exe (tools/windows/build.sh
# build: build-windows/shelvix/cli/shelvix.exe) and wine64 installed, the
# Windows build's identification runs under Wine too, with its default
# threads and with one, in a Wine prefix of the benchmark's own.
#
# Everything goes to $SHELVIX_BENCH_DIR (default ${TMPDIR:-/tmp}/shelvix-bench):
# build/ for the Release build, data/ for the corpus and catalogues (kept
# between runs; regenerated only when the generator changes). Missing Debian
# packages are installed when run as root; otherwise they are named.
# Every file is read from the page cache (the warm-up round puts it there),
# except in the cold_ commands, before each of which the corpus files'
# pages are dropped from the cache (those files only: the machine's other
# work keeps its cache).
set -euo pipefail
. "$(dirname "$0")/common.sh"

rounds=7
micro=0
window=0
scale=0
while [ $# -gt 0 ]; do
  case "$1" in
    -r) rounds="$2"; shift 2 ;;
    --micro) micro=1; shift ;;
    --window) window=1; shift ;;
    --scale) scale=1; shift ;;
    *) echo "usage: bench/run.sh [-r ROUNDS] [--micro] [--window] [--scale]" >&2; exit 2 ;;
  esac
done
if [ "$rounds" -lt 5 ]; then echo "bench/run.sh: at least 5 rounds" >&2; exit 2; fi

src=$(cd "$(dirname "$0")/.." && pwd)
work=${SHELVIX_BENCH_DIR:-${TMPDIR:-/tmp}/shelvix-bench}
build=$work/build
data=$work/data
mkdir -p "$work"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

# --- What the benchmark needs ------------------------------------------------
need_packages bench/run.sh g++ gcc cmake ninja-build libyaml-dev libexpat1-dev zlib1g-dev libssl-dev libbenchmark-dev openssl coreutils findutils time libarchive-dev libarchive-tools p7zip-full

# --- Build and data ----------------------------------------------------------
echo "Building in $build ..." >&2
gui=OFF gui_target=""
if [ "$window" = 1 ]; then gui=ON gui_target=shelvix_gui; fi
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSHELVIX_BUILD_BENCH=ON \
  -DSHELVIX_BUILD_GUI=$gui -DSHELVIX_BUILD_TESTS=OFF >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target shelvix bench_corpus yaml_events crc32_files catalogue_bench bench_dat xml_events \
  $gui_target >/dev/null
echo "Writing the corpus to $data (once) ..." >&2
"$build/bench/bench_corpus" "$data" >&2
# A Logiqx DAT of 60,000 roms; rewritten when its generator changes.
dat=$data/synthetic.dat
if [ ! -f "$dat" ] || [ "$build/bench/bench_dat" -nt "$dat" ]; then "$build/bench/bench_dat" "$dat"; fi
# A software database of 9,800 dumps in its form since 2026, the size of
# the current one.
softdb=$data/softwaredb.xml
if [ ! -f "$softdb" ] || [ "$build/bench/bench_dat" -nt "$softdb" ]; then
  "$build/bench/bench_dat" --softwaredb "$softdb"
fi
# A directory of 5,000 small DATs (three games each), whose load must not
# pay for a second thread on every file.
many=$data/many-dats
if [ ! -d "$many" ] || [ "$build/bench/bench_dat" -nt "$many" ]; then
  rm -rf "$many"
  mkdir -p "$many"
  "$build/bench/bench_dat" --many "$many"
fi
# The same with one dump: what a run costs before any catalogue work, the
# program's start (its libraries loaded and relocated).
softdb_one=$data/softwaredb-one.xml
printf '<?xml version="1.0"?>\n<softwaredb>\n<software title="One" system="MSX" company="Someone" year="1986" country="JP">\n  <rom sha1="%s" type="Mirrored" />\n</software>\n</softwaredb>\n' \
  0123456789abcdef0123456789abcdef01234567 >"$softdb_one"

shelvix=$build/cli/shelvix
yaml_events=$build/bench/yaml_events
xml_events=$build/bench/xml_events
crc32_files=$build/bench/crc32_files
list=$work/files.lst
find "$data/corpus" -type f -print0 >"$list"
file_count=$(tr -cd '\0' <"$list" | wc -c)
corpus_bytes=$(find "$data/corpus" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
largest=$(find "$data/corpus" -type f -printf '%s\n' | sort -n | tail -1)
cat_sha1=$data/catalogue-sha1.yaml
cat_all=$data/catalogue-all.yaml
size_sha1=$(stat -c %s "$cat_sha1")
size_all=$(stat -c %s "$cat_all")
size_dat=$(stat -c %s "$dat")
size_softdb=$(stat -c %s "$softdb")

# The corpus in archives, as collections keep it: one zip per file (deflate,
# written by bsdtar) and all files in one solid 7z (LZMA2, 7-Zip's fastest
# level, so that writing it takes minutes rather than ten). Written once
# per corpus. The content is random, so neither format shrinks it: what is
# timed is reading the archives, decompressing and digesting.
archives=$data/archives
if ! cmp -s "$data/stamp" "$archives/stamp" 2>/dev/null; then
  echo "Archiving the corpus in $archives (once) ..." >&2
  rm -rf "$archives"
  mkdir -p "$archives/zip" "$archives/7z"
  (cd "$data/corpus" && find . -type f -printf '%P\0') | while IFS= read -r -d '' rel; do
    mkdir -p "$archives/zip/$(dirname "$rel")"
    bsdtar --format zip -cf "$archives/zip/$rel.zip" -C "$data/corpus/$(dirname "$rel")" "$(basename "$rel")"
  done
  (cd "$data/corpus" && 7z a -bd -mx=1 "$archives/7z/corpus.7z" . >/dev/null)
  cp "$data/stamp" "$archives/stamp"
fi
zip_list=$work/zips.lst
(cd "$archives/zip" && find . -type f -printf '@%P\0') >"$zip_list"
seven=$archives/7z/corpus.7z

# Batches the way a user hashing a collection would: one process per 300
# files, so a process start is paid per few hundred files.
batch=300

# --- The commands, each with its output discarded ----------------------------
names=(shelvix_sha1 shelvix_sha1_1t openssl_sha1 sha1sum shelvix_all shelvix_all_1t openssl_md5 crc32_pass
       shelvix_load yaml_events shelvix_load_all yaml_events_all shelvix_load_dat shelvix_load_dat_1t xml_events
       shelvix_load_softdb shelvix_load_softdb_1t xml_events_softdb shelvix_start xml_events_start shelvix_start_builtin
       shelvix_load_many shelvix_load_many_1t
       cold_shelvix_sha1 cold_shelvix_sha1_1t cold_openssl_sha1 shelvix_zip bsdtar_zip shelvix_7z bsdtar_7z)
windows_exe=${SHELVIX_WINDOWS_EXE:-}
if [ -n "$windows_exe" ]; then
  windows_exe=$(realpath "$windows_exe")
  names+=(wine_sha1 wine_sha1_1t)
  # One wineserver for the whole benchmark: Wine starting afresh for every
  # run would time its own start-up.
  export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineserver=/usr/lib/wine/wineserver
  [ -x "$wineserver" ] || wineserver=$(command -v wineserver)
  mkdir -p "$WINEPREFIX"
  "$wineserver" -p </dev/null >/dev/null 2>&1 || true
  trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT
  "$src/tools/windows/wine.sh" cmd /c ver </dev/null >/dev/null 2>&1 || true
fi
# shelvix reads ahead on as many threads as it may use cores (at most
# 8) unless SHELVIX_THREADS says otherwise; the _1t commands run it on one.
threads=$(nproc)
if [ "$threads" -gt 8 ]; then threads=8; fi
unset SHELVIX_THREADS
# Every command runs under GNU time, which adds the same small start cost to
# each and gives the peak resident memory of its largest process.
timed() { /usr/bin/time -f '%M' -o "$results/rss.tmp" "$@"; }
cmd_shelvix_sha1() { timed "$shelvix" -t -d "$cat_sha1" "$data/corpus"; }
cmd_shelvix_sha1_1t() { SHELVIX_THREADS=1 timed "$shelvix" -t -d "$cat_sha1" "$data/corpus"; }
cmd_openssl_sha1() { timed xargs -0 -n $batch openssl dgst -sha1 <"$list"; }
cmd_sha1sum() { timed xargs -0 -n $batch sha1sum <"$list"; }
cmd_shelvix_all() { timed "$shelvix" -t -d "$cat_all" "$data/corpus"; }
cmd_shelvix_all_1t() { SHELVIX_THREADS=1 timed "$shelvix" -t -d "$cat_all" "$data/corpus"; }
cmd_openssl_md5() { timed xargs -0 -n $batch openssl dgst -md5 <"$list"; }
cmd_crc32_pass() { timed xargs -0 -n $batch "$crc32_files" <"$list"; }
cmd_shelvix_load() { timed "$shelvix" -t -d "$cat_sha1" "$data/empty"; }
cmd_yaml_events() { timed "$yaml_events" "$cat_sha1"; }
cmd_shelvix_load_all() { timed "$shelvix" -t -d "$cat_all" "$data/empty"; }
cmd_yaml_events_all() { timed "$yaml_events" "$cat_all"; }
# A DAT is parsed on a thread of its own while its entries are built, so
# the load is timed with the default threads and with one.
cmd_shelvix_load_dat() { timed "$shelvix" -t -d "$dat" "$data/empty"; }
cmd_shelvix_load_dat_1t() { SHELVIX_THREADS=1 timed "$shelvix" -t -d "$dat" "$data/empty"; }
cmd_xml_events() { timed "$xml_events" "$dat"; }
cmd_shelvix_load_softdb() { timed "$shelvix" -t -d "$softdb" "$data/empty"; }
cmd_shelvix_load_softdb_1t() { SHELVIX_THREADS=1 timed "$shelvix" -t -d "$softdb" "$data/empty"; }
cmd_xml_events_softdb() { timed "$xml_events" "$softdb"; }
cmd_shelvix_load_many() { timed "$shelvix" -t -d "$many" "$data/empty"; }
cmd_shelvix_load_many_1t() { SHELVIX_THREADS=1 timed "$shelvix" -t -d "$many" "$data/empty"; }
cmd_shelvix_start() { timed "$shelvix" -t -d "$softdb_one" "$data/empty"; }
cmd_xml_events_start() { timed "$xml_events" "$softdb_one"; }
# The built-in catalogue is embedded loaded: a run with it starts as one
# with a catalogue of one dump does.
cmd_shelvix_start_builtin() { timed "$shelvix" -t "$data/empty"; }
# The reference decompresses every member with bsdtar into openssl's SHA-1:
# the 7z through `bsdtar -xOf`; the zips $batch to a process, bsdtar taking
# the members of each (@archive) into one uncompressed tar on its output,
# since one bsdtar per zip would time 3,000 process starts. One digest of
# all members rather than one each is the same work with fewer processes.
cmd_shelvix_zip() { timed "$shelvix" -t -d "$cat_sha1" "$archives/zip"; }
cmd_bsdtar_zip() {
  (cd "$archives/zip" && timed xargs -0 -n $batch sh -c 'bsdtar -cf - --format ustar "$@" | openssl dgst -sha1' sh <"$zip_list")
}
cmd_shelvix_7z() { timed "$shelvix" -t -d "$cat_sha1" "$archives/7z"; }
cmd_bsdtar_7z() { timed sh -c 'bsdtar -xOf "$1" | openssl dgst -sha1' sh "$seven"; }
# The Windows build reads the same files through Wine's drive Z:. Its CPU
# time leaves out the wineserver's, which is no child of the command.
cmd_wine_sha1() { timed "$src/tools/windows/wine.sh" "$windows_exe" -t -d "Z:$cat_sha1" "Z:$data/corpus"; }
cmd_wine_sha1_1t() { SHELVIX_THREADS=1 cmd_wine_sha1; }
cmd_cold_shelvix_sha1() { cmd_shelvix_sha1; }
cmd_cold_shelvix_sha1_1t() { cmd_shelvix_sha1_1t; }
cmd_cold_openssl_sha1() { cmd_openssl_sha1; }
# Drops the corpus files' pages from the page cache (written pages are
# synced first: only clean pages can go).
evict_corpus() {
  sync
  xargs -0 -I{} dd if={} iflag=nocache count=0 status=none <"$list"
}

results=$work/results
rm -rf "$results"
mkdir -p "$results"

# One run: wall time from bash's microsecond clock; CPU time (user + system
# of every process the command started) from the shell's `times`, which
# stays meaningful when other work shares the machine; memory from GNU time.
# Bytes read: the shell's rchar, which takes in that of every process it
# waited for (read() and its kin, from files and pipes alike).
rchar() { awk '$1 == "rchar:" { print $2 }' /proc/$$/io; }
cpu_seconds() { awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$1"; }
run_one() {
  local name=$1 record=$2 start end read0 read1
  case "$name" in cold_*) evict_corpus ;; esac
  read0=$(rchar)
  times >"$results/cpu0.tmp"
  start=$EPOCHREALTIME
  "cmd_$name" >/dev/null
  end=$EPOCHREALTIME
  times >"$results/cpu1.tmp"
  read1=$(rchar)
  if [ "$record" = 1 ]; then
    echo $((read1 - read0)) >>"$results/$name.read"
    echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }' >>"$results/$name.time"
    echo "$(cpu_seconds "$results/cpu0.tmp") $(cpu_seconds "$results/cpu1.tmp")" | awk '{ printf "%.3f\n", $2 - $1 }' >>"$results/$name.cpu"
    tail -1 "$results/rss.tmp" >>"$results/$name.rss"
  fi
}

# Round 0 is the warm-up; each round starts one command later than the
# previous one, so that no command always runs at the same point of a round
# (first, say, right after the build or the corpus check).
n=${#names[@]}
for ((round = 0; round <= rounds; round++)); do
  echo "Round $round of $rounds$([ $round = 0 ] && echo ' (warm-up)') ..." >&2
  for ((i = 0; i < n; i++)); do
    run_one "${names[(i + round) % n]}" $((round > 0))
  done
done

median() { sort -g "$results/$1.$2" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
range() { sort -g "$results/$1.$2" | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f–%.3f", lo, hi }'; }
t() { median "$1" time; }
c() { median "$1" cpu; }
rss() { median "$1" rss; }  # KiB
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
verdict() { awk "BEGIN { print ($1 <= $2) ? \"yes\" : \"**no**\" }"; }

sum3=$(calc '%.6f' "$(t openssl_sha1) + $(t openssl_md5) + $(t crc32_pass)")
r_sha1=$(calc '%.2f' "$(t shelvix_sha1) / $(t openssl_sha1)")
r_sha1sum=$(calc '%.2f' "$(t shelvix_sha1) / $(t sha1sum)")
r_all=$(calc '%.2f' "$(t shelvix_all) / $sum3")
r_sha1_1t=$(calc '%.2f' "$(t shelvix_sha1_1t) / $(t openssl_sha1)")
r_all_1t=$(calc '%.2f' "$(t shelvix_all_1t) / $sum3")
# What reading ahead gains, each figure against its one-thread run of the
# same round.
r_gain_sha1=$(calc '%.2f' "$(t shelvix_sha1) / $(t shelvix_sha1_1t)")
r_gain_all=$(calc '%.2f' "$(t shelvix_all) / $(t shelvix_all_1t)")
r_cold=$(calc '%.2f' "$(t cold_shelvix_sha1) / $(t cold_openssl_sha1)")
r_cold_1t=$(calc '%.2f' "$(t cold_shelvix_sha1_1t) / $(t cold_openssl_sha1)")
r_load=$(calc '%.2f' "$(t shelvix_load) / $(t yaml_events)")
r_load_all=$(calc '%.2f' "$(t shelvix_load_all) / $(t yaml_events_all)")
csum3=$(calc '%.6f' "$(c openssl_sha1) + $(c openssl_md5) + $(c crc32_pass)")
cr_sha1=$(calc '%.2f' "$(c shelvix_sha1) / $(c openssl_sha1)")
cr_sha1sum=$(calc '%.2f' "$(c shelvix_sha1) / $(c sha1sum)")
cr_all=$(calc '%.2f' "$(c shelvix_all) / $csum3")
cr_sha1_1t=$(calc '%.2f' "$(c shelvix_sha1_1t) / $(c openssl_sha1)")
cr_all_1t=$(calc '%.2f' "$(c shelvix_all_1t) / $csum3")
cr_gain_sha1=$(calc '%.2f' "$(c shelvix_sha1) / $(c shelvix_sha1_1t)")
cr_gain_all=$(calc '%.2f' "$(c shelvix_all) / $(c shelvix_all_1t)")
cr_cold=$(calc '%.2f' "$(c cold_shelvix_sha1) / $(c cold_openssl_sha1)")
cr_cold_1t=$(calc '%.2f' "$(c cold_shelvix_sha1_1t) / $(c cold_openssl_sha1)")
cr_load=$(calc '%.2f' "$(c shelvix_load) / $(c yaml_events)")
cr_load_all=$(calc '%.2f' "$(c shelvix_load_all) / $(c yaml_events_all)")
r_load_dat=$(calc '%.2f' "$(t shelvix_load_dat) / $(t xml_events)")
cr_load_dat=$(calc '%.2f' "$(c shelvix_load_dat) / $(c xml_events)")
r_load_dat_1t=$(calc '%.2f' "$(t shelvix_load_dat_1t) / $(t xml_events)")
cr_load_dat_1t=$(calc '%.2f' "$(c shelvix_load_dat_1t) / $(c xml_events)")
r_load_softdb=$(calc '%.2f' "$(t shelvix_load_softdb) / $(t xml_events_softdb)")
cr_load_softdb=$(calc '%.2f' "$(c shelvix_load_softdb) / $(c xml_events_softdb)")
r_load_softdb_1t=$(calc '%.2f' "$(t shelvix_load_softdb_1t) / $(t xml_events_softdb)")
cr_load_softdb_1t=$(calc '%.2f' "$(c shelvix_load_softdb_1t) / $(c xml_events_softdb)")
r_many=$(calc '%.2f' "$(t shelvix_load_many) / $(t shelvix_load_many_1t)")
cr_many=$(calc '%.2f' "$(c shelvix_load_many) / $(c shelvix_load_many_1t)")
r_start=$(calc '%.2f' "$(t shelvix_start) / $(t xml_events_start)")
cr_start=$(calc '%.2f' "$(c shelvix_start) / $(c xml_events_start)")
r_start_builtin=$(calc '%.2f' "$(t shelvix_start_builtin) / $(t shelvix_start)")
cr_start_builtin=$(calc '%.2f' "$(c shelvix_start_builtin) / $(c shelvix_start)")
r_zip=$(calc '%.2f' "$(t shelvix_zip) / $(t bsdtar_zip)")
cr_zip=$(calc '%.2f' "$(c shelvix_zip) / $(c bsdtar_zip)")
r_7z=$(calc '%.2f' "$(t shelvix_7z) / $(t bsdtar_7z)")
cr_7z=$(calc '%.2f' "$(c shelvix_7z) / $(c bsdtar_7z)")
# A DAT is streamed: its budget is twice the file and 16 MiB.
budget_dat=$(calc '%.0f' "2 * $size_dat / 1024 + 16384")
r_rss_dat=$(calc '%.2f' "$(rss shelvix_load_dat) / $budget_dat")
# Reading ahead adds one file buffer per extra thread.
budget_sha1=$(calc '%.0f' "($threads * $largest + 3 * $size_sha1) / 1024 + 16384")
budget_all=$(calc '%.0f' "($threads * $largest + 3 * $size_all) / 1024 + 16384")
r_rss_sha1=$(calc '%.2f' "$(rss shelvix_sha1) / $budget_sha1")
r_rss_all=$(calc '%.2f' "$(rss shelvix_all) / $budget_all")
mib() { calc '%.1f MiB' "$1 / 1024"; }
s() { calc '%.3f s' "$(t "$1")"; }

# Other work on the machine shows in wall time: the load average after
# the rounds stands beside the one before.
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
cpu=$(lscpu | sed -n 's/^Model name: *//p' | head -1)
cat <<EOF

Shelvix benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $cpu, $(nproc) cores, $(uname -sr)
Corpus: $file_count files, $(calc '%.0f' "$corpus_bytes / 1e6") MB, largest $(calc '%.0f' "$largest / 1024") KiB;
catalogues: $(calc '%.2f' "$size_sha1 / 1e6") MB (sha1 only), $(calc '%.2f' "$size_all / 1e6") MB (with crc32 and md5), 5,576 file entries.
Medians of $rounds rounds after a warm-up, page cache warm; load average before the run: $load_before, after it: $load_after.

| Measure | shelvix | Reference | Ratio | Target | Met | CPU-time ratio |
|---|---|---|---|---|---|---|
| Identification, sha1 catalogue, $threads threads | $(s shelvix_sha1) | \`openssl dgst -sha1\` $(s openssl_sha1) | $r_sha1 | ≤ 0.45 | $(verdict "$r_sha1" 0.45) | $cr_sha1 |
| (same, one thread) | $(s shelvix_sha1_1t) | \`openssl dgst -sha1\` $(s openssl_sha1) | $r_sha1_1t | ≤ 1.0 | $(verdict "$r_sha1_1t" 1.0) | $cr_sha1_1t |
| (same, $threads threads, against \`sha1sum\`) | $(s shelvix_sha1) | \`sha1sum\` $(s sha1sum) | $r_sha1sum | | | $cr_sha1sum |
| Identification, crc32+md5 catalogue, $threads threads | $(s shelvix_all) | SHA-1 + MD5 + CRC-32 passes $(calc '%.3f s' "$sum3") | $r_all | ≤ 0.30 | $(verdict "$r_all" 0.30) | $cr_all |
| (same, one thread) | $(s shelvix_all_1t) | SHA-1 + MD5 + CRC-32 passes $(calc '%.3f s' "$sum3") | $r_all_1t | ≤ 1.0 | $(verdict "$r_all_1t" 1.0) | $cr_all_1t |
| $threads threads against one, sha1 catalogue | $(s shelvix_sha1) | one thread $(s shelvix_sha1_1t) | $r_gain_sha1 | | | $cr_gain_sha1 |
| $threads threads against one, crc32+md5 catalogue | $(s shelvix_all) | one thread $(s shelvix_all_1t) | $r_gain_all | | | $cr_gain_all |
| Identification, corpus out of the page cache, $threads threads | $(s cold_shelvix_sha1) | \`openssl dgst -sha1\`, same $(s cold_openssl_sha1) | $r_cold | | | $cr_cold |
| (same, one thread) | $(s cold_shelvix_sha1_1t) | \`openssl dgst -sha1\`, same $(s cold_openssl_sha1) | $r_cold_1t | | | $cr_cold_1t |
| Catalogue load, sha1 catalogue | $(s shelvix_load) | LibYAML events only $(s yaml_events) | $r_load | ≤ 1.5 | $(verdict "$r_load" 1.5) | $cr_load |
| Catalogue load, crc32+md5 catalogue | $(s shelvix_load_all) | LibYAML events only $(s yaml_events_all) | $r_load_all | ≤ 1.5 | $(verdict "$r_load_all" 1.5) | $cr_load_all |
| Peak memory, sha1 catalogue, $threads threads | $(mib "$(rss shelvix_sha1)") | budget $(mib "$budget_sha1") | $r_rss_sha1 | ≤ 1.0 | $(verdict "$r_rss_sha1" 1.0) | |
| Peak memory, crc32+md5 catalogue, $threads threads | $(mib "$(rss shelvix_all)") | budget $(mib "$budget_all") | $r_rss_all | ≤ 1.0 | $(verdict "$r_rss_all" 1.0) | |
| DAT load, 60,000 roms, $(calc '%.1f' "$size_dat / 1e6") MB, $threads threads | $(s shelvix_load_dat) | expat, no handlers $(s xml_events) | $r_load_dat | ≤ 1.5 | $(verdict "$r_load_dat" 1.5) | $cr_load_dat |
| (same, one thread) | $(s shelvix_load_dat_1t) | expat, no handlers $(s xml_events) | $r_load_dat_1t | | | $cr_load_dat_1t |
| Software database load, 9,800 dumps, $(calc '%.1f' "$size_softdb / 1e6") MB, $threads threads | $(s shelvix_load_softdb) | expat, no handlers $(s xml_events_softdb) | $r_load_softdb | ≤ 1.5 | $(verdict "$r_load_softdb" 1.5) | $cr_load_softdb |
| (same, one thread) | $(s shelvix_load_softdb_1t) | expat, no handlers $(s xml_events_softdb) | $r_load_softdb_1t | | | $cr_load_softdb_1t |
| 5,000 small DATs in a directory, $threads threads | $(s shelvix_load_many) | one thread $(s shelvix_load_many_1t) | $r_many | ≤ 1.0 | $(verdict "$r_many" 1.0) | $cr_many |
| Program start: a database of one dump | $(s shelvix_start) | expat, no handlers, same $(s xml_events_start) | $r_start | | | $cr_start |
| Program start: the built-in catalogue | $(s shelvix_start_builtin) | a database of one dump $(s shelvix_start) | $r_start_builtin | ≤ 1.1 | $(verdict "$r_start_builtin" 1.1) | $cr_start_builtin |
| Peak memory, DAT load | $(mib "$(rss shelvix_load_dat)") | budget $(mib "$budget_dat") | $r_rss_dat | ≤ 1.0 | $(verdict "$r_rss_dat" 1.0) | |
| Identification in archives, one zip per file | $(s shelvix_zip) | bsdtar into \`openssl dgst -sha1\` $(s bsdtar_zip) | $r_zip | ≤ 1.0 | $(verdict "$r_zip" 1.0) | $cr_zip |
| Identification in archives, one 7z, $(calc '%.0f' "$(stat -c %s "$seven") / 1e6") MB | $(s shelvix_7z) | \`bsdtar -xOf\` into \`openssl dgst -sha1\` $(s bsdtar_7z) | $r_7z | ≤ 1.0 | $(verdict "$r_7z" 1.0) | $cr_7z |
$(if [ -n "$windows_exe" ]; then
  echo "| Windows build under Wine, sha1 catalogue, $threads threads | $(s wine_sha1) | one thread $(s wine_sha1_1t) | $(calc '%.2f' "$(t wine_sha1) / $(t wine_sha1_1t)") | ≤ 1.0 | $(verdict "$(calc '%.2f' "$(t wine_sha1) / $(t wine_sha1_1t)")" 1.0) | |"
  echo "| (same, against the Linux build, $threads threads) | $(s wine_sha1) | Linux $(s shelvix_sha1) | $(calc '%.2f' "$(t wine_sha1) / $(t shelvix_sha1)") | | | |"
fi)

Each figure, median (range), over $rounds rounds:

| Command | Wall time | CPU time | Peak RSS | Read |
|---|---|---|---|---|
EOF
for name in "${names[@]}"; do
  printf '| %s | %.3f s (%s) | %.3f s (%s) | %s | %s |\n' "$name" "$(t "$name")" "$(range "$name" time)" \
    "$(c "$name")" "$(range "$name" cpu)" "$(mib "$(rss "$name")")" "$(calc '%.0f MB' "$(median "$name" read) / 1e6")"
done
cat <<EOF

Ratios and verdicts use wall time; the CPU-time ratio beside them is the
same comparison in user + system time (reading ahead spends more of it, not
less: its gain shows in wall time only). Budget of peak memory: largest
file × threads + 3 × catalogue text + 16 MiB. Out of the page cache means
the corpus files' pages dropped before each such run (directories and the
catalogue stay cached). The reference passes run \`xargs -0 -n $batch\` over the same $file_count files;
the CRC-32 pass is bench/crc32_files.c (zlib, 64 KiB reads). Read is what
the command's processes read, from files and pipes alike (rchar): bsdtar_7z
counts the archive once in bsdtar and once more in openssl, through the pipe.
EOF

if [ "$micro" = 1 ]; then
  echo
  echo "Micro-benchmarks (catalogue_bench), medians of 5 repetitions:"
  echo
  "$build/bench/catalogue_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true 2>/dev/null |
    awk '/_median/ { sub(/_median/, "       "); print "    " $0 }'
fi

if [ "$window" = 1 ]; then
  echo
  echo "The window against the command line (bench/window.sh), $rounds rounds:"
  echo
  SHELVIX_THREADS=$threads "$src/bench/window.sh" "$build" -r "$rounds"
fi

if [ "$scale" = 1 ]; then
  echo
  echo "A million files (bench/scale.sh), 3 rounds, medians:"
  echo
  SHELVIX_THREADS=$threads "$src/bench/scale.sh" "$shelvix" -r 3
fi
