#!/usr/bin/env bash
# Builds a Free Pascal compiler for 32-bit Windows (i386-win32) and its
# run-time units from Debian's sources (fpc-source), with Debian's fpc:
#
#   tests/bindings/build-fpc-win32.sh OUT_DIR
#
# Leaves OUT_DIR/ppcross386 and the units in OUT_DIR/units, and does nothing
# when they are there already. The compiler links Windows programs with its
# own linker, so nothing else is needed. Exit status 77 with a last line
# "SKIPPED: <reason>" when fpc or its sources are missing.
set -euo pipefail

out=$1
skip() {
  echo "SKIPPED: $*"
  exit 77
}

command -v fpc >/dev/null 2>&1 || skip "fpc not installed (Debian package fpc)"
version=$(fpc -iV)
source_dir=/usr/share/fpcsrc/$version
[ -d "$source_dir/compiler" ] && [ -d "$source_dir/rtl/win32" ] ||
  skip "no Free Pascal $version sources in $source_dir (Debian package fpc-source)"
messages=$(find /usr/lib -path "*/fpc/$version/msg/errore.msg" -print -quit)
[ -n "$messages" ] || skip "the compiler's English messages (errore.msg) of Free Pascal $version are missing"

compiler=$out/ppcross386
units=$out/units
if [ -x "$compiler" ] && [ -f "$units/sysutils.ppu" ] && [ -f "$units/classes.ppu" ]; then
  exit 0
fi
rm -rf "$out"
mkdir -p "$out/work" "$units"

# The compiler's message tables, then the compiler itself, built by the
# x86-64 compiler with the i386 code generator.
cd "$source_dir/compiler"
fpc -v0 -FU"$out/work" -FE"$out/work" utils/msg2inc.pp
(cd "$out/work" && ./msg2inc "$messages" msg msg >/dev/null)
fpc -v0 -di386 -Fux86 -Fui386 -Fusystems -Fuutils -Fix86 -Fii386 -Fisystems -Fi"$out/work" \
  -FU"$out/work" -FE"$out/work" -o"$out/work/ppcross386" pp.pas
mv "$out/work/ppcross386" "$compiler"

# The run-time units: the system unit, objpas, then everything buildrtl
# names (sysutils, classes, windows, ...).
cd "$source_dir/rtl/win32"
ppc=("$compiler" -n -v0 -Twin32 -Pi386 -FE"$units" -FU"$units" -Fu"$units"
     -Fi../inc -Fi../i386 -Fi../win -Fi. -Fu../inc -Fu../i386 -Fu../win -Fu../objpas)
"${ppc[@]}" -Us -Sg system.pp
"${ppc[@]}" -I../objpas ../objpas/objpas.pp
"${ppc[@]}" -Fi../objpas/sysutils -Fi../objpas/classes -I../objpas -I../win/wininc -Fu../win/wininc \
  -Fu../win -I../inc buildrtl.pp
rm -rf "$out/work"
echo "Built Free Pascal $version for i386-win32 in $out"
