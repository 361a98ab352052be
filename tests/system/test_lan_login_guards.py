"""What keeps a LAN login and a session to the console that owns it, tried with raw datagrams: every login that
saw the BMC's RAKP 2 and did not prove its key counts toward the lockout, however it ends and whatever runs
beside it; a setup answers only the address that opened it, and answers a message of the wrong length; a packet
that fails a check moves no sequence window and keeps no session alive; xRC4 re-keys draw a random each."""
import os
import struct
import subprocess
import time

import pytest

from conftest import Board, wait_for
from lan_client import (CMD_CLOSE_SESSION, CMD_GET_DEVICE_ID, CMD_SET_PRIVILEGE, NETFN_APP, OPEN_REQUEST, OPEN_RESPONSE, PAYLOAD_IPMI,
                        PRIV_ADMIN, RAKP1, RAKP2, RAKP3, RAKP4, Lan, PlusSession, Refused, V15Session, ipmi_request,
                        plus_datagram, plus_payload)
from test_lan_refusals import opened
from test_lan_sessions import ASF_PING, free_port

HERE = os.path.dirname(os.path.abspath(__file__))
BOARD_ADDRESS = "192.0.2.2"
# Inside the board's namespace the tests' own datagrams arrive from the board's address (the relay's); a
# stranger sends from the loopback address.
STRANGER_ADDRESS = "127.0.0.1"
LAN_CHANNEL = 1
MAX_FAILURES = 4
LOCKOUT_SETTINGS = [f"security_int_{key}={value}" for key, value in
                    (("generate_event", 0), ("max_auth_failure", MAX_FAILURES), ("lockout_window", 6),
                     ("lockout_time", 0))]
RAKP_INVALID_SESSION_ID, RAKP_UNAUTHORIZED_ROLE, RAKP_INVALID_NAME_LENGTH = 0x02, 0x0A, 0x0C
RAKP_INVALID_INTEGRITY_VALUE, RAKP_ILLEGAL_PARAMETER = 0x0F, 0x12
CMD_SUSPEND_RESUME_ENCRYPTION = 0x55
# Users made for the lockout cases, one per case so that no case's failures reach another's.
LOCKOUT_USERS = {user_id: (f"guard{user_id}", f"Guard-pw-{user_id}") for user_id in range(3, 13)}
# The idle time of a session (60 s) and a margin for the timer and the reclaim pass.
IDLE_SECONDS = 75


def ipmitool(board, *command):
    result = subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin",
                             "-f", str(board.state / "admin-password"), *command],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, f"ipmitool {' '.join(command)}: {result.stderr}"


class Guarded:
    """The board, the administrator's session and a stranger at another address."""

    def __init__(self, board):
        self.board = board
        self.password = (board.state / "admin-password").read_text().strip()
        self.admin = PlusSession(Lan(board.port), "admin", self.password).establish()
        assert self.admin.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))[0] == 0
        # One console port for the logins: the published port's relay keeps a bounded number of peers.
        self.console = Lan(board.port)

    def session(self, user="admin", password=None, suite=2):
        return PlusSession(self.console, user, self.password if password is None else password, suite=suite)

    def stranger(self, *datagrams, seconds=1.5):
        """The BMC's answer to each datagram sent from the stranger's address (None for silence)."""
        result = self.board.exec("python3", os.path.join(HERE, "lan_stranger.py"), STRANGER_ADDRESS, BOARD_ADDRESS,
                                 str(self.board.port), str(seconds), *(d.hex() for d in datagrams))
        return [None if line == "-" else bytes.fromhex(line) for line in result.stdout.split()]

    def locked(self, user_id):
        """Whether the board has logged the user's lock (the log line, not the SEL, which may be busy)."""
        return f"Lockout UserID {user_id} for LAN channel" in self.board.text()


