#!/usr/bin/env python3
"""A console at another address than the tests' own: run inside the board's network namespace (through `./run
exec`), it sends each datagram from SOURCE to the board's LAN channel and prints, one line per datagram, the hex
of the first answer or "-" when none comes within SECONDS.

  lan_stranger.py SOURCE ADDRESS PORT SECONDS HEX..."""
import socket
import sys


def main():
    source, address, port, seconds, datagrams = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), \
        sys.argv[5:]
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.bind((source, 0))
        sock.connect((address, port))
        sock.settimeout(seconds)
        for datagram in datagrams:
            sock.send(bytes.fromhex(datagram))
            try:
                print(sock.recv(65536).hex())
            except socket.timeout:
                print("-")


if __name__ == "__main__":
    main()
