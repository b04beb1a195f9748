#!/usr/bin/env bash
# The zizavaz tool's whole command, side by side with lcms2's tificc in the
# same run, on the same photo and profile (Debian's mate-backgrounds,
# liblcms2-utils):
#   1. one 5640x3172 photo (as an RGB TIFF) into a CMYK TIFF, uncompressed
#      and deflate: wall time, file size, peak RSS; the pixels of both
#      uncompressed outputs compared;
#   2. the 16 JPEG photos of mate-backgrounds into CMYK TIFFs: a shell loop,
#      xargs -P4 and `convert ... -o DIR`;
#   3. with `sizes`, the deflated file of each of the 16 photos, beside
#      tificc's;
#   4. the CMYK profile's gamut: `zizavaz gamut -o OUT.svg` beside argyll's
#      iccgamut (when installed), wall time and peak RSS.
# tificc runs with -e, embedding the destination profile as the tool does.
# The cores are the process's: `taskset -c 0-7 bench/...` measures on 8.
#
#   bench/tool_side_by_side.sh [build/host] [runs] [sizes]   (best of `runs`, 3)
set -euo pipefail
build=${1:-build/host}
runs=${2:-3}
sizes=${3:-}
tool=$(realpath "$build/bin/zizavaz")
profile=$(realpath "$build/system32/color/default_cmyk.icc")
photos=(/usr/share/backgrounds/mate/*/*.jpg)
big=/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg
command -v tificc >/dev/null || { echo "tificc is missing (Debian's liblcms2-utils)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Best wall time and its peak RSS of `runs` runs of a command.
best() {
  local best_s="" best_kb=""
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1
    read -r s kb <"$work/time"
    if [ -z "$best_s" ] || awk "BEGIN{exit !($s < $best_s)}"; then best_s=$s best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

# The inputs tificc takes: RGB TIFFs, stored and deflated (tificc keeps
# its input's compression).
"$tool" convert "$big" "$work/in-none.tif" --to sRGB.icc --from srgb --compression none --quiet
"$tool" convert "$big" "$work/in-deflate.tif" --to sRGB.icc --from srgb --quiet
decoded=$(( 5640 * 3172 * 3 / 1024 ))
echo "one photo, 5640x3172 RGB into CMYK (decoded image $decoded KB), best of $runs, $(nproc) cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %8s %12s %10s\n' "" "time s" "size bytes" "peak KB"
for c in none deflate; do
  read -r s kb < <(best tificc -e -o"$profile" "$work/in-$c.tif" "$work/tificc-$c.tif")
  printf '%-28s %8s %12s %10s\n' "tificc $c" "$s" "$(stat -c %s "$work/tificc-$c.tif")" "$kb"
  read -r s kb < <(best "$tool" convert "$work/in-$c.tif" "$work/zizavaz-$c.tif" --to "$profile" --compression "$c" --quiet)
  printf '%-28s %8s %12s %10s\n' "zizavaz --compression $c" "$s" "$(stat -c %s "$work/zizavaz-$c.tif")" "$kb"
done
# The stored pixels of both uncompressed files, strip by strip.
python3 - "$work/tificc-none.tif" "$work/zizavaz-none.tif" <<'EOF'
import struct, sys
def pixels(path):
    data = open(path, 'rb').read()
    order = '<' if data[:2] == b'II' else '>'
    ifd = struct.unpack(order + 'I', data[4:8])[0]
    count = struct.unpack(order + 'H', data[ifd:ifd + 2])[0]
    tags = {}
    for i in range(count):
        tag, kind, n, value = struct.unpack(order + 'HHII', data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        if tag not in (273, 279):  # StripOffsets, StripByteCounts: SHORT or LONG
            continue
        size = 2 if kind == 3 else 4
        if n * size <= 4:
            tags[tag] = [struct.unpack(order + ('H' if size == 2 else 'I'), struct.pack(order + 'I', value)[:size])[0]]
        else:
            tags[tag] = list(struct.unpack(order + ('H' if size == 2 else 'I') * n, data[value:value + n * size]))
    return b''.join(data[o:o + c] for o, c in zip(tags[273], tags[279]))
# tificc counts its last strip whole: the image's bytes are the shorter.
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
n = min(len(a), len(b))
print(f"uncompressed pixels ({n} bytes): {'identical' if a[:n] == b[:n] else 'DIFFERENT'}")
EOF

echo
echo "${#photos[@]} photos into CMYK TIFFs, best of $runs"
mkdir -p "$work/loop" "$work/xargs" "$work/batch"
loop() { for f in "${photos[@]}"; do "$tool" convert "$f" "$work/loop/$(basename "$f" .jpg).tif" --to "$profile" --quiet; done; }
parallel() {
  printf '%s\n' "${photos[@]}" |
    xargs -P4 -I{} sh -c '"$0" convert "$1" "$2/$(basename "$1" .jpg).tif" --to "$3" --quiet' "$tool" {} "$work/xargs" "$profile"
}
export -f loop parallel 2>/dev/null || true
read -r s _ < <(best bash -c "$(declare -p photos work tool profile); $(declare -f loop); loop")
echo "shell loop            $s s"
read -r s _ < <(best bash -c "$(declare -p photos work tool profile); $(declare -f parallel); parallel")
echo "xargs -P4             $s s"
read -r s kb < <(best "$tool" convert "${photos[@]}" -o "$work/batch" --format tif --to "$profile" --quiet)
echo "convert -o DIR        $s s  (peak $kb KB, $(nproc) cores)"
for f in "$work"/loop/*.tif; do cmp -s "$f" "$work/batch/$(basename "$f")" || echo "differs: $(basename "$f")"; done
echo "batch outputs identical to the loop's: checked"

if [ -n "$sizes" ]; then
  echo
  echo "deflated CMYK TIFFs of the ${#photos[@]} photos, bytes (both embed the profile)"
  for f in "${photos[@]}"; do
    "$tool" convert "$f" "$work/rgb.tif" --to sRGB.icc --from srgb --quiet
    tificc -e -o"$profile" "$work/rgb.tif" "$work/t.tif" >/dev/null 2>&1
    "$tool" convert "$work/rgb.tif" "$work/z.tif" --to "$profile" --quiet
    t=$(stat -c %s "$work/t.tif") z=$(stat -c %s "$work/z.tif")
    printf '%-28s tificc %10s  zizavaz %10s  %s\n' "$(basename "$f")" "$t" "$z" "$([ "$z" -le "$t" ] && echo "no larger" || echo LARGER)"
  done
fi

if command -v iccgamut >/dev/null; then
  echo
  echo "the gamut of $(basename "$profile"), best of $runs"
  # iccgamut writes NAME.gam beside its profile.
  cp "$profile" "$work/press.icc"
  read -r s kb < <(best iccgamut "$work/press.icc")
  printf '%-28s %8s s  peak %8s KB\n' "iccgamut" "$s" "$kb"
  read -r s kb < <(best "$tool" gamut "$profile" -o "$work/press.svg" --quiet)
  printf '%-28s %8s s  peak %8s KB\n' "zizavaz gamut -o OUT.svg" "$s" "$kb"
fi
