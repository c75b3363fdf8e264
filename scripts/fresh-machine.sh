#!/usr/bin/env bash
# Runs the README's test command (./test.sh) as a new user would: in a fresh
# minimal Debian of the release this machine runs, made with debootstrap from
# the mirror of this machine's own apt sources, on a fresh clone of this
# repository, as root. A machine that already has the build packages would
# hide one missing from scripts/packages.txt; this one has none of them.
#   scripts/fresh-machine.sh [REPO]    (REPO defaults to this checkout)
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
repo="$(cd "${1:-$top}" && pwd)"

fail() { echo "fresh-machine: $*" >&2; exit 1; }

[[ $(id -u) -eq 0 ]] || fail "cannot make a chroot here: it needs root"
[[ -r /etc/os-release ]] || fail "cannot make a chroot here: no /etc/os-release names the release"
# shellcheck disable=SC1091
. /etc/os-release
suite="${VERSION_CODENAME:-}"
[[ "${ID:-}" == debian && -n "$suite" ]] || fail "cannot make a chroot here: this machine runs ${PRETTY_NAME:-an unknown system}, not a Debian release"

# The first Debian mirror of the apt sources that serves this release's main.
mirror_of_sources() {
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -r "$f" ]] || continue
    awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) != suite) next
        for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; exit } }' "$f"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -r "$f" ]] || continue
    # deb822 stanzas, separated by blank lines.
    awk -v suite="$suite" '
      function flush() { if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") &&
                             (" " comps " ") ~ / main / && enabled != "no") { split(uris, u, " "); print u[1]; found = 1 }
                         types = suites = comps = uris = ""; enabled = "yes" }
      BEGIN { enabled = "yes" }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); if (found) exit; next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "")
        if (key == "types") types = $0; else if (key == "uris") uris = $0
        else if (key == "suites") suites = $0; else if (key == "components") comps = $0
        else if (key == "enabled") enabled = tolower($0) }
      END { if (!found) flush() }' "$f"
  done
}
mirror="$(mirror_of_sources | head -n1)"
[[ -n "$mirror" ]] || fail "cannot make a chroot here: no apt source under /etc/apt serves '$suite main'"

if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null ||
    fail "cannot make a chroot here: debootstrap cannot be installed"
fi

root="$(mktemp -d "${TMPDIR:-/var/tmp}/vostrak-fresh.XXXXXX")"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
  done
  # Never remove through a mount that is still there.
  if ! findmnt -rn -o TARGET | grep -q "^$root/"; then
    rm -rf --one-file-system "$root"
  else
    echo "fresh-machine: left $root behind: something is still mounted in it" >&2
  fi
}
trap cleanup EXIT
mount_in() { # mount_in TARGET MOUNT-ARGS...
  local target="$root$1"; shift
  mkdir -p "$target"
  mount "$@" "$target" || fail "cannot make a chroot here: mount $* $target failed"
  mounted+=("$target")
}

echo "fresh-machine: debootstrap $suite (minbase) from $mirror"
start=$SECONDS
# git for the clone; ca-certificates so apt and git can reach https mirrors.
if ! debootstrap --variant=minbase --include=git,ca-certificates "$suite" "$root" "$mirror" \
    >"$root.debootstrap.log" 2>&1; then
  tail -20 "$root.debootstrap.log" >&2; rm -f "$root.debootstrap.log"
  fail "cannot make a chroot here: debootstrap of $suite from $mirror failed"
fi
rm -f "$root.debootstrap.log"
echo "fresh-machine: chroot made in $((SECONDS - start)) s"

mount_in /proc -t proc proc
mount_in /sys -t sysfs sysfs
mount_in /dev --bind /dev
mount_in /dev/pts --bind /dev/pts
# The repository's commits only (a work tree or a worktree's link would not
# resolve inside); the clone inside is made from them.
git clone -q --mirror "$repo" "$root/src.git"
cp -L /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# A clean environment, as a fresh login would have it. The package installs
# are long: the whole run goes to a log, and its end is shown.
log="$root.log"
status=0
chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  LANG=C.UTF-8 TERM=dumb /bin/bash -euo pipefail -c '
    git config --global --add safe.directory "*"
    git clone -q /src.git /root/vostrak
    cd /root/vostrak
    echo "fresh-machine: testing $(git log --oneline -1)"
    ./test.sh' >"$log" 2>&1 || status=$?
grep -m1 '^fresh-machine: testing' "$log" || true
if ((status != 0)); then
  tail -n 150 "$log"
  rm -f "$log"
  fail "the README's test command failed on a fresh $suite (exit $status, after $((SECONDS - start)) s)"
fi
tail -n 4 "$log"
rm -f "$log"
echo "fresh-machine: passed in $((SECONDS - start)) s"
