#!/usr/bin/env bash
# A local camera for the demo's Media page: ffmpeg makes a moving test
# pattern with a clock, tests/support/rtsp_camera.py serves it over RTSP at
# rtsp://127.0.0.1:8554/demo, the address of the demo's stream element.
# Ctrl+C stops it.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bash "$here/setup.sh"
port="${1:-8554}"
source="testsrc2=size=1280x720:rate=25"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
if [ -f "$font" ]; then
  source="$source,drawtext=fontfile=$font:fontsize=64:fontcolor=white:box=1:boxcolor=black@0.6:x=40:y=40:text='%{localtime\\:%T}'"
fi
echo "demo camera: rtsp://127.0.0.1:$port/demo (Ctrl+C to stop)" >&2
exec /usr/bin/python3 "$here/../tests/support/rtsp_camera.py" --port "$port" --path /demo \
  --source "$source" --keep-stdin
