#!/usr/bin/env python3
"""A bounded flood of what a stranger can send to a LAN channel, run inside the board's network namespace by the
flood test: random garbage, datagrams that pass the RMCP header and then break, ASF presence pings, and half-open
RMCP+ logins (Open Session Requests, and RAKP 1 for the sessions they open, never followed by RAKP 3) and
half-open IPMI v1.5 logins (Get Session Challenge without Activate Session). Every
datagram goes out as fast as the socket takes it; answers are read only to learn the sessions to half-open.

  lan_flood.py ADDRESS PORT ROUNDS

Prints one line: the datagrams sent of each kind, and how long that took."""
import collections
import os
import random
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lan_client import (AUTH_MD5, AUTH_NONE, AUTH_RMCPPLUS, CMD_GET_CHALLENGE, NETFN_APP, OPEN_REQUEST,  # noqa: E402
                        OPEN_RESPONSE, PRIV_ADMIN, RAKP1, RMCP_HEADER, ipmi_request, plus_datagram, plus_payload,
                        v15_datagram)

ASF_PING = bytes([0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x00, 0x00, 0x00])
PER_ROUND = {"garbage": 20, "broken": 20, "ping": 10, "open": 4, "challenge": 2}
# A v1.5 login left half-open: Get Session Challenge for a user who exists, never followed by Activate Session.
CHALLENGE = v15_datagram(AUTH_NONE, 0, 0, ipmi_request(NETFN_APP, CMD_GET_CHALLENGE,
                                                       bytes([AUTH_MD5]) + b"admin".ljust(16, b"\0")))


def open_request(rng):
    def algorithm(kind, number):
        return bytes([kind, 0, 0, 8, number, 0, 0, 0])
    return plus_datagram(OPEN_REQUEST, 0, 0, bytes([rng.randint(0, 255), PRIV_ADMIN, 0, 0]) +
                         struct.pack("<I", rng.getrandbits(32) | 1) + algorithm(0, 1) + algorithm(1, 1) +
                         algorithm(2, 0))


def rakp1(rng, bmc_id):
    name = b"admin"
    return plus_datagram(RAKP1, 0, 0, bytes([rng.randint(0, 255), 0, 0, 0]) + struct.pack("<I", bmc_id) +
                         rng.randbytes(16) + bytes([PRIV_ADMIN, 0, 0, len(name)]) + name)


def broken(rng):
    """A datagram whose RMCP header is right and whose rest is not: a session header cut short, a length
    that lies, or a v1.5 header of an unknown session."""
    choice = rng.randrange(3)
    if choice == 0:
        return RMCP_HEADER + bytes([AUTH_RMCPPLUS]) + rng.randbytes(rng.randrange(12))
    if choice == 1:
        return RMCP_HEADER + bytes([AUTH_RMCPPLUS, rng.randint(0, 0xFF)]) + struct.pack(
            "<IIH", rng.getrandbits(32), rng.getrandbits(32), 0xFFFF) + rng.randbytes(rng.randrange(64))
    return RMCP_HEADER + bytes([rng.choice((0, 1, 2, 4, 5))]) + rng.randbytes(rng.randrange(64))


def half_open(sock, rng, sent):
    """RAKP 1 for every Open Session Response waiting; the setups then wait for a RAKP 3 that never comes."""
    while True:
        try:
            answer = plus_payload(sock.recv(65536))
        except BlockingIOError:
            return
        if answer and answer[0] == OPEN_RESPONSE and len(answer[3]) >= 12 and answer[3][1] == 0:
            sock.send(rakp1(rng, struct.unpack_from("<I", answer[3], 8)[0]))
            sent["rakp1"] += 1


def main():
    address, port, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(0x5EED)
    sent = collections.Counter()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.connect((address, port))
    sock.setblocking(False)
    makers = {"garbage": lambda: rng.randbytes(rng.randrange(1, 300)), "broken": lambda: broken(rng),
              "ping": lambda: ASF_PING, "open": lambda: open_request(rng), "challenge": lambda: CHALLENGE}
    started = time.monotonic()
    for _ in range(rounds):
        for kind, count in PER_ROUND.items():
            for _ in range(count):
                try:
                    sock.send(makers[kind]())
                    sent[kind] += 1
                except (BlockingIOError, ConnectionRefusedError):
                    sent["not taken by the socket"] += 1
        half_open(sock, rng, sent)
    print(" ".join(f"{kind}={count}" for kind, count in sorted(sent.items())),
          f"in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
