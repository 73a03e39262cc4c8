#!/usr/bin/env bash
# What --report costs: a test run of a 60,000-entry catalogue over 100,000
# small files, with and without --report, in interleaved rounds; prints
# the medians of wall time, CPU time and peak memory, and their ratios.
#
#   bench/report.sh SHELVIX [ROUNDS]
#
# SHELVIX is a built shelvix (a Release build: build/cli/shelvix). The tree,
# the catalogue and the reports go to $SHELVIX_BENCH_DIR (default
# ${TMPDIR:-/tmp}/shelvix-bench)/report; the tree is written once and kept
# (about 400 MB of small files' blocks), since writing 100,000 files takes
# longer than the rounds.
#
# The catalogue is a Logiqx DAT of 30,000 games of two roms: 50,000 roms
# are files of the tree (by size and SHA-1), 10,000 are missing; the other
# 50,000 files are unknown. So the report has every kind of row: have,
# missing and unknown, 110,000 rows in all.
set -euo pipefail

shelvix=$(realpath "$1")
rounds=${2:-7}
work=${SHELVIX_BENCH_DIR:-${TMPDIR:-/tmp}/shelvix-bench}/report
mkdir -p "$work"
cd "$work"

if [ ! -f stamp ]; then
  echo "Writing 100,000 files and the catalogue to $work (once) ..." >&2
  rm -rf tree cat.dat
  # 100 folders of 1,000 files of 100 to 1,123 bytes: a letter repeated,
  # then the file's number, so every file differs.
  awk 'BEGIN {
    for (d = 0; d < 100; d++) {
      dir = sprintf("tree/d%02d", d)
      system("mkdir -p " dir)
      for (f = 0; f < 1000; f++) {
        name = sprintf("%s/f%03d.rom", dir, f)
        size = 100 + (d * 7 + f) % 1024
        body = sprintf("%*s", size, "")
        gsub(/ /, sprintf("%c", 65 + f % 26), body)
        printf "%s%02d%03d", body, d, f > name
        close(name)
      }
    }
  }'
  # The first 50,000 files in the catalogue, with titles that need quoting
  # in CSV now and then; 10,000 more entries that no file matches.
  find tree -type f | sort | sed -n 1,50000p > listed.lst
  xargs -a listed.lst sha1sum | cut -d' ' -f1 > listed.sha1
  xargs -a listed.lst stat -c %s > listed.size
  paste -d' ' listed.sha1 listed.size | awk '
    BEGIN { print "<?xml version=\"1.0\"?>\n<datafile>\n\t<header>\n\t\t<name>Report benchmark</name>\n\t</header>" }
    function game(title, quoted) {
      quoted = title
      gsub(/"/, "\\&quot;", quoted)
      printf "\t<game name=\"%s\">\n\t\t<description>%s</description>\n", quoted, title
    }
    {
      n = NR - 1
      if (n % 2 == 0) game(sprintf("Game %d, \"the %s\" (Japan)", n / 2, (n % 6 == 0) ? "first" : "next"))
      printf "\t\t<rom name=\"Game %d (Disk %d).rom\" size=\"%d\" sha1=\"%s\"/>\n", int(n / 2), n % 2 + 1, $2, $1
      if (n % 2 == 1) print "\t</game>"
    }
    END {
      for (m = 0; m < 10000; m++) {
        n = NR + m
        if (n % 2 == 0) game(sprintf("Missing %d (Europe)", n / 2))
        printf "\t\t<rom name=\"Missing %d (Disk %d).rom\" size=\"4096\" sha1=\"%040d\"/>\n", int(n / 2), n % 2 + 1, n
        if (n % 2 == 1) print "\t</game>"
      }
      print "</datafile>"
    }' > cat.dat
  touch stamp
fi

run() {  # run MODE: one timed test run; prints seconds, CPU seconds and peak KiB
  local report=()
  if [ "$1" = report ]; then report=(--report report.csv); fi
  rm -f report.csv
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$shelvix" -t -d cat.dat "${report[@]}" tree > /dev/null 2> stderr.txt
  read -r wall user sys rss < time.txt
  echo "$wall $(echo "$user + $sys" | bc) $rss"
}

median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
run plain > /dev/null  # warm-up: the catalogue and the files in the cache
: > plain.txt
: > report.txt
for r in $(seq 1 "$rounds"); do
  if [ $((r % 2)) = 1 ]; then
    run plain >> plain.txt; run report >> report.txt
  else
    run report >> report.txt; run plain >> plain.txt
  fi
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
col() { awk -v c="$1" '{ print $c }' "$2" | median; }
pw=$(col 1 plain.txt) pc=$(col 2 plain.txt) pm=$(col 3 plain.txt)
rw=$(col 1 report.txt) rc=$(col 2 report.txt) rm=$(col 3 report.txt)
rows=$(grep -c $'\r$' report.csv || true)
echo "Test run, 60,000-entry DAT over 100,000 files, medians of $rounds rounds; load average before: $load_before, after: $load_after"
echo "Report: $(stat -c %s report.csv) bytes, $rows lines; $(tail -1 stderr.txt)"
echo "| | without --report | with --report | ratio |"
echo "|---|---|---|---|"
printf '| wall time | %.3f s | %.3f s | %.3f |\n' "$pw" "$rw" "$(echo "$rw / $pw" | bc -l)"
printf '| CPU time | %.3f s | %.3f s | %.3f |\n' "$pc" "$rc" "$(echo "$rc / $pc" | bc -l)"
printf '| peak memory | %.1f MiB | %.1f MiB | %.3f |\n' "$(echo "$pm / 1024" | bc -l)" "$(echo "$rm / 1024" | bc -l)" \
  "$(echo "$rm / $pm" | bc -l)"
