#!/usr/bin/env bash
# The Debian package of the built programs: made by CPack from the build's
# own configuration into a folder of this run, its contents and dependencies
# checked (scripts/check-package: every program with its manual, the modules,
# desktop entries, documents; runtime libraries only, no maintainer scripts),
# and lintian finds no error in it.
. "$(dirname "$0")/wait.bash"
blackbox "$1" cpack.txt lintian.txt
build="$(cd "$bin/.." && pwd)"
command -v dpkg-deb > /dev/null || { echo "dpkg-deb is missing"; exit 77; }
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$root/package" > "$root/cpack.txt" 2>&1 ||
  fail "cpack could not make the package"
debs=("$root"/package/orvexa_*.deb)
[ ${#debs[@]} = 1 ] && [ -f "${debs[0]}" ] || fail "expected one package: $(ls "$root/package")"
"$here/../../scripts/check-package" "${debs[0]}" > "$root/check.txt" 2>&1 || fail "$(cat "$root/check.txt")"
command -v lintian > /dev/null || fail "lintian (Debian lintian) is missing"
# Warnings are shown by scripts/package; errors fail here.
lintian --fail-on error "${debs[0]}" > "$root/lintian.txt" 2>&1 || fail "lintian found errors"
echo "$(cat "$root/check.txt"); lintian: no errors"
