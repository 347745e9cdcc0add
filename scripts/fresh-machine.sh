#!/usr/bin/env bash
# Shows that README's two set-up commands work on a bare machine: makes a
# minimal Debian 12 root file system (debootstrap --variant=minbase
# bookworm), puts a clean clone of this repository and ../shared beside each
# other in it, and runs there, as root in a chroot, `bash scripts/dump.sh`
# and then `bash scripts/test.sh`. For each it prints the wall time, the exit
# status, the Debian packages it added and the disk use of the root.
#
#   bash scripts/fresh-machine.sh [--keep] [REF]      (as root; REF default HEAD)
#
# The clone is of the committed REF: changes not committed are not tried.
# The bare root is kept as a tarball in build/fresh-machine/ so that a rerun
# skips debootstrap; every run starts from a freshly extracted root, which is
# removed at the end unless --keep is given. ZARVO_JOBS and FUZZ_SECONDS,
# when set, are passed to the commands. Exits 1 when either command failed.
# Not part of scripts/test.sh: it takes as long as the test command on a
# bare machine, installing included.
set -euo pipefail
jobs_given=${ZARVO_JOBS:-}
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

keep=0
ref=HEAD
while [ $# -gt 0 ]; do
  case $1 in
    --keep) keep=1 ;;
    -h|--help) zarvo_usage 0 ;;
    -*) zarvo_usage ;;
    *) ref=$1 ;;
  esac
  shift
done

if [ "$(id -u)" != 0 ]; then
  echo "fresh-machine.sh makes a root file system and mounts into it: run it as root." >&2
  exit 1
fi
zarvo_install_tools fresh-machine

mkdir -p "$ZARVO_BUILD_ROOT/fresh-machine"
work=$(cd "$ZARVO_BUILD_ROOT/fresh-machine" && pwd -P)  # as /proc shows the chroot's root
cache=$work/bookworm-minbase.tar.gz
root=$work/root
shared=$ZARVO_ROOT/../shared
commit=$(git -C "$ZARVO_ROOT" rev-parse --verify "$ref^{commit}")

# ---- Mounts, and leaving nothing behind ----
mounts=()  # in the order mounted

mounted_under_root() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { print $2 }' /proc/self/mounts
}

stop_processes_in_root() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}; pid=${pid%/root}
    [ "$(readlink "$link" 2>/dev/null)" = "$root" ] && kill -KILL "$pid" 2>/dev/null || true
  done
}

unmount_all() {
  local point i
  stop_processes_in_root
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[$i]}" 2>/dev/null || umount -l "${mounts[$i]}" 2>/dev/null || true
  done
  mounts=()
  # Whatever an earlier run that was killed left mounted, deepest first.
  while read -r point; do
    [ -n "$point" ] && { umount "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true; }
  done < <(mounted_under_root | sort -r)
}

