#!/usr/bin/env bash
# Makes the benchmark corpus: 32-bit Windows DLLs, Python sources and PNG
# images from this machine, none of them made by or for this project.
#   bench/corpus.sh DIR [MEGABYTES [MIN_KB]]
# Half of MEGABYTES is meant for DLLs, a third for Python sources and the
# rest for PNGs; each part is taken in name order until its share is reached
# or the machine has no more, so one machine always gives the same corpus.
# With MIN_KB, files smaller than MIN_KB KiB are left out (a product's few
# large files rather than thousands of icons), and the DLLs make up what
# the other two parts lack of their shares.
# Files keep their relative paths under DIR/dll, DIR/py and DIR/png. A DIR
# made earlier for the same arguments is kept.
set -euo pipefail
dir=$(realpath -m "${1:?usage: bench/corpus.sh DIR [MEGABYTES]}")
mb=${2:-64}
min_kb=${3:-}
marker=$dir/.corpus-$mb${min_kb:+-$min_kb}
[ -f "$marker" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
take() {  # take PART ROOT BYTES PATTERN
  local part=$1 root=$2 budget=$3 pattern=$4
  [ -d "$root" ] || return 0
  mkdir -p "$dir/$part"
  (cd "$root" && find . -type f -name "$pattern" -size "+$((${min_kb:-0} > 0 ? min_kb * 1024 - 1 : 0))c" -printf '%s %P\0' | sort -z -k2 |
     awk -v RS='\0' -v ORS='\0' -v budget="$budget" \
       '!full { n = index($0, " "); print substr($0, n + 1); total += substr($0, 1, n - 1)
                full = total >= budget }' |
     tar --null -T - -cf -) | tar -C "$dir/$part" -xf -
}
bytes=$((mb * 1024 * 1024))
taken() { find "$dir/$1" -type f -printf '%s\n' 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }
if [ -z "$min_kb" ]; then
  take dll /usr/lib/i386-linux-gnu/wine/i386-windows $((bytes / 2)) '*.dll'
fi
take py /usr/lib/python3.11 $((bytes / 3)) '*.py'
take png /usr/share/icons $((bytes - bytes / 2 - bytes / 3)) '*.png'
if [ -n "$min_kb" ]; then
  take dll /usr/lib/i386-linux-gnu/wine/i386-windows $((bytes - $(taken py) - $(taken png))) '*.dll'
fi
touch "$marker"
du -sb "$dir/dll" "$dir/py" "$dir/png"
