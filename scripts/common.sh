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
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
}

zarvo_install_native_tools() {
  zarvo_install_missing cmake cmake g++ g++ make make python3 python3 pkg-config pkg-config \
    /usr/src/googletest/CMakeLists.txt googletest
}

# The Python package: pybind11, the interpreter's headers, pip, setuptools
# and pytest, all of Debian's /usr/bin/python3.
zarvo_install_python_tools() {
  zarvo_install_missing /usr/bin/python3 python3 /usr/include/python3.11/Python.h python3-dev \
    /usr/include/pybind11/pybind11.h pybind11-dev \
    /usr/lib/python3/dist-packages/pybind11/__init__.py python3-pybind11 \
    /usr/lib/python3/dist-packages/setuptools/__init__.py python3-setuptools \
    /usr/lib/python3/dist-packages/pip/__init__.py python3-pip \
    /usr/lib/python3/dist-packages/pytest/__init__.py python3-pytest
}

zarvo_build_native() {  # build dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S "$ZARVO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_CORPUS_DIR="$ZARVO_CORPUS_DIR" "$@" >/dev/null
  cmake --build "$dir" -j "$ZARVO_JOBS" >/dev/null
}