@pytest.fixture(scope="module")
def guarded(tmp_path_factory):
    board = Board(tmp_path_factory.mktemp("guards") / "state", free_port())
    # The session layers' log lines (category 1000h) name each failed login.
    environment = pytest.MonkeyPatch()
    environment.setenv("IPMISTACK_LOG_CATEGORIES", "1000")
    # The first start takes the lockout policy to its defaults; the keys set for the second are the ones read.
    board.start()
    board.stop()
    board.start(*[option for setting in LOCKOUT_SETTINGS for option in ("--set", setting)])
    try:
        wait_for(lambda: subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port),
                                         "-U", "admin", "-f", str(board.state / "admin-password"), "raw", "6", "1"],
                                        capture_output=True).returncode == 0, 30, "the LAN channel answered")
        for user_id, (name, password) in LOCKOUT_USERS.items():
            ipmitool(board, "user", "set", "name", str(user_id), name)
            ipmitool(board, "user", "set", "password", str(user_id), password, "20")
            ipmitool(board, "channel", "setaccess", str(LAN_CHANNEL), str(user_id), "ipmi=on", "link=on",
                     "privilege=4")
            ipmitool(board, "user", "enable", str(user_id))
        yield Guarded(board)
    finally:
        board.stop()
        environment.undo()


def established(session):
    opened(session).rakp1()
    assert session.rakp3() == 0
    return session


def after_rakp2(guarded, user_id):
    """A login of the user that has had its RAKP 2."""
    name, password = LOCKOUT_USERS[user_id]
    session = guarded.session(name, password)
    opened(session)
    session.rakp1()
    return session


# Ways a login that had its RAKP 2 ends without proving the key: the RAKP 4 status each gets (None: no RAKP 3).
def wrong_key(session):
    return session.rakp3(password=b"not-the-password")


def refused_by_console(session):
    return session.rakp3(status=RAKP_INVALID_INTEGRITY_VALUE)


def given_up(session):
    return session.rakp3(status=0x01)


def left_to_time_out(session):
    return None


ENDINGS = {wrong_key: RAKP_INVALID_INTEGRITY_VALUE, refused_by_console: RAKP_ILLEGAL_PARAMETER,
           given_up: RAKP_ILLEGAL_PARAMETER, left_to_time_out: None}


def locks(guarded, user_id):
    """Waits until the user is locked: a login left to time out is counted when its setup time runs out."""
    wait_for(lambda: guarded.locked(user_id), 15, f"user {user_id} was locked")
    name, password = LOCKOUT_USERS[user_id]
    locked = guarded.session(name, password)
    opened(locked)
    with pytest.raises(Refused) as refused:
        locked.rakp1()
    assert refused.value.status == RAKP_UNAUTHORIZED_ROLE


def test_logins_side_by_side_each_count_however_they_end(guarded):
    user_id = 3
    sessions = [after_rakp2(guarded, user_id) for _ in ENDINGS]
    assert not guarded.locked(user_id), "locked before any login ended"
    for session, (end, status) in zip(sessions, ENDINGS.items()):
        assert end(session) == status, end.__name__
    locks(guarded, user_id)


@pytest.mark.parametrize("end", list(ENDINGS), ids=lambda end: end.__name__)
def test_each_way_of_ending_without_the_key_counts(guarded, end):
    user_id = 4 + list(ENDINGS).index(end)
    for attempt in range(MAX_FAILURES):
        assert end(after_rakp2(guarded, user_id)) == ENDINGS[end]
        if end is not left_to_time_out and attempt < MAX_FAILURES - 1:
            assert not guarded.locked(user_id), f"locked after {attempt + 1} failures"
    locks(guarded, user_id)


def test_every_wrong_key_within_one_setup_counts(guarded):
    user_id = 8
    session = after_rakp2(guarded, user_id)
    for _ in range(MAX_FAILURES):
        assert wrong_key(session) == RAKP_INVALID_INTEGRITY_VALUE
    locks(guarded, user_id)


@pytest.mark.parametrize("user_id, end, logged", [(10, wrong_key, "RAKP3 lockout BMC"),
                                                  (11, left_to_time_out, "Session timeout lockout")],
                         ids=["wrong key", "no RAKP 3"])
