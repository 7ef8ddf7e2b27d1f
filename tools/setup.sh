#!/usr/bin/env bash
# Installs what this machine lacks (Debian packages from tools/apt-packages.txt, the interface's
# npm packages) and configures and builds the project into the given build folder.
# Usage: tools/setup.sh BUILD_DIR [extra cmake arguments]
# VD_TARGETS, when set, names the only targets to build (space-separated).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: tools/setup.sh BUILD_DIR [cmake args]}
shift

mapfile -t wanted < <(grep -v -e '^#' -e '^[[:space:]]*$' "$root/tools/apt-packages.txt")
missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi

if ! command -v node >/dev/null || (( $(node -p 'process.versions.node.split(".")[0]') < 20 )); then
  echo "Node.js 20 or later is needed to build the interface (found: $(node --version 2>/dev/null || echo none))." >&2
  exit 1
fi

# npm ci only when the lock file changed since the last install.
stamp="$root/ui/node_modules/.vd-lock-stamp"
if [[ ! -f "$stamp" ]] || ! cmp -s "$stamp" "$root/ui/package-lock.json"; then
  (cd "$root/ui" && npm ci --no-audit --no-fund --loglevel=error)
  cp "$root/ui/package-lock.json" "$stamp"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" > "$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
targets=()
[[ -n "${VD_TARGETS:-}" ]] && read -ra targets <<< "$VD_TARGETS" && targets=(--target "${targets[@]}")
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
