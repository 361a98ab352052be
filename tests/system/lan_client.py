"""A small RMCP / RMCP+ / IPMI v1.5 console written from IPMI v2.0 alone, for the system tests that must shape
datagrams no client sends: it opens sessions with the RAKP exchange or with Activate Session, signs requests, and
lets a test replay, change or cut a datagram and see whether the BMC answers."""
import hashlib
import hmac
import os
import socket
import struct

RMCP_HEADER = bytes([0x06, 0x00, 0xFF, 0x07])
AUTH_NONE, AUTH_MD5, AUTH_PASSWORD, AUTH_RMCPPLUS = 0x00, 0x02, 0x04, 0x06
PAYLOAD_IPMI, OPEN_REQUEST, OPEN_RESPONSE, RAKP1, RAKP2, RAKP3, RAKP4 = 0x00, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15
PAYLOAD_AUTHENTICATED, PAYLOAD_ENCRYPTED = 0x40, 0x80
BMC_ADDRESS, CONSOLE_ADDRESS = 0x20, 0x81
PRIV_USER, PRIV_OPERATOR, PRIV_ADMIN = 2, 3, 4
NAME_ONLY_LOOKUP = 0x10
NETFN_APP = 0x06
CMD_GET_DEVICE_ID, CMD_GET_AUTH_CAP, CMD_GET_CHALLENGE, CMD_ACTIVATE = 0x01, 0x38, 0x39, 0x3A
CMD_SET_PRIVILEGE, CMD_CLOSE_SESSION, CMD_SET_USER_NAME = 0x3B, 0x3C, 0x45
STATUS_OK = 0x00
QUIET_SECONDS = 1.5

# Cipher suites by their algorithms: (authentication, integrity, confidentiality) and the hash each HMAC uses.
SUITES = {
    0: (0, 0, 0, None, 0),
    1: (1, 0, 0, hashlib.sha1, 0),
    2: (1, 1, 0, hashlib.sha1, 12),
    4: (1, 1, 2, hashlib.sha1, 12),
    5: (1, 1, 3, hashlib.sha1, 12),
}
XRC4_128, XRC4_40 = 2, 3


class RC4:
    """The RC4 key stream, kept from one use to the next."""

    def __init__(self, key):
        s, j = list(range(256)), 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def apply(self, data):
        s, out = self.s, bytearray()
        for byte in data:
            self.i = (self.i + 1) & 0xFF
            self.j = (self.j + s[self.i]) & 0xFF
            s[self.i], s[self.j] = s[self.j], s[self.i]
            out.append(byte ^ s[(s[self.i] + s[self.j]) & 0xFF])
        return bytes(out)


class Xrc4Direction:
    """One direction of an xRC4 session: its data offset and key stream, started again by a payload that carries
    offset 0 and a random."""

    def __init__(self, k2, algorithm):
        self.k2, self.length = k2[:16], 16 if algorithm == XRC4_128 else 5
        self.offset, self.stream = 0, None

    def rekey(self, random):
        self.offset, self.stream = 0, RC4(hashlib.md5(self.k2 + random).digest()[:self.length])

    def encrypt(self, data):
        head = struct.pack("<I", self.offset)
        if self.offset == 0:
            random = os.urandom(16)
            self.rekey(random)
            head += random
        self.offset += len(data)
        return head + self.stream.apply(data)

    def decrypt(self, payload):
        """(the random of a re-key or None, the plain data)."""
        offset, random = struct.unpack_from("<I", payload)[0], None
        body = payload[4:]
        if offset == 0:
            random, body = body[:16], body[16:]
            self.rekey(random)
        self.offset += len(body)
        return random, self.stream.apply(body)


def checksum(data):
    return (-sum(data)) & 0xFF


def ipmi_request(netfn, cmd, data=b"", seq=1):
    """An IPMI message from the console's software ID to the BMC."""
    head = bytes([BMC_ADDRESS, netfn << 2])
    body = bytes([CONSOLE_ADDRESS, (seq & 0x3F) << 2, cmd]) + bytes(data)
    return head + bytes([checksum(head)]) + body + bytes([checksum(body)])


def ipmi_response(message):
    """(completion code, data) of an IPMI response message, or None when it is not one or its checksums fail."""
    if len(message) < 8 or sum(message[:3]) & 0xFF or sum(message[3:]) & 0xFF:
        return None
    return message[6], bytes(message[7:-1])


class Refused(Exception):
    def __init__(self, stage, status):
        super().__init__(f"{stage}: status {status:#04x}")
        self.stage, self.status = stage, status


class Lan:
    """One UDP socket to the BMC's RMCP port."""

    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.connect((host, port))

    def close(self):
        self.sock.close()

    def send(self, datagram):
        self.sock.send(datagram)

    def receive(self, seconds=5.0):
        """The next datagram, or None when none arrives within `seconds`."""
        self.sock.settimeout(seconds)
        try:
            return self.sock.recv(65536)
        except socket.timeout:
            return None

    def exchange(self, datagram, seconds=5.0):
        self.send(datagram)
        return self.receive(seconds)


