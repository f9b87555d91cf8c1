#!/bin/sh
# Writes the seed corpus of the MP4 reader's fuzz target into the folder given as the
# last argument: tiny files made by ffmpeg in the layouts the reader meets.
set -eu
for last; do :; done
out="$last"
mkdir -p "$out"
video="-f lavfi -i testsrc=size=32x32:rate=10"
audio="-f lavfi -i sine=frequency=440:sample_rate=8000"
h264="-c:v libx264 -preset ultrafast -bf 2 -g 3 -pix_fmt yuv420p"
aac="-c:a aac -b:a 8k"
make() { ffmpeg -nostdin -v error -y "$@"; }
make $video $audio -t 0.5 $h264 $aac "$out/h264_aac.mp4"
make $video $audio -t 0.5 $h264 $aac -movflags +faststart "$out/moov_first.mp4"
make $video $audio -t 0.5 $h264 $aac -movflags frag_keyframe+empty_moov "$out/fragmented.mp4"
make $video $audio -t 0.5 $h264 $aac -movflags frag_keyframe+empty_moov+default_base_moof "$out/fragmented_moof_base.mp4"
make $video $audio -t 0.5 $h264 $aac "$out/h264_aac.mov"
cenc="-encryption_scheme cenc-aes-ctr -encryption_key 00112233445566778899aabbccddeeff -encryption_kid 00112233445566778899aabbccddeeff"
make $video $audio -t 0.5 $h264 $aac $cenc "$out/encrypted.mp4"
make $video $audio -t 0.5 $h264 $aac $cenc -movflags frag_keyframe+empty_moov "$out/encrypted_fragmented.mp4"
make $video -t 0.3 -c:v libx265 -x265-params log-level=error -pix_fmt yuv420p "$out/hevc.mp4"
make $video -t 0.3 -c:v mpeg4 "$out/mpeg4.mp4"
make $audio -t 0.3 -c:a alac "$out/alac.m4a"
printf '1\n00:00:00,000 --> 00:00:00,200\nhi\n' > "$out/text.srt"
make $video -i "$out/text.srt" -t 0.3 $h264 -c:s mov_text "$out/text.mp4"
rm -f "$out/text.srt"
