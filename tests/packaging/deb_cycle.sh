#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Debian packages on this machine, as an administrator uses them: install the previous
# version (over the single package of the first releases), set the hub up as the README says,
# upgrade to these packages, check what each package owns and that it works, purge, and check
# that nothing of ours is left.
#
# The previous version's packages are these same packages repacked with a lower version
# (2.0~anterior, by dpkg-deb), so the upgrade runs every maintainer script of an upgrade (sysusers
# again, the configuration folder's owner kept, the conffile and the administrator's hub.json
# kept) without a second build.
#
# systemd is not the init process here, so the unit is checked (systemd-analyze verify and
# security) but not started: the hub runs as the unit would run it (its user, groups, working
# folder and umask, through setpriv); the unit's sandbox (ProtectSystem=, DeviceAllow=, the
# system call filter, IPAddressAllow=) is not applied in that run, but the system calls the hub
# makes (strace) are held against the unit's SystemCallFilter=.
#
#   deb_cycle.sh DEB_FOLDER     (as root; changes the system: installs and purges the packages)
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
debs=$(cd "$1" && pwd)
packages=(libtolvex2 libtolvex-dev tolvex-tools tolvex-hub)
work=$(mktemp -d /tmp/tolvex-deb-cycle.XXXXXX)
com=$(mktemp -d /tmp/tolvex-deb-com.XXXXXX) && chmod 0755 "$com"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work" "$com"
}
trap cleanup EXIT
source tests/packaging/checks.sh
# A minimal image's dpkg may leave documentation and manual pages out (path-exclude): ours are
# taken in, as on a normal installation, since they are checked.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=900 \
    -o DPkg::Options::=--path-include=/usr/share/doc/libtolvex* -o DPkg::Options::=--path-include=/usr/share/doc/tolvex* \
    -o DPkg::Options::=--path-include=/usr/share/man/man1/tolvex-* "$@"
}
export -f apt_get

if [ "$(id -u)" -ne 0 ]; then
  fail "install, upgrade and purge of the Debian packages: needs root (sudo $0)"
  exit 1
fi
# One cycle at a time on a machine (two checkouts testing at once would purge each other's).
exec 9>/run/lock/tolvex-deb-cycle.lock && flock 9
version=$(dpkg-deb -f "$debs/libtolvex2_"*.deb Version)
previous="${version}~anterior"
triplet=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
new_debs=()
for p in "${packages[@]}"; do new_debs+=("$(ls "$debs/${p}_${version}_"*.deb)"); done

# ---------------------------------------------------------------- a clean start
# Packages installed before the cycle are someone's installation, which the purge would take with
# its configuration: the cycle refuses to run. Those a cycle that stopped half-way left behind
# (its mark is there) are purged.
mark=/var/lib/tolvex-deb-cycle.running
left=$(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "${packages[@]}" tolvex 2>/dev/null | awk '$2 != "un" {print $1}')
if [ -n "$left" ] && [ ! -e "$mark" ]; then
  fail "the Debian package cycle: $(echo $left) already installed here; remove them (apt purge) to run it"
  exit 1
fi
[ -z "$left" ] || apt_get purge $left >/dev/null 2>&1
touch "$mark"

# ---------------------------------------------------------------- the previous version
mkdir -p "$work/previous" "$work/repack"
for p in "${packages[@]}"; do
  d="$work/repack/$p"
  dpkg-deb -R "$debs/${p}_${version}_"*.deb "$d" &&
    sed -i -e "s/^Version: .*/Version: $previous/" -e "s/(= $version)/(= $previous)/g" "$d/DEBIAN/control" &&
    dpkg-deb -b "$d" "$work/previous/${p}_${previous}.deb" >/dev/null || fail "repack $p as $previous"
done
# Before that, the single package tolvex of the first releases (library, header, tools and hub in
# one), here made of these packages' files: the new packages take its files over and remove it.
mkdir -p "$work/single/DEBIAN"
for p in "${packages[@]}"; do dpkg-deb -x "$debs/${p}_${version}_"*.deb "$work/single"; done
rm -rf "$work/single/usr/share/doc" "$work/single/etc"
printf 'Package: tolvex\nVersion: 2.0\nArchitecture: %s\nMaintainer: TOLVEX <tolvex@localhost>\nDescription: single package of the first releases\n' \
  "$(dpkg --print-architecture)" >"$work/single/DEBIAN/control"