def test_a_login_whose_setup_times_out_counts_once(guarded, user_id, end, logged):
    name, _ = LOCKOUT_USERS[user_id]
    session = after_rakp2(guarded, user_id)
    assert end(session) == ENDINGS[end]
    # A RAKP 3 of the wrong length changes no setup: it is refused while the setup lasts, and names no session
    # once its time has run out.
    probe = with_length(RAKP3, bytes([3, RAKP_INVALID_INTEGRITY_VALUE, 0, 0]) + struct.pack("<I", session.bmc_id), 9)
    def status():
        reply = plus_payload(session.lan.exchange(probe))
        return reply and reply[3][1]
    wait_for(lambda: status() == RAKP_INVALID_SESSION_ID, 15, "the setup timed out")
    log = (guarded.board.state / "log").read_text(errors="replace")
    failures = [line for line in log.splitlines() if line.rstrip().endswith(f", user {name}")]
    assert len(failures) == 1 and logged in failures[0], failures


def test_every_wrong_v15_activation_counts(guarded):
    user_id = 9
    name, _ = LOCKOUT_USERS[user_id]
    # Two challenges of the user side by side, each answered twice with a wrong password: four failures.
    challenges = [V15Session(guarded.console, name, "not-the-password").get_challenge() for _ in range(2)]
    for _ in range(2):
        for challenge in challenges:
            assert challenge.activate(seconds=0.5) is None, "a wrong password was answered"
    wait_for(lambda: guarded.locked(user_id), 15, f"user {user_id} was locked")


def v15_login(board, name, password):
    """An IPMI v1.5 login with ipmitool, which resends a request that gets no answer; whether it worked."""
    return subprocess.run(["ipmitool", "-I", "lan", "-H", "127.0.0.1", "-p", str(board.port), "-U", name, "-P",
                           password, "-R", "3", "-N", "1", "raw", "6", "1"],
                          capture_output=True, timeout=60).returncode == 0


def test_a_wrong_v15_password_resent_by_its_client_counts_once(guarded):
    name, password = LOCKOUT_USERS[12]
    for _ in range(MAX_FAILURES - 1):
        assert not v15_login(guarded.board, name, "not-the-password")
    assert v15_login(guarded.board, name, password), "resent wrong passwords locked the user"


def test_a_setup_answers_only_the_address_that_opened_it(guarded):
    session = guarded.session()
    opened(session)
    rakp1 = bytes([2, 0, 0, 0]) + struct.pack("<I", session.bmc_id) + os.urandom(16) + \
        bytes([PRIV_ADMIN, 0, 0, 5]) + b"admin"
    [answer] = guarded.stranger(plus_datagram(RAKP1, 0, 0, rakp1))
    reply = plus_payload(answer)
    assert reply and reply[0] == RAKP2 and reply[3][1] == RAKP_INVALID_SESSION_ID
    assert reply[3][4:8] == bytes(4), "the stranger learnt the console's session ID"
    session.rakp1()
    assert session.rakp3() == 0
    assert session.alive()
    session.close()


def open_request(console_id=0x1234):
    def algorithm(kind, number):
        return bytes([kind, 0, 0, 8, number, 0, 0, 0])
    return bytes([1, PRIV_ADMIN, 0, 0]) + struct.pack("<I", console_id) + algorithm(0, 1) + algorithm(1, 1) + \
        algorithm(2, 0)


def with_length(payload_type, payload, length):
    """A setup datagram whose header claims `length` payload bytes."""
    datagram = plus_datagram(payload_type, 0, 0, payload)
    return datagram[:14] + struct.pack("<H", length) + datagram[16:]


