"""A remote console for Serial over LAN written from IPMI v2.0 alone, for the tests that must time its answers
as no client does: an RMCP+ session (suite 2: signed, not encrypted) that activates the SOL payload, takes the
BMC's character packets in order, and acknowledges each one after a delay of its choosing. It tells how much
of what the host wrote arrived, and whether what arrived is what was written."""
import heapq
import os
import selectors
import struct
import time

from lan_client import (CMD_SET_PRIVILEGE, NETFN_APP, PAYLOAD_IPMI, PRIV_ADMIN, Lan, PlusSession, ipmi_response,
                        plus_datagram, plus_payload)

PAYLOAD_SOL = 0x01
NETFN_TRANSPORT = 0x0C
ACTIVATE_PAYLOAD, DEACTIVATE_PAYLOAD = 0x48, 0x49
SET_SOL_CONFIGURATION, GET_SOL_CONFIGURATION = 0x21, 0x22
SOL_PARAMETER_RETRY = 4
LAN_CHANNEL = 1
SOL_INSTANCE = 1
AUX_AUTHENTICATE = 0x40
HEADER_BYTES = 4
STATUS_NACK = 0x40
WRITE_CHUNK = 4096


def ack_every_copy(seconds):
    """A console that acknowledges every copy of a packet `seconds` after it arrived."""
    return lambda repeat, packet: seconds


def ack_as_the_retry_runs_out(first, last, step):
    """A console that leaves a packet's first copy unanswered and acknowledges its second about when the BMC's
    wait for it runs out, sweeping the delay from `first` to `last` seconds over the packets, since where the
    BMC's ticks fall is not known from outside. A packet that comes only once is acknowledged after 30 ms."""
    delays = [first + step * n for n in range(round((last - first) / step) + 1)]
    return lambda repeat, packet: delays[packet % len(delays)] if repeat else 0.030


class SolConsole:
    """One SOL session from a console whose ACKs leave when `ack_after(repeat, packet number)` says: so many
    seconds after the copy arrived."""

    def __init__(self, port, password, ack_after=ack_every_copy(0.0)):
        self.lan = Lan(port)
        self.session = PlusSession(self.lan, "admin", password).establish()
        code, _ = self.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))
        assert code == 0, f"Set Session Privilege: {code:#04x}"
        self.ack_after = ack_after
        self.acks = []  # (due, sequence, count), earliest first
        self.last_taken = 0  # sequence of the last packet whose characters were taken
        self.packets = self.repeats = 0

    def request(self, netfn, cmd, data=b""):
        """(completion code, data) of an IPMI request in the session; SOL packets that arrive meanwhile are
        left unanswered, as before activation or after the end there are none."""
        self.lan.send(self.session.request_datagram(netfn, cmd, data))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            reply = plus_payload(self.lan.receive(max(0.0, deadline - time.monotonic())))
            if reply and reply[0] == PAYLOAD_IPMI:
                return ipmi_response(reply[3])
        raise AssertionError(f"no answer to {netfn:#04x}/{cmd:#04x}")

    def set_retry(self, count, interval_10ms):
        code, _ = self.request(NETFN_TRANSPORT, SET_SOL_CONFIGURATION,
                               bytes([LAN_CHANNEL, SOL_PARAMETER_RETRY, count, interval_10ms]))
        assert code == 0, f"Set SOL Configuration, retry: {code:#04x}"

    def retry(self):
        code, data = self.request(NETFN_TRANSPORT, GET_SOL_CONFIGURATION, bytes([LAN_CHANNEL, SOL_PARAMETER_RETRY, 0, 0]))
        assert code == 0, f"Get SOL Configuration, retry: {code:#04x}"
        return data[1], data[2]

    def activate(self):
        code, data = self.request(NETFN_APP, ACTIVATE_PAYLOAD,
                                  bytes([PAYLOAD_SOL, SOL_INSTANCE, AUX_AUTHENTICATE, 0, 0, 0]))
        assert code == 0, f"Activate Payload: {code:#04x}"
        return struct.unpack_from("<HH", data, 4)  # inbound and outbound payload sizes

    def deactivate(self):
        self.request(NETFN_APP, DEACTIVATE_PAYLOAD, bytes([PAYLOAD_SOL, SOL_INSTANCE, 0, 0, 0, 0]))

    def close(self):
        try:
            self.deactivate()
            self.session.close()
        finally:
            self.lan.close()

    def send_sol(self, payload):
        session = self.session
        session.seq += 1
        self.lan.send(plus_datagram(PAYLOAD_SOL, session.bmc_id, session.seq, payload, session.k1, session.hash,
                                    session.icv_length))

    def take(self, payload, received):
        """A packet from the BMC: its characters are kept unless they are a repeat of the packet taken last,
        and its ACK is due after the delay."""
        sequence, characters = payload[0] & 0x0F, payload[HEADER_BYTES:]
        if sequence == 0 or not characters:
            return
        self.packets += 1
        repeat = sequence == self.last_taken
        if repeat:
            self.repeats += 1
        else:
            received += characters
            self.last_taken = sequence
        delay = self.ack_after(repeat, self.packets)
        heapq.heappush(self.acks, (time.monotonic() + delay, sequence, len(characters)))

    def send_due_acks(self):
        now = time.monotonic()
        while self.acks and self.acks[0][0] <= now:
            _, sequence, count = heapq.heappop(self.acks)
            self.send_sol(bytes([0, sequence, count, 0]))

    def carry(self, host_fd, output, quiet_seconds=5.0, limit_seconds=600.0):
        """Writes `output` to the host's end of the console while taking and acknowledging the BMC's packets;
        the characters that arrived once the output is written and the line has been quiet for a while, or
        when `limit_seconds` have passed, whatever the BMC still sends or the host's end still holds."""
        received = bytearray()
        written = 0
        os.set_blocking(host_fd, False)
        selector = selectors.DefaultSelector()
        selector.register(self.lan.sock, selectors.EVENT_READ)
        last_arrival = time.monotonic()
        deadline = last_arrival + limit_seconds
        while len(received) < len(output):
            now = time.monotonic()
            if written == len(output) and not self.acks and now - last_arrival > quiet_seconds:
                break
            if now > deadline:
                break
            if written < len(output):
                try:
                    written += os.write(host_fd, output[written:written + WRITE_CHUNK])
                except BlockingIOError:
                    pass
            timeout = 0.002 if written < len(output) else 0.05
            if self.acks:
                timeout = max(0.0, min(timeout, self.acks[0][0] - now))
            for _ in selector.select(timeout):
                self.lan.sock.settimeout(0)
                try:
                    reply = plus_payload(self.lan.sock.recv(65536))
                except BlockingIOError:
                    continue
                if reply and reply[0] == PAYLOAD_SOL:
                    self.take(reply[3], received)
                    last_arrival = time.monotonic()
            self.send_due_acks()
        # The last packets' ACKs still go, so that the BMC does not send them again to the next run.
        while self.acks:
            time.sleep(max(0.0, self.acks[0][0] - time.monotonic()))
            self.send_due_acks()
        return bytes(received)


def lost_bytes(sent, received):
    """Bytes of `sent` missing from `received`, when `received` is `sent` with pieces left out and nothing
    else; None when it is not (bytes changed, repeated or out of order). The output is random, so that 16
    bytes find the place where `received` goes on after a gap."""
    i = j = lost = 0
    while j < len(received):
        if i < len(sent) and sent[i] == received[j]:
            i += 1
            j += 1
            continue
        k = sent.find(received[j:j + 16], i)
        if k < 0:
            return None
        lost += k - i
        i = k
    return lost + len(sent) - i
