#!/usr/bin/env bash
# Installs, with apt-get, the Debian packages that the named groups of work
# need and that this machine lacks:
#
#   bash scripts/install-tools.sh GROUP...
#
# As root it installs them; otherwise through `sudo -n` where that works;
# otherwise it prints one line naming the packages and exits 1. It prints
# what it installed. Exit status 2 for an unknown group.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zarvo_operands_only "$@"

# One line a group: its name, then what it needs as MARKER=PACKAGE. A marker
# that starts with "/" is a file, any other marker a command on PATH. An item
# "@NAME" is worked out by the function need_NAME once the items before it
# are installed: it prints MARKER=PACKAGE lines of its own.
TOOL_GROUPS=(
  "native  cmake=cmake g++=g++ make=make pkg-config=pkg-config /usr/bin/python3=python3 /usr/src/googletest/CMakeLists.txt=googletest /usr/include/zlib.h=zlib1g-dev"
  "test    clang=clang @clang_fuzzer_runtime valgrind=valgrind exiftool=libimage-exiftool-perl man=man-db groff=groff-base heif-enc=libheif-examples cwebp=webp /usr/bin/convert-im6.q16=imagemagick"
  "python  /usr/bin/python3=python3 /usr/include/python3.11/Python.h=python3-dev /usr/include/pybind11/pybind11.h=pybind11-dev /usr/lib/python3/dist-packages/pybind11/__init__.py=python3-pybind11 /usr/lib/python3/dist-packages/setuptools/__init__.py=python3-setuptools /usr/lib/python3/dist-packages/pip/__init__.py=python3-pip /usr/lib/python3/dist-packages/pytest/__init__.py=python3-pytest"
  "dask    /usr/lib/python3/dist-packages/dask/__init__.py=python3-dask /usr/lib/python3/dist-packages/distributed/__init__.py=python3-distributed"
  "report  chromium=chromium /usr/lib/python3/dist-packages/PIL/__init__.py=python3-pil"
  "bench   pkg-config=pkg-config strace=strace /usr/include/libexif/exif-data.h=libexif-dev /usr/include/exiv2/exiv2.hpp=libexiv2-dev /usr/include/taglib/mpegfile.h=libtag1-dev /usr/include/id3tag.h=libid3tag0-dev /usr/include/x86_64-linux-gnu/libheif/heif.h=libheif-dev /usr/include/liburing.h=liburing-dev"
  "python-bench /usr/lib/python3/dist-packages/mutagen/__init__.py=python3-mutagen /usr/lib/python3/dist-packages/piexif/__init__.py=python3-piexif /usr/lib/python3/dist-packages/exifread/__init__.py=python3-exifread /usr/lib/python3/dist-packages/PIL/__init__.py=python3-pil"
  "fresh-machine /usr/sbin/debootstrap=debootstrap git=git"
  "windows i686-w64-mingw32-g++-posix=g++-mingw-w64-i686 i686-w64-mingw32-objdump=binutils-mingw-w64-i686 wine=wine wineboot=wine /usr/lib/wine/wine=wine32:i386 llvm-dlltool=llvm lld-link=lld /usr/i686-w64-mingw32/lib/libz.a=libz-mingw-w64-dev x86_64-w64-mingw32-g++-posix=g++-mingw-w64-x86-64 x86_64-w64-mingw32-objdump=binutils-mingw-w64-x86-64 /usr/lib/wine/wine64=wine64 /usr/x86_64-w64-mingw32/lib/libz.a=libz-mingw-w64-dev"
  "bindings fpc=fpc /usr/share/fpcsrc=fpc-source mcs=mono-mcs mono=mono-runtime"
)

# libFuzzer's run-time library of the clang that is installed: Debian ships
# it apart, as libclang-rt-N-dev for clang N.
need_clang_fuzzer_runtime() {
  command -v clang >/dev/null 2>&1 || return 0
  local resource_dir major
  resource_dir=$(clang --print-resource-dir)
  if [ -n "$(find "$resource_dir/" -name 'libclang_rt.fuzzer*.a' -print -quit 2>/dev/null)" ]; then
    return 0
  fi
  major=$(clang -dumpversion | cut -d. -f1)
  echo "$resource_dir/lib/libclang_rt.fuzzer.a=libclang-rt-$major-dev"
}

present() {  # marker
  case $1 in
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null 2>&1 ;;
  esac
}

group_items() {  # group
  local line words
  for line in "${TOOL_GROUPS[@]}"; do
    read -r -a words <<<"$line"
    if [ "${words[0]}" = "$1" ]; then
      printf '%s\n' "${words[@]:1}"
      return 0
    fi
  done
  return 1
}

as_root=()
updated=0
log=$ZARVO_BUILD_ROOT/install-tools.log

# Sets as_root to the prefix that runs a command as root, or prints the one
# line naming the packages and exits.
need_root() {  # packages...
  if [ "$(id -u)" = 0 ]; then
    as_root=()
  elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    as_root=(sudo -n)
  else
    echo "Missing Debian packages: $*; install them as root (apt-get install $*), then run this again." >&2
    exit 1
  fi
}

apt() {  # apt-get arguments...
  mkdir -p "$(dirname "$log")"
  if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout=600 -q -y "$@" >>"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "apt-get $* failed (log: $log)" >&2
    exit 1
  fi
}

install_packages() {  # packages...
  # Each package once, in the order first named.
  mapfile -t packages < <(printf '%s\n' "$@" | awk 'NF && !seen[$0]++')
  set -- "${packages[@]}"
  [ $# -gt 0 ] || return 0
  need_root "$@"
  local package
  for package in "$@"; do
    if [[ $package == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
      echo "Adding the i386 architecture (for $package)"
      "${as_root[@]}" dpkg --add-architecture i386
      updated=0
    fi
  done
  if [ "$updated" = 0 ]; then
    apt update
    updated=1
  fi
  echo "Installing: $*"
  apt install "$@"
  dpkg-query -W -f='  installed ${binary:Package} ${Version}\n' "$@" 2>/dev/null || true
}

[ $# -gt 0 ] || zarvo_usage

items=()
for group in "$@"; do
  group_items "$group" >/dev/null || { echo "install-tools: unknown group $group (groups: ${TOOL_GROUPS[*]%% *})" >&2; exit 2; }
  mapfile -t -O "${#items[@]}" items < <(group_items "$group")
done

# Missing packages are gathered and installed together; an "@" item first
# installs what is gathered, since it looks at what is installed.
missing=()
for item in "${items[@]}"; do
  if [[ $item == @* ]]; then
    install_packages "${missing[@]}"
    missing=()
    mapfile -t derived < <("need_${item#@}")
    for pair in "${derived[@]}"; do
      present "${pair%%=*}" || missing+=("${pair#*=}")
    done
  elif ! present "${item%%=*}"; then
    missing+=("${item#*=}")
  fi
done
install_packages "${missing[@]}"
