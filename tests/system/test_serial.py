"""Basic mode of the serial channel as a console on the `serial` pseudo-terminal meets it: ipmitool's serial-basic
interface, which never logs in by itself, opens the line's one session with Get Session Challenge, Activate
Session and Set Session Privilege Level sent raw, then runs ordinary commands; wrong passwords lock the user
out; an idle session ends; line noise, half frames and endless frames are dropped while the next good frame is
served; and the line outlives the firmware. Every client opens the state folder's link from here, outside the
board."""
import os
import select
import subprocess
import time

import pytest

from clients import free_port, raw, require
from conftest import Board, wait_for

NETFN_APP, NETFN_TRANSPORT = 0x06, 0x0C
CMD_GET_DEVICE_ID, CMD_CHALLENGE, CMD_ACTIVATE, CMD_SET_PRIVILEGE, CMD_CLOSE = 0x01, 0x39, 0x3A, 0x3B, 0x3C
CMD_SET_SERIAL_CONFIG = 0x10
CMD_GET_SESSION_INFO, SESSION_BY_HANDLE = 0x3D, 0xFE
SERIAL_SESSION_HANDLE = 0x10  # channel ID 1, slot 0
SERIAL_CHANNEL = 2
PARAM_INACTIVITY_TIMEOUT, PARAM_SESSION_TERMINATION = 4, 6
AUTH_PASSWORD = 4
PRIV_ADMINISTRATOR = 4
CC_OK, CC_INVALID_DATA_FIELD, CC_NOT_IN_PRESENT_STATE = 0x00, 0xCC, 0xD5
# The board's lockout policy on the serial medium: five failures lock the user.
LOCKOUT_FAILURES = 5
STOP = 0xA5


def serial_session_open(board):
    """Get Session Info over LAN for the serial channel's one session handle."""
    code, data = raw(board, NETFN_APP, CMD_GET_SESSION_INFO, SESSION_BY_HANDLE, SERIAL_SESSION_HANDLE)
    assert code == CC_OK, f"Get Session Info answered {code:02X}h"
    return data[0] == SERIAL_SESSION_HANDLE


def padded(text):
    return list(text.encode()[:16].ljust(16, b"\0"))


def serial_ipmitool(board, *command):
    """ipmitool's serial-basic interface on the board's serial line: (completion code, response bytes)."""
    result = serial_basic(board, *command)
    if result.returncode == 0:
        return CC_OK, bytes(int(word, 16) for word in result.stdout.split())
    for word in result.stderr.lower().split():
        if word.startswith("rsp=0x"):
            return int(word[6:8], 16), b""
    pytest.fail(f"ipmitool -I serial-basic {' '.join(command)} gave no completion code: {result.stderr}")


def serial_basic(board, *command):
    return subprocess.run(["ipmitool", "-I", "serial-basic", "-D", f"{board.state / 'serial'}:115200", *command],
                          capture_output=True, text=True, timeout=60)


def serial_raw(board, netfn, cmd, *data):
    return serial_ipmitool(board, "raw", f"0x{netfn:02x}", f"0x{cmd:02x}", *(f"0x{b:02x}" for b in data))


def admin_password(board):
    return (board.state / "admin-password").read_text().strip()


def challenge(board, name="admin"):
    code, data = serial_raw(board, NETFN_APP, CMD_CHALLENGE, AUTH_PASSWORD, *padded(name))
    assert code == CC_OK, f"Get Session Challenge answered {code:02X}h"
    return data


def activate(board, password):
    return serial_raw(board, NETFN_APP, CMD_ACTIVATE, AUTH_PASSWORD, PRIV_ADMINISTRATOR, *padded(password),
                      1, 0, 0, 0)


def login(board):
    challenge(board)
    code, data = activate(board, admin_password(board))
    assert code == CC_OK, f"Activate Session answered {code:02X}h"
    code, privilege = serial_raw(board, NETFN_APP, CMD_SET_PRIVILEGE, PRIV_ADMINISTRATOR)
    assert (code, privilege) == (CC_OK, bytes([PRIV_ADMINISTRATOR]))
    return data[1:5]


def frames(board, *chunks, wait=3.0):
    """What the line answered to each chunk, written at once: the bytes up to the stop byte of an answer, or
    what came within the wait (empty when nothing came)."""
    fd = board.open_line("serial")
    answers = []
    try:
        for chunk in chunks:
            os.write(fd, chunk)
            got = b""
            deadline = time.monotonic() + wait
            while not got.endswith(bytes([STOP])) and time.monotonic() < deadline:
                ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
                if ready:
                    got += os.read(fd, 4096)
            answers.append(got)
    finally:
        os.close(fd)
    return answers


def frame(netfn, cmd, data=b"", seq=1):
    """A request from 81h to 20h as a basic-mode frame, special bytes escaped."""
    head = [0x20, netfn << 2]
    head.append(-sum(head) & 0xFF)
    body = [0x81, seq << 2, cmd, *data]
    body.append(-sum(body) & 0xFF)
    escapes = {0xA0: 0xB0, 0xA5: 0xB5, 0xA6: 0xB6, 0xAA: 0xBA, 0x1B: 0x3B}
    out = [0xA0]
    for byte in head + body:
        out += [0xAA, escapes[byte]] if byte in escapes else [byte]
    return bytes(out + [0xA5])


