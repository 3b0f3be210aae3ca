#!/usr/bin/env bash
# Proves that the suite keeps out of the user's own folders. scripts/test runs
# every test with HOME set to a stand-in for a user's home that holds what a
# back end keeps there: a store (lintavo/data/.lintavo.db) and a marker file.
#   home_guard.sh place DIR   makes DIR/home the stand-in and notes its content
#   home_guard.sh check DIR   fails when anything below DIR/home was changed,
#                             removed or added since (the store and the
#                             marker, and whatever a tool would leave in a
#                             home: menu entries, caches, settings)
set -euo pipefail
dir=$(realpath -m "$2")
listing() {  # every entry of the stand-in, with a checksum of each file
  (cd "$dir/home" && find . -printf '%y %p\n' | sort &&
    find . -type f -print0 | sort -z | xargs -0 -r sha256sum)
}
case "$1" in
  place)
    mkdir -p "$dir/home/lintavo/data"
    head -c 4096 /dev/urandom >"$dir/home/lintavo/data/.lintavo.db"
    echo "a user's own data: no test may touch it" >"$dir/home/lintavo/marker"
    listing >"$dir/before"
    ;;
  check)
    if ! listing 2>&1 | diff -u "$dir/before" - >&2; then
      echo "home guard: the tests changed the user's home ($dir/home, the stand-in for \$HOME)" >&2
      exit 1
    fi
    echo "home guard: \$HOME is as it was before the tests"
    ;;
  *)
    echo "usage: home_guard.sh place|check DIR" >&2
    exit 2
    ;;
esac
