"""Terminal mode of the serial channel as a person at a terminal meets it: the `serial` pseudo-terminal of the
state folder is switched to terminal mode over LAN, then typed on: the login, requests in hexadecimal, the SYS
commands, line editing, and what a user without the right privilege is refused. ipmitool's serial-terminal
interface cannot log in to this dialect, so the tests type the lines themselves and await every answer."""
import os
import re
import select
import threading
import time

import pytest

from clients import free_port, raw, require
from conftest import Board, wait_for
from lan_client import NETFN_APP, Lan, PlusSession
from test_lan import ipmitool

NETFN_TRANSPORT = 0x0C
CMD_SET_SERIAL_CONFIG = 0x10
CMD_GET_SERIAL_CONFIG = 0x11
CMD_SET_SERIAL_MUX = 0x12
MUX_GET_STATUS = 0
MUX_AT_BMC = 0x01
SERIAL_CHANNEL = 2
PARAM_CONNECTION_MODE = 3
MODE_TERMINAL = 0x84
ANSWER_SECONDS = 10
SWITCH_SECONDS = 30


class Terminal:
    """The far end of the serial line, opened from here: writes what is typed and reads the board's echo and
    answers."""

    def __init__(self, board):
        self.fd = board.open_line("serial")
        self.pending = ""

    def close(self):
        os.close(self.fd)

    def _read(self, until):
        ready, _, _ = select.select([self.fd], [], [], max(0.0, until - time.monotonic()))
        if ready:
            self.pending += os.read(self.fd, 4096).decode("latin-1")

    def expect(self, pattern, seconds=ANSWER_SECONDS):
        """The first match of pattern in what the board sent; everything up to its end is consumed."""
        deadline = time.monotonic() + seconds
        while True:
            found = re.search(pattern, self.pending, re.S)
            if found:
                self.pending = self.pending[found.end():]
                return found
            if time.monotonic() >= deadline:
                pytest.fail(f"no {pattern!r} within {seconds} s; the line held {self.pending!r}")
            self._read(deadline)

    def type(self, line):
        """Types a line and returns the board's answer line: the echo of the typed line and the "[SYS]"
        handshake that precedes every answer by default are skipped."""
        self.pending = ""
        os.write(self.fd, line.encode("latin-1") + b"\r")
        self.expect(r"\r\n")  # the echo ends with the newline that was typed
        while True:
            answer = self.expect(r"(\[[^\r]*\])\r\n").group(1)
            if answer != "[SYS]":
                return answer


@pytest.fixture(scope="module")
def terminal_board(tmp_path_factory):
    require("ipmitool")
    running = Board(tmp_path_factory.mktemp("terminal") / "state", free_port())
    running.start()
    code, _ = raw(running, NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, SERIAL_CHANNEL, PARAM_CONNECTION_MODE,
                  MODE_TERMINAL)
    assert code == 0x00, f"terminal mode was refused with {code:02X}h"
    yield running
    running.stop()


@pytest.fixture
def terminal(terminal_board):
    line = Terminal(terminal_board)
    yield line
    line.type("[SYS PWD -X]")
    line.close()


def admin_password(board):
    return (board.state / "admin-password").read_text().strip()


def login(terminal, board, name="admin", password=None):
    return terminal.type(f"[SYS PWD -U {name} {password or admin_password(board)}]")


def test_every_answer_follows_the_handshake(terminal):
    terminal.pending = ""
    os.write(terminal.fd, b"[SYS TMODE]\r")
    terminal.expect(r"\[SYS TMODE\]\r\n\[SYS\]\r\n\[OK TMODE\]\r\n")


def test_connection_mode_reads_back_as_terminal(terminal_board):
    code, data = raw(terminal_board, NETFN_TRANSPORT, CMD_GET_SERIAL_CONFIG, SERIAL_CHANNEL, PARAM_CONNECTION_MODE,
                     0, 0)
    assert (code, data[1:]) == (0x00, bytes([MODE_TERMINAL]))


def test_without_login_only_tmode_answers(terminal):
    assert terminal.type("[SYS TMODE]") == "[OK TMODE]"
    assert terminal.type("[18 00 01]") == "[1C 00 01 D5]", "the session layer refuses requests before a login"
    assert terminal.type("[18 00]") == "[ERR D5]"
    assert terminal.type("[SYS HEALTH QUERY]") == "[ERR D5]"
    assert terminal.type("[SYS PWD -U admin not-the-password]") == "[ERR CC]"


