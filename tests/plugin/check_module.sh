#!/bin/sh
# The module must stand alone and show the host one entry: it may import only DLLs that
# every Windows has, and it must export GetOutputPluginTable and nothing else.
# Arguments: OBJDUMP MODULE
set -u
objdump=$1 module=$2
dump=$("$objdump" -p "$module") || { echo "cannot read $module" >&2; exit 1; }
status=0

imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
echo "imports: $(echo $imports)"
[ -n "$imports" ] || { echo "no import table found" >&2; status=1; }
for dll in $imports; do
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | advapi32.dll | shell32.dll | \
            msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll | api-ms-win-core-*.dll) ;;
        *) echo "imports $dll, which is not a Windows system DLL" >&2; status=1 ;;
    esac
done

# The export table lists each name as "[ordinal] name" after "[Ordinal/Name Pointer] Table".
exports=$(printf '%s\n' "$dump" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')
echo "exports: $(echo $exports)"
if [ "$exports" != "GetOutputPluginTable" ]; then
    echo "exports must be GetOutputPluginTable alone" >&2
    status=1
fi
exit $status
