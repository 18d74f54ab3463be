#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tries the Debian package as a user would, in a fresh Debian root: made
# with debootstrap (minbase, this machine's release, from the Debian mirror
# its apt sources name), with the tools a desktop checks with
# (desktop-file-utils, shared-mime-info, xdg-utils), then
#   apt-get install ./pelkran_<version>_<arch>.deb
# and checks that both programs answer --version with the package's
# version, that the desktop database offers the desktop file for both
# archive types and `xdg-mime query default` names it, that the MIME
# database knows the types; then purges it and checks that nothing of it is
# left: none of its files, no mention in the desktop and MIME databases,
# no file anywhere with its name. Then, its dependencies staying, installs
# and purges it once more: the root must hold the same files with the same
# contents as before. Last, `apt-get autoremove --purge` takes the
# dependencies away, and what their own scripts leave is shown.
#   try-package.sh [DEB]
# DEB defaults to the newest pelkran_*.deb in the checkout (what
# scripts/package.sh leaves there). Needs root; the root is made below
# /var/tmp and removed at the end (KEEP_ROOT=1 keeps it).
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
deb=${1:-$(ls -t "$source_dir"/pelkran_*.deb 2>/dev/null | head -n 1)}
if [ -z "$deb" ] || [ ! -f "$deb" ]; then
  echo "try-package.sh: no package; scripts/package.sh makes one" >&2
  exit 2
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
if [ "$(id -u)" -ne 0 ]; then
  echo "try-package.sh: needs root (debootstrap, chroot)" >&2
  exit 2
fi
for tool in debootstrap dpkg-deb chroot; do
  command -v $tool >/dev/null 2>&1 || {
    echo "try-package.sh: $tool is missing (apt-get install debootstrap)" >&2
    exit 2
  }
done

package=$(dpkg-deb --field "$deb" Package)
version=$(dpkg-deb --field "$deb" Version)
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
# The mirror: the first address this machine's apt sources give for the
# release (deb822 .sources files or one-line sources.list).
mirror=$(
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      awk -v suite="$codename" '
        /^URIs:/ { uri = $2 }
        /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) found = 1 }
        /^$/ { if (found && uri) print uri; uri = ""; found = 0 }
        END { if (found && uri) print uri }' "$f"
    done
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } |
      awk -v suite="$codename" '$1 == "deb" { u = $2; if ($2 ~ /^\[/) { for (i = 2; i <= NF && $i !~ /\]$/; i++); u = $(i + 1); s = $(i + 2) } else s = $3; if (s == suite) print u }'
  } | head -n 1
)
if [ -z "$mirror" ]; then
  echo "try-package.sh: no Debian mirror for $codename in the apt sources" >&2
  exit 2
fi

root=$(mktemp -d /var/tmp/pelkran-try.XXXXXX)
cleanup() {
  rm -f "$root".before "$root".after "$root".files "$root".install.log "$root".debootstrap.log \
    "$root".installed-before "$root".installed-after
  if mountpoint -q "$root/dev/pts"; then umount "$root/dev/pts"; fi
  if mountpoint -q "$root/proc"; then umount "$root/proc"; fi
  if mountpoint -q "$root/proc" || mountpoint -q "$root/dev/pts"; then
    echo "try-package.sh: $root/proc or dev/pts is still mounted; $root left" >&2
  elif [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "the root is kept: $root"
  else
    rm -rf --one-file-system "$root"
  fi
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }
failures=0
check() { # check WHAT COMMAND...: runs it, says ok or FAIL
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAIL: $what"
    failures=$((failures + 1))
  fi
}
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/root LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
# Every file and link of the root, leaving out what apt, dpkg and the
# logs keep for themselves.
root_files() {
  in_root find / -xdev \( -path /proc -o -path /dev -o -path /tmp -o -path /var/cache -o -path /var/lib/apt \
    -o -path /var/lib/dpkg -o -path /var/log -o -path /root \) -prune -o \( -type f -o -type l \) -print |
    LC_ALL=C sort
}
# The same with each file's checksum (a link's target).
root_contents() {
  root_files | while IFS= read -r f; do
    if [ -L "$root$f" ]; then
      echo "$f -> $(readlink "$root$f")"
    else
      echo "$f $(md5sum <"$root$f" | cut -d' ' -f1)"
    fi
  done
}

step "package: $(basename "$deb") ($package $version)"
step "debootstrap --variant=minbase $codename $root $mirror"
debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 || {
  tail -n 20 "$root.debootstrap.log" >&2
  rm -f "$root.debootstrap.log"
  exit 1
}
tail -n 1 "$root.debootstrap.log"
rm -f "$root.debootstrap.log"

# The same sources as this machine for the release, its updates and its
# security fixes, and the same view of a mirror that serves a dated
# snapshot (whose Release files may be past their Valid-Until).
rm -f "$root/etc/apt/sources.list"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] && grep -q "^Suites:.*\b$codename\b" "$f" && cp "$f" "$root/etc/apt/sources.list.d/"
done
[ -n "$(ls "$root/etc/apt/sources.list.d/" 2>/dev/null)" ] ||
  echo "deb $mirror $codename main" >"$root/etc/apt/sources.list"
