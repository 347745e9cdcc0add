# Shared by the scripts: where things are, and installing what a fresh
# Debian machine lacks.
ZARVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZARVO_BUILD_ROOT=${ZARVO_BUILD_ROOT:-$ZARVO_ROOT/build}
ZARVO_JOBS=${ZARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The sample corpus; every build configured here is told it.
ZARVO_CORPUS_DIR=${ZARVO_CORPUS_DIR:-$ZARVO_ROOT/../shared/corpus}

# Installs the Debian packages whose marker file or command is missing.
# Arguments: pairs of "marker package".
zarvo_install_missing() {
  local missing=()
  while [ $# -ge 2 ]; do
    if ! command -v "$1" >/dev/null 2>&1 && [ ! -e "$1" ]; then missing+=("$2"); fi
    shift 2
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" != 0 ]; then
    echo "Not root: cannot install ${missing[*]}" >&2
    return 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

zarvo_install_native_tools() {
  zarvo_install_missing cmake cmake g++ g++ make make python3 python3 pkg-config pkg-config \
    /usr/src/googletest/CMakeLists.txt googletest
}

zarvo_build_native() {  # build dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$ZARVO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_CORPUS_DIR="$ZARVO_CORPUS_DIR" "$@" >/dev/null
  cmake --build "$dir" -j "$ZARVO_JOBS" >/dev/null
}
