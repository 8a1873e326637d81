#!/usr/bin/env bash
# The two Windows programs seen by outside tools: GUI subsystem (objdump), and a manifest,
# group icons and a version block that wrestool lists and extracts.
#   check_resources.sh velmora-launcher.exe velmoramenu.exe
set -euo pipefail
launcher="$1" menu="$2"
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
has() { # what, text, needle
  grep -qF -- "$3" <<<"$2" || fail "$1 lacks $3"
}

for exe in "$launcher" "$menu"; do
  name=$(basename "$exe")
  headers=$(x86_64-w64-mingw32-objdump -p "$exe")
  has "$name headers" "$headers" "(Windows GUI)"
  manifest=$(wrestool -x --raw --type=24 --name=1 "$exe" | tr -d '\0')
  has "$name manifest" "$manifest" "PerMonitorV2"
  has "$name manifest" "$manifest" ">UTF-8<"
  has "$name manifest" "$manifest" 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'
  # The version strings are UTF-16; dropping the zero bytes reads the ASCII ones.
  version=$(wrestool -x --raw --type=16 "$exe" | tr -d '\0')
  has "$name version" "$version" "ProductNameVelmora"
done

launcher_version=$(wrestool -x --raw --type=16 "$launcher" | tr -d '\0')
has "launcher version" "$launcher_version" "CompanyNameVelmora"
has "launcher version" "$launcher_version" "FileVersion2.0.0"
has "launcher icons" "$(wrestool -l --type=14 "$launcher")" "--name=1"

menu_version=$(wrestool -x --raw --type=16 "$menu" | tr -d '\0')
has "menu version" "$menu_version" "CompanyNameVESKAR"
has "menu version" "$menu_version" "FileDescriptionVelmora Menu"
has "menu version" "$menu_version" "FileVersion1.0"
has "menu icons" "$(wrestool -l --type=14 "$menu")" "--name='APP'"
# The "APP" group holds a large image and a 16 x 16 one.
icons=$(mktemp)
trap 'rm -f "$icons"' EXIT
wrestool -x --type=14 --name=APP "$menu" >"$icons"
sizes=$(icotool -l "$icons")
has "menu APP icon" "$sizes" "--width=32 --height=32"
has "menu APP icon" "$sizes" "--width=16 --height=16"

[ "$failures" -eq 0 ] && echo "resources of both programs as expected"
exit "$failures"
