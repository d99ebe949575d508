#!/usr/bin/env bash
# Builds and runs every test: the format check, the tests in a normal build, the tests again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and the Debian package's checks. A
# PostgreSQL server on a private port serves the database tests for the length of the run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
scripts/deps.sh

echo "== Format check"
# The sources are found in the tree itself, so that a tree unpacked from a tarball, without git,
# is checked as well; build folders are left out.
mapfile -t sources < <(find src tests bench -name 'build*' -prune -o -type f \( -name '*.cpp' -o -name '*.h' \) -print | sort)
if ((${#sources[@]} == 0)); then
    echo "The format check found no source files under src, tests and bench."
    exit 1
fi
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} files checked."

jobs=$(nproc)

echo "== Build (tests and benchmarks)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_BUILD_TESTS=ON -DORVEL_BUILD_BENCH=ON >/dev/null
cmake --build build/test -j "$jobs"

echo "== Sanitizer build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVEL_BUILD_TESTS=ON -DORVEL_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"

services=$(mktemp -d /tmp/orvel-test-services.XXXXXX)
cleanup() { scripts/test-services.sh stop "$services" || true; rm -rf "$services"; }
trap cleanup EXIT
# shellcheck disable=SC1091
source <(scripts/test-services.sh start "$services")

# The TDS tier runs against the server of SQL Server's protocol that these variables name.
tier=()
if [ -z "${ORVEL_TDS_SERVER:-}" ] || [ -z "${ORVEL_TDS_PORT:-}" ] || [ -z "${ORVEL_TDS_LOGIN:-}" ] ||
    [ -z "${ORVEL_TDS_PASSWORD:-}" ]; then
    echo "== TDS tier SKIPPED: set ORVEL_TDS_SERVER, ORVEL_TDS_PORT, ORVEL_TDS_LOGIN and ORVEL_TDS_PASSWORD to run it"
    tier=(-LE tds)
else
    echo "== TDS tier against $ORVEL_TDS_SERVER, port $ORVEL_TDS_PORT, login $ORVEL_TDS_LOGIN"
fi

status=0
echo "== Tests"
ctest --test-dir build/test --output-on-failure -j "$jobs" "${tier[@]}" || status=1

echo "== Tests with sanitizers"
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs" "${tier[@]}" || status=1

echo "== Package"
started=$SECONDS
scripts/check-package.sh || status=1
echo "The package step took $((SECONDS - started)) s."

cd "$root"
if [ "$status" -eq 0 ]; then echo "All tests passed."; else echo "Some tests failed."; fi
exit "$status"
