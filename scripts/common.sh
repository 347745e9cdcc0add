# Shared by the scripts: where things are, installing tools, building.
ZARVO_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ZARVO_BUILD_ROOT=${ZARVO_BUILD_ROOT:-$ZARVO_ROOT/build}
ZARVO_JOBS=${ZARVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
# The sample corpus; every build configured here and every test program
# started from here is told it.
export ZARVO_CORPUS_DIR=${ZARVO_CORPUS_DIR:-$ZARVO_ROOT/../shared/corpus}
# Debian's interpreter, which sees the python3-* packages apt-get installs
# (another python3 may come first on PATH).
ZARVO_PYTHON3=/usr/bin/python3

# A script's usage is its header comment: the comment lines after the
# shebang, up to the first line that is not a comment, without their "# ".
zarvo_usage_text() {  # script
  awk 'NR == 1 && /^#!/ { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$1"
}

# Prints the running script's usage and exits: on standard output with
# status 0 when it was asked for, else on standard error with status 2.
zarvo_usage() {  # exit status (default 2)
  local status=${1:-2}
  if [ "$status" = 0 ]; then zarvo_usage_text "$0"; else zarvo_usage_text "$0" >&2; fi
  exit "$status"
}

# For a script whose arguments are all operands (a build directory, a
# group, a phase): -h or --help prints the usage, any other argument that
# starts with "-" is a usage error. "--" ends the script's own arguments.
zarvo_operands_only() {  # arguments...
  local argument
  for argument in "$@"; do
    case $argument in
      --) return 0 ;;
      -h|--help) zarvo_usage 0 ;;
      -*) zarvo_usage 2 ;;
    esac
  done
}

# Installs the Debian packages of the named groups that are missing (see
# scripts/install-tools.sh).
zarvo_install_tools() {  # groups...
  bash "$ZARVO_ROOT/scripts/install-tools.sh" "$@"
}

# Runs a command with its output in a log file; shows the log when it fails.
zarvo_logged() {  # log file, command...
  local log=$1; shift
  mkdir -p "$(dirname "$log")"
  if ! "$@" >"$log" 2>&1; then
    tail -n 100 "$log" >&2
    echo "failed: $* (log: $log)" >&2
    return 1
  fi
}

zarvo_duration() {  # seconds
  if [ "$1" -ge 60 ]; then printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); else printf '%d s' "$1"; fi
}

zarvo_configure_native() {  # build dir, extra cmake arguments...
  local dir=$1; shift
  zarvo_logged "$dir/configure.log" cmake -S "$ZARVO_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZARVO_CORPUS_DIR="$ZARVO_CORPUS_DIR" -DPython3_EXECUTABLE="$ZARVO_PYTHON3" -DPython_EXECUTABLE="$ZARVO_PYTHON3" "$@"
}

zarvo_build() {  # build dir, extra arguments of cmake --build (e.g. --target NAME)...
  local dir=$1; shift
  zarvo_logged "$dir/build.log" cmake --build "$dir" -j "$ZARVO_JOBS" "$@"
}

zarvo_build_native() {  # build dir, extra cmake arguments...
  zarvo_configure_native "$@" && zarvo_build "$1"
}

# Installs the Python package as a user does (pip, offline, without build
# isolation, for Debian's interpreter) into a folder of its own, with its
# console scripts in bin/; its build goes to the second folder.
zarvo_install_python_package() {  # target dir, build dir
  rm -rf "$1" "$2"
  ZARVO_JOBS=$ZARVO_JOBS ZARVO_PYTHON_BUILD_DIR="$2" \
    "$ZARVO_PYTHON3" -m pip install --quiet --root-user-action=ignore --no-build-isolation --no-deps --no-index \
    --target "$1" "$ZARVO_ROOT/python"
}
