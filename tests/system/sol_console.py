#!/usr/bin/env python3
"""Carries bytes through Serial over LAN inside a board's namespaces and checks that they arrive unchanged.

Runs inside the board (through `./run exec`): the managed host's end of the SOL UART is the descriptor
CONSOLE_FD, the state folder's `console` as opened outside the board and inherited; the remote console is
ipmitool or ipmiconsole on a pseudo-terminal of its own, talking to the board through a UDP relay on 127.0.0.1
that may drop every Nth datagram. The relay listens on the board's RMCP port (ipmitool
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
RMCP_AUTH_TYPE, RMCP_PAYLOAD_TYPE, RMCP_PLUS, PAYLOAD_TYPE_MASK, SOL_PAYLOAD = 4, 5, 0x06, 0x3F, 0x01
# Keystrokes not yet at the host. ipmiconsole reads its terminal into a buffer of its own and ends with
# "internal error" once some 8 KiB wait there; a user's typing is far below that.
TYPED_AHEAD = 2048
# Characters in one console packet at most (the inbound payload size the board announces).
PACKET_CHARACTERS = 50


def is_sol(datagram):
    """An RMCP+ datagram carrying the SOL payload; its type is readable even when the payload is encrypted."""
    return len(datagram) > RMCP_PAYLOAD_TYPE and datagram[RMCP_AUTH_TYPE] == RMCP_PLUS and \
        datagram[RMCP_PAYLOAD_TYPE] & PAYLOAD_TYPE_MASK == SOL_PAYLOAD


class Relay(threading.Thread):
    """Datagrams between consoles on 127.0.0.1 and the board's LAN channel, every Nth one dropped."""

    def __init__(self, ports, board_port, drop_every):
        super().__init__(daemon=True)
        self.board = (BOARD_ADDRESS, board_port)
        self.drop_every = drop_every
        self.count = {"outside": 0, "inside": 0}
        self.dropped = {"outside": 0, "inside": 0}
        self.carrying = False
        self.selector = selectors.DefaultSelector()
        self.outside = {}
        for port in ports:
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", port))
            self.selector.register(s, selectors.EVENT_READ, ("outside", s))
        self.peer_of = {}  # inside socket -> (outside socket, console address)
        self.inside_of = {}  # (outside socket, console address) -> inside socket

    def lose(self, kind, data):
        """Loss starts with the first SOL datagram: neither client survives a lost answer while it sets the
        session up (ipmiconsole never repeats the Close Session of the session it leaves for the payload port;
        a repeated Activate Payload finds the payload held). Each direction loses every Nth of its own."""
        self.carrying = self.carrying or is_sol(data)
        if not self.carrying or not self.drop_every:
            return False
        self.count[kind] += 1
        if self.count[kind] % self.drop_every == 0:
            self.dropped[kind] += 1
            return True
        return False

    def run(self):
        while True:
            for key, _ in self.selector.select():
                kind, s = key.data
                data, sender = s.recvfrom(4096)
                if self.lose(kind, data):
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


def pump(read_fd, write_fd, outgoing, arrived, what, ahead=None):
    """Writes `outgoing` to write_fd, at most `ahead` bytes beyond what has arrived when it is given, while
    reading read_fd until `arrived` holds for the bytes read; those bytes."""
    received = bytearray()
    sent = 0
    selector = selectors.DefaultSelector()
    selector.register(read_fd, selectors.EVENT_READ)
    deadline = time.monotonic() + LIMIT_SECONDS
    while not arrived(received):
        if time.monotonic() > deadline:
            sys.exit(f"{what}: {len(received)} bytes arrived of the {len(outgoing)} sent")
        room = 512 if ahead is None else min(512, ahead - (sent - len(received)))
        if sent < len(outgoing) and room > 0:
            try:
                sent += os.write(write_fd, outgoing[sent:sent + room])
            except BlockingIOError:
                pass
        for _ in selector.select(timeout=0.05):
            try:
                received += os.read(read_fd, 65536)
            except BlockingIOError:
                pass
    return bytes(received)


class Repeats:
    """Reads the bytes that reached the host as the bytes typed, in which a whole console packet may arrive a
    second time right after itself. ipmitool sends a packet whose ACK was lost once more under a new sequence
    number, and a new sequence number is a new packet to the board: only a lost ACK makes such a repeat."""

    def __init__(self, typed):
        self.typed = typed
        self.at_typed = self.at_received = 0
        self.matched_run = 0  # bytes matched one by one since the last repeat
        self.count = 0
        self.broken = False

    def covered(self, received):
        """Reads on in `received`; True once all that was typed is there or the bytes cannot be read so."""
        typed = self.typed
        while self.at_received < len(received) and not self.broken:
            if self.at_typed < len(typed) and received[self.at_received] == typed[self.at_typed]:
                self.at_typed += 1
                self.at_received += 1
                self.matched_run += 1
            elif not self.skip_repeat(received):
                # A repeat may still be on its way; with a packet's worth of bytes after it there is none.
                if len(received) - self.at_received < 2 * PACKET_CHARACTERS:
                    break
                self.broken = True
        return self.broken or self.at_typed == len(typed)

    def skip_repeat(self, received):
        # A repeat that begins with the bytes expected next matches a few of them by chance: look back so far.
        for back in range(min(self.matched_run, 3) + 1):
            typed_end = self.at_typed - back
            start = self.at_received - back
            for length in range(min(PACKET_CHARACTERS, typed_end), 0, -1):
                if received[start:start + length] == self.typed[typed_end - length:typed_end]:
                    self.at_typed = typed_end
                    self.at_received = start + length
                    self.matched_run = 0
                    self.count += 1
                    return True
        return False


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
        got = pump(master, host, to_console, lambda received: len(received) >= size, "host to console")
        if got != to_console:
            sys.exit(f"host to console: {len(got)} bytes differ from the {size} sent")
        if client == "ipmitool":
            repeats = Repeats(to_host)
            got = pump(host, master, to_host, repeats.covered, "console to host", TYPED_AHEAD)
            lost_answers = relay.dropped["inside"]
            if repeats.broken or repeats.count > lost_answers:
                sys.exit(f"console to host: {len(got)} bytes are not the {size} sent with at most {lost_answers} "
                         f"packets repeated ({repeats.count} repeats read)")
        else:
            got = pump(host, master, to_host, lambda received: len(received) >= size, "console to host",
                       TYPED_AHEAD)
            if got != to_host:
                sys.exit(f"console to host: {len(got)} bytes differ from the {size} sent")
        if drop_every and 0 in relay.dropped.values():
            sys.exit(f"the relay dropped too little: {relay.dropped}")
    finally:
        os.killpg(console.pid, 15)
        console.wait()


if __name__ == "__main__":
    main()
