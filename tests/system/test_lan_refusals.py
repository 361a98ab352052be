"""What the LAN channel must refuse, tried with raw datagrams built from IPMI v2.0 alone: cipher suite 0, a wrong
password, a disabled user, a command above the session's privilege, replayed, changed and truncated packets, and
the confusions between session kinds and setup steps that let a stranger in or break a session. After each, the
sessions that were already open still work."""
import socket
import struct
import subprocess

import pytest

from conftest import Board, wait_for
from lan_client import (AUTH_MD5, AUTH_NONE, CMD_ACTIVATE, CMD_GET_DEVICE_ID, CMD_SET_PRIVILEGE, CMD_SET_USER_NAME,
                        NAME_ONLY_LOOKUP, NETFN_APP, PAYLOAD_IPMI, PRIV_ADMIN, PRIV_USER, QUIET_SECONDS, Lan,
                        PlusSession, Refused, V15Session, ipmi_request, plus_datagram, v15_datagram)

RAKP_INSUFFICIENT_RESOURCES = 0x01
RAKP_UNAUTHORIZED_ROLE = 0x0A
RAKP_UNAUTHORIZED_NAME = 0x0D
RAKP_INVALID_INTEGRITY_VALUE = 0x0F
RAKP_NO_CIPHER_SUITE_MATCH = 0x11
CC_INSUFFICIENT_PRIVILEGE = 0xD4
# Set Session Privilege Level: the requested level exceeds the user's or channel's limit.
CC_PRIVILEGE_ABOVE_LIMIT = 0x81
LAN_CHANNEL = 1
# Accounts made for the refusals: (ID, name, password, channel privilege, enabled).
ACCOUNTS = [
    (3, "disabled", "Disabled-pw-1", 4, False),
    (4, "CYPPGJLHHC0qa", "Reserved-pw-1", 3, True),
    (5, "CYPPGJLHHC0off", "Reserved-pw-2", 4, False),
]


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def ipmitool(board, *command):
    result = subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin",
                             "-f", str(board.state / "admin-password"), *command],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"ipmitool {' '.join(command)}: {result.stderr}"
    return result


class Lab:
    """The board, the administrator's password, a console port for the attempts and the sessions that must
    survive them."""

    def __init__(self, board):
        self.board = board
        self.password = (board.state / "admin-password").read_text().strip()
        self.attacker = Lan(board.port)
        self.plus = PlusSession(Lan(board.port), "admin", self.password).establish()
        self.v15 = V15Session(Lan(board.port), "admin", self.password).establish()

    def session(self, user="admin", password=None, **kwargs):
        return PlusSession(self.attacker, user, self.password if password is None else password, **kwargs)

    def quiet(self, datagram):
        """Whether the BMC stays silent to `datagram` sent from the attacker's port."""
        self.drain()
        self.attacker.send(datagram)
        return self.attacker.receive(QUIET_SECONDS) is None

    def drain(self):
        while self.attacker.receive(0.05) is not None:
            pass


@pytest.fixture(scope="module")
def lab(tmp_path_factory):
    board = Board(tmp_path_factory.mktemp("refusals") / "state", free_port())
    board.start()
    try:
        wait_for(lambda: subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port),
                                         "-U", "admin", "-f", str(board.state / "admin-password"), "raw", "6", "1"],
                                        capture_output=True).returncode == 0, 30, "the LAN channel answered")
        for user_id, name, password, privilege, enabled in ACCOUNTS:
            ipmitool(board, "user", "set", "name", str(user_id), name)
            ipmitool(board, "user", "set", "password", str(user_id), password, "20")
            ipmitool(board, "channel", "setaccess", str(LAN_CHANNEL), str(user_id), "ipmi=on", "link=on",
                     f"privilege={privilege}")
            ipmitool(board, "user", "enable" if enabled else "disable", str(user_id))
        yield Lab(board)
    finally:
        board.stop()


@pytest.fixture
def unharmed(lab):
    """Checks, after the test, that both open sessions still answer."""
    yield lab
    assert lab.plus.alive(), "the RMCP+ session no longer answers"
    assert lab.v15.alive(), "the IPMI v1.5 session no longer answers"


def opened(session):
    """Open Session, waited for while refused setups still hold every setup slot (each for 3 s)."""
    def attempt():
        try:
            session.open()
        except Refused as refused:
            if refused.status != RAKP_INSUFFICIENT_RESOURCES:
                raise
            return False
        return True
    wait_for(attempt, 20, "a setup slot came free")
    return session


def login_status(lab, user="admin", password=None, rakp3_password=None, **kwargs):
    """(stage, status) at which a login ends: the first refusal, or ("RAKP 3", RAKP 4 status)."""
    session = lab.session(user, password, **kwargs)
    try:
        opened(session).rakp1()
    except Refused as refused:
        return refused.stage, refused.status
    return "RAKP 3", session.rakp3(password=rakp3_password)


def test_cipher_suite_0_is_refused(unharmed):
    assert login_status(unharmed, suite=0) == ("open session", RAKP_NO_CIPHER_SUITE_MATCH)


@pytest.mark.parametrize("user, password, proof, refused_at", [
    # The console proves a password it does not have.
    ("admin", None, b"not-the-password", ("RAKP 3", RAKP_INVALID_INTEGRITY_VALUE)),
    ("nobody", None, None, ("RAKP 1", RAKP_UNAUTHORIZED_NAME)),
    ("disabled", "Disabled-pw-1", None, ("RAKP 1", None)),
    # Names beginning with the reserved prefix get no login of their own: the ordinary checks apply to them.
    ("CYPPGJLHHC0none", None, None, ("RAKP 1", None)),
    ("CYPPGJLHHC0off", "Reserved-pw-2", None, ("RAKP 1", None)),
    # An operator account asking for administrator.
    ("CYPPGJLHHC0qa", "Reserved-pw-1", None, ("RAKP 1", RAKP_UNAUTHORIZED_ROLE)),
])
def test_logins_that_must_fail(unharmed, user, password, proof, refused_at):
    stage, status = login_status(unharmed, user, password, rakp3_password=proof)
    assert stage == refused_at[0] and status != 0, (stage, status)
    if refused_at[1] is not None:
        assert status == refused_at[1], (stage, hex(status))


