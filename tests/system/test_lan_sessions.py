"""LAN sessions and users as remote consoles meet them: ipmitool and FreeIPMI log in with every cipher suite the
board offers, with IPMI v1.5 and with Kg, over IPv4 and IPv6; the pings answer; the security level narrows the
offer; the user, channel and session commands work and users survive a restart; eight sessions live at once and
the ninth is refused; wrong passwords lock a user out until the lock expires; no secret reaches the log."""
import re
import shutil
import socket
import struct
import subprocess
import time

import pytest

from conftest import PROJECT, Board, wait_for
from lan_client import PRIV_ADMIN, Lan, PlusSession, Refused, V15Session
from test_lan import fields

LAN_CHANNEL = 1
BOARD_ADDRESS = "192.0.2.2"
BOARD_LINK_LOCAL = "fe80::ff:fe00:1%eth0"
RMCP_PORT = 623
GET_DEVICE_ID = ["0x06", "0x01"]
FREEIPMI_GET_DEVICE_ID = ["0", "0x06", "0x01"]
IPMITOOL_SUITES = [1, 2, 3, 6, 7, 8, 15, 16, 17]
FREEIPMI_SUITES = IPMITOOL_SUITES + [11, 12]
KG = "qa-kg-secret-01"
USER_ID = 3
USER_NAME = "alice"
USER_PASSWORD = "Alice-pw-4711"
# RMCP header (ASF class), then the ASF presence ping with message tag 1; the answer's type is a pong.
ASF_PING = bytes([0x06, 0x00, 0xFF, 0x06, 0x00, 0x00, 0x11, 0xBE, 0x80, 0x01, 0x00, 0x00])
ASF_PONG_TYPE = 0x40
LOCKOUT_SETTINGS = [f"security_int_{key}{medium}={value}" for medium in ("", "_ser")
                    for key, value in (("generate_event", 1), ("max_auth_failure", 2), ("lockout_window", 6),
                                       ("lockout_time", 1))]


def free_port():
    """A UDP port of 127.0.0.1 that nothing holds now: boards of other runs may hold fixed ones."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def new_board(path):
    return Board(path / "state", free_port())


def need(*tools):
    for tool in tools:
        assert shutil.which(tool), f"{tool} is needed for this test"


def password_of(board):
    return (board.state / "admin-password").read_text().strip()


def ipmitool(board, *command, interface="lanplus", user="admin", password=None, options=(), check=True):
    """ipmitool against the published port; the administrator's password file unless a password is given."""
    need("ipmitool")
    secret = ["-f", str(board.state / "admin-password")] if password is None else ["-P", password]
    result = subprocess.run(["ipmitool", "-I", interface, "-H", "127.0.0.1", "-p", str(board.port), "-U", user,
                             *secret, *options, *command], capture_output=True, text=True, timeout=60)
    if check:
        assert result.returncode == 0, f"ipmitool {' '.join(command)}: {result.stderr}"
    return result


def freeipmi_raw(board, *options):
    need("ipmi-raw")
    return subprocess.run(["ipmi-raw", "-h", f"127.0.0.1:{board.port}", "-u", "admin", "-p", password_of(board),
                           *options, *FREEIPMI_GET_DEVICE_ID], capture_output=True, text=True, timeout=60)


def device_id_of(kcs_answer):
    return kcs_answer.split()[0]


@pytest.fixture(scope="module")
def lan_board(tmp_path_factory):
    running = new_board(tmp_path_factory.mktemp("sessions"))
    running.start()
    # The LAN channel binds as the last step of the start; the ready line may come a moment before.
    wait_for(lambda: ipmitool(running, "raw", *GET_DEVICE_ID, check=False).returncode == 0, 30,
             "the LAN channel answered")
    yield running
    running.stop()


def test_the_ready_line_command_works_as_pasted(tmp_path):
    need("ipmitool")
    board = new_board(tmp_path)
    board.start()
    try:
        # One datagram, sent once: the published port carries it as soon as the ready line is out.
        pong = Lan(board.port).exchange(ASF_PING)
        assert pong is not None and len(pong) >= 9 and pong[8] == ASF_PONG_TYPE, pong
        line = next(line for line in board.text().splitlines() if line.startswith("ready"))
        command = line.split(":", 1)[1].strip()
        result = subprocess.run(command, shell=True, capture_output=True, text=True, timeout=60,
                                cwd=board.state.parent)
        assert result.returncode == 0, (command, result.stderr)
        assert result.stderr.strip() == "", result.stderr
        assert "IPMI Version" in result.stdout, result.stdout
    finally:
        board.stop()