def test_login_then_get_device_id_in_hexadecimal(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    answer = terminal.type("[18 00 01]")
    assert re.fullmatch(r"\[1C 00 01 00( [0-9A-F]{2}){11,}\]", answer), answer
    assert terminal.type("[1800 01]") == "[ERR C1]"
    assert terminal.type("[SYS PWD -X]") == "[OK]"
    assert terminal.type("[18 00 01]") == "[1C 00 01 D5]"


def test_a_wrong_password_during_a_session_is_no_success(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    assert login(terminal, terminal_board, password="not-the-password") == "[ERR CC]"
    assert terminal.type("[18 00 01]") == "[1C 00 01 D5]", "the wrong password ended the session"


def test_line_editing_and_continuation_reach_the_request(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    assert terminal.type("[18 00 0\b 01\x7f1]").startswith("[1C 00 01 00 ")
    os.write(terminal.fd, b"[18 \\\r")
    terminal.expect(r"\\\r\n")
    assert terminal.type("00 01]").startswith("[1C 00 01 00 ")


def test_sys_commands_of_an_administrator(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    health = terminal.type("[SYS HEALTH QUERY]")
    assert re.fullmatch(r"\[OK PWR:(ON|OFF) H:\S* T:\S* V:\S* PS:\S* C:\S* D:\S* S:\S* O:\S*\]", health), health
    terminal.pending = ""
    os.write(terminal.fd, b"[SYS HEALTH QUERY -V]\r")
    verbose = terminal.expect(r"\[OK \r\n Power:.*? Other:[^\]]*\]\r\n").group(0)
    assert " Temperature:" in verbose and " Security:" in verbose
    terminal.pending = ""
    os.write(terminal.fd, b"[SYS SET TCFG]\r")
    tcfg = terminal.expect(r"\[OK \r\nV:([0-9A-F]{2} [0-9A-F]{2})\r\nN:([0-9A-F]{2} [0-9A-F]{2})\]\r\n")
    assert tcfg.group(1) == tcfg.group(2), "the volatile configuration starts as the stored one"
    assert terminal.type("[SYS IDENTIFY -ON 05]") == "[OK]"
    assert terminal.type("[SYS IDENTIFY -OFF]") == "[OK]"
    assert terminal.type("[SYS SET BOOT 80 04 00 00 00]") == "[OK]"
    terminal.pending = ""
    os.write(terminal.fd, b"[SYS GET BOOTOPT 05 00 00]\r")
    terminal.expect(r"\[OK 01 05 80\r\n 04 00 00 00\]\r\n")
    assert terminal.type("[SYS SET BOOT 80 04 00 00]") == "[ERR C7]"
    assert terminal.type("[SYS RESET NOW]") == "[ERR C1]"


def mux_at_bmc(board):
    code, data = raw(board, NETFN_TRANSPORT, CMD_SET_SERIAL_MUX, SERIAL_CHANNEL, MUX_GET_STATUS)
    assert code == 0x00, f"mux status: {code:02X}h"
    return data[0] & MUX_AT_BMC != 0


def test_escapes_hand_the_line_to_the_system_and_back(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    assert mux_at_bmc(terminal_board)
    os.write(terminal.fd, b"\x1bQ")
    wait_for(lambda: not mux_at_bmc(terminal_board), ANSWER_SECONDS, "ESC Q handed the line to the system")
    os.write(terminal.fd, b"\x1b(")
    wait_for(lambda: mux_at_bmc(terminal_board), ANSWER_SECONDS, "ESC ( took the line back")
    assert terminal.type("[18 00 01]") == "[1C 00 01 D5]", "leaving the BMC ended the session"
    assert login(terminal, terminal_board) == "[OK]"


MUX_REQUEST_SYSTEM, MUX_REQUEST_BMC, MUX_BLOCK_SYSTEM, MUX_ALLOW_SYSTEM = 1, 2, 5, 6
MUX_BLOCKED_TO_SYSTEM = 0x80
MUX_ACCEPTED = 0x02


def set_mux(board, setting):
    code, data = raw(board, NETFN_TRANSPORT, CMD_SET_SERIAL_MUX, SERIAL_CHANNEL, setting)
    assert code == 0x00, f"mux setting {setting}: {code:02X}h"
    return data[0]


def test_set_serial_mux_blocks_and_allows_the_switch_to_the_system(terminal_board):
    assert set_mux(terminal_board, MUX_BLOCK_SYSTEM) & MUX_BLOCKED_TO_SYSTEM
    refused = set_mux(terminal_board, MUX_REQUEST_SYSTEM)
    assert (refused & MUX_ACCEPTED, refused & MUX_AT_BMC) == (0, MUX_AT_BMC), f"{refused:02X}h"
    assert not set_mux(terminal_board, MUX_ALLOW_SYSTEM) & MUX_BLOCKED_TO_SYSTEM
    moved = set_mux(terminal_board, MUX_REQUEST_SYSTEM)
    assert (moved & MUX_ACCEPTED, moved & MUX_AT_BMC) == (MUX_ACCEPTED, 0), f"{moved:02X}h"
    assert not mux_at_bmc(terminal_board)
    back = set_mux(terminal_board, MUX_REQUEST_BMC)
    assert back & (MUX_ACCEPTED | MUX_AT_BMC) == MUX_ACCEPTED | MUX_AT_BMC, f"{back:02X}h"


def test_sys_power_switches_the_host(terminal, terminal_board):
    assert login(terminal, terminal_board) == "[OK]"
    assert terminal.type("[SYS POWER ON]") == "[OK]"
    wait_for(lambda: ipmitool(terminal_board, "power", "status").stdout.split()[-1] == "on", SWITCH_SECONDS,
             "SYS POWER ON switched the host on")
    assert terminal.type("[SYS HEALTH QUERY]").startswith("[OK PWR:ON ")
    assert terminal.type("[SYS POWER OFF]") == "[OK]"
    wait_for(lambda: ipmitool(terminal_board, "power", "status").stdout.split()[-1] == "off", SWITCH_SECONDS,
             "SYS POWER OFF switched the host off")
    assert terminal.type("[SYS HEALTH QUERY]").startswith("[OK PWR:OFF "), "the health text follows the host"


def test_a_user_may_ask_but_not_switch(terminal, terminal_board):
    user, name, password = 5, "viewer", "viewer-pass-1"
    ipmitool(terminal_board, "user", "set", "name", str(user), name)
    ipmitool(terminal_board, "user", "set", "password", str(user), password)
    ipmitool(terminal_board, "channel", "setaccess", str(SERIAL_CHANNEL), str(user), "ipmi=on", "privilege=2")
    ipmitool(terminal_board, "user", "enable", str(user))
    assert login(terminal, terminal_board, name, password) == "[OK]"
    assert terminal.type("[SYS HEALTH QUERY]").startswith("[OK PWR:")
    assert terminal.type("[SYS POWER OFF]") == "[ERR D4]"
    assert terminal.type("[SYS RESET]") == "[ERR D4]"
    # The same request typed in hexadecimal meets the same rule in the server: reset, enterprise number 32473.
    assert terminal.type("[B8 00 A0 D9 7E 00 21]") == "[ERR D4]"


GET_SESSION_INFO = 0x3D
SERIAL_SESSION_INDEX = 2  # the n-th active session counts the LAN's first: the asking console's is number 1
LOGINS = 150


def test_session_info_never_reports_a_half_closed_serial_session(board):
    """A console on LAN asks for the serial session again and again while the terminal logs in and out: every
    answer either finds no session or finds it whole, with the user and privilege it had. (Under the thread
    sanitizer the board also reports any read of the session that a close can meet half done.)"""
    require("ipmitool")
    board.start()
    code, _ = raw(board, NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, SERIAL_CHANNEL, PARAM_CONNECTION_MODE,
                  MODE_TERMINAL)
    assert code == 0x00
    terminal = Terminal(board)
    lan = Lan(board.port)
    console = PlusSession(lan, "admin", admin_password(board)).establish()
    try:
        assert login(terminal, board) == "[OK]"
        code, whole = console.request(NETFN_APP, GET_SESSION_INFO, bytes([SERIAL_SESSION_INDEX]))
        assert code == 0 and whole[0] != 0, "the serial session is found while it is open"
        user_and_privilege = whole[3:5]
        assert terminal.type("[SYS PWD -X]") == "[OK]"

        seen, odd, done = [], [], threading.Event()

        def ask():
            while not done.is_set():
                answer = console.request(NETFN_APP, GET_SESSION_INFO, bytes([SERIAL_SESSION_INDEX]), seconds=2)
                if answer is None or answer[0] != 0:
                    continue
                seen.append(answer[1][0] != 0)
                if answer[1][0] != 0 and answer[1][3:5] != user_and_privilege:
                    odd.append(answer[1].hex())

        asker = threading.Thread(target=ask)
        asker.start()
        try:
            for _ in range(LOGINS):
                assert login(terminal, board) == "[OK]"
                assert terminal.type("[SYS PWD -X]") == "[OK]"
        finally:
            done.set()
            asker.join()
        assert any(seen), "the console saw the session open at least once"
        assert not odd, f"answers with the session half closed: {odd[:5]}"
    finally:
        lan.close()
        terminal.close()
