#!/usr/bin/env bash
# The installable program: the man pages render without warnings, the desktop
# entry is valid, and the .deb that cpack builds from BUILD_DIR installs into
# a scratch root (dpkg --root), runs from there and removes cleanly.
# Usage: package.sh BUILD_DIR SOURCE_DIR
set -u
build=${1:?usage: package.sh BUILD_DIR SOURCE_DIR}
source_dir=${2:?usage: package.sh BUILD_DIR SOURCE_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Each page renders, and groff and man have nothing to say about it.
for page in quillgate quillgated qgctl; do
  file="$build/man/$page.1.gz"
  [ -s "$file" ] || fail "$file was not built"
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$file" >"$work/page" 2>"$work/warnings"
  [ -s "$work/warnings" ] && fail "man -l $page: $(cat "$work/warnings")"
  grep -q "^NAME" "$work/page" || fail "man -l $page shows no NAME section"
done

desktop-file-validate "$source_dir/data/linux/quillgate.desktop" >"$work/warnings" 2>&1 ||
  fail "desktop-file-validate: $(cat "$work/warnings")"
[ -s "$work/warnings" ] && fail "desktop-file-validate: $(cat "$work/warnings")"

# The package: built from this build folder into a scratch folder.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  fail "cpack: $(tail -20 "$work/cpack.log")"
deb=$(find "$work/out" -maxdepth 1 -name '*.deb' | head -1)
if [ -z "$deb" ]; then
  fail "cpack made no .deb"
  exit 1
fi
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libssl3 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
dpkg-deb -c "$deb" >"$work/contents"
for path in ./usr/bin/quillgated ./usr/bin/qgctl ./usr/share/man/man1/qgctl.1.gz \
  ./usr/share/man/man1/quillgated.1.gz ./usr/lib/systemd/user/quillgated.service \
  ./usr/share/bash-completion/completions/qgctl ./usr/share/doc/quillgate/copyright \
  ./usr/share/icons/hicolor/48x48/apps/quillgate.png ./usr/share/quillgate/language.dat; do
  grep -q " $path\$" "$work/contents" || fail "the package lacks $path"
done
dpkg-deb -x "$deb" "$work/unpacked"
file "$work/unpacked/usr/bin/qgctl" | grep -q "not stripped" && fail "qgctl is not stripped"

# A scratch root with an empty package database: the package's libraries come
# from this machine (they are not in the root), so its dependencies are
# forced; there are no maintainer scripts to run inside the root.
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg=(dpkg --root="$root" --log=/dev/null --force-not-root --force-depends --force-script-chrootless)
"${dpkg[@]}" -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$work/dpkg.log")"
version=$("$root/usr/bin/qgctl" --version 2>&1)
[[ "$version" == "qgctl "* ]] || fail "qgctl --version from the root gave: $version"
"$root/usr/bin/quillgated" --version >/dev/null 2>&1 || fail "quillgated --version failed"
"${dpkg[@]}" -r quillgate >"$work/dpkg.log" 2>&1 || fail "dpkg -r: $(cat "$work/dpkg.log")"
left=$(find "$root/usr" -type f 2>/dev/null)
[ -z "$left" ] || fail "dpkg -r left files behind: $left"

[ $failed -eq 0 ] && echo "package: ok"
exit $failed
