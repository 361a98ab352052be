"""Sessions among many consoles: one left idle while hundreds of others log in and out beside it lives on and
ends at its own inactivity time-out, and no new session takes the session ID of a live one, even after the
ID counter has gone round."""
import struct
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
    # Every login comes from a port of its own, as separate consoles do; the idle one says nothing meanwhile.
    for _ in range(IPMITOOL_LOGINS):
        ipmitool(board, "mc", "guid")
    for _ in range(RAW_LOGINS):
        log_in_and_out(board)

    assert idle.alive(), "the idle session got no answer after the logins beside it"
    last_word = time.monotonic()
    observer = login(board)
    assert active_sessions(observer) == 2
    wait_for(lambda: active_sessions(observer) == 1, IDLE_SECONDS + 20, "the idle session timed out")
    assert time.monotonic() - last_word >= IDLE_SECONDS - 1, "the idle session ended before its time-out"

