#!/usr/bin/env python3
"""A camera on the loopback: ffmpeg encodes a generated picture (H.264 over
RTP) and this script serves it to RTSP players, RTP interleaved on the RTSP
connection (RTSP over TCP, as the player asks for it).

ffmpeg can publish to an RTSP server and can receive a published stream, but
it cannot answer a player's DESCRIBE / SETUP / PLAY itself; this is that
answering part. ffmpeg does everything that makes the video: the picture, the
encoder, the RTP packets and the session description.

Usage: rtsp_camera.py [--port N] [--path /cam] [--source LAVFI] [--fps N] [--live]
Prints "listening PORT" on standard output once it accepts players, and
stops when standard input closes, on SIGTERM or on Ctrl+C.
"""

import argparse
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0, help="0 takes a free port")
    parser.add_argument("--path", default="/cam")
    parser.add_argument("--source", default="testsrc2=size=320x240:rate=25",
                        help="the ffmpeg lavfi graph that makes the picture")
    parser.add_argument("--fps", default="25")
    parser.add_argument("--live", action="store_true",
                        help="the source paces itself (a realtime filter): ffmpeg reads it as it comes")
    parser.add_argument("--keep-stdin", action="store_true",
                        help="do not stop when standard input closes")
    return parser.parse_args()


def _die_with_parent():
    """ffmpeg ends with this script, even when the script is killed."""
    try:
        import ctypes
        libc = ctypes.CDLL("libc.so.6", use_errno=True)
        pr_set_pdeathsig = 1
        libc.prctl(pr_set_pdeathsig, signal.SIGTERM)
    except (OSError, AttributeError):
        pass


