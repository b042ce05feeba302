#!/usr/bin/env bash
# Fuzzes one target for a given time with libFuzzer (clang, AddressSanitizer and
# UndefinedBehaviorSanitizer), starting from the committed seed corpus.
# Usage: bash bench/fuzz.sh mp4duration|expressno SECONDS [extra libFuzzer flags...]
# Builds into BUILD_DIR (default build/fuzz). New inputs gather in BUILD_DIR/corpus-TARGET; a
# crash is written to BUILD_DIR/artifacts-TARGET/. After fixing the fault, commit the crash input
# under tests/fuzz/corpus/TARGET/ so that test_fuzzreplay keeps it fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: bench/fuzz.sh mp4duration|expressno SECONDS}
seconds=${2:?usage: bench/fuzz.sh mp4duration|expressno SECONDS}
shift 2
case "$target" in
  mp4duration|expressno) ;;
  *) echo "unknown fuzz target: $target (mp4duration or expressno)" >&2; exit 2 ;;
esac
dir=${BUILD_DIR:-build/fuzz}

if ! command -v clang++ >/dev/null || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  apt-get install -y --no-install-recommends clang libclang-rt-14-dev >/dev/null
fi
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" \
  -DVORRELIN_FUZZ=ON -DVORRELIN_SANITIZE=ON >/dev/null
cmake --build "$dir" --target "fuzz_$target" --parallel 2

corpus="$dir/corpus-$target"
artifacts="$dir/artifacts-$target"
mkdir -p "$corpus" "$artifacts"
# Leaks count as faults too (libFuzzer checks after every input that grows the corpus).
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# One process: the machine is shared. The seed corpus is read, new inputs go to $corpus.
exec "$dir/tests/fuzz/fuzz_$target" "$corpus" "tests/fuzz/corpus/$target" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$@"
