"""Clients for the board's channels as the system tests drive them: the framing of board/ipmi-raw, plus ways
to send a raw packet and to collect what comes back on one connection."""
import importlib.machinery
import importlib.util
import socket
import time

from conftest import PROJECT


def _load_client():
    loader = importlib.machinery.SourceFileLoader("ipmi_raw", str(PROJECT / "board" / "ipmi-raw"))
    spec = importlib.util.spec_from_loader("ipmi_raw", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


raw = _load_client()

NETFN_APP = 0x06
CMD_GET_DEVICE_ID = 0x01
CMD_GET_SELF_TEST = 0x04
CMD_GET_DEVICE_GUID = 0x08
CMD_SEND_MESSAGE = 0x34
CMD_SET_COMMAND_ENABLES = 0x60
CMD_GET_COMMAND_ENABLES = 0x61
# No table has a row for it, now or later.
CMD_UNKNOWN = 0xFF

CC_OK = 0x00
CC_CHECKSUM = 0x7E
CC_BUSY = 0xC0
CC_INVALID_COMMAND = 0xC1
CC_TIMEOUT = 0xC3
CC_LENGTH = 0xC7
CC_PRIVILEGE = 0xD4

# IPMI channel numbers of the board's external channels.
CHANNEL_NUMBER = {"kcs-host": 0x0F, "kcs-smm": 0x08, "mailbox": 0x0C, "ipmb": 0x00}
EXTERNAL = tuple(CHANNEL_NUMBER)

OWN = raw.OWN_IPMB_ADDRESS
BMC = raw.BMC_IPMB_ADDRESS


class Connection:
    """One client of one channel socket: sends requests or raw packets and reads the answers addressed to it,
    as (NetFn, command, completion code, data)."""

    def __init__(self, board, via):
        self.via = via
        self.sock = raw.connect(board.state / via)
        self.seq = 0
        self.seen = []  # every packet received, addressed to this client or not

    def close(self):
        self.sock.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def packet(self, netfn, cmd, data=b""):
        """The channel's packet for a request, with a fresh IPMB sequence number."""
        if self.via == "mailbox":
            return raw.mailbox_frame(netfn, cmd, data)
        if self.via == "ipmb":
            self.seq = (self.seq + 1) % 64
            return raw.ipmb_frame(BMC, netfn, cmd, data, self.seq)
        return raw.kcs_request(netfn, cmd, data)

    def send(self, packet):
        self.sock.sendall(packet)

    def answers(self, packet):
        """The answers one received packet carries for this client; frames of others on the bus give none."""
        if self.via == "mailbox":
            return raw.mailbox_answers(packet)
        if self.via == "ipmb":
            fields = raw.ipmb_parse(packet)
            if fields is None or fields["to"] != OWN or fields["netfn"] % 2 == 0 or not fields["data"]:
                return []
            return [(fields["netfn"], fields["cmd"], fields["data"][0], fields["data"][1:])]
        if len(packet) < 3:
            return [("short", bytes(packet))]
        return [(packet[0] >> 2, packet[1], packet[2], bytes(packet[3:]))]

    def collect(self, until, seconds=10):
        """Answers in arrival order up to and including the first for which until(answer) holds; fails when it
        does not come within seconds."""
        deadline = time.monotonic() + seconds
        got = []
        while time.monotonic() < deadline:
            self.sock.settimeout(deadline - time.monotonic())
            try:
                packet = self.sock.recv(65536)
            except socket.timeout:
                break
            assert packet, f"{self.via} closed the connection after {got}"
            self.seen.append(packet)
            for answer in self.answers(packet):
                got.append(answer)
                if until(answer):
                    return got
        raise AssertionError(f"no awaited answer on {self.via} within {seconds} s; got {got}")

    def request(self, netfn, cmd, data=b""):
        """Sends one request; returns (completion code, data) of its answer, and every answer before it."""
        self.send(self.packet(netfn, cmd, data))
        got = self.collect(lambda a: a[0] == netfn + 1 and a[1] == cmd)
        return got[-1][2], got[-1][3], got[:-1]


def get_device_id(board, via):
    with Connection(board, via) as connection:
        code, data, before = connection.request(NETFN_APP, CMD_GET_DEVICE_ID)
    assert before == [], f"{via} answered something else first: {before}"
    return code, data
