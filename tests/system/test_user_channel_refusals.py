"""What the channel, session and user commands answer when the service behind them refuses: the refusal
itself, never 00h, and nothing changed by it; a v1.5 login for a password that IPMI v1.5 cannot carry; user
names that reach the log only escaped; and user changes on a state folder whose disk is full."""
import struct
import subprocess

import pytest

from channels import CC_OK, Connection
from conftest import PROJECT, wait_for
from lan_client import CMD_SET_PRIVILEGE, PRIV_ADMIN, Lan, PlusSession, Refused
from stored_writes import HOLD_CONFIG_KEYS
from test_stored_through_kills import lan_sender

NETFN_APP = 0x06
CMD_CLOSE_SESSION, CMD_GET_SESSION_INFO = 0x3C, 0x3D
CMD_SET_CHANNEL_ACCESS, CMD_GET_CHANNEL_ACCESS = 0x40, 0x41
CMD_SET_USER_ACCESS, CMD_GET_USER_ACCESS, CMD_SET_USER_NAME, CMD_GET_USER_NAME = 0x43, 0x44, 0x45, 0x46
CMD_SET_USER_PASSWORD = 0x47
CC_INVALID_FIELD, CC_INVALID_SESSION_ID, CC_INVALID_SESSION_HANDLE = 0xCC, 0x87, 0x88
LAN_CHANNEL, SERIAL_CHANNEL = 0x01, 0x02
VOLATILE, NON_VOLATILE = 0x80, 0x40
PASSWORD_DISABLE, PASSWORD_ENABLE, PASSWORD_SET, PASSWORD_TEST = 0x00, 0x01, 0x02, 0x03
PASSWORD_20_BYTES = 0x80
SESSION_LOG_CATEGORY = 0x1000
# Where a test moves the state folder, inside the board's namespaces, to fill its disk.
FULL_STATE = "/run/full-state"


def name_field(text):
    return text.encode().ljust(16, b"\0")


class Kcs:
    """The host's KCS interface, where every request runs with administrator privilege and no session."""

    def __init__(self, board):
        self.connection = Connection(board, "kcs-host")

    def __call__(self, cmd, data):
        code, body, _ = self.connection.request(NETFN_APP, cmd, bytes(data))
        return code, body

    def ok(self, cmd, data):
        code, body = self(cmd, data)
        assert code == CC_OK, f"{cmd:#04x} {bytes(data).hex()}: {code:#04x}"
        return body

    def channel_access(self, channel):
        return [self.ok(CMD_GET_CHANNEL_ACCESS, [channel, selector]) for selector in (VOLATILE, NON_VOLATILE)]

    def user_state(self, user):
        return self.ok(CMD_GET_USER_NAME, [user]), self.ok(CMD_GET_USER_ACCESS, [LAN_CHANNEL, user])

    def make_user(self, user, name, password, size=16):
        self.ok(CMD_SET_USER_NAME, [user] + list(name_field(name)))
        wide = PASSWORD_20_BYTES if size == 20 else 0
        self.ok(CMD_SET_USER_PASSWORD, [wide | user, PASSWORD_SET] + list(password.encode().ljust(size, b"\0")))
        self.ok(CMD_SET_USER_PASSWORD, [user, PASSWORD_ENABLE])
        # IPMI messaging and link authentication on the LAN channel, administrator.
        self.ok(CMD_SET_USER_ACCESS, [0x80 | 0x20 | 0x10 | LAN_CHANNEL, user, 0x04])

    def close(self):
        self.connection.close()


def lan_session(board, user="admin", password=None):
    """An RMCP+ session raised to administrator, waited for while the firmware starts."""
    password = password or (board.state / "admin-password").read_text().strip()

    def established():
        try:
            session = PlusSession(Lan(board.port), user, password).establish()
        except (Refused, AssertionError, OSError):
            return None
        answer = session.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))
        return session if answer is not None and answer[0] == CC_OK else None
    return wait_for(established, 90, f"an RMCP+ session of {user!r} opened")


@pytest.fixture
def kcs(board):
    board.start()
    asker = Kcs(board)
    yield asker
    asker.close()


