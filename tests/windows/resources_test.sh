#!/usr/bin/env bash
# Reads the version resource and the manifest back from a built Windows
# program (windres decompiles its .rsrc section) and checks what they say.
#   resources_test.sh <windres> <program.exe> <version X.Y.Z> <description>
set -euo pipefail
windres=$1 exe=$2 version=$3 description=$4
rc=$("$windres" -i "$exe" -O rc)
failures=0
expect() {  # what, text, fixed string
  if ! grep -qF -- "$3" <<<"$2"; then
    echo "FAIL: $(basename "$exe"): $1: no $3" >&2
    failures=$((failures + 1))
  fi
}
IFS=. read -r major minor patch <<<"$version"
numeric="$major, $minor, $patch, 0"
expect "file version" "$rc" "FILEVERSION $numeric"
expect "product version" "$rc" "PRODUCTVERSION $numeric"
for value in "\"FileVersion\", \"$version\"" "\"ProductVersion\", \"$version\"" \
             "\"FileDescription\", \"$description\"" "\"LegalCopyright\", \"Copyright" \
             "\"OriginalFilename\", \"$(basename "$exe")\""; do
  expect "version strings" "$rc" "VALUE $value"
done
# The manifest (type 24, id 1, the one the loader reads) as its XML: the
# quoted lines of its block without the quotes and escapes.
manifest=$(sed -n '/^1 24 /,/^END/p' <<<"$rc" | sed -n 's/^  "\(.*\)"$/\1/p' | sed 's/\\n$//; s/""/"/g')
expect "manifest" "$manifest" '<requestedExecutionLevel level="asInvoker"'
expect "manifest" "$manifest" '>UTF-8</activeCodePage>'
expect "manifest" "$manifest" '>true</longPathAware>'
# Windows 10 and 11.
expect "manifest" "$manifest" '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
if ((failures)); then exit 1; fi
echo "$(basename "$exe"): version $version, \"$description\", manifest asInvoker, UTF-8, long paths, Windows 10/11"
