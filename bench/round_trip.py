"""Mean cost of a Get Device ID round trip on the board's KCS interfaces, against a bare SOCK_SEQPACKET round
trip measured in the same run."""
import os
import socket
import sys
import threading
import time

ROUNDS = 2000
GET_DEVICE_ID = bytes([0x06 << 2, 0x01])


def mean_round_trip(sock, request, rounds):
    for _ in range(50):  # warm up
        sock.send(request)
        sock.recv(300)
    start = time.perf_counter()
    for _ in range(rounds):
        sock.send(request)
        answer = sock.recv(300)
    elapsed = time.perf_counter() - start
    return elapsed / rounds, answer


def bare_pair():
    mine, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)

    def echo():
        while True:
            packet = theirs.recv(300)
            if not packet:
                return
            theirs.send(packet[:2] + b"\x00" + packet[2:])

    threading.Thread(target=echo, daemon=True).start()
    return mine


def main():
    state = sys.argv[1]
    bare, _ = mean_round_trip(bare_pair(), GET_DEVICE_ID, ROUNDS)
    print(f"bare SOCK_SEQPACKET round trip: {bare * 1e6:.1f} us")
    for name in ("kcs-host", "kcs-smm"):
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        sock.connect(os.path.join(state, name))
        sock.settimeout(5)
        cost, answer = mean_round_trip(sock, GET_DEVICE_ID, ROUNDS)
        assert answer[2] == 0, answer.hex()
        print(f"Get Device ID on {name}: {cost * 1e6:.1f} us, {cost / bare:.1f} x the bare round trip")


if __name__ == "__main__":
    main()