def test_refusals_of_the_services_are_answered_as_refusals_and_change_nothing(board, kcs):
    password = (board.state / "admin-password").read_text().strip()
    console = PlusSession(Lan(board.port), "admin", password).establish()
    users = {user: kcs.user_state(user) for user in (1, 2)}
    access = {channel: kcs.channel_access(channel) for channel in (LAN_CHANNEL, SERIAL_CHANNEL)}
    sessions = kcs.ok(CMD_GET_SESSION_INFO, [0x00])[:3]
    serial_mode = access[SERIAL_CHANNEL][0][0] & 0x07
    other_serial_mode = 0x00 if serial_mode != 0x00 else 0x02

    refusals = [
        ("user 1's name is fixed", CMD_SET_USER_NAME, [1] + list(name_field("anyone")), CC_INVALID_FIELD),
        ("user 62 does not exist", CMD_SET_USER_NAME, [62] + list(name_field("nobody")), CC_INVALID_FIELD),
        ("user 62 has no access to set", CMD_SET_USER_ACCESS, [0x90 | LAN_CHANNEL, 62, 0x04], CC_INVALID_FIELD),
        ("LAN access selector 11b", CMD_SET_CHANNEL_ACCESS, [LAN_CHANNEL, 0xC0 | 0x02, VOLATILE | 0x02],
         CC_INVALID_FIELD),
        ("LAN privilege limit 5", CMD_SET_CHANNEL_ACCESS, [LAN_CHANNEL, VOLATILE | 0x20 | 0x02, VOLATILE | 0x05],
         CC_INVALID_FIELD),
        # A valid new access byte beside a refused privilege part: the access byte must not change either.
        ("serial privilege selector 11b", CMD_SET_CHANNEL_ACCESS,
         [SERIAL_CHANNEL, VOLATILE | 0x38 | other_serial_mode, 0xC0 | 0x04], CC_INVALID_FIELD),
        ("a session ID that names no session", CMD_CLOSE_SESSION, list(struct.pack("<I", 0x7E7E7E7E)),
         CC_INVALID_SESSION_ID),
        ("a session handle that names no session", CMD_CLOSE_SESSION, [0, 0, 0, 0, 0x7E], CC_INVALID_SESSION_HANDLE),
        # ID 0 closes by handle, and this request carries none.
        ("session ID 0 without a handle", CMD_CLOSE_SESSION, [0, 0, 0, 0], CC_INVALID_SESSION_HANDLE),
    ]
    answers = {what: kcs(cmd, data)[0] for what, cmd, data, _ in refusals}
    assert answers == {what: code for what, _, _, code in refusals}

    assert {user: kcs.user_state(user) for user in users} == users
    assert {channel: kcs.channel_access(channel) for channel in access} == access
    assert kcs.ok(CMD_GET_SESSION_INFO, [0x00])[:3] == sessions
    assert console.alive(), "the console's session did not outlive the refused Close Session requests"


def v15_login(board, user, password, auth):
    return subprocess.run(["ipmitool", "-I", "lan", "-H", "127.0.0.1", "-p", str(board.port), "-U", user, "-P",
                           password, "-A", auth, "-L", "ADMINISTRATOR", "mc", "guid"],
                          capture_output=True, text=True, timeout=60)


def test_a_password_longer_than_16_bytes_opens_no_v15_session(board, kcs):
    wide, short = "Twenty-bytes-pass-20", "Sixteen-bytes-16"
    kcs.make_user(3, "wide", wide, size=20)
    kcs.make_user(4, "short", short)
    plus = PlusSession(Lan(board.port), "wide", wide).establish()
    assert plus.alive(), "the 20-byte password does not open an RMCP+ session"
    for auth in ("MD5", "PASSWORD"):
        assert v15_login(board, "short", short, auth).returncode == 0, f"a 16-byte password opens no {auth} session"
        refused = v15_login(board, "wide", wide[:16], auth)
        assert refused.returncode != 0, f"the first 16 bytes of a 20-byte password opened a {auth} session"


def test_user_names_reach_the_log_escaped(board, kcs):
    forged = "ab\nforged: root"
    kcs.make_user(3, forged, "Escaped-pw-1")
    # The audit record of a configuration request names the session's user.
    ask = lan_sender(lan_session(board, user=forged, password="Escaped-pw-1"))
    assert ask(NETFN_APP, CMD_SET_USER_ACCESS, bytes([0x90 | LAN_CHANNEL, 3, 0x04]))[0] == CC_OK

    def log():
        return (board.state / "log").read_text(errors="replace")
    wait_for(lambda: "password is changed via IPMI" in log() and "audit: ab" in log(), 30,
             "the password change and the audit record were logged")
    lines = log().splitlines()
    assert not [line for line in lines if line.startswith("forged: root")], "a user name began a log line"
    assert [line for line in lines if "ab\\x0aforged: root is created via IPMI" in line], lines[-20:]
    assert [line for line in lines if "audit: ab\\x0aforged: root from" in line], lines[-20:]


def test_a_name_sent_without_a_session_reaches_the_log_escaped(board, monkeypatch):
    monkeypatch.setenv("IPMISTACK_LOG_CATEGORIES", f"{SESSION_LOG_CATEGORY:x}")
    board.start()
    # No user bears the name, so RAKP 1 is refused and the name the client sent is logged.
    with pytest.raises(Refused):
        PlusSession(Lan(board.port), "ab\nforged: root", "anything").establish()

    def log():
        return (board.state / "log").read_text(errors="replace")
    wait_for(lambda: "RAKP1 lockout client" in log(), 30, "the refused RAKP 1 was logged")
    lines = log().splitlines()
    assert not [line for line in lines if line.startswith("forged: root")], "a client's name began a log line"
    assert [line for line in lines if "RAKP1 lockout client, user ab\\x0aforged: root" in line], lines[-20:]


