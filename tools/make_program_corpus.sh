#!/bin/sh
# Regenerates the program-file corpus in tests/data/programfiles/ with real
# tools: objcopy (binutils) and srec_cat (srecord), python3 for the payloads.
# The payload bytes follow a formula that the tests recompute:
#   Pattern(i) = ((i * 2654435761) mod 2^32 >> 13) AND 0xFF
# and each payload starts at a seed: byte i of a payload = Pattern(seed + i).
#
#   full_256k.mot/.hex     the whole 256 KB user area of the RX231 (seed 0),
#                          S3 records / 04 extended linear address records
#   gaps.mot/.hex          A (1000 bytes, seed 0x100000) at 0xFFFC0000 and
#                          B (300 bytes, seed 0x200000) at 0xFFFF0000
#   crlf.mot/.hex          gaps with CR LF line ends
#   utf16.mot              gaps.mot as UTF-16 with a byte-order mark (iconv)
#   bad_checksum.*         gaps with the checksum of its third data record broken
#   bad_checksum_then_range.mot   that, then S2 records below the user area
#   s2_below_area.mot      A as S2 records at 0x001000
#   s2_band_and_s3.mot     C (256 bytes, seed 0x300000) as S2 records at
#                          0x0FFF00 (bits 8..19 set: skipped), then A as S3
#   s1_lowercase.mot       C as S1 records, C as "s3" records, then A as S3
#   past_end.mot           64 bytes at 0xFFFFFFF8 (objcopy wraps the rest to 0)
#   near_top_512k.mot      32 bytes at 0xFFFBFFF8 (past a 256 KB buffer once
#                          the target is switched to a 512 KB ROM)
#   below_area.hex         A at 0x1000
#   band_only.hex          C at 0x0FFF00 (02 segment records; all skipped)
#   segment_then_linear.hex   band_only, then gaps (an 04 clears the segment)
#   linear_then_segment.hex   gaps, then band_only (an 02 clears the linear base)
#   long_records.hex       L (516 bytes, seed 0x400000) at 0x1000 in records of
#                          129 bytes and M (600 bytes, seed 0x700000) at 0x2000
#                          in records of 200 bytes (all skipped), then gaps
#   blank_lines.hex        gaps with empty and blank-only lines
#   eof_only.hex           nothing but the end-of-file record
#   no_eof.hex             gaps.hex without its end-of-file record (cut short)
#   long_line.hex          gaps.hex with two characters too many after the
#                          checksum of its third data record
#   count_mismatch.mot     gaps.mot whose count record (S5) says one record fewer
#   no_termination.mot     gaps.mot without its count record: nothing vouches
#                          for its end
#   overlap.mot            gaps.mot without S5, then its second data record
#                          again with another first byte
#   twice.mot              gaps.mot without S5, then its second data record
#                          again, unchanged
set -eu
cd "$(dirname "$0")/.."
out=tests/data/programfiles
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

payload() {  # payload FILE SEED COUNT
    python3 - "$1" "$2" "$3" <<'EOF'
import sys
path, seed, count = sys.argv[1], int(sys.argv[2], 0), int(sys.argv[3], 0)
with open(path, "wb") as f:
    f.write(bytes((((seed + i) * 2654435761) & 0xFFFFFFFF) >> 13 & 0xFF for i in range(count)))
EOF
}

# Breaks the checksum (last two digits) of the Nth line that matches PATTERN.
break_checksum() {  # break_checksum IN OUT PATTERN N
    python3 - "$@" <<'EOF'
import re, sys
src, dst, pattern, nth = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
lines = open(src, newline="").read().split("\n")
seen = 0
for k, line in enumerate(lines):
    if re.match(pattern, line):
        seen += 1
        if seen == nth:
            good = int(line[-2:], 16)
            lines[k] = line[:-2] + "%02X" % ((good + 1) & 0xFF)
            break
open(dst, "w", newline="").write("\n".join(lines))
EOF
}

no_eof() { grep -v '^:00000001FF' "$1"; }
crlf() { sed 's/$/\r/' "$1"; }

payload "$tmp/full.bin" 0 262144
payload "$tmp/a.bin" 0x100000 1000
payload "$tmp/b.bin" 0x200000 300
payload "$tmp/c.bin" 0x300000 256
payload "$tmp/l.bin" 0x400000 516
payload "$tmp/m.bin" 0x700000 600
payload "$tmp/top.bin" 0x500000 64
payload "$tmp/near.bin" 0x600000 32

# S-records
objcopy -I binary -O srec --srec-forceS3 --change-addresses 0xFFFC0000 "$tmp/full.bin" "$out/full_256k.mot"
srec_cat "$tmp/a.bin" -binary -offset 0xFFFC0000 "$tmp/b.bin" -binary -offset 0xFFFF0000 \
    -o "$out/gaps.mot" -address-length=4