def plus_datagram(payload_type, session_id, seq, payload, k1=None, hash_=None, icv_length=0):
    """An RMCP+ datagram; signed with K1 when `k1` is given."""
    if k1 is not None:
        payload_type |= PAYLOAD_AUTHENTICATED
    body = bytes([AUTH_RMCPPLUS, payload_type]) + struct.pack("<IIH", session_id, seq, len(payload)) + payload
    if k1 is None:
        return RMCP_HEADER + body
    pad = (4 - (len(body) + 2) % 4) % 4
    body += b"\xff" * pad + bytes([pad, 0x07])
    return RMCP_HEADER + body + hmac.new(k1, body, hash_).digest()[:icv_length]


def plus_payload(datagram):
    """(payload type, session ID, sequence, payload) of an RMCP+ datagram, or None."""
    if not datagram or len(datagram) < 16 or datagram[4] != AUTH_RMCPPLUS:
        return None
    payload_type = datagram[5] & 0x3F
    session_id, seq, length = struct.unpack_from("<IIH", datagram, 6)
    return payload_type, session_id, seq, bytes(datagram[16:16 + length])


class PlusSession:
    """An RMCP+ session as a console opens it: Open Session, RAKP 1-4, then signed requests."""

    def __init__(self, lan, user, password, suite=2, privilege=PRIV_ADMIN, kg=None, role_bits=0):
        self.lan, self.user, self.password = lan, user.encode(), password.encode()
        self.auth, self.integrity, self.confidentiality, self.hash, self.icv_length = SUITES[suite]
        self.privilege, self.kg, self.role_bits = privilege, kg, role_bits
        self.console_id = struct.unpack("<I", os.urandom(4))[0] | 1
        self.seq = 0
        self.ipmi_seq = 0
        self.k1 = None
        self.outbound = self.inbound = None
        # The random of every re-key of the BMC's direction, in the order its payloads carried them.
        self.bmc_rekeys = []

    def key(self, password=None):
        return (self.password if password is None else password).ljust(20, b"\0")

    def mac(self, key, data):
        return hmac.new(key, data, self.hash).digest()

    def open(self):
        """Open Session Request and Response; the BMC's session ID."""
        def algorithm(kind, number):
            return bytes([kind, 0, 0, 8, number, 0, 0, 0])
        request = bytes([1, 0, 0, 0]) + struct.pack("<I", self.console_id) + algorithm(0, self.auth) + \
            algorithm(1, self.integrity) + algorithm(2, self.confidentiality)
        answer = plus_payload(self.lan.exchange(plus_datagram(OPEN_REQUEST, 0, 0, request)))
        assert answer and answer[0] == OPEN_RESPONSE, f"no Open Session Response: {answer}"
        status = answer[3][1]
        if status != STATUS_OK:
            raise Refused("open session", status)
        self.bmc_id = struct.unpack_from("<I", answer[3], 8)[0]
        return self.bmc_id

    def rakp1(self):
        self.console_random = os.urandom(16)
        self.role = self.privilege | self.role_bits
        request = bytes([2, 0, 0, 0]) + struct.pack("<I", self.bmc_id) + self.console_random + \
            bytes([self.role, 0, 0, len(self.user)]) + self.user
        answer = plus_payload(self.lan.exchange(plus_datagram(RAKP1, 0, 0, request)))
        assert answer and answer[0] == RAKP2, f"no RAKP 2: {answer}"
        payload = answer[3]
        if payload[1] != STATUS_OK:
            raise Refused("RAKP 1", payload[1])
        self.bmc_random, self.guid = payload[8:24], payload[24:40]
        return payload

    def rakp3(self, status=STATUS_OK, password=None):
        """RAKP 3 with the code of `password` (the session's own by default); the RAKP 4 status."""
        name_part = bytes([self.role, len(self.user)]) + self.user
        code = self.mac(self.key(password), self.bmc_random + struct.pack("<I", self.console_id) + name_part)
        request = bytes([3, status, 0, 0]) + struct.pack("<I", self.bmc_id) + (code if status == STATUS_OK else b"")
        answer = plus_payload(self.lan.exchange(plus_datagram(RAKP3, 0, 0, request)))
        assert answer and answer[0] == RAKP4, f"no RAKP 4: {answer}"
        if answer[3][1] == STATUS_OK:
            sik = self.mac(self.kg or self.key(password), self.console_random + self.bmc_random + name_part)
            self.k1 = self.mac(sik, b"\x01" * 20)
            if self.confidentiality in (XRC4_128, XRC4_40):
                k2 = self.mac(sik, b"\x02" * 20)
                self.outbound, self.inbound = Xrc4Direction(k2, self.confidentiality), \
                    Xrc4Direction(k2, self.confidentiality)
        return answer[3][1]

    def establish(self):
        self.open()
        self.rakp1()
        status = self.rakp3()
        if status != STATUS_OK:
            raise Refused("RAKP 3", status)
        return self

    def request_datagram(self, netfn, cmd, data=b"", signed=True):
        self.seq += 1
        self.ipmi_seq += 1
        message = ipmi_request(netfn, cmd, data, self.ipmi_seq)
        payload_type = PAYLOAD_IPMI
        if self.outbound is not None:
            payload_type, message = PAYLOAD_IPMI | PAYLOAD_ENCRYPTED, self.outbound.encrypt(message)
        if not signed or not self.icv_length:
            return plus_datagram(payload_type, self.bmc_id, self.seq, message)
        return plus_datagram(payload_type, self.bmc_id, self.seq, message, self.k1, self.hash, self.icv_length)

    def answer(self, datagram, seconds=5.0):
        """(completion code, data) of the BMC's answer to `datagram`, or None when it stays silent."""
        self.lan.send(datagram)
        received = self.lan.receive(seconds)
        reply = plus_payload(received)
        if reply is None or reply[0] != PAYLOAD_IPMI or reply[1] != self.console_id:
            return None
        message = reply[3]
        if received[5] & PAYLOAD_ENCRYPTED:
            random, message = self.inbound.decrypt(message)
            if random is not None:
                self.bmc_rekeys.append(random)
        return ipmi_response(message)

    def request(self, netfn, cmd, data=b"", seconds=5.0):
        return self.answer(self.request_datagram(netfn, cmd, data), seconds)

    def alive(self):
        """Whether the session still gets its Get Device ID answered."""
        answer = self.request(NETFN_APP, CMD_GET_DEVICE_ID)
        return answer is not None and answer[0] == 0

    def close(self):
        self.request(NETFN_APP, CMD_CLOSE_SESSION, struct.pack("<I", self.bmc_id))