dpkg-deb -b "$work/single" "$work/tolvex_2.0.deb" >/dev/null || fail "the single package tolvex"
check "install the single package tolvex of the first releases" apt_get install --no-install-recommends "$work/tolvex_2.0.deb"
check "install the previous version ($previous) over it: tolvex removed" bash -c "
  apt_get install --no-install-recommends $work/previous/*.deb &&
  [ \"\$(dpkg-query -W -f='\${db:Status-Abbrev}' tolvex 2>/dev/null)\" != 'ii ' ]"
check "/run/tolvex made at installation: 2770 root:dialout" bash -c "
  [ \"\$(stat -c '%U:%G %a' /run/tolvex)\" = 'root:dialout 2770' ]"

# The set-up of the README: a token, hub.json from the example, installed as the README says.
token=$(tolvex-hub --new-token | awk '/^token:/ {print $2}')
hash=$(printf '%s\n' "$token" | tolvex-hub --hash-token)
hash2=$(tolvex-hub --new-token | awk '/^token_sha256:/ {print $2}')
sed -e 's/"escutar": "0.0.0.0"/"escutar": "127.0.0.1"/' -e 's/"porta": 8650/"porta": 0/' \
    -e "0,/<saida de tolvex-hub --new-token>/ s//$hash/" -e "s/<saida de tolvex-hub --new-token>/$hash2/" \
    /etc/tolvex/hub.json.example >"$work/hub.json"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
  -keyout /etc/tolvex/hub-key.pem -out /etc/tolvex/hub-cert.pem >/dev/null 2>&1
chmod 0640 /etc/tolvex/hub-key.pem /etc/tolvex/hub-cert.pem
install -m 0640 "$work/hub.json" /etc/tolvex/hub.json
check "the system user tolvex-hub (no login), in group dialout" bash -c "
  getent passwd tolvex-hub && getent group tolvex-hub && id -nG tolvex-hub | tr ' ' '\n' | grep -qx dialout &&
  getent passwd tolvex-hub | cut -d: -f7 | grep -Eqx '(/usr)?/sbin/nologin|/bin/false'"
check "/etc/tolvex root:tolvex-hub 2750; hub.json installed by the README's command is the group's" bash -c "
  [ \"\$(stat -c '%U:%G %a' /etc/tolvex)\" = 'root:tolvex-hub 2750' ] &&
  [ \"\$(stat -c '%U:%G %a' /etc/tolvex/hub.json)\" = 'root:tolvex-hub 640' ] &&
  [ \"\$(stat -c '%G %a' /etc/tolvex/hub-key.pem)\" = 'tolvex-hub 640' ]"
# The README's last step, without --now (systemd does not run here): the unit is enabled.
check "systemctl enable tolvex-hub (not enabled at installation)" bash -c "
  [ \"\$(systemctl is-enabled tolvex-hub)\" = disabled ] && systemctl enable tolvex-hub &&
  [ \"\$(systemctl is-enabled tolvex-hub)\" = enabled ]"
# An administrator's change to the example (a conffile) is kept by the upgrade, without a question.
sed -i 's/"fila_limite_ms": 10000/"fila_limite_ms": 9000/' /etc/tolvex/hub.json.example
cp -p /etc/tolvex/hub.json "$work/hub.json.before"
cp -p /etc/tolvex/hub.json.example "$work/hub.json.example.before"

# ---------------------------------------------------------------- the upgrade
check "upgrade to $version" apt_get install --no-install-recommends "${new_debs[@]}"
for p in "${packages[@]}"; do
  check "$p $version installed" bash -c "[ \"\$(dpkg-query -W -f='\${Version} \${db:Status-Abbrev}' $p)\" = '$version ii ' ]"
done
check "upgrade keeps hub.json, the changed example, their owner and /etc/tolvex's" bash -c "
  cmp /etc/tolvex/hub.json '$work/hub.json.before' && cmp /etc/tolvex/hub.json.example '$work/hub.json.example.before' &&
  [ \"\$(stat -c '%U:%G %a' /etc/tolvex/hub.json) \$(stat -c '%U:%G %a' /etc/tolvex)\" = 'root:tolvex-hub 640 root:tolvex-hub 2750' ]"
check "upgrade keeps the service enabled" bash -c "[ \"\$(systemctl is-enabled tolvex-hub)\" = enabled ]"
check "dpkg --verify: every file as packaged" dpkg --verify "${packages[@]}"

# What each package owns (directories left out).
owns() {  # owns PACKAGE: the expected list on stdin
  sort >"$work/$1.expected"
  dpkg -L "$1" | while read -r f; do [ -d "$f" ] || echo "$f"; done | sort >"$work/$1.actual"
  diff "$work/$1.expected" "$work/$1.actual"
}
doc=/usr/share/doc
check "libtolvex2 owns the library, the udev rule, the tmpfiles entry, SAT.ini" owns libtolvex2 <<LIST
/usr/lib/$triplet/libtolvex.so.2
/usr/lib/$triplet/libtolvex.so.2.0
/lib/udev/rules.d/99-tolvex.rules
/usr/lib/tmpfiles.d/tolvex.conf
/usr/share/tolvex/SAT.ini
$doc/libtolvex2/changelog.gz
$doc/libtolvex2/copyright
LIST
check "libtolvex-dev owns the header, the link, the CMake package, tolvex.pc" owns libtolvex-dev <<LIST
/usr/include/tolvex.h
/usr/lib/$triplet/libtolvex.so
/usr/lib/$triplet/cmake/tolvex/tolvexConfig.cmake
/usr/lib/$triplet/cmake/tolvex/tolvexConfigVersion.cmake
/usr/lib/$triplet/cmake/tolvex/tolvexTargets-none.cmake
/usr/lib/$triplet/cmake/tolvex/tolvexTargets.cmake
/usr/lib/$triplet/pkgconfig/tolvex.pc
$doc/libtolvex-dev/changelog.gz
$doc/libtolvex-dev/copyright
LIST
check "tolvex-tools owns the tools, their manual pages, the HTML documentation" owns tolvex-tools < <(
  printf '%s\n' /usr/bin/tolvex-cli /usr/bin/tolvex-emulator /usr/share/man/man1/tolvex-cli.1.gz \
    /usr/share/man/man1/tolvex-emulator.1.gz $doc/tolvex-tools/changelog.gz $doc/tolvex-tools/copyright \
    $doc/tolvex-tools/README.html $doc/tolvex-tools/CHANGELOG.html $doc/tolvex-tools/examples/README.html \
    /usr/share/doc-base/tolvex-tools.tolvex
  for f in docs/*; do case "$f" in *.md) echo "$doc/tolvex-tools/${f%.md}.html" ;; *) echo "$doc/tolvex-tools/$f" ;; esac; done)
check "tolvex-hub owns the hub, its unit, its manual page, the example configuration" owns tolvex-hub <<LIST
/usr/bin/tolvex-hub
/lib/systemd/system/tolvex-hub.service
/etc/tolvex/hub.json.example
/usr/lib/sysusers.d/tolvex-hub.conf
/usr/share/man/man1/tolvex-hub.1.gz
$doc/tolvex-hub/changelog.gz
$doc/tolvex-hub/copyright
LIST
check "hub.json.example is a conffile" bash -c "dpkg-query -W -f='\${Conffiles}' tolvex-hub | grep -q ' /etc/tolvex/hub.json.example '"
check "every link of the installed HTML pages leads somewhere" python3 tests/packaging/check_links.py $doc/tolvex-tools
check "ldconfig knows libtolvex.so.2 (the package's trigger)" bash -c "ldconfig -p | grep -Eq 'libtolvex.so.2 .*=> (/usr)?/lib/$triplet/libtolvex.so.2\$'"

# ---------------------------------------------------------------- the packages at work
consumer="$root/tests/packaging/consumer"
check "a program built with find_package(tolvex) against libtolvex-dev runs" bash -c "
  cmake -S '$consumer' -B '$work/consumer-cmake' -G Ninja >/dev/null && cmake --build '$work/consumer-cmake' &&
  ! readelf -d '$work/consumer-cmake/consumer' | grep -q 'R.*PATH' && cd '$work' && ./consumer-cmake/consumer"
check "a program built with pkg-config tolvex against libtolvex-dev runs" bash -c "
  cc '$consumer/consumer.c' \$(pkg-config --cflags --libs tolvex) -o '$work/consumer-pc' &&
  [ \"\$(pkg-config --modversion tolvex)\" = 2.0 ] && cd '$work' && ./consumer-pc"
check "tolvex-cli info /usr/lib/$triplet/libtolvex.so.2" bash -c "
  tolvex-cli info /usr/lib/$triplet/libtolvex.so.2 | grep -qx 'Exportações: 17 de 17'"
check "the installed tolvex-cli loads the packaged library (no SAT here: -1000)" bash -c "
  mkdir -p '$work/cli' && cd '$work/cli' && export TOLVEX_COM_DIR='$work/cli' && unset TOLVEX_LIB &&
  out=\$(tolvex-cli consultar-sat); rc=\$?; echo \"\$out\"; [ \$rc -eq 2 ] && grep -q 'SAT Erro\[-01000\]' <<<\"\$out\""
check "man tolvex-cli, tolvex-emulator, tolvex-hub (no groff warning)" bash -c "
  for m in tolvex-cli tolvex-emulator tolvex-hub; do out=\$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 \$m 2>&1 >/dev/null); [ -z \"\$out\" ] || { echo \"\$m: \$out\"; exit 1; }; done"
unit=/lib/systemd/system/tolvex-hub.service
check "systemd-analyze verify tolvex-hub.service" systemd-analyze verify "$unit"
check "systemd-analyze security tolvex-hub.service: exposure below 4" bash -c "
  out=\$(systemd-analyze security --offline=yes '$unit' 2>&1); echo \"\$out\" | tail -n 1
  score=\$(sed -n 's/.*Overall exposure level for tolvex-hub.service: \([0-9.]*\).*/\1/p' <<<\"\$out\")
  [ -n \"\$score\" ] && awk -v s=\"\$score\" 'BEGIN {exit !(s < 4)}'"

# The hub as the unit runs it: the SAT is the emulator, on a port the group dialout may open (as
# the udev rule makes the real SAT's); its folders made as StateDirectory= and LogsDirectory= do.
tolvex-emulator --link "$com/com7" >"$work/emulator.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready$' "$work/emulator.out" && break; sleep 0.1; done
pty=$(readlink -f "$com/com7")
chgrp dialout "$pty" && chmod 0660 "$pty"
install -d -o tolvex-hub -g tolvex-hub -m 0755 /var/lib/tolvex-hub /var/log/tolvex-hub
as_service() {  # run in a subshell: it becomes the command
  cd /var/lib/tolvex-hub && umask 0027 &&
    exec setpriv --reuid=tolvex-hub --regid=tolvex-hub --init-groups --no-new-privs --inh-caps=-all \
      env -i PATH=/usr/bin:/bin TOLVEX_COM_DIR="$com" "$@"
}
(as_service sh -c "tolvex-cli /usr/lib/$triplet/libtolvex.so.2 VersaoDllTolvex >/dev/null &&
  sed -i -e 's/^SerialPortWindows=.*/SerialPortWindows=COM7/' -e '/^\[SAT_EMULATOR\]/,/^\[/ s/^Enable=0/Enable=1/' SAT.ini")
# Under strace, so that its system calls can be held against the unit's filter.
trace=$(mktemp -d /tmp/tolvex-deb-trace.XXXXXX) && chown tolvex-hub "$trace"
(as_service strace -f -qq -o "$trace/hub" /usr/bin/tolvex-hub --config /etc/tolvex/hub.json) >"$work/hub.out" 2>&1 &
pids+=($!)
for _ in $(seq 150); do grep -q 'pronto em' "$work/hub.out" && break; sleep 0.1; done
hub=$(ps -o pid= --ppid "${pids[-1]}" | tr -d ' ')
port=$(sed -n 's/.*pronto em https:\/\/127.0.0.1:\([0-9]*\).*/\1/p' "$work/hub.out")
check "the hub, started as tolvex-hub (in dialout), reads /etc/tolvex/hub.json and its TLS key" bash -c "
  cat '$work/hub.out'; [ -n '$port' ] && [ -n '$hub' ] && [ \"\$(ps -o user= -p '$hub')\" = tolvex-hub ] &&
  sed -n 's/^Groups://p' /proc/$hub/status | tr -s ' \t' '\n' | grep -qx \"\$(getent group dialout | cut -d: -f3)\""
check "the hub serves ConsultarSAT over HTTPS from the SAT" bash -c "
  out=\$(curl -sS --max-time 20 --cacert /etc/tolvex/hub-cert.pem -H 'Authorization: Bearer $token' \
    -d '{\"numeroSessao\": 42}' https://127.0.0.1:$port/v1/ConsultarSAT); echo \"\$out\"
  grep -q '\"codigo\":\"08000\"' <<<\"\$out\""
check "the hub's call log and Log folder are the service user's" bash -c "
  [ \"\$(stat -c %U /var/log/tolvex-hub/chamadas.log)\" = tolvex-hub ] && [ \"\$(stat -c %U /var/lib/tolvex-hub/Log)\" = tolvex-hub ]"
check "the hub's status page answers" bash -c "
  curl -sS --max-time 20 --cacert /etc/tolvex/hub-cert.pem https://127.0.0.1:$port/status | grep -q '<html'"
[ -n "$hub" ] && kill "$hub"
kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; pids=()

# The system calls the hub made, all of them allowed by the unit's SystemCallFilter= lines (a
# list allows, a list after ~ denies; groups expanded by systemd-analyze).
expand_calls() {  # expand_calls NAME...: the system calls of the names and groups given
  local n
  for n in "$@"; do
    case "$n" in
      @*) expand_calls $(systemd-analyze syscall-filter "$n" | sed -e 1d -e 's/#.*//') ;;
      *) echo "$n" ;;
    esac
  done
}
: >"$work/allowed"
while IFS= read -r filter; do
  case "$filter" in
    "~"*) expand_calls ${filter#"~"} | sort -u >"$work/denied" && sort -u "$work/allowed" | comm -23 - "$work/denied" >"$work/kept" && mv "$work/kept" "$work/allowed" ;;
    *) expand_calls $filter >>"$work/allowed" ;;
  esac
done < <(sed -n 's/^SystemCallFilter=//p' "$unit")
sort -u -o "$work/allowed" "$work/allowed"
{ grep -ohE '^[0-9]+ +[a-z_0-9]+\(' "$trace"/hub* | sed -E 's/^[0-9]+ +//; s/\($//'
  grep -ohE '<\.\.\. [a-z_0-9]+ resumed>' "$trace"/hub* | awk '{print $2}'; } | sort -u >"$work/used"
check "the hub's system calls ($(wc -l <"$work/used") kinds) are all allowed by the unit's SystemCallFilter=" bash -c "
  [ -s '$work/used' ] && [ -s '$work/allowed' ] && ! comm -23 '$work/used' '$work/allowed' | grep ."
rm -rf "$trace"

# ---------------------------------------------------------------- the purge
# A process holding the named lock keeps /run/tolvex; without one, the purge removes it.
env -u TOLVEX_LOCK_DIR tolvex-cli - hold-lock 60000 >"$work/hold.out" 2>&1 &
holder=$!; pids+=($holder)
for _ in $(seq 100); do grep -q '^locked$' "$work/hold.out" && break; sleep 0.1; done
check "purge of libtolvex2 while a process holds the lock keeps /run/tolvex" bash -c "
  grep -qx locked '$work/hold.out' && out=\$(apt_get purge ${packages[*]} 2>&1); echo \"\$out\"
  grep -q 'libtolvex2: /run/tolvex kept: a process holds a lock in it' <<<\"\$out\" && [ -d /run/tolvex ]"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; pids=()
check "install again, then purge" bash -c "
  apt_get install --no-install-recommends ${new_debs[*]} && apt_get purge ${packages[*]}"
check "nothing of ours is left after the purge" bash -c "
  left=\$(dpkg-query -W -f='\${Package} \${db:Status-Abbrev}\n' ${packages[*]} 2>/dev/null | awk '\$2 != \"un\"'); [ -z \"\$left\" ] || { echo \"\$left\"; exit 1; }
  for f in /etc/tolvex /run/tolvex /var/lib/tolvex-hub /var/log/tolvex-hub /usr/share/tolvex /usr/share/doc/tolvex-tools \
           /usr/lib/$triplet/cmake/tolvex /lib/udev/rules.d/99-tolvex.rules /usr/lib/tmpfiles.d/tolvex.conf \
           /lib/systemd/system/tolvex-hub.service /usr/lib/sysusers.d/tolvex-hub.conf \
           /etc/systemd/system/multi-user.target.wants/tolvex-hub.service; do
    [ ! -e \"\$f\" ] || { echo \"left: \$f\"; exit 1; }
  done
  ! ls /usr/lib/$triplet/libtolvex* /usr/include/tolvex.h /usr/bin/tolvex-* 2>/dev/null | grep . &&
  ! ldconfig -p | grep libtolvex"

rm -f "$mark"
if [ "$failed" -ne 0 ]; then echo "Debian package cycle: FAILED"; else echo "Debian package cycle: all passed"; fi
exit "$failed"