class Camera:
    """ffmpeg sending RTP to a local UDP socket, fanned out to the players."""

    def __init__(self, source, fps, live=False):
        self.rtp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtp.bind(("127.0.0.1", 0))
        self.rtp.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        # RTCP from ffmpeg lands here and is dropped.
        self.rtcp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.rtcp.bind(("127.0.0.1", 0))
        self.folder = tempfile.mkdtemp(prefix="rtsp_camera-")
        self.sdp_path = os.path.join(self.folder, "camera.sdp")
        port = self.rtp.getsockname()[1]
        rtcp_port = self.rtcp.getsockname()[1]
        command = [
            "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
            *([] if live else ["-re"]), "-f", "lavfi", "-i", source,
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency",
            "-g", fps, "-keyint_min", fps, "-pix_fmt", "yuv420p",
            "-flags", "+global_header", "-bsf:v", "dump_extra",
            "-f", "rtp", "-sdp_file", self.sdp_path,
            f"rtp://127.0.0.1:{port}?rtcpport={rtcp_port}&pkt_size=1200",
        ]
        self.ffmpeg = subprocess.Popen(command, preexec_fn=_die_with_parent)
        self.players = []
        self.lock = threading.Lock()
        threading.Thread(target=self._relay, daemon=True).start()

    def sdp(self, timeout=10.0):
        """The session description ffmpeg wrote, made fit for DESCRIBE."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                with open(self.sdp_path, encoding="ascii") as f:
                    text = f.read()
                if "m=video" in text:
                    break
            except OSError:
                pass
            if self.ffmpeg.poll() is not None:
                raise RuntimeError("ffmpeg ended")
            time.sleep(0.05)
        else:
            raise RuntimeError("ffmpeg wrote no session description")
        lines = []
        for line in text.splitlines():
            if line.startswith("SDP:") or not line.strip():
                continue
            if line.startswith("m=video"):
                parts = line.split()
                parts[1] = "0"
                line = " ".join(parts)
            lines.append(line)
            if line.startswith("m=video"):
                lines.append("a=control:trackID=0")
            if line.startswith("t="):
                lines.append("a=control:*")
        return "\r\n".join(lines) + "\r\n"

    def add(self, player):
        with self.lock:
            self.players.append(player)

    def remove(self, player):
        with self.lock:
            if player in self.players:
                self.players.remove(player)

    def _relay(self):
        while True:
            try:
                packet = self.rtp.recv(65536)
            except OSError:
                return
            with self.lock:
                players = list(self.players)
            for player in players:
                player.send_rtp(packet)

    def close(self):
        if self.ffmpeg.poll() is None:
            self.ffmpeg.terminate()
            try:
                self.ffmpeg.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.ffmpeg.kill()
        self.rtp.close()
        self.rtcp.close()
        try:
            os.remove(self.sdp_path)
            os.rmdir(self.folder)
        except OSError:
            pass


class Player:
    """One RTSP connection."""

    def __init__(self, connection, camera, path):
        self.connection = connection
        self.camera = camera
        self.path = path
        self.session = "%08X" % (int.from_bytes(os.urandom(4), "big"))
        self.write_lock = threading.Lock()
        self.playing = False
        self.channel = 0

    def send_rtp(self, packet):
        if not self.playing:
            return
        frame = b"$" + bytes([self.channel]) + len(packet).to_bytes(2, "big") + packet
        try:
            with self.write_lock:
                self.connection.sendall(frame)
        except OSError:
            self.playing = False
            self.camera.remove(self)

    def reply(self, cseq, status="200 OK", headers=(), body=b""):
        lines = [f"RTSP/1.0 {status}", f"CSeq: {cseq}", "Server: rtsp_camera"]
        lines.extend(headers)
        if body:
            lines.append(f"Content-Length: {len(body)}")
        data = ("\r\n".join(lines) + "\r\n\r\n").encode("ascii") + body
        with self.write_lock:
            self.connection.sendall(data)

    def serve(self):
        reader = self.connection.makefile("rb")
        try:
            while True:
                first = reader.read(1)
                if not first:
                    return
                if first == b"$":
                    # Interleaved data from the player (its RTCP reports).
                    header = reader.read(3)
                    if len(header) < 3:
                        return
                    reader.read(int.from_bytes(header[1:3], "big"))
                    continue
                request_line = (first + reader.readline()).decode("latin-1").strip()
                if not request_line:
                    continue
                headers = {}
                while True:
                    line = reader.readline().decode("latin-1")
                    if not line or line in ("\r\n", "\n"):
                        break
                    name, _, value = line.partition(":")
                    headers[name.strip().lower()] = value.strip()
                length = int(headers.get("content-length", "0") or 0)
                if length:
                    reader.read(length)
                self.handle(request_line, headers)
        except (OSError, ValueError):
            return
        finally:
            self.playing = False
            self.camera.remove(self)
            try:
                self.connection.close()
            except OSError:
                pass

    def handle(self, request_line, headers):
        parts = request_line.split()
        method = parts[0] if parts else ""
        url = parts[1] if len(parts) > 1 else ""
        cseq = headers.get("cseq", "0")
        path = "/" + url.split("://", 1)[-1].partition("/")[2]
        if method == "OPTIONS":
            self.reply(cseq, headers=["Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER"])
        elif method == "DESCRIBE":
            if path.rstrip("/") != self.path:
                self.reply(cseq, "404 Not Found")
                return
            sdp = self.camera.sdp().encode("ascii")
            self.reply(cseq, headers=["Content-Type: application/sdp", f"Content-Base: {url.rstrip('/')}/"],
                       body=sdp)
        elif method == "SETUP":
            transport = headers.get("transport", "")
            if "RTP/AVP/TCP" not in transport.upper():
                self.reply(cseq, "461 Unsupported Transport")
                return
            for field in transport.split(";"):
                if field.startswith("interleaved="):
                    try:
                        self.channel = int(field.split("=", 1)[1].split("-")[0])
                    except ValueError:
                        self.channel = 0
            self.reply(cseq, headers=[
                f"Transport: RTP/AVP/TCP;unicast;interleaved={self.channel}-{self.channel + 1}",
                f"Session: {self.session};timeout=60"])
        elif method == "PLAY":
            self.reply(cseq, headers=[f"Session: {self.session}", "Range: npt=0.000-"])
            self.playing = True
            self.camera.add(self)
        elif method in ("GET_PARAMETER", "SET_PARAMETER"):
            self.reply(cseq, headers=[f"Session: {self.session}"])
        elif method == "TEARDOWN":
            self.playing = False
            self.camera.remove(self)
            self.reply(cseq, headers=[f"Session: {self.session}"])
        else:
            self.reply(cseq, "405 Method Not Allowed")


def main():
    args = parse_args()
    camera = Camera(args.source, args.fps, args.live)
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(16)

    stopping = threading.Event()

    def stop(*_):
        stopping.set()
        try:
            server.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        server.close()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    if not args.keep_stdin:
        def watch_stdin():
            try:
                while sys.stdin.buffer.read(1):
                    pass
            except (OSError, ValueError):
                pass
            stop()
        threading.Thread(target=watch_stdin, daemon=True).start()

    try:
        camera.sdp()
    except RuntimeError as error:
        print(f"rtsp_camera: {error}", file=sys.stderr)
        camera.close()
        return 1
    print(f"listening {server.getsockname()[1]}", flush=True)
    try:
        while not stopping.is_set():
            try:
                connection, _ = server.accept()
            except OSError:
                break
            connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            player = Player(connection, camera, args.path)
            threading.Thread(target=player.serve, daemon=True).start()
    finally:
        camera.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
