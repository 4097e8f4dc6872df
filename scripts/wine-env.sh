# SPDX-License-Identifier: MIT
# Sourced by the scripts: a Wine prefix of this checkout's own, created on first use.
# The prefix is checked after it is made: a prefix whose set-up was cut short (a wineboot killed, or
# one that found the 32-bit side missing) starts no program ("could not load kernel32.dll") and
# would only fail later, in the middle of a build. Such a prefix is made again, up to three times;
# then the set-up's own output is shown and the caller gets a failure.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"

# The prefix is whole when the system folders hold their kernel32.dll: system32 always, and
# syswow64 in a 64-bit prefix (the one the 32-bit builds run in).
tolvex_wine_prefix_whole() {
  local win="$WINEPREFIX/drive_c/windows"
  [ -f "$WINEPREFIX/system.reg" ] && [ -f "$win/system32/kernel32.dll" ] || return 1
  if grep -q '^#arch=win64' "$WINEPREFIX/system.reg"; then
    [ -f "$win/syswow64/kernel32.dll" ] || return 1
  fi
  return 0
}

tolvex_wine_prefix_setup() {
  # A prefix made while only 32-bit Wine was installed cannot run the 64-bit build: make it anew.
  if [ -f "$WINEPREFIX/system.reg" ] && grep -q '^#arch=win32' "$WINEPREFIX/system.reg" &&
     [ -x /usr/lib/wine/wine64 ]; then
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
  fi
  tolvex_wine_prefix_whole && return 0

  local log="${WINEPREFIX%/}.boot.log" attempt
  for attempt in 1 2 3; do
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    echo "wine-env: making the Wine prefix $WINEPREFIX (attempt $attempt)"
    { WINEDEBUG=err+all wineboot -i; echo "wineboot exit status $?"; wineserver -w; } >"$log" 2>&1 || true
    if tolvex_wine_prefix_whole; then
      return 0
    fi
    echo "wine-env: the prefix is not whole after its set-up (no kernel32.dll in its system folders)"
  done
  echo "wine-env: could not make a working Wine prefix; the last set-up printed:"
  tail -n 60 "$log" || true
  # The 32-bit side is what such a prefix most often lacks: say whether its loader runs at all.
  echo "wine-env: $(uname -srm); 32-bit loader: $(/usr/lib/wine/wine --version 2>&1 | head -n 1)"
  return 1
}

tolvex_wine_prefix_setup
