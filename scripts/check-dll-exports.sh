#!/usr/bin/env bash
# Checks the interface of a built Zarvo.dll:
#   - the export table holds exactly the seven functions, undecorated, at
#     ordinals 1 to 7 with ordinal base 1, then ZarvoRead at 8,
#     ZarvoMessage at 9, the batch reader ZarvoReadBatch at 10 and
#     ZarvoVersion at 11, and nothing else;
#   - the DLL imports from KERNEL32.dll, OLEAUT32.dll and msvcrt.dll only
#     (so libgcc and libstdc++ are linked in, not needed beside it).
#
# Usage: scripts/check-dll-exports.sh path/to/Zarvo.dll
# Uses OBJDUMP when set, else x86_64-w64-mingw32-objdump (which reads both
# widths) or i686-w64-mingw32-objdump. Exit status 0 when
# everything holds, 1 on a mismatch, 2 on a usage or tool problem.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
zarvo_operands_only "$@"

dll="${1:-}"
[[ -n "$dll" && -f "$dll" ]] || zarvo_usage
# The 64-bit binutils read both widths; the 32-bit ones only their own.
if [[ -z "${OBJDUMP:-}" ]] && command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1; then
    OBJDUMP=x86_64-w64-mingw32-objdump
fi
objdump="${OBJDUMP:-i686-w64-mingw32-objdump}"
if ! command -v "$objdump" >/dev/null 2>&1; then
    echo "error: $objdump not found" >&2
    exit 2
fi

# In ordinal order from 1.
expected_exports=(Utf16Rev MotoIntelRev NormalToSynSafe SynSafeToNormal ErrCodeToString EnumExifTags EnumID3Tags
                  ZarvoRead ZarvoMessage ZarvoReadBatch ZarvoVersion)
allowed_imports=(kernel32.dll oleaut32.dll msvcrt.dll)

headers="$("$objdump" -p "$dll")"
status=0

# ---- Exports ----
base="$(awk '/^Ordinal Base/ { print $3; exit }' <<<"$headers")"
if [[ -z "$base" ]]; then
    echo "FAIL: no export table in $dll"
    exit 1
fi
address_hex="$(awk '/^Number in:/ { inside = 1; next }
                    inside && /Export Address Table/ { print $NF; exit }' <<<"$headers")"
address_count=$((16#${address_hex:-0}))

# "[Ordinal/Name Pointer] Table" lines: "[   k] Name". Older binutils print k
# without the ordinal base, newer ones with it; an index 0 can only be the
# unbiased form, since ordinals start at the base.
mapfile -t named < <(awk '/^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
                          inside && /^[ \t]*$/ { exit }
                          inside { line = $0; sub(/^[ \t]*\[ */, "", line); split(line, part, /\] */);
                                   print part[1] + 0, part[2] }' <<<"$headers")
bias=0
for entry in "${named[@]}"; do
    if [[ "${entry%% *}" == "0" ]]; then bias="$base"; fi
done

declare -A ordinal_of=()
echo "Exports of $dll (ordinal base $base, $address_count addresses):"
for entry in "${named[@]}"; do
    index="${entry%% *}"
    name="${entry#* }"
    ordinal=$((index + bias))
    ordinal_of["$name"]="$ordinal"
done
for name in "${!ordinal_of[@]}"; do
    printf '  %3d  %s\n' "${ordinal_of[$name]}" "$name"
done | sort -n

if [[ "$base" != "1" ]]; then
    echo "FAIL: ordinal base is $base, not 1"
    status=1
fi
if [[ "$address_count" != "${#expected_exports[@]}" ]]; then
    echo "FAIL: $address_count exported addresses, expected ${#expected_exports[@]} (an export without a name counts)"
    status=1
fi
if [[ "${#named[@]}" != "${#expected_exports[@]}" ]]; then
    echo "FAIL: ${#named[@]} exported names, expected ${#expected_exports[@]}"
    status=1
fi
for i in "${!expected_exports[@]}"; do
    name="${expected_exports[$i]}"
    want=$((i + 1))
    got="${ordinal_of[$name]:-}"
    if [[ -z "$got" ]]; then
        echo "FAIL: $name is not exported under that exact name"
        status=1
    elif [[ "$got" != "$want" ]]; then
        echo "FAIL: $name has ordinal $got, expected $want"
        status=1
    fi
done
for name in "${!ordinal_of[@]}"; do
    known=0
    for wanted in "${expected_exports[@]}"; do [[ "$name" == "$wanted" ]] && known=1; done
    if [[ "$known" == 0 ]]; then
        echo "FAIL: unexpected export $name"
        status=1
    fi
done

# ---- Imports ----
mapfile -t imports < <(awk '/DLL Name:/ { print $3 }' <<<"$headers")
echo "Imported DLLs:"
for dll_name in "${imports[@]}"; do
    echo "  $dll_name"
    lower="${dll_name,,}"
    allowed=0
    for ok in "${allowed_imports[@]}"; do [[ "$lower" == "$ok" ]] && allowed=1; done
    if [[ "$allowed" == 0 ]]; then
        echo "FAIL: $dll_name is imported; only KERNEL32.dll, OLEAUT32.dll and msvcrt.dll may be"
        status=1
    fi
done

if [[ "$status" == 0 ]]; then
    echo "OK: exports and imports of $dll are as required"
fi
exit "$status"