def v15_datagram(auth_type, session_id, seq, message, code=b""):
    return RMCP_HEADER + bytes([auth_type]) + struct.pack("<II", seq, session_id) + code + \
        bytes([len(message)]) + message


def v15_message(datagram):
    """(session ID, IPMI message) of an IPMI v1.5 datagram, or None."""
    if not datagram or len(datagram) < 14 or datagram[4] == AUTH_RMCPPLUS:
        return None
    seq, session_id = struct.unpack_from("<II", datagram, 5)
    start = 13 + (16 if datagram[4] != AUTH_NONE else 0)
    return session_id, bytes(datagram[start + 1:start + 1 + datagram[start]])


class V15Session:
    """An IPMI v1.5 session with MD5 authentication: Get Session Challenge, Activate Session, signed requests."""

    def __init__(self, lan, user, password, privilege=PRIV_ADMIN):
        self.lan, self.user, self.password, self.privilege = lan, user.encode(), password.encode(), privilege
        self.seq = 0
        self.ipmi_seq = 0

    def code(self, session_id, seq, message):
        key = self.password.ljust(16, b"\0")[:16]
        return hashlib.md5(key + struct.pack("<I", session_id) + message + struct.pack("<I", seq) + key).digest()

    def signed(self, session_id, seq, message):
        return v15_datagram(AUTH_MD5, session_id, seq, message, self.code(session_id, seq, message))

    def call(self, datagram, seconds=5.0):
        reply = v15_message(self.lan.exchange(datagram, seconds))
        return None if reply is None else ipmi_response(reply[1])

    def get_challenge(self):
        """Get Session Challenge: keeps the temporary session ID and the challenge."""
        self.ipmi_seq += 1
        challenge = ipmi_request(NETFN_APP, CMD_GET_CHALLENGE, bytes([AUTH_MD5]) + self.user.ljust(16, b"\0"),
                                 self.ipmi_seq)
        code, data = self.call(v15_datagram(AUTH_NONE, 0, 0, challenge))
        assert code == 0, f"Get Session Challenge: {code:#04x}"
        self.session_id, self.challenge = struct.unpack_from("<I", data)[0], data[4:20]
        return self

    def activate(self, seconds=5.0):
        """Activate Session on the challenge: the answer (None when the BMC stays silent, as for a wrong code)."""
        self.ipmi_seq += 1
        activate = ipmi_request(NETFN_APP, CMD_ACTIVATE, self.activate_data(), self.ipmi_seq)
        return self.call(self.signed(self.session_id, 0, activate), seconds)

    def establish(self):
        code, data = self.get_challenge().activate()
        assert code == 0, f"Activate Session: {code:#04x}"
        self.session_id, self.seq = struct.unpack_from("<II", data, 1)
        self.seq -= 1
        return self

    def activate_data(self):
        return bytes([AUTH_MD5, self.privilege]) + self.challenge + struct.pack("<I", 1)

    def request_datagram(self, netfn, cmd, data=b""):
        self.seq += 1
        self.ipmi_seq += 1
        return self.signed(self.session_id, self.seq, ipmi_request(netfn, cmd, data, self.ipmi_seq))

    def activate_again(self):
        """Activate Session repeated inside the established session; its completion code."""
        answer = self.request(NETFN_APP, CMD_ACTIVATE, self.activate_data())
        return None if answer is None else answer[0]

    def request(self, netfn, cmd, data=b"", seconds=5.0):
        return self.call(self.request_datagram(netfn, cmd, data), seconds)

    def alive(self):
        answer = self.request(NETFN_APP, CMD_GET_DEVICE_ID)
        return answer is not None and answer[0] == 0
