#!/usr/bin/env python3
"""Carries bytes through Serial over LAN inside a board's namespaces and checks that they arrive unchanged.

Runs inside the board (through `./run exec`): the managed host's end of the SOL UART is the descriptor
CONSOLE_FD, the state folder's `console` as opened outside the board and inherited; the remote console is ipmitool or ipmiconsole on a pseudo-terminal of its own, talking to the board through a UDP
relay on 127.0.0.1 that may drop every Nth datagram. The relay listens on the board's RMCP port (ipmitool
insists that the SOL payload port equals the port it dialled) and on 623 (ipmiconsole dials nothing else).

    sol_console.py CLIENT PORT PASSWORD_FILE DROP_EVERY BYTES SEED CONSOLE_FD
        CLIENT       ipmitool or ipmiconsole
        DROP_EVERY   0 for no loss, N to drop every Nth datagram in each direction
Exit status 0 when both directions arrived byte for byte; the reason otherwise, on standard error.
"""
import os
import pty
import random
import selectors
import socket
import subprocess
import sys
import termios
import threading
import time
import tty

BOARD_ADDRESS = "192.0.2.2"
STANDARD_PORT = 623
ESCAPE = 0x1D  # the clients' escape character: a control character, so that the data needs few changes
DEFAULT_ESCAPE = {"ipmitool": ord("~"), "ipmiconsole": ord("&")}
LIMIT_SECONDS = 600


class Relay(threading.Thread):
    """Datagrams between consoles on 127.0.0.1 and the board's LAN channel, every Nth one dropped."""

    def __init__(self, ports, board_port, drop_every):
        super().__init__(daemon=True)
        self.board = (BOARD_ADDRESS, board_port)
        self.drop_every = drop_every
        self.count = 0
        self.dropped = 0
        self.selector = selectors.DefaultSelector()
        self.outside = {}
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", port))
            self.selector.register(s, selectors.EVENT_READ, ("outside", s))
        self.peer_of = {}  # inside socket -> (outside socket, console address)
        self.inside_of = {}  # (outside socket, console address) -> inside socket

    def lose(self):
        self.count += 1
        if self.drop_every and self.count % self.drop_every == 0:
            self.dropped += 1
            return True
        return False

    def run(self):
        while True:
            for key, _ in self.selector.select():
                kind, s = key.data
                data, sender = s.recvfrom(4096)
                if self.lose():
                    continue
                if kind == "outside":
                    inside = self.inside_of.get((s, sender))
                    if inside is None:
                        inside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                        inside.connect(self.board)
                        self.inside_of[(s, sender)] = inside
                        self.peer_of[inside] = (s, sender)
                        self.selector.register(inside, selectors.EVENT_READ, ("inside", inside))
                    inside.send(data)
                else:
                    outside, console = self.peer_of[s]
                    outside.sendto(data, console)


def raw(fd):
    tty.setraw(fd)
    attributes = termios.tcgetattr(fd)
    attributes[3] &= ~termios.ECHO
    termios.tcsetattr(fd, termios.TCSANOW, attributes)


def typeable(client, data):
    """`data` with the bytes the client would take as an escape replaced: ipmitool's escape characters after
    a line end, ipmiconsole's anywhere. Both the chosen escape and the client's default are avoided, so the
    data passes whichever the client uses."""
    escapes = {ESCAPE, DEFAULT_ESCAPE[client]}
    out = bytearray()
    after_line_end = True
    for byte in data:
        if byte in escapes and (client == "ipmiconsole" or after_line_end):
            byte ^= 0x40
        out.append(byte)
        after_line_end = byte in (0x0D, 0x0A)
    return bytes(out)


def client_command(client, port, password_file, config):
    if client == "ipmitool":
        return ["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(port), "-U", "admin", "-f",
                password_file, "-e", chr(ESCAPE), "sol", "activate"]
    return ["ipmiconsole", "-h", "127.0.0.1", f"--config-file={config}", "--escape-char", chr(ESCAPE),
            "--dont-steal"]


def pump(read_fd, write_fd, outgoing, expected, what):
    """Writes `outgoing` to write_fd while reading read_fd until `expected` bytes arrived; the bytes read."""
    received = bytearray()
    sent = 0
    selector = selectors.DefaultSelector()
    selector.register(read_fd, selectors.EVENT_READ)
    deadline = time.monotonic() + LIMIT_SECONDS
    while len(received) < expected:
        if time.monotonic() > deadline:
            sys.exit(f"{what}: {len(received)} of {expected} bytes arrived")
        if sent < len(outgoing):
            try:
                sent += os.write(write_fd, outgoing[sent:sent + 512])
            except BlockingIOError:
                pass
        for _ in selector.select(timeout=0.05):
            try:
                received += os.read(read_fd, 65536)
            except BlockingIOError:
                pass
    return bytes(received)


def session_output_settled(fd, seconds):
    """Reads and throws away the client's banner until it has been quiet for a while."""
    quiet_since = time.monotonic()
    while time.monotonic() - quiet_since < seconds:
        try:
            if os.read(fd, 65536):
                quiet_since = time.monotonic()
        except BlockingIOError:
            time.sleep(0.05)


def main():
    client, port, password_file, drop_every, size, seed, console_fd = sys.argv[1:8]
    port, drop_every, size = int(port), int(drop_every), int(size)
    relay = Relay(sorted({port, STANDARD_PORT}), port, drop_every)
    relay.start()
    config = "/tmp/sol-freeipmi.conf"
    with open(password_file) as f:
        password = f.read().strip()
    descriptor = os.open(config, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w") as out:
        out.write(f"username admin\npassword {password}\nprivilege-level ADMIN\n")

    host = int(console_fd)
    os.set_blocking(host, False)
    raw(host)
    termios.tcflush(host, termios.TCIOFLUSH)
    master, slave = pty.openpty()
    raw(slave)
    console = subprocess.Popen(client_command(client, port, password_file, config), stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, close_fds=True, start_new_session=True)
    os.close(slave)
    os.set_blocking(master, False)
    try:
        session_output_settled(master, 3.0)
        if console.poll() is not None:
            sys.exit(f"{client} ended at once with status {console.returncode}")
        rng = random.Random(seed)
        to_console = rng.randbytes(size)
        to_host = typeable(client, rng.randbytes(size))
        got = pump(master, host, to_console, size, "host to console")
        if got != to_console:
            sys.exit(f"host to console: {len(got)} bytes differ from the {size} sent")
        got = pump(host, master, to_host, size, "console to host")
        if got != to_host:
            sys.exit(f"console to host: {len(got)} bytes differ from the {size} sent")
        if drop_every and relay.dropped == 0:
            sys.exit("the relay dropped nothing")
    finally:
        os.killpg(console.pid, 15)
        console.wait()


if __name__ == "__main__":
    main()
