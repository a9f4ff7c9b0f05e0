#!/usr/bin/env bash
# Fails when a C++ source of the tree differs from what clang-format makes of
# it (.clang-format at the root). The version is pinned: another version
# formats a few constructs differently, and the check must not depend on the
# machine. Usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."

FORMAT=clang-format-14
if ! command -v "$FORMAT" >/dev/null; then
  echo "check-format: $FORMAT is missing (tools/setup.sh installs it)" >&2
  exit 2
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
else
  mapfile -t files < <(find . -path ./build\* -prune -o -path ./out -prune -o \
    \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort)
fi

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$FORMAT" -i --style=file
  exit 0
fi

# One file a line, so a drift names its file; the tool's own message shows where.
if printf '%s\0' "${files[@]}" | xargs -0 -n 50 "$FORMAT" --dry-run --Werror --style=file; then
  echo "check-format: ${#files[@]} files as clang-format writes them"
else
  echo "check-format: files above differ; tools/check-format.sh --fix formats them" >&2
  exit 1
fi