def firmware_pid(board):
    pids = board.exec("pidof", "rovedu", check=False).stdout.split()
    return pids[0] if len(pids) == 1 else None


def restart_firmware(board):
    """Kills the firmware; the supervisor starts it again on the same state folder. A session on it."""
    old = firmware_pid(board)
    board.exec("kill", "-9", old)
    wait_for(lambda: firmware_pid(board) not in (None, old), 90, "the firmware came back")
    return lan_sender(lan_session(board))


def fill_the_state_folder(board):
    """Moves the whole state folder, the flash with it, onto a small file system inside the board's namespaces,
    brings the firmware back on it and fills it up. Its sockets are then reachable only inside the board, so
    the test speaks over the LAN."""
    moved = " && ".join([
        f"mkdir -p {FULL_STATE}", f"mount -t tmpfs -o size=32m full-state {FULL_STATE}",
        f"cp -a /state/. {FULL_STATE}/", f"mount --bind {FULL_STATE} /state",
        f"mount --bind {FULL_STATE}/flash/data0 /flash/data0", f"mount --bind {FULL_STATE}/pstorage /pstorage"])
    board.exec("sh", "-c", moved)
    ask = restart_firmware(board)
    filled = board.exec("dd", "if=/dev/zero", "of=/state/filler", "bs=4k", check=False)
    assert "No space left on device" in filled.stderr, filled.stderr
    return ask


def settled(ask, cmd, data):
    return wait_for(lambda: [a for a in [ask(NETFN_APP, cmd, bytes(data))] if a and a[0] != 0xC0], 30,
                    f"{cmd:#04x} answered")[0]


def user_3(ask):
    """What the board holds of user 3: name, privilege on the LAN channel, enabled, which password tests good."""
    name = settled(ask, CMD_GET_USER_NAME, [3])[1]
    access = settled(ask, CMD_GET_USER_ACCESS, [LAN_CHANNEL, 3])[1]
    passwords = [p for p in ("Before-pw-3", "Full-pw-3")
                 if settled(ask, CMD_SET_USER_PASSWORD, [3, PASSWORD_TEST] + list(name_field(p)))[0] == CC_OK]
    return {"name": name, "privilege": access[3] & 0x0F, "enabled": access[1] >> 6 == 1, "password": passwords}


def test_a_user_change_on_a_full_disk_is_refused_or_kept(board, kcs):
    kcs.make_user(3, "before3", "Before-pw-3")
    kcs.close()
    ask = fill_the_state_folder(board)
    before = user_3(ask)
    assert before == {"name": name_field("before3"), "privilege": 4, "enabled": True, "password": ["Before-pw-3"]}

    changes = {
        "name": ([CMD_SET_USER_NAME, 3] + list(name_field("full3")), name_field("full3")),
        "password": ([CMD_SET_USER_PASSWORD, 3, PASSWORD_SET] + list(name_field("Full-pw-3")), ["Full-pw-3"]),
        "privilege": ([CMD_SET_USER_ACCESS, 0x90 | LAN_CHANNEL, 3, 0x02], 2),
        "enabled": ([CMD_SET_USER_PASSWORD, 3, PASSWORD_DISABLE], False),
    }
    answers = {}
    for what, (request, _) in changes.items():
        answer = ask(NETFN_APP, request[0], bytes(request[1:]))
        assert answer is not None, f"the {what} change got no answer"
        answers[what] = answer[0]
    expected = {what: value if answers[what] == CC_OK else before[what] for what, (_, value) in changes.items()}
    assert answers["name"] != CC_OK, f"the full disk took the new name: {answers}"
    assert user_3(ask) == expected, answers
    assert user_3(restart_firmware(board)) == expected, answers


def test_a_password_whose_size_cannot_be_stored_is_refused_and_changes_nothing(board, kcs):
    kcs.make_user(3, "before3", "Before-pw-3")
    before = user_3(lambda netfn, cmd, data: kcs.connection.request(netfn, cmd, data)[:2])
    assert before["password"] == ["Before-pw-3"]

    # The account store would take the new password, but the size flag, a configuration key, cannot be written.
    holder = subprocess.Popen([str(PROJECT / "run"), "exec", "--state", str(board.state), "--", "python3", "-c",
                               HOLD_CONFIG_KEYS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline().strip() == "held"
        code, _ = kcs(CMD_SET_USER_PASSWORD, [PASSWORD_20_BYTES | 3, PASSWORD_SET] +
                      list(b"Twenty-bytes-pass-20"))
    finally:
        holder.stdin.close()
        holder.wait(timeout=30)
    assert code != CC_OK, "a password whose size was not stored was answered 00h"

    assert user_3(lambda netfn, cmd, data: kcs.connection.request(netfn, cmd, data)[:2]) == before
    kcs.close()
    assert user_3(restart_firmware(board)) == before
