#!/bin/sh
# Encodes a second of the track in the kinds of MPEG audio a file may hold
# that the track itself is not (other rates and MPEG versions, channel
# modes, checksums, free format, VBR headers, Layer II), as more seeds for
# the music fuzzer: libmpg123 has a path of its own for each, which random
# changes to the track would hardly ever find. Into DIRECTORY, one file
# each; while this script stays the same, a second run does nothing.
#
#   tests/fuzz/encode_seeds.sh DIRECTORY TRACK
set -eu
if [ $# -ne 2 ]; then
    echo "usage: $0 DIRECTORY TRACK" >&2
    exit 2
fi
out=$1
track=$2
stamp=$(cksum <"$0" | cut -d' ' -f1)
if [ -f "$out/stamp" ] && [ "$(cat "$out/stamp")" = "$stamp" ]; then
    exit 0
fi
rm -rf "$out"
mkdir -p "$out"
pcm=$out/pcm.wav
# A busy second of the music, past its quiet start.
ffmpeg -nostdin -v error -ss 21 -t 1.2 -i "$track" -c:a pcm_s16le -y "$pcm"

# NAME, then lame's options: Layer III.
while read -r name options; do
    lame --quiet $options "$pcm" "$out/$name.mp3"
done <<EOF
48k-stereo-320 --resample 48 -m s -b 320
32k-mono-32 --resample 32 -m m -b 32
44k-joint-checksum -m j -b 128 -p
44k-forced-mid-side -m f -b 96
44k-dual-channel -m d -b 128
44k-free-format --freeformat -b 400
44k-vbr-best -V 0
44k-mono-vbr-worst --resample 44.1 -m m -V 9
44k-abr --abr 96
44k-no-info-frame -b 128 -t
44k-no-reservoir --resample 44.1 --nores -b 64
44k-emphasis-copyright -e 5 -c -o -b 112
44k-strictly-iso --strictly-enforce-ISO -b 160
24k-stereo-mpeg2 --resample 24 -m s -b 64
22k-joint-vbr-mpeg2 --resample 22.05 -V 4
22k-checksum-mpeg2 --resample 22.05 -p -b 48
16k-mono-mpeg2 --resample 16 -m m -b 24
12k-stereo-mpeg25 --resample 12 -m s -b 32
11k-mono-mpeg25 --resample 11.025 -m m -b 16
8k-mono-mpeg25 --resample 8 -m m -b 8
EOF

# NAME, then ffmpeg's output options: Layer II, and Layer III from a
# fixed-point encoder behind the ID3v2 tag and Info frame of ffmpeg's
# muxer.
while read -r name options; do
    ffmpeg -nostdin -v error -i "$pcm" $options -y "$out/$name.mp3"
done <<EOF
48k-stereo-384-layer2 -ar 48000 -c:a mp2 -b:a 384k -f mp2
44k-stereo-192-layer2 -c:a mp2 -b:a 192k -f mp2
32k-mono-64-layer2 -ar 32000 -ac 1 -c:a mp2 -b:a 64k -f mp2
44k-joint-checksum-layer2 -c:a libtwolame -mode joint_stereo -error_protection 1 -b:a 160k -f mp2
44k-dual-channel-layer2 -c:a libtwolame -mode dual_channel -b:a 192k -f mp2
22k-stereo-layer2-mpeg2 -ar 22050 -c:a mp2 -b:a 64k -f mp2
16k-mono-layer2-mpeg2 -ar 16000 -ac 1 -c:a mp2 -b:a 32k -f mp2
24k-joint-layer2-mpeg2 -ar 24000 -c:a libtwolame -mode joint_stereo -b:a 96k -f mp2
44k-stereo-shine -c:a libshine -b:a 128k -f mp3
EOF
rm "$pcm"
echo "$stamp" >"$out/stamp"
