# SPDX-License-Identifier: MIT
# Sourced by the package checks: one line per check ("ok" or "FAIL" and the end of its output),
# $failed set when any failed. The caller sets $work, a scratch folder.
failed=0
pass() { echo "ok    $*"; }
fail() { echo "FAIL  $*"; failed=1; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@" >"$work/last.log" 2>&1; then pass "$what"; else fail "$what"; sed 's/^/      /' "$work/last.log" | tail -n 20; fi
}
