#!/usr/bin/env bash
# Builds Mossbell and runs it. For now that is the command-line runner's help.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
mossbell_install_packages "${MOSSBELL_PACKAGES[@]}"

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target mossbell-cli
exec build/src/app/mossbell-cli --help
