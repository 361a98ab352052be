"""The LAN channel as a remote console meets it on the published port: ipmitool over RMCP+ with the first
administrator's password file reads the controller, the user list, the channel and the session; requests that
the channel, session and user commands refuse get their completion codes; and the port keeps answering after
the board's own address changes."""
import re
import shutil
import subprocess
import time

import pytest

from channels import CC_OK, NETFN_APP, Connection, get_device_id
from conftest import Board, _ports, wait_for

NETFN_TRANSPORT = 0x0C
CMD_SET_LAN_CONFIG = 0x01
LAN_PARAM_IP_ADDRESS = 3
LAN_CHANNEL = 1
BOARD_INTERFACE = "eth0"


@pytest.fixture(scope="module")
def lan_board(tmp_path_factory):
    assert shutil.which("ipmitool"), "ipmitool is needed to talk to the LAN channel"
    running = Board(tmp_path_factory.mktemp("lan") / "state", next(_ports))
    running.start()
    yield running
    running.stop()


def ipmitool(board, *command, check=True):
    """ipmitool over RMCP+ on the published port, as the ready line offers it: no -C, the password file."""
    password = board.state / "admin-password"
    assert password.exists(), "the board left no admin-password in its state folder"
    result = subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin",
                             "-f", str(password), *command], capture_output=True, text=True, timeout=60)
    if check:
        assert result.returncode == 0, f"ipmitool {' '.join(command)}: {result.stderr}"
    return result


def sel_listing(board, *command):
    """`ipmitool sel <command>`, or None while the SEL answers busy (C0h), as it may while an entry is being
    written: a busy Get SEL Info fails the listing, a busy entry read ends it early without failing it, and only
    the stderr tells."""
    result = ipmitool(board, "sel", *command, check=False)
    if "Node busy" in result.stderr:
        return None
    assert result.returncode == 0, f"ipmitool sel {' '.join(command)}: {result.stderr}"
    return result


def sample_event(board):
    """`ipmitool event 1`, sent again while the event receiver answers busy (C0h), as it does while the SEL is
    being written; a busy answer logged nothing."""
    def sent():
        result = ipmitool(board, "event", "1", check=False)
        if "node busy" in (result.stdout + result.stderr).lower():
            return None
        assert result.returncode == 0, f"ipmitool event 1: {result.stderr}"
        return result
    return wait_for(sent, 30, "the sample event taken")


def fields(text):
    """The "name : value" lines of ipmitool's output."""
    found = {}
    for line in text.splitlines():
        name, colon, value = line.partition(":")
        if colon and value.strip():
            found.setdefault(name.strip(), value.strip())
    return found


def test_mc_info_over_lan_reads_what_kcs_reads(lan_board):
    code, data = get_device_id(lan_board, "kcs-host")
    info = fields(ipmitool(lan_board, "mc", "info").stdout)
    assert code == CC_OK
    assert info.get("Device ID") == str(data[0]), info
    assert info.get("IPMI Version") == "2.0", info


def test_user_list_shows_the_first_administrator(lan_board):
    listing = ipmitool(lan_board, "user", "list", str(LAN_CHANNEL)).stdout
    admin = [line for line in listing.splitlines() if re.match(r"^2\s+admin\s", line)]
    assert admin, listing
    assert "ADMINISTRATOR" in admin[0], listing


def test_channel_info_describes_a_multi_session_lan_channel(lan_board):
    info = fields(ipmitool(lan_board, "channel", "info", str(LAN_CHANNEL)).stdout)
    assert info.get("Channel Medium Type") == "802.3 LAN", info
    assert info.get("Channel Protocol Type") == "IPMB-1.0", info
    assert info.get("Session Support") == "multi-session", info
    # The asking session itself is one of them.
    assert int(info.get("Active Session Count", "0")) >= 1, info


def test_session_info_shows_the_asking_session(lan_board):
    text = ipmitool(lan_board, "session", "info", "active").stdout
    info = fields(text)
    assert info.get("privilege level") == "ADMINISTRATOR", text
    assert info.get("user id") == "2", text
    assert info.get("channel number") == "0x01", text


@pytest.mark.parametrize("request_bytes, expected", [
    # Close Session: ID 0 closes by handle, and four bytes carry none.
    (["0x06", "0x3c", "0", "0", "0", "0"], 0x88),
    # Close Session with a handle but a non-zero ID.
    (["0x06", "0x3c", "1", "0", "0", "0", "1"], 0xCC),
    # Get Session Info by handle 0, and by ID with one byte missing.
    (["0x06", "0x3d", "0xfe", "0"], 0xCC),
    (["0x06", "0x3d", "0xff", "1", "2", "3"], 0xC7),
    # Set Channel Access: pre-boot only mode is not offered.
    (["0x06", "0x40", "0x01", "0x41", "0x44"], 0x83),
    # Get AuthCode with an integrity algorithm out of range.
    (["0x06", "0x3f", "0x45", "0x01", "0x02"] + ["0"] * 16, 0xCC),
    # Set Channel Security Keys: setting a key with a byte short.
    (["0x06", "0x56", "0x01", "0x01", "0x00"] + ["0"] * 19, 0x81),
    # Get Channel Info of a channel that does not exist.
    (["0x06", "0x42", "0x0d"], 0xCC),
])
def test_refused_requests_get_their_completion_codes(lan_board, request_bytes, expected):
    result = ipmitool(lan_board, "raw", *request_bytes, check=False)
    assert f"rsp=0x{expected:02x}" in result.stderr.lower(), (result.stdout, result.stderr)


def test_channel_access_and_authentication_capabilities_read_back(lan_board):
    access = fields(ipmitool(lan_board, "channel", "getaccess", str(LAN_CHANNEL), "2").stdout)
    assert access.get("IPMI Messaging") == "enabled", access
    assert access.get("Privilege Level") == "ADMINISTRATOR", access
    caps = fields(ipmitool(lan_board, "channel", "authcap", str(LAN_CHANNEL), "4").stdout)
    assert caps.get("Channel supports IPMI v2.0") == "yes", caps
    # Logins without authentication are off on every channel.
    auth_types = [value for name, value in caps.items() if "auth types" in name]
    assert auth_types and "NONE" not in auth_types[0], caps


def test_the_published_port_follows_a_new_board_address(tmp_path):
    board = Board(tmp_path / "state", next(_ports))
    board.start()
    try:
        new_address = [192, 0, 2, 3]
        with Connection(board, "kcs-host") as kcs:
            code, _, _ = kcs.request(NETFN_TRANSPORT, CMD_SET_LAN_CONFIG,
                                     bytes([LAN_CHANNEL, LAN_PARAM_IP_ADDRESS, *new_address]))
        assert code == CC_OK
        shown = "inet " + ".".join(map(str, new_address)) + "/"
        deadline = time.monotonic() + 60
        while shown not in board.exec("ip", "-4", "addr", "show", BOARD_INTERFACE).stdout:
            assert time.monotonic() < deadline, "the new address was not applied within 60 s"
            time.sleep(0.5)
        # The LAN channel rebinds to the new address a little later; the published port must follow it.
        while ipmitool(board, "mc", "info", check=False).returncode != 0:
            assert time.monotonic() < deadline, "the published port did not answer after the address changed"
            time.sleep(1)
    finally:
        board.stop()
