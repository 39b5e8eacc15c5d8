#!/usr/bin/env python3
"""The show-time benchmark's ears: a UDP receiver and a capture of the sink.

    show_receiver.py SINK_MONITOR

Runs apart from the browser's driver so that neither its event loop nor
Chrome's traffic delays the time stamps. Binds 127.0.0.1 on a free port and
prints, one line each, with times in milliseconds on the monotonic clock
(the clock Chrome's network events use too):
    port N          once, when ready
    osc T ADDRESS   each datagram as it arrives
    sound T         the first loud sample after a quiet line (or at the start)
    quiet T         once no loud sample has come for QUIET_MS
The two alternate strictly, also when the capture stalls and then delivers
its backlog at once (its samples are then dated back from their arrival).
The capture runs with PULSE_SERVER from the environment.
"""
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import time

RATE = 48000
FRAME = 4  # s16le stereo
LOUD = 200  # the tone's second sample is about 2000
QUIET_MS = 100.0


def ms():
    return time.monotonic() * 1000.0


def main():
    monitor = sys.argv[1]
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(('127.0.0.1', 0))
    rec = subprocess.Popen(['parec', '-d', monitor, '--raw', '--format=s16le', '--rate=%d' % RATE,
                            '--channels=2', '--latency-msec=2'], stdout=subprocess.PIPE, bufsize=0)
    try:
        listen(udp, rec, sys.stdout)
    finally:
        rec.terminate()


def listen(udp, rec, out):
    out.write('port %d\n' % udp.getsockname()[1])
    out.flush()
    rest = b''
    last_loud = -1e12
    loud = False
    fd = rec.stdout.fileno()
    while True:
        ready, _, _ = select.select([udp, fd], [], [], 0.01)
        now = ms()
        if udp in ready:
            data = udp.recv(2048)
            out.write('osc %.3f %s\n' % (now, data.split(b'\0', 1)[0].decode('latin1')))
        if fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                return
            data = rest + chunk
            frames = len(data) // FRAME
            rest = data[frames * FRAME:]
            left = struct.unpack_from('<%dh' % (frames * 2), data)[0::2]
            for i, v in enumerate(left):
                if abs(v) <= LOUD:
                    continue
                # The chunk's last frame was played just before it arrived.
                at = now - (frames - 1 - i) * 1000.0 / RATE
                if not loud:
                    out.write('sound %.3f\n' % at)
                loud = True
                last_loud = at
        if loud and now - last_loud >= QUIET_MS:
            loud = False
            out.write('quiet %.3f\n' % now)
        out.flush()


# Stopped by the driver: end the capture too, before it writes into a closed pipe.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
try:
    main()
except (KeyboardInterrupt, BrokenPipeError):
    pass
