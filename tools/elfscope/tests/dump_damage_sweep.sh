#!/usr/bin/env bash
# The whole damage sweep of the dump reader: every record of every test dump,
# as written and with console text between its records, in every form of
# damage (the suite runs a sample). Builds the tests without sanitizers into
# build-sweep/ and prints how many damaged dumps it made and how many failed.
set -euo pipefail
cd "$(dirname "$0")/../../.."
BUILD=${BUILD_DIR:-build-sweep}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$BUILD" -j "${JOBS:-4}" --target elfscope_test >/dev/null
ELFSCOPE_DAMAGE_SWEEP=all "$BUILD/tools/elfscope/tests/elfscope_test" --gtest_filter='DumpDamage.*'