def test_name_only_lookup_keeps_the_channel_limit(unharmed):
    # Looked up by name alone, the operator account logs in; it may not rise above its channel limit.
    session = opened(unharmed.session("CYPPGJLHHC0qa", "Reserved-pw-1", role_bits=NAME_ONLY_LOOKUP))
    session.rakp1()
    assert session.rakp3() == 0
    raised = session.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))
    answer = session.request(NETFN_APP, CMD_SET_USER_NAME, bytes([9]) + b"x".ljust(16, b"\0"))
    session.close()
    assert raised is not None and raised[0] == CC_PRIVILEGE_ABOVE_LIMIT, raised
    assert answer is not None and answer[0] == CC_INSUFFICIENT_PRIVILEGE, answer


def test_a_command_above_the_session_privilege_is_refused(unharmed):
    session = opened(PlusSession(Lan(unharmed.board.port), "admin", unharmed.password, privilege=PRIV_USER))
    session.rakp1()
    assert session.rakp3() == 0
    answer = session.request(NETFN_APP, CMD_SET_USER_NAME, bytes([9]) + b"x".ljust(16, b"\0"))
    session.close()
    assert answer == (CC_INSUFFICIENT_PRIVILEGE, b""), answer


def test_a_replayed_packet_is_dropped(unharmed):
    datagram = unharmed.plus.request_datagram(NETFN_APP, CMD_GET_DEVICE_ID)
    assert unharmed.plus.answer(datagram) is not None
    assert unharmed.plus.answer(datagram, QUIET_SECONDS) is None


def changed(datagram, offset):
    altered = bytearray(datagram)
    altered[offset] ^= 0x01
    return bytes(altered)


@pytest.mark.parametrize("alter", [
    pytest.param(lambda d: changed(d, 16 + 5), id="command byte"),
    pytest.param(lambda d: changed(d, len(d) - 1), id="integrity code"),
    pytest.param(lambda d: changed(d, 10), id="sequence number"),
    pytest.param(lambda d: d[:-1], id="one byte short"),
    pytest.param(lambda d: d[:-12], id="no integrity code"),
    pytest.param(lambda d: d[:16 + 4], id="cut inside the message"),
    pytest.param(lambda d: d[:12], id="cut inside the header"),
])
def test_changed_or_truncated_packets_are_dropped(unharmed, alter):
    datagram = unharmed.plus.request_datagram(NETFN_APP, CMD_GET_DEVICE_ID)
    assert unharmed.plus.answer(alter(datagram), QUIET_SECONDS) is None


def test_a_refused_rakp3_leaves_no_key_to_log_in_with(unharmed):
    session = opened(unharmed.session())
    session.rakp1()
    # The console gives up at RAKP 3; the BMC returns to waiting for RAKP 1.
    assert session.rakp3(status=RAKP_INVALID_INTEGRITY_VALUE) != 0
    session.rakp1()
    # Proving an all-zero key must not open the session.
    assert session.rakp3(password=b"") == RAKP_INVALID_INTEGRITY_VALUE


def test_a_v15_datagram_does_not_enter_an_rmcp_plus_session(unharmed):
    message = ipmi_request(NETFN_APP, CMD_GET_DEVICE_ID)
    for auth_type, code in ((AUTH_NONE, b""), (AUTH_MD5, bytes(16))):
        datagram = v15_datagram(auth_type, unharmed.plus.bmc_id, unharmed.plus.seq + 1, message, code)
        assert unharmed.quiet(datagram), f"auth type {auth_type} entered the RMCP+ session"


def test_an_unsigned_rmcp_plus_datagram_does_not_enter_a_v15_session(unharmed):
    message = ipmi_request(NETFN_APP, CMD_GET_DEVICE_ID)
    datagram = plus_datagram(PAYLOAD_IPMI, unharmed.v15.session_id, unharmed.v15.seq + 1, message)
    assert unharmed.quiet(datagram)


@pytest.mark.parametrize("target", ["v15", "plus", "zero"])
def test_activate_session_from_a_stranger_is_dropped(unharmed, target):
    session_id = {"v15": unharmed.v15.session_id, "plus": unharmed.plus.bmc_id, "zero": 0}[target]
    activate = ipmi_request(NETFN_APP, CMD_ACTIVATE, bytes([AUTH_NONE, PRIV_ADMIN]) + bytes(16) +
                            struct.pack("<I", 1))
    assert unharmed.quiet(v15_datagram(AUTH_NONE, session_id, 0, activate))


def test_an_unsigned_request_in_a_signing_session_is_dropped(unharmed):
    datagram = unharmed.plus.request_datagram(NETFN_APP, CMD_GET_DEVICE_ID, signed=False)
    assert unharmed.plus.answer(datagram, QUIET_SECONDS) is None


def test_a_v15_request_with_a_wrong_code_is_dropped(unharmed):
    datagram = bytearray(unharmed.v15.request_datagram(NETFN_APP, CMD_GET_DEVICE_ID))
    datagram[13] ^= 0x01  # first byte of the MD5 code
    assert unharmed.v15.call(bytes(datagram), QUIET_SECONDS) is None