def unescape(answer):
    """The message of an answer frame: the handshake dropped, start and stop removed, escapes undone."""
    assert answer[:1] == b"\xa6", f"no handshake before {answer.hex()}"
    body = answer[1:]
    assert body[:1] == b"\xa0" and body[-1:] == b"\xa5", f"not a frame: {answer.hex()}"
    special = {0xB0: 0xA0, 0xB5: 0xA5, 0xB6: 0xA6, 0xBA: 0xAA, 0x3B: 0x1B}
    out, escaped = [], False
    for byte in body[1:-1]:
        if escaped:
            out.append(special[byte])
            escaped = False
        elif byte == 0xAA:
            escaped = True
        else:
            out.append(byte)
    return bytes(out)


def completion_code(answer):
    """The completion code of an answer frame: after the two addresses, NetFn, checksum, sequence and command."""
    message = unescape(answer)
    return message[6]


@pytest.fixture
def started(tmp_path):
    require("ipmitool", "python3")
    running = Board(tmp_path / "state", free_port())
    running.start()
    assert (running.state / "serial").exists(), "the state folder links the serial line"
    yield running
    running.stop()


def test_without_a_session_only_the_session_commands_answer(started):
    code, data = serial_raw(started, NETFN_APP, 0x38, 0x0E, PRIV_ADMINISTRATOR)
    assert code == CC_OK and data[0] == SERIAL_CHANNEL
    assert data[1] & (1 << AUTH_PASSWORD), "the straight password is offered"
    assert not data[1] & 1, "no login without a password"
    assert serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)[0] == CC_NOT_IN_PRESENT_STATE


def test_a_raw_login_lets_serial_basic_run_ordinary_commands(started):
    session_id = login(started)
    assert list(session_id) == [0xFF, 0xFF, 0x00, 0x01]
    result = serial_basic(started, "mc", "info")
    assert "Manufacturer ID           : 32473" in result.stdout
    # Another console's run on the same line finds the session open: it belongs to the line.
    code, data = serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)
    assert code == CC_OK and data[6:9] == bytes([0xD9, 0x7E, 0x00])
    assert serial_raw(started, NETFN_APP, CMD_CLOSE, *session_id) == (CC_OK, b"")
    assert serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)[0] == CC_NOT_IN_PRESENT_STATE


def test_wrong_passwords_lock_the_user_out(started):
    # One challenge, every wrong answer to it counted.
    challenge(started)
    for _ in range(LOCKOUT_FAILURES):
        assert activate(started, "not-the-password")[0] == CC_INVALID_DATA_FIELD
    # Locked: the right password no longer opens a session, and the name is no longer offered.
    code, _ = activate(started, admin_password(started))
    assert code != CC_OK
    code, _ = serial_raw(started, NETFN_APP, CMD_CHALLENGE, AUTH_PASSWORD, *padded("admin"))
    assert code != CC_OK
    assert serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)[0] == CC_NOT_IN_PRESENT_STATE


def test_an_idle_session_ends(started):
    # Thirty seconds of silence end a session, set over LAN.
    assert raw(started, NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, SERIAL_CHANNEL, PARAM_SESSION_TERMINATION, 0x02)[0] \
        == CC_OK
    assert raw(started, NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, SERIAL_CHANNEL, PARAM_INACTIVITY_TIMEOUT, 0x01)[0] \
        == CC_OK
    login(started)
    assert serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)[0] == CC_OK
    assert serial_session_open(started)
    # Watched over LAN: a request on the line would keep the session alive.
    wait_for(lambda: not serial_session_open(started), 60, "the idle serial session ended")
    assert serial_raw(started, NETFN_APP, CMD_GET_DEVICE_ID)[0] == CC_NOT_IN_PRESENT_STATE


def test_noise_half_frames_and_endless_frames_leave_the_line_serving(started):
    good = frame(NETFN_APP, CMD_GET_DEVICE_ID)
    noise = bytes(b for b in range(256) if b not in (0xA0, 0xA5)) * 4
    half = good[: len(good) // 2]
    endless = b"\xa0" + b"\x42" * 500
    starts = b"\xa0" * 300
    answers = frames(started, noise, half, endless, starts, good)
    assert answers[:4] == [b"", b"", b"", b""], "nothing answers what is not a frame"
    # The good frame is acknowledged and answered: no session yet.
    assert completion_code(answers[4]) == CC_NOT_IN_PRESENT_STATE


def test_a_frame_with_a_bad_checksum_is_acknowledged_and_not_answered(started):
    bad = bytearray(frame(NETFN_APP, CMD_GET_DEVICE_ID))
    bad[-2] ^= 0x01
    overlong = frame(NETFN_APP, 0x52, bytes(80))
    answers = frames(started, bytes(bad), overlong, frame(NETFN_APP, CMD_GET_DEVICE_ID))
    assert answers[0] == b"\xa6"
    assert answers[1] == b"", "a frame longer than 82 bytes never reaches the channel"
    assert completion_code(answers[2]) == CC_NOT_IN_PRESENT_STATE


def test_the_line_outlives_the_firmware_and_its_link_ends_with_the_board(started):
    link = started.state / "serial"
    assert os.readlink(link).startswith("/dev/pts/"), "the link names a terminal of this machine"
    # Held open across the restart: the firmware started again takes up the same line.
    held = started.open_line("serial")
    try:
        first = started.exec("pidof", "rovedu").stdout.split()
        started.exec("kill", "-9", *first)
        wait_for(lambda: started.exec("pidof", "rovedu", check=False).stdout.split() not in ([], first), 90,
                 "the firmware ran again")
        good = frame(NETFN_APP, CMD_GET_DEVICE_ID)

        def served():
            answer = frames(started, good, wait=1.0)[0]
            return answer.endswith(bytes([STOP])) and completion_code(answer) == CC_NOT_IN_PRESENT_STATE

        wait_for(served, 60, "the line was served again")
    finally:
        os.close(held)
    started.stop()
    assert not os.path.lexists(link), "the link to the ended terminal was left behind"
