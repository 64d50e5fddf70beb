#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: first the normal
# build, then the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
# Most tests spend their time waiting (on sockets, processes, windows), not
# computing: three of them run at a time per core, at most 24 (memory).
test_jobs="${KRO_TEST_JOBS:-$(( 3 * $(nproc) < 24 ? 3 * $(nproc) : 24 ))}"
# Both build folders and the tests' files need some 3 GB; a run that fails
# for want of disk then shows why at once.
free_space() { echo "== disk: $(df -h --output=avail "$root" | tail -1 | tr -d ' ') free beside the sources"; }
free_space

echo "== build (RelWithDebInfo)"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== tests"
ctest --test-dir "$root/build" --output-on-failure -j "$test_jobs"

free_space
echo "== build (address + undefined sanitizers)"
"$root/scripts/build.sh" "$root/build-asan" -DCMAKE_BUILD_TYPE=Debug -DKRO_SANITIZE=ON -DKRO_BUILD_BENCH=OFF
echo "== tests under the sanitizers"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp"
ctest --test-dir "$root/build-asan" --output-on-failure -j "$test_jobs"
