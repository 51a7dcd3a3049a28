#!/usr/bin/env bash
# The whole sweep of further clients while one is connected (CI runs one
# round of it): twenty rounds of 300 connects at each moment. From the top
# of the source tree, once the tests are built:
#   bash angle/viewer/tests/server_sweep.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build-test}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
VIEWER_FULL_SWEEP=1 exec "$build/angle/viewer/tests/viewer_server_tsan_tests" \
  --gtest_filter='LineServer.FurtherClients*'