@pytest.mark.parametrize("suite", IPMITOOL_SUITES)
def test_ipmitool_logs_in_with_each_cipher_suite(lan_board, suite):
    result = ipmitool(lan_board, "raw", *GET_DEVICE_ID, options=["-C", str(suite)])
    assert result.stdout.split()[:1] == ["20"], result.stdout


@pytest.mark.parametrize("suite", FREEIPMI_SUITES)
def test_freeipmi_logs_in_with_each_cipher_suite(lan_board, suite):
    result = freeipmi_raw(lan_board, "-D", "LAN_2_0", f"--cipher-suite-id={suite}")
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[1:4] == ["01", "00", "20"], result.stdout


@pytest.mark.parametrize("ipmitool_type, freeipmi_type", [("MD5", "md5"), ("PASSWORD", "straight_password_key")])
def test_ipmi_v15_logs_in_with_both_clients(lan_board, ipmitool_type, freeipmi_type):
    answer = ipmitool(lan_board, "raw", *GET_DEVICE_ID, interface="lan", options=["-A", ipmitool_type])
    assert answer.stdout.split()[:1] == ["20"], answer.stdout
    result = freeipmi_raw(lan_board, "-D", "LAN", "-a", freeipmi_type)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split()[1:4] == ["01", "00", "20"], result.stdout


def set_kg(board, key, options=()):
    data = [f"0x{byte:02x}" for byte in key.encode().ljust(20, b"\0")]
    # Set Channel Security Keys: set (01h) the key Kg (01h).
    ipmitool(board, "raw", "0x06", "0x56", str(LAN_CHANNEL), "0x01", "0x01", *data, options=options)


def test_kg_is_needed_once_it_is_set(lan_board):
    set_kg(lan_board, KG)
    try:
        with_kg = ipmitool(lan_board, "raw", *GET_DEVICE_ID, options=["-k", KG], check=False)
        without = ipmitool(lan_board, "raw", *GET_DEVICE_ID, check=False)
        caps = fields(ipmitool(lan_board, "channel", "authcap", str(LAN_CHANNEL), "4", options=["-k", KG]).stdout)
    finally:
        set_kg(lan_board, "", options=["-k", KG])
    assert with_kg.returncode == 0, with_kg.stderr
    assert without.returncode != 0, without.stdout
    assert caps.get("KG status") == "non-zero", caps
    assert ipmitool(lan_board, "raw", *GET_DEVICE_ID, check=False).returncode == 0, "an all-zero Kg is no Kg"


@pytest.mark.parametrize("client", ["ipmitool lanplus", "ipmitool lan", "freeipmi"])
def test_ipv6_link_local_address_serves_both_protocols(lan_board, client):
    password = password_of(lan_board)
    if client == "freeipmi":
        need("ipmi-raw")
        # FreeIPMI takes the port after the scoped address, without brackets.
        command = ["ipmi-raw", "-h", f"{BOARD_LINK_LOCAL}:{lan_board.port}", "-D", "LAN_2_0", "-u", "admin", "-p",
                   password, *FREEIPMI_GET_DEVICE_ID]
    else:
        need("ipmitool")
        command = ["env", f"IPMI_PASSWORD={password}", "ipmitool", "-I", client.split()[1], "-H", BOARD_LINK_LOCAL,
                   "-p", str(lan_board.port), "-U", "admin", "-E", "raw", *GET_DEVICE_ID]
    result = lan_board.exec(*command, check=False)
    assert result.returncode == 0, result.stderr
    assert "20 01" in result.stdout.lower(), result.stdout


