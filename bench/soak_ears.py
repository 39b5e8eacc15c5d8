#!/usr/bin/env python3
"""The soak's ears: everything a show sends out, time-stamped as it arrives.

    soak_ears.py SINK_MONITOR

Runs apart from the driver so that neither its event loop nor the browser's
traffic delays the time stamps. Prints, one line each, times in
milliseconds on the monotonic clock (the driver's process.hrtime too):
    port N          once: the OSC receiver, bound on 127.0.0.1
    pty PATH        once: the pseudo-terminal the core opens as its DMX
                    interface ("serial-" + PATH)
    osc T ADDRESS   each datagram as it arrives
    dmx T LABEL     each complete DMX USB Pro message the core wrote
    sound T         the first loud sample after a quiet stretch
    quiet T         once no loud sample has come for QUIET_MS
The capture of the sink runs with PULSE_SERVER from the environment.
"""
import array
import os
import pty
import select
import signal
import socket
import subprocess
import sys
import time
import tty

RATE = 48000
BLOCK = 48  # frames looked at together: 1 ms
LOUD = 200  # the tones peak near 16000
QUIET_MS = 100.0
MAX_MESSAGE = 600  # a DMX USB Pro message is at most 518 bytes; more unframed bytes is noise


def ms():
    return time.monotonic() * 1000.0


class Sound:
    """Onsets and ends of sound in a stream of s16le stereo."""

    def __init__(self, out):
        self.out = out
        self.rest = b''
        self.loud = False
        self.last_loud = -1e12

    def feed(self, chunk, now):
        data = self.rest + chunk
        usable = len(data) - len(data) % 4
        self.rest = data[usable:]
        samples = array.array('h', data[:usable])
        left = samples[0::2]
        frames = len(left)
        for start in range(0, frames, BLOCK):
            block = left[start:start + BLOCK]
            if max(block) <= LOUD and min(block) >= -LOUD:
                continue
            # The chunk's last frame was played just before it arrived.
            at = now - (frames - 1 - start) * 1000.0 / RATE
            if not self.loud:
                self.out.write('sound %.3f\n' % at)
            self.loud = True
            self.last_loud = at

    def tick(self, now):
        if self.loud and now - self.last_loud >= QUIET_MS:
            self.loud = False
            self.out.write('quiet %.3f\n' % now)


class Dmx:
    """Splits what the core writes into DMX USB Pro messages."""

    def __init__(self, out):
        self.out = out
        self.pending = b''

    def feed(self, chunk, now):
        buf = self.pending + chunk
        i = 0
        while i + 4 <= len(buf):
            if buf[i] != 0x7E:
                i += 1
                continue
            length = buf[i + 2] | (buf[i + 3] << 8)
            end = i + 4 + length
            if end >= len(buf):
                break
            if buf[end] != 0xE7:
                i += 1  # lost framing: look for the next start byte
                continue
            self.out.write('dmx %.3f %d\n' % (now, buf[i + 1]))
            i = end + 1
        self.pending = buf[i:][-MAX_MESSAGE:]


def main():
    out = sys.stdout
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(('127.0.0.1', 0))
    master, slave = pty.openpty()
    tty.setraw(slave)
    rec = subprocess.Popen(['parec', '-d', sys.argv[1], '--raw', '--format=s16le', '--rate=%d' % RATE,
                            '--channels=2', '--latency-msec=10'], stdout=subprocess.PIPE, bufsize=0)
    out.write('port %d\n' % udp.getsockname()[1])
    out.write('pty %s\n' % os.ttyname(slave))
    out.flush()
    sound, dmx = Sound(out), Dmx(out)
    audio = rec.stdout.fileno()
    try:
        while True:
            ready, _, _ = select.select([udp, master, audio], [], [], 0.02)
            now = ms()
            if udp in ready:
                data = udp.recv(2048)
                out.write('osc %.3f %s\n' % (now, data.split(b'\0', 1)[0].decode('latin1')))
            if master in ready:
                try:
                    dmx.feed(os.read(master, 65536), now)
                except OSError:
                    pass  # the core closed the port; it may open it again
            if audio in ready:
                chunk = os.read(audio, 65536)
                if not chunk:
                    return
                sound.feed(chunk, now)
            sound.tick(now)
            out.flush()
    finally:
        rec.terminate()


# Stopped by the driver: end the capture too, before it writes into a closed pipe.
signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
try:
    main()
except (KeyboardInterrupt, BrokenPipeError):
    pass
