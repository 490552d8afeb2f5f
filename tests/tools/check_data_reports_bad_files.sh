#!/usr/bin/env bash
# check_data must fail, naming the file, on a data directory with a truncated
# model and a pixelmap file whose pixels chunk is cut off.
#   check_data_reports_bad_files.sh CHECK_DATA SAMPLE_DATA_DIR
set -euo pipefail
check="$1"
data="$2"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/MODELS" "$dir/PIXELMAP"
head -c 100 "$data/MODELS/BOX.DAT" > "$dir/MODELS/CUT.DAT"
size=$(stat -c %s "$data/PIXELMAP/CHECKER.PIX")
head -c $((size - 40)) "$data/PIXELMAP/CHECKER.PIX" > "$dir/PIXELMAP/CUT.PIX"
if out=$("$check" "$dir"); then
  echo "check_data passed a broken data directory:"; echo "$out"; exit 1
fi
echo "$out"
grep -q "FAIL $dir/MODELS/CUT.DAT" <<<"$out"
grep -q "FAIL $dir/PIXELMAP/CUT.PIX" <<<"$out"
grep -q "2 datafiles checked, 2 failed" <<<"$out"