# The pings know only the standard port; inside the board a relay carries it to the channel's own port. It ends
# when its standard input closes.
RELAY = """
import os, select, socket, sys
address, port = sys.argv[1], int(sys.argv[2])
front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
front.bind((address, 623))
back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
back.connect((address, port))
print("relaying", flush=True)
peer = None
while True:
    ready, _, _ = select.select([front, back, sys.stdin], [], [])
    if sys.stdin in ready and not os.read(sys.stdin.fileno(), 1):
        break
    if front in ready:
        data, peer = front.recvfrom(65536)
        back.send(data)
    if back in ready:
        data = back.recv(65536)
        if peer:
            front.sendto(data, peer)
"""


@pytest.mark.parametrize("ping, answered", [("rmcpping", "2 pings transmitted, 2 pongs received in time"),
                                             ("ipmiping", "2 requests transmitted, 2 responses received in time")])
def test_pings_are_answered(lan_board, ping, answered):
    need(ping)
    relay = subprocess.Popen([str(PROJECT / "run"), "exec", "--state", str(lan_board.state), "--", "python3", "-c",
                              RELAY, BOARD_ADDRESS, str(lan_board.port)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             text=True)
    try:
        assert relay.stdout.readline().strip() == "relaying"
        result = lan_board.exec(ping, "-c", "2", BOARD_ADDRESS, check=False)
    finally:
        # The relay ends when its input closes; a signal would stop only the way into the board.
        relay.stdin.close()
        relay.wait(timeout=30)
    assert answered in result.stdout, result.stdout


@pytest.mark.parametrize("level, offered, records", [
    (1, {3, 17}, "01 c0 03 01 41 81 c0 11 03 44 81"),
    (2, {17}, "01 c0 11 03 44 81"),
    (3, {17}, "01 c0 11 03 44 81"),
])
def test_security_level_narrows_the_offer_from_the_start(tmp_path, level, offered, records):
    board = new_board(tmp_path)
    board.start("--set", f"ipmi_security_level={level}")
    try:
        wait_for(lambda: ipmitool(board, "raw", *GET_DEVICE_ID, options=["-C", "17"], check=False).returncode == 0,
                 30, "suite 17 logged in")
        accepted = {suite for suite in (1, 2, 3, 8, 12, 17)
                    if ipmitool(board, "raw", *GET_DEVICE_ID, options=["-C", str(suite)], check=False).returncode == 0}
        listed = ipmitool(board, "raw", "0x06", "0x54", str(LAN_CHANNEL), "0", "0x80", options=["-C", "17"]).stdout
        # IPMI v1.5 logins need security level 0.
        v15 = ipmitool(board, "raw", *GET_DEVICE_ID, interface="lan", options=["-A", "MD5"], check=False)
    finally:
        board.stop()
    assert accepted == offered
    assert " ".join(listed.split()) == records, listed
    assert v15.returncode != 0, v15.stdout


def test_user_commands_and_their_effect_on_logins(tmp_path):
    board = new_board(tmp_path)
    board.start()
    try:
        wait_for(lambda: ipmitool(board, "raw", *GET_DEVICE_ID, check=False).returncode == 0, 30, "LAN answered")
        ipmitool(board, "user", "set", "name", str(USER_ID), USER_NAME)
        ipmitool(board, "user", "set", "password", str(USER_ID), USER_PASSWORD, "20")
        ipmitool(board, "channel", "setaccess", str(LAN_CHANNEL), str(USER_ID), "callin=on", "ipmi=on", "link=on",
                 "privilege=3")
        ipmitool(board, "user", "priv", str(USER_ID), "3", str(LAN_CHANNEL))
        ipmitool(board, "user", "enable", str(USER_ID))

        def login(**kwargs):
            return ipmitool(board, "raw", *GET_DEVICE_ID, user=USER_NAME, password=USER_PASSWORD,
                            options=["-L", "OPERATOR"], check=False, **kwargs).returncode == 0

        assert "Success" in ipmitool(board, "user", "test", str(USER_ID), "20", USER_PASSWORD).stdout
        assert "incorrect" in ipmitool(board, "user", "test", str(USER_ID), "20", "not-it", check=False).stdout
        listing = ipmitool(board, "user", "list", str(LAN_CHANNEL)).stdout
        assert re.search(rf"^{USER_ID}\s+{USER_NAME}\s+.*OPERATOR", listing, re.M), listing
        summary = fields(ipmitool(board, "user", "summary", str(LAN_CHANNEL)).stdout)
        assert summary.get("Enabled User Count") == "2", summary
        access = fields(ipmitool(board, "channel", "getaccess", str(LAN_CHANNEL), str(USER_ID)).stdout)
        assert access.get("Privilege Level") == "OPERATOR" and access.get("IPMI Messaging") == "enabled", access
        assert login()
        above = ipmitool(board, "raw", *GET_DEVICE_ID, user=USER_NAME, password=USER_PASSWORD,
                         options=["-L", "ADMINISTRATOR"], check=False)
        assert above.returncode != 0, "an operator logged in as administrator"

        ipmitool(board, "user", "disable", str(USER_ID))
        assert not login(), "a disabled user logged in"
        ipmitool(board, "user", "enable", str(USER_ID))
        assert login()

        board.stop()
        board.start()
        wait_for(lambda: ipmitool(board, "raw", *GET_DEVICE_ID, check=False).returncode == 0, 30, "LAN answered")
        listing = ipmitool(board, "user", "list", str(LAN_CHANNEL)).stdout
        assert re.search(rf"^{USER_ID}\s+{USER_NAME}\s+.*OPERATOR", listing, re.M), listing
        assert login(), "the user's login did not survive the restart"
    finally:
        board.stop()


def test_channel_and_session_commands_describe_the_channel(lan_board):
    info = fields(ipmitool(lan_board, "channel", "info", str(LAN_CHANNEL)).stdout)
    assert info.get("Channel Medium Type") == "802.3 LAN", info
    caps = fields(ipmitool(lan_board, "channel", "authcap", str(LAN_CHANNEL), "4").stdout)
    assert caps.get("Channel supports IPMI v2.0") == "yes", caps
    assert caps.get("IPMI v1.5  auth types", "").split() == ["MD5", "PASSWORD"], caps
    ciphers = ipmitool(lan_board, "channel", "getciphers", "ipmi", str(LAN_CHANNEL)).stdout
    listed = {int(line.split()[0]) for line in ciphers.splitlines()[1:] if line.split()}
    assert {1, 2, 3, 6, 7, 8, 11, 12} <= listed and 0 not in listed, ciphers
    # The whole list by suite: 19 records of 5 bytes, the last chunk 15 bytes, then nothing.
    last = ipmitool(lan_board, "raw", "0x06", "0x54", str(LAN_CHANNEL), "0", "0x85").stdout.split()
    beyond = ipmitool(lan_board, "raw", "0x06", "0x54", str(LAN_CHANNEL), "0", "0x86").stdout.split()
    assert len(last) == 16 and last[-5:] == ["c0", "13", "03", "44", "83"], last
    assert beyond == ["01"], beyond
    # A user without a name has no access to read back: name user 4 first.
    ipmitool(lan_board, "user", "set", "name", "4", "bob")
    ipmitool(lan_board, "channel", "setaccess", str(LAN_CHANNEL), "4", "ipmi=on", "privilege=2")
    access = fields(ipmitool(lan_board, "channel", "getaccess", str(LAN_CHANNEL), "4").stdout)
    assert access.get("Privilege Level") == "USER" and access.get("IPMI Messaging") == "enabled", access
    sessions = ipmitool(lan_board, "session", "info", "all").stdout
    assert re.search(r"privilege level\s+: ADMINISTRATOR", sessions), sessions
    assert re.search(r"session type\s+: IPMIv2/RMCP\+", sessions), sessions


def test_eight_sessions_live_at_once_and_the_ninth_is_refused(tmp_path):
    board = new_board(tmp_path)
    board.start()
    try:
        wait_for(lambda: ipmitool(board, "raw", *GET_DEVICE_ID, check=False).returncode == 0, 30, "LAN answered")
        sessions = [PlusSession(Lan(board.port), "admin", password_of(board)).establish() for _ in range(8)]
        with pytest.raises(Refused) as refused:
            PlusSession(Lan(board.port), "admin", password_of(board)).establish()
        # Open Session: insufficient resources.
        assert refused.value.status == 0x01, refused.value
        assert all(session.alive() for session in sessions)
        sessions[0].close()
        assert PlusSession(Lan(board.port), "admin", password_of(board)).establish().alive()

        # Left idle, the eight are closed within the idle time-out and the reclaim pass after it.
        console = Lan(board.port)

        def room():
            try:
                return PlusSession(console, "admin", password_of(board)).establish().alive()
            except Refused:
                return False
        wait_for(room, 100, "an idle session was reclaimed")
    finally:
        board.stop()


SENSOR_TYPE_SESSION_AUDIT = 0x2A


def sel_records(session):
    """Every SEL record, read with Get SEL Entry over an open session."""
    records, next_id = [], 0
    while next_id != 0xFFFF:
        code, data = session.request(0x0A, 0x43, struct.pack("<HHBB", 0, next_id, 0, 0xFF))
        assert code == 0, f"Get SEL Entry {next_id:04x}: {code:02x}"
        next_id = struct.unpack_from("<H", data)[0]
        records.append(data[2:18])
    return records


def test_wrong_passwords_lock_the_user_out_until_the_lock_expires_and_log_the_lock(tmp_path):
    board = new_board(tmp_path)
    # The first start takes the LAN settings, and the lockout policy with them, to their defaults; the keys
    # set for the second start are the ones read.
    board.start()
    board.stop()
    board.start(*[option for setting in LOCKOUT_SETTINGS for option in ("--set", setting)])
    try:
        wait_for(lambda: ipmitool(board, "raw", *GET_DEVICE_ID, check=False).returncode == 0, 30, "LAN answered")
        live = PlusSession(Lan(board.port), "admin", password_of(board)).establish()
        # One console port for all attempts: the published port's relay keeps a bounded number of peers.
        console = Lan(board.port)

        def attempt(password=None):
            """The status the BMC gives a login, from Open Session to RAKP 4."""
            session = PlusSession(console, "admin", password_of(board))
            try:
                session.open()
                session.rakp1()
            except Refused as refused:
                return refused.stage, refused.status
            return "RAKP 3", session.rakp3(password=password)

        v15 = V15Session(Lan(board.port), "admin", password_of(board)).establish()
        begun = PlusSession(Lan(board.port), "admin", password_of(board))
        begun.open()
        begun.rakp1()

        assert attempt(b"wrong-1") == ("RAKP 3", 0x0F)
        assert attempt(b"wrong-2") == ("RAKP 3", 0x0F)
        # Locked: the right password is refused at RAKP 1 (unauthorised role or privilege), and a login begun
        # before the lock is refused at its RAKP 3.
        assert attempt() == ("RAKP 1", 0x0A)
        assert begun.rakp3() == 0x0A
        locked_at = time.monotonic()

        def unlocked():
            # An open session's traffic during the lock must not keep the lock from expiring.
            assert v15.alive()
            return attempt() == ("RAKP 3", 0x00)
        # The lock time is 10 s; setup slots of refused attempts are freed 3 s later.
        wait_for(unlocked, 40, "the lock expired")
        assert time.monotonic() - locked_at > 5, "the lock ended long before its time"
        assert live.alive()
        # The lock left one Session Audit record (invalid password disable, user 2, LAN channel 1).
        audit = [record[10:16] for record in sel_records(live) if record[10] == SENSOR_TYPE_SESSION_AUDIT]
        assert audit == [bytes([SENSOR_TYPE_SESSION_AUDIT, 0x2F, 0x6F, 0x03, 0x02, 0x01])]
    finally:
        board.stop()


def test_no_password_or_key_reaches_the_log(lan_board):
    set_kg(lan_board, KG)
    set_kg(lan_board, "", options=["-k", KG])
    ipmitool(lan_board, "user", "set", "password", "5", USER_PASSWORD, "20")
    ipmitool(lan_board, "user", "test", "5", "20", USER_PASSWORD)
    ipmitool(lan_board, "raw", *GET_DEVICE_ID, interface="lan", options=["-A", "PASSWORD"])
    PlusSession(Lan(lan_board.port), "admin", password_of(lan_board), privilege=PRIV_ADMIN).establish().close()
    log = (lan_board.state / "log").read_text(errors="replace") + lan_board.text()
    for secret in (password_of(lan_board), USER_PASSWORD, KG):
        raw = secret.encode()
        for form in (secret, raw.hex(), raw.hex().upper(), " ".join(f"{b:02x}" for b in raw),
                     " ".join(f"{b:02X}" for b in raw)):
            assert form not in log, f"a secret appears in the log as {form[:4]}..."
