#!/usr/bin/env bash
# Configures and builds everything into ./build: the program's folder is ./build/bin, the tests are in
# ./build/tests/bin and the benchmarks in ./build/bench/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)" "$@"