remove_root() {
  unmount_all
  if [ -n "$(mounted_under_root)" ]; then
    echo "fresh-machine: still mounted under $root; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}

cleanup() {
  local status=$?
  trap - EXIT INT TERM
  unmount_all
  if [ "$keep" = 0 ]; then remove_root || status=1; else echo "Root kept in $root"; fi
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mount_into_root() {  # mount arguments..., mount point inside the root
  local point=$root${*: -1}
  mount "${@:1:$#-1}" "$point"
  mounts+=("$point")
}

# ---- The bare root ----
if [ ! -f "$cache" ]; then
  echo "== debootstrap --variant=minbase bookworm (once; kept as $cache)"
  rm -rf --one-file-system "$work/bootstrap"
  start=$SECONDS
  zarvo_logged "$work/debootstrap.log" debootstrap --variant=minbase bookworm "$work/bootstrap"
  tar -C "$work/bootstrap" --numeric-owner -czf "$cache.partial" .
  mv "$cache.partial" "$cache"
  rm -rf --one-file-system "$work/bootstrap"
  echo "   $((SECONDS - start)) s"
fi
remove_root
mkdir -p "$root"
tar -C "$root" --numeric-owner -xzf "$cache"

in_root() {  # command...: run in the chroot with a clean environment
  local env=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin TERM=dumb)
  if [ -n "$jobs_given" ]; then env+=("ZARVO_JOBS=$jobs_given"); fi
  if [ -n "${FUZZ_SECONDS:-}" ]; then env+=("FUZZ_SECONDS=$FUZZ_SECONDS"); fi
  chroot "$root" /usr/bin/env -i "${env[@]}" "$@"
}

packages() {  # file to write the installed packages to
  in_root dpkg-query -W -f='${binary:Package}\n' | sort >"$1"
}

disk_use() {
  du -sxm "$root" | cut -f1
}

# ---- The clone and ../shared, beside each other ----
echo "== clean clone of $ref ($commit) and ../shared into $root/work"
if [ -n "$(git -C "$ZARVO_ROOT" status --porcelain --untracked-files=no)" ]; then
  echo "   note: changes not committed are not part of the check"
fi
git clone --quiet --no-checkout "$ZARVO_ROOT" "$root/work/zarvo"
git -C "$root/work/zarvo" checkout --quiet --detach "$commit"
if [ -d "$shared" ]; then
  mkdir -p "$root/work/shared"
  cp -a "$shared/." "$root/work/shared/"
else
  echo "   note: no ../shared beside the clone: the tests that need its corpus skip"
fi
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_into_root -t proc proc /proc
mount_into_root -t sysfs sysfs /sys
mount_into_root --bind /dev /dev
mount_into_root --bind /dev/pts /dev/pts
mount_into_root -t tmpfs -o mode=1777 tmpfs /dev/shm

packages "$work/packages-bare.txt"
disk_bare=$(disk_use)
echo "   bare root with the clone and ../shared: $(wc -l <"$work/packages-bare.txt") packages, $disk_bare MiB"

# ---- README's two commands ----
names=() statuses=() times=() added=() disks=()
previous=$work/packages-bare.txt
step=0
for command in "bash scripts/dump.sh" "bash scripts/test.sh"; do
  step=$((step + 1))
  log=$work/command-$step.log
  echo "== $command   (in /work/zarvo; output also in $log)"
  start=$(date +%s)
  status=0
  in_root /bin/bash -c "cd /work/zarvo && $command" 2>&1 </dev/null | tee "$log" || status=${PIPESTATUS[0]}
  elapsed=$(($(date +%s) - start))
  packages "$work/packages-$step.txt"
  mapfile -t new < <(comm -13 "$previous" "$work/packages-$step.txt")
  previous=$work/packages-$step.txt
  disk=$(disk_use)
  echo "== $command: exit status $status, $(zarvo_duration "$elapsed") wall time"
  echo "   packages added (${#new[@]}):"
  echo "${new[*]:-none}" | fold -s -w 100 | sed 's/^/     /'
  echo "   disk use of the root: $disk MiB (bare, with the clone: $disk_bare MiB); build/: $(du -sxm "$root/work/zarvo/build" 2>/dev/null | cut -f1 || echo 0) MiB"
  names+=("$command") statuses+=("$status") times+=("$(zarvo_duration "$elapsed")")
  added+=("${#new[@]}") disks+=("$disk")
done

echo
echo "Bare Debian 12 (debootstrap --variant=minbase bookworm), $(nproc) processors${jobs_given:+, ZARVO_JOBS=$jobs_given}${FUZZ_SECONDS:+, FUZZ_SECONDS=$FUZZ_SECONDS}, clone of $commit:"
echo
echo "| command | exit status | wall time | packages added | disk use of the root after (bare, with the clone: $disk_bare MiB) |"
echo "|---|---:|---:|---:|---:|"
failed=0
for i in "${!names[@]}"; do
  echo "| \`${names[$i]}\` | ${statuses[$i]} | ${times[$i]} | ${added[$i]} | ${disks[$i]} MiB |"
  [ "${statuses[$i]}" = 0 ] || failed=1
done
exit "$failed"
