#!/usr/bin/env bash
# Fails when a C or C++ file of the checkout is not laid out as .clang-format
# says, and names the files and lines. Regions a table's layout carries are
# kept between "// clang-format off" and "// clang-format on".
# The layout differs between clang-format versions: with another major
# version than the one the tree is laid out with (14, Debian 12's), the
# check says so and passes. CLANG_FORMAT names another binary.
#
# Usage: tools/check_format.sh (from any folder; it reads the checkout it is in)
set -euo pipefail
case ${1:-} in
  -h|--help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
esac
cd "$(dirname "$0")/.."

laid_out_with=14
fmt=${CLANG_FORMAT:-clang-format}
if ! command -v "$fmt" >/dev/null; then
  echo "check_format: $fmt is not installed (apt-get install clang-format)" >&2
  exit 1
fi
major=$("$fmt" --version | sed -n 's/.*version \([0-9]*\).*/\1/p')
if [[ "$major" != "$laid_out_with" ]]; then
  echo "check_format: $fmt is version $major, the tree is laid out with $laid_out_with: not checked"
  exit 0
fi
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 "$fmt" --dry-run -Werror