for key in Acquire::Check-Valid-Until Acquire::Check-Date; do
  value=$(apt-config dump "$key" | sed -n "s/^$key \"\(.*\)\";/\1/p")
  [ -n "$value" ] && echo "$key \"$value\";" >>"$root/etc/apt/apt.conf.d/99try-package"
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"

step "apt-get install desktop-file-utils shared-mime-info xdg-utils"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends desktop-file-utils shared-mime-info xdg-utils >/dev/null
root_files >"$root.before"

step "apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get install -y "./tmp/$(basename "$deb")" >"$root.install.log" 2>&1 || {
  cat "$root.install.log" >&2
  exit 1
}
grep -E '^(Setting up|Processing triggers for|[0-9]+ upgraded)' "$root.install.log" | grep -E "$package|triggers|upgraded"
rm -f "$root.install.log"
in_root dpkg-query -L "$package" | LC_ALL=C sort >"$root.files"

step "checks"
out=$(in_root pelkran-cli --version)
echo "pelkran-cli --version: $out"
check "pelkran-cli --version is $version" test "$out" = "pelkran-cli $version"
out=$(in_root pelkran --version 2>/dev/null)
echo "pelkran --version: $out"
check "pelkran --version is $version" test "$out" = "Pelkran $version"
desktop=$(in_root sh -c 'ls /usr/share/applications/*.desktop | xargs grep -l "^Exec=pelkran "' | xargs -n1 basename)
echo "desktop file: $desktop"
for type in application/x-bethesda-bsa application/x-bethesda-ba2; do
  line=$(grep "^$type=" "$root/usr/share/applications/mimeinfo.cache" || true)
  echo "mimeinfo.cache: $line"
  check "the desktop database offers $desktop for $type" grep -q "^$type=.*$desktop" "$root/usr/share/applications/mimeinfo.cache"
  out=$(in_root xdg-mime query default "$type")
  echo "xdg-mime query default $type: $out"
  check "xdg-mime names $desktop for $type" test "$out" = "$desktop"
  check "the MIME database knows $type" test -f "$root/usr/share/mime/$type.xml"
done
for f in /usr/share/man/man1/pelkran.1.gz /usr/share/man/man1/pelkran-cli.1.gz \
  /usr/share/bash-completion/completions/pelkran-cli /usr/share/metainfo/"${desktop%.desktop}".metainfo.xml; do
  check "$f installed" test -f "$root$f"
done

step "apt-get purge $package"
in_root apt-get purge -y "$package" 2>&1 | grep -E "^(Removing|Purging|Processing triggers)" || true
left=0
while IFS= read -r f; do
  [ -n "$f" ] || continue
  # Folders shared with other packages stay; files of the package do not.
  if [ -e "$root$f" ] && [ ! -d "$root$f" ]; then
    echo "left: $f"
    left=$((left + 1))
  fi
done <"$root.files"
check "none of the package's $(grep -c . "$root.files") paths left but shared folders" test "$left" -eq 0
check "dpkg knows no $package" sh -c "! chroot '$root' dpkg-query -W -f='\${Status}' '$package' 2>/dev/null | grep -q installed"
check "the desktop database no longer names it" sh -c "! grep -q '$desktop' '$root/usr/share/applications/mimeinfo.cache' 2>/dev/null"
check "the MIME database no longer knows the types" sh -c "! ls '$root'/usr/share/mime/application/x-bethesda-* >/dev/null 2>&1"
out=$(in_root xdg-mime query default application/x-bethesda-bsa || true)
check "xdg-mime names no program for application/x-bethesda-bsa" test -z "$out"
named=$(in_root find / -xdev \( -path /proc -o -path /tmp \) -prune -o \( -iname "*pelkran*" -o -iname "*bethesda*" \) -print)
[ -z "$named" ] || echo "$named"
check "no file anywhere is named after it" test -z "$named"

step "apt-get install ./$(basename "$deb") and purge again, the dependencies staying"
root_contents >"$root.installed-before"
in_root apt-get install -y -qq "./tmp/$(basename "$deb")" >/dev/null 2>&1
check "installed again" sh -c "chroot '$root' dpkg-query -W -f='\${Status}' '$package' | grep -q 'install ok installed'"
in_root apt-get purge -y -qq "$package" >/dev/null 2>&1
root_contents >"$root.installed-after"
changed=$(LC_ALL=C diff "$root.installed-before" "$root.installed-after" || true)
[ -z "$changed" ] || { echo "changed by installing and purging it:"; echo "$changed"; }
check "the root holds the same $(grep -c . "$root.installed-before") files with the same contents as before" test -z "$changed"

step "apt-get autoremove --purge"
in_root apt-get autoremove --purge -y -qq >/dev/null 2>&1
root_files >"$root.after"
extra=$(LC_ALL=C comm -13 "$root.before" "$root.after")
if [ -n "$extra" ]; then
  echo "left by the dependencies' own scripts (system users, dbus), none of them the package's:"
  echo "$extra"
fi
rm -f "$root.before" "$root.after" "$root.files" "$root.installed-before" "$root.installed-after"
echo
if [ "$failures" -gt 0 ]; then
  echo "try-package.sh: $failures check(s) failed"
  exit 1
fi
echo "try-package.sh: every check passed"
