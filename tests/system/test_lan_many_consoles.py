"""Sessions among many consoles: one left idle while hundreds of others log in and out beside it lives on and
ends at its own inactivity time-out, a quiet SOL console still gets the host's output after them, and no new
session takes the session ID of a live one, even after the ID counter has gone round."""
import os
import pty
import select
import struct
import subprocess
import time

from clients import require
from conftest import wait_for
from lan_client import (AUTH_MD5, AUTH_NONE, CMD_GET_CHALLENGE, NETFN_APP, Lan, PlusSession, ipmi_request,
                        ipmi_response, v15_datagram, v15_message)
from test_lan import ipmitool

CMD_GET_SESSION_INFO, CURRENT_SESSION = 0x3D, 0x00
ACTIVE_COUNT_MASK = 0x3F
IDLE_SECONDS = 60  # the sessions' inactivity time-out
IPMITOOL_LOGINS, RAW_LOGINS = 70, 230
COUNTER_VALUES = 255


def password_of(board):
    return (board.state / "admin-password").read_text().strip()


def login(board):
    """An RMCP+ session from a console port of its own."""
    return PlusSession(Lan(board.port), "admin", password_of(board)).establish()


def log_in_and_out(board, live=None):
    """One login beside the `live` session, whose ID it must not be given; its ID."""
    session = login(board)
    if live is not None:
        assert session.bmc_id != live.bmc_id, f"a new session was given the live session's ID {live.bmc_id:08x}"
    assert session.alive(), "a new console got no answer in its session"
    session.close()
    session.lan.close()
    return session.bmc_id


def active_sessions(observer):
    code, data = observer.request(NETFN_APP, CMD_GET_SESSION_INFO, bytes([CURRENT_SESSION]))
    assert code == 0, f"Get Session Info: {code:#04x}"
    return data[2] & ACTIVE_COUNT_MASK


def test_an_idle_session_outlives_hundreds_of_logins_and_ends_at_its_own_time_out(board):
    require("ipmitool")
    board.start()
    idle = login(board)
    assert idle.alive()
    quiet_since = time.monotonic()
    # Every login comes from a port of its own, as separate consoles do; the idle one says nothing meanwhile.
    for _ in range(IPMITOOL_LOGINS):
        ipmitool(board, "mc", "guid")
    for _ in range(RAW_LOGINS):
        log_in_and_out(board)
    assert time.monotonic() - quiet_since < IDLE_SECONDS - 10, "the logins took nearly the session's time-out"

    assert idle.alive(), "the idle session got no answer after the logins beside it"
    last_word = time.monotonic()
    observer = login(board)
    assert active_sessions(observer) == 2
    wait_for(lambda: active_sessions(observer) == 1, IDLE_SECONDS + 20, "the idle session timed out")
    assert time.monotonic() - last_word >= IDLE_SECONDS - 1, "the idle session ended before its time-out"


class Console:
    """`ipmitool sol activate` on a pseudo-terminal of its own; what it has shown so far."""

    def __init__(self, board):
        master, slave = pty.openpty()
        self.process = subprocess.Popen(
            ["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin", "-f",
             str(board.state / "admin-password"), "sol", "activate"],
            stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(slave)
        self.master = master
        self.shown = b""

    def shows(self, text):
        while select.select([self.master], [], [], 0)[0]:
            try:
                self.shown += os.read(self.master, 4096)
            except OSError:
                break
        return text in self.shown

    def close(self):
        self.process.kill()
        self.process.wait(timeout=10)
        os.close(self.master)


def test_a_quiet_sol_console_gets_the_host_output_after_many_logins_beside_it(board):
    require("ipmitool")
    board.start()
    host = board.open_line("console")
    console = Console(board)
    try:
        wait_for(lambda: console.shows(b"SOL Session operational"), 30, "SOL was active")
        os.write(host, b"before the logins\r\n")
        wait_for(lambda: console.shows(b"before the logins"), 10, "the host's first line reached the console")
        # Well within the console's keep-alive interval, so it says nothing while the others come and go.
        for _ in range(IPMITOOL_LOGINS):
            ipmitool(board, "mc", "guid")
        os.write(host, b"after the logins\r\n")
        wait_for(lambda: console.shows(b"after the logins"), 30, "the host's output reached the quiet console")
    finally:
        console.close()
        os.close(host)


def test_a_new_session_never_takes_the_id_of_a_live_one(board):
    board.start()
    # A challenge holds active slot 0 for a few seconds, so the next RMCP+ login is set up in setup slot 0 but
    # becomes active in slot 1: its ID names slot 0, which every later setup uses again.
    challenger = Lan(board.port)
    request = ipmi_request(NETFN_APP, CMD_GET_CHALLENGE, bytes([AUTH_MD5]) + b"admin".ljust(16, b"\0"))
    answer = v15_message(challenger.exchange(v15_datagram(AUTH_NONE, 0, 0, request)))
    assert answer is not None and ipmi_response(answer[1])[0] == 0, "Get Session Challenge"
    live = login(board)
    slot_byte = struct.pack("<I", live.bmc_id)[0]
    assert slot_byte == 0

    same_slot = 0
    for _ in range(COUNTER_VALUES + 45):
        bmc_id = log_in_and_out(board, live)
        same_slot += struct.pack("<I", bmc_id)[0] == slot_byte
    assert same_slot > COUNTER_VALUES, "the ID counter did not go round on the live session's slot byte"
    assert live.alive()