@pytest.mark.parametrize("build, answer_type, status", [
    (lambda bmc_id: with_length(OPEN_REQUEST, open_request(), 33), OPEN_RESPONSE, RAKP_ILLEGAL_PARAMETER),
    (lambda bmc_id: with_length(RAKP1, bytes(4) + struct.pack("<I", bmc_id) + bytes(16) +
                                bytes([PRIV_ADMIN, 0, 0, 5]) + b"admin", 32), RAKP2, RAKP_INVALID_NAME_LENGTH),
    (lambda bmc_id: plus_datagram(RAKP1, 0, 0, bytes([2, 0, 0, 0]) + struct.pack("<I", bmc_id)[:3]), RAKP2,
     RAKP_INVALID_SESSION_ID),
    (lambda bmc_id: plus_datagram(RAKP3, 0, 0, bytes([3, 0, 0, 0, bmc_id & 0xFF])), RAKP4, RAKP_INVALID_SESSION_ID),
    (lambda bmc_id: with_length(RAKP3, bytes([3, 0x0F, 0, 0]) + struct.pack("<I", bmc_id), 9), RAKP4,
     RAKP_ILLEGAL_PARAMETER),
], ids=["open session length", "RAKP 1 length", "RAKP 1 of 7 bytes", "RAKP 3 of 5 bytes", "RAKP 3 length"])
def test_setup_messages_of_the_wrong_length_are_answered(guarded, build, answer_type, status):
    session = guarded.session()
    opened(session)
    reply = plus_payload(session.lan.exchange(build(session.bmc_id)))
    assert reply and reply[0] == answer_type and reply[3][1] == status
    session.rakp1()
    assert session.rakp3() == 0, "the refused message changed the setup"
    session.close()


def test_a_packet_from_another_address_moves_no_window(guarded):
    # Suite 1 has no integrity: the address is all that tells the console's packets from a stranger's.
    session = established(guarded.session(suite=1))
    assert session.alive()
    # Each number as far ahead as the window takes (15): two of them would leave the console's next behind it.
    ahead = [plus_datagram(PAYLOAD_IPMI, session.bmc_id, session.seq + step,
                           ipmi_request(NETFN_APP, CMD_GET_DEVICE_ID, seq=9)) for step in (15, 30, 45)]
    assert guarded.stranger(*ahead) == [None] * 3
    assert session.alive(), "the stranger's packet pushed out the console's next one"
    session.close()


def test_a_stranger_does_not_keep_an_idle_session_alive(guarded):
    session = established(guarded.session(suite=1))
    idle_since = time.monotonic()
    seq = session.seq
    # The stranger's packets come at the pace of a console that keeps its session, each next in the window; the
    # console itself is idle.
    while time.monotonic() - idle_since < IDLE_SECONDS:
        # A presence ping, no session traffic, keeps the console's way through the relay, which forgets a
        # peer idle for a minute.
        assert session.lan.exchange(ASF_PING) is not None
        seq += 1
        guarded.stranger(plus_datagram(PAYLOAD_IPMI, session.bmc_id, seq, ipmi_request(NETFN_APP, CMD_GET_DEVICE_ID)),
                         seconds=5)
    # Ahead of the stranger's numbers too, so that only the session's end can leave the probe unanswered.
    session.seq = seq
    assert not session.alive(), "the stranger kept the session open"


def test_activate_session_inside_a_v15_session_does_not_reopen_its_window(guarded):
    session = V15Session(Lan(guarded.board.port), "admin", guarded.password).establish()
    taken = session.request_datagram(NETFN_APP, CMD_GET_DEVICE_ID)
    assert session.call(taken) is not None
    assert session.activate_again() == 0
    assert session.call(taken, 1.5) is None, "a packet already taken was taken again"
    assert session.alive()
    session.request(NETFN_APP, CMD_CLOSE_SESSION, struct.pack("<I", session.session_id))


@pytest.mark.parametrize("suite", [4, 5])
def test_each_xrc4_rekey_carries_a_random_of_its_own(guarded, suite):
    session = established(guarded.session(suite=suite))
    assert session.alive()
    for _ in range(3):
        # Resume with a new key: payload type IPMI, instance 1, operation 1.
        assert session.request(NETFN_APP, CMD_SUSPEND_RESUME_ENCRYPTION, bytes([PAYLOAD_IPMI, 1, 1])) == (0, b"")
        assert session.alive(), "a payload after the re-key did not decrypt"
    assert len(session.bmc_rekeys) == 4
    assert len(set(session.bmc_rekeys)) == 4, "a re-key used a random again"
    session.close()
