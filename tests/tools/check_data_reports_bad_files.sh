#!/usr/bin/env bash
# check_data must fail, naming the file, on a data directory with a truncated
# model, a pixelmap file whose pixels chunk is cut off, a TIFF texture source
# with 16-bit samples and a short default palette.
#   check_data_reports_bad_files.sh CHECK_DATA SAMPLE_DATA_DIR
set -euo pipefail
check="$1"
data="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/MODELS" "$dir/PIXELMAP/TIFFRGB" "$dir/PIXELMAP/PALETTE"
head -c 100 "$data/MODELS/BOX.DAT" > "$dir/MODELS/CUT.DAT"
size=$(stat -c %s "$data/SHADETAB/SAMPLE.TAB")
head -c $((size - 40)) "$data/SHADETAB/SAMPLE.TAB" > "$dir/PIXELMAP/CUT.PIX"
# A 1x1 RGB TIFF with 16-bit samples: a little-endian header, a directory of
# eight entries (width, height, bits per sample, photometric, strip offset,
# samples, rows per strip, strip bytes), the three bit counts, the pixel.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8)); }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16)); }
entry() { le16 "$1"; le16 "$2"; le32 "$3"; if [ "$2" -eq 3 ]; then le16 "$4"; le16 0; else le32 "$4"; fi; }
tiff=$(
  le16 $((0x4949)); le16 42; le32 8; le16 8
  entry 256 3 1 1; entry 257 3 1 1; entry 258 3 3 110; entry 262 3 1 2
  entry 273 4 1 116; entry 277 3 1 3; entry 278 3 1 1; entry 279 4 1 6
  le32 0; le16 16; le16 16; le16 16; le16 0; le16 0; le16 0
)
printf '%b' "$tiff" > "$dir/PIXELMAP/TIFFRGB/WIDE.TIF"
head -c 700 "$data/PIXELMAP/PALETTE/DEFAULT.ACT" > "$dir/PIXELMAP/PALETTE/DEFAULT.ACT"
if out=$("$check" "$dir"); then
  echo "check_data passed a broken data directory:"; echo "$out"; exit 1
fi
echo "$out"
grep -q "FAIL $dir/MODELS/CUT.DAT" <<<"$out"
grep -q "FAIL $dir/PIXELMAP/CUT.PIX" <<<"$out"
grep -q "FAIL $dir/PIXELMAP/TIFFRGB/WIDE.TIF" <<<"$out"
grep -q "FAIL $dir/PIXELMAP/PALETTE/DEFAULT.ACT" <<<"$out"
grep -q "2 datafiles and 2 texture files checked, 4 failed" <<<"$out"
