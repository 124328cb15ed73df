#!/usr/bin/env bash
# Builds and runs the libFuzzer target over the guard and the JSON body reader
# (talsteg/api/fuzz/). The code needs C++23 (std::expected), which this machine's clang 14
# cannot compile, so g++ builds it with ASan+UBSan and basic-block coverage, linked against
# clang's libFuzzer runtime; abdeckung.cpp turns the coverage calls into libFuzzer counters.
# Usage: bench/talsteg/fuzz.sh [seconds]   (default 60; the corpus lives in build-fuzz/korpus)
set -euo pipefail

wurzel="$(cd "$(dirname "$0")/../.." && pwd)"
sekunden="${1:-60}"
aus="$wurzel/build-fuzz"
mkdir -p "$aus/obj" "$aus/korpus"
laufzeit="$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | sort -V | tail -1)"
[ -n "$laufzeit" ] || { echo "libFuzzer fehlt (Paket libclang-rt-14-dev)" >&2; exit 1; }

cxx="${CXX:-g++}"
flags=(-std=c++23 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -I"$wurzel")
instrumentiert=(-fsanitize-coverage=trace-pc,trace-cmp)
objekte=()
for quelle in gemeinsam/json.cpp gemeinsam/utf8.cpp talsteg/api/anfrage.cpp talsteg/api/json_lesen.cpp \
              talsteg/api/wache.cpp talsteg/api/pfad.cpp talsteg/api/fuzz/wache_json_fuzz.cpp; do
  obj="$aus/obj/$(echo "$quelle" | tr / _).o"
  if [ ! -f "$obj" ] || [ "$wurzel/$quelle" -nt "$obj" ]; then
    "$cxx" "${flags[@]}" "${instrumentiert[@]}" -c "$wurzel/$quelle" -o "$obj"
  fi
  objekte+=("$obj")
done
"$cxx" -O2 -c "$wurzel/talsteg/api/fuzz/abdeckung.cpp" -o "$aus/obj/abdeckung.o"
"$cxx" "${flags[@]}" "${objekte[@]}" "$aus/obj/abdeckung.o" "$laufzeit" -lcrypto -lfmt -o "$aus/wache_json_fuzz"

# A few seeds: a good request and bodies near the limits.
printf 'Host:127.0.0.1:4711\nAuthorization:Bearer 0123456789abcdef0123456789abcdef\nContent-Type:application/json\n\n{"chat":"a","text":"b"}' >"$aus/korpus/gut"
printf 'Content-Type:application/json\n\n[[[[{"Text":null}]]]] x' >"$aus/korpus/tief"

"$aus/wache_json_fuzz" -max_total_time="$sekunden" -max_len=140000 -rss_limit_mb=2048 -timeout=10 "$aus/korpus"
