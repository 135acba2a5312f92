#!/usr/bin/env bash
# Builds the reader fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every reader over its seed corpus
# (tests/fuzz/corpus/<reader>/) for SECONDS each (default 60). Prints one line
# per reader: executions, new inputs found, and the result. Inputs found go
# to a scratch folder, never into the repository; a crashing input is kept
# as build-fuzz/crash-<reader>-*.
#   tests/fuzz/run.sh [SECONDS] [reader ...]
set -uo pipefail
cd "$(dirname "$0")/../.."
secs=${1:-60}
shift || true
readers=("$@")
((${#readers[@]})) || readers=(text dbase paradox xls xlsx lotus html access)
out=build-fuzz
mkdir -p "$out"
libs="shapelib pxlib libmdb minizip expat odbc"
if [[ ! -x $out/fuzz_readers || -n $(find src/deskdb src/common src/odbc tests/fuzz/fuzz_readers.cpp -newer "$out/fuzz_readers" -name '*.[ch]*' | head -1) ]]; then
  echo "building $out/fuzz_readers"
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -Isrc $(pkg-config --cflags $libs) tests/fuzz/fuzz_readers.cpp src/deskdb/*.cpp src/odbc/*.cpp \
    src/common/*.cpp -o "$out/fuzz_readers" $(pkg-config --libs $libs) || exit 1
fi
status=0
for r in "${readers[@]}"; do
  work=$(mktemp -d)
  seeds=tests/fuzz/corpus/$r
  [[ -d $seeds ]] || seeds=$work
  log=$out/fuzz-$r.log
  FUZZ_READER=$r "$out/fuzz_readers" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=60 \
    -print_final_stats=1 -artifact_prefix="$out/crash-$r-" "$work" "$seeds" >"$log" 2>&1
  rc=$?
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  found=$(find "$work" -type f | wc -l)
  seedn=$(find tests/fuzz/corpus/$r -type f 2>/dev/null | wc -l)
  if ((rc == 0)); then result="no fault"; else result="FAULT (exit $rc, see $log)"; status=1; fi
  printf '%-8s %10s executions  %3s seeds  %5s new inputs  %s\n' "$r" "${execs:-?}" "$seedn" "$found" "$result"
  rm -rf "$work"
done
exit $status