crlf "$out/gaps.mot" >"$out/crlf.mot"
iconv -f ASCII -t UTF-16 "$out/crlf.mot" >"$out/utf16.mot"
break_checksum "$out/gaps.mot" "$out/bad_checksum.mot" '^S3' 3
srec_cat "$tmp/a.bin" -binary -offset 0x001000 -o "$out/s2_below_area.mot" -address-length=3
cat "$out/bad_checksum.mot" "$out/s2_below_area.mot" >"$out/bad_checksum_then_range.mot"
srec_cat "$tmp/c.bin" -binary -offset 0x0FFF00 -o "$tmp/band_s2.mot" -address-length=3
srec_cat "$tmp/a.bin" -binary -offset 0xFFFC0000 -o "$tmp/a_s3.mot" -address-length=4
cat "$tmp/band_s2.mot" "$tmp/a_s3.mot" >"$out/s2_band_and_s3.mot"
srec_cat "$tmp/c.bin" -binary -offset 0x1000 -o "$tmp/c_s1.mot" -address-length=2
srec_cat "$tmp/c.bin" -binary -offset 0x2000 -o "$tmp/c_s3.mot" -address-length=4
{ cat "$tmp/c_s1.mot"; sed 's/^S3/s3/' "$tmp/c_s3.mot"; cat "$tmp/a_s3.mot"; } >"$out/s1_lowercase.mot"
objcopy -I binary -O srec --srec-forceS3 --change-addresses 0xFFFFFFF8 "$tmp/top.bin" "$out/past_end.mot"
objcopy -I binary -O srec --srec-forceS3 --change-addresses 0xFFFBFFF8 "$tmp/near.bin" "$out/near_top_512k.mot"

# Intel HEX
objcopy -I binary -O ihex --change-addresses 0xFFFC0000 "$tmp/full.bin" "$out/full_256k.hex"
srec_cat "$tmp/a.bin" -binary -offset 0xFFFC0000 "$tmp/b.bin" -binary -offset 0xFFFF0000 \
    -o "$out/gaps.hex" -intel
crlf "$out/gaps.hex" >"$out/crlf.hex"
break_checksum "$out/gaps.hex" "$out/bad_checksum.hex" '^:[0-9A-F]{6}00' 3
objcopy -I binary -O ihex --change-addresses 0x1000 "$tmp/a.bin" "$out/below_area.hex"
objcopy -I binary -O ihex --change-addresses 0x0FFF00 "$tmp/c.bin" "$out/band_only.hex"
{ no_eof "$out/band_only.hex"; cat "$out/gaps.hex"; } >"$out/segment_then_linear.hex"
{ no_eof "$out/gaps.hex"; cat "$out/band_only.hex"; } >"$out/linear_then_segment.hex"
srec_cat "$tmp/l.bin" -binary -offset 0x1000 -o "$tmp/l129.hex" -intel -obs 129
srec_cat "$tmp/m.bin" -binary -offset 0x2000 -o "$tmp/l200.hex" -intel -obs 200
{ no_eof "$tmp/l129.hex"; no_eof "$tmp/l200.hex"; cat "$out/gaps.hex"; } >"$out/long_records.hex"
awk '{ print } NR == 2 { print "" } NR == 4 { print "   \t " } END { print ""; print "" }' \
    "$out/gaps.hex" >"$out/blank_lines.hex"
: >"$tmp/empty.bin"
srec_cat "$tmp/empty.bin" -binary -o "$out/eof_only.hex" -intel

# Files cut short or at odds with themselves, derived from gaps.*.
python3 - "$out" <<'EOF'
import sys
out = sys.argv[1]
def lines(name):
    return open(f"{out}/{name}", newline="").read().split("\n")
def write(name, rows):
    open(f"{out}/{name}", "w", newline="").write("\n".join(rows))
def srec(kind, body):  # body: the bytes after the count byte, without checksum
    count = len(body) + 1
    return kind + "%02X" % count + body.hex().upper() + "%02X" % (~(count + sum(body)) & 0xFF)
hexl, mot = lines("gaps.hex"), lines("gaps.mot")
write("no_eof.hex", [l for l in hexl if not l.startswith(":00000001FF")])
data = [k for k, l in enumerate(hexl) if l[7:9] == "00"]
write("long_line.hex", [l + "00" if k == data[2] else l for k, l in enumerate(hexl)])
records = sum(1 for l in mot if l[:2] in ("S1", "S2", "S3"))
write("count_mismatch.mot", [srec("S5", (records - 1).to_bytes(2, "big")) if l.startswith("S5") else l for l in mot])
plain = [l for l in mot if l and not l.startswith("S5")]
write("no_termination.mot", plain + [""])
second = bytes.fromhex([l for l in mot if l.startswith("S3")][1][4:-2])
changed = second[:4] + bytes([second[4] ^ 0xFF]) + second[5:]
write("overlap.mot", plain + [srec("S3", changed), ""])
write("twice.mot", plain + [srec("S3", second), ""])
EOF

echo "corpus written to $out"
