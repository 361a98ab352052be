"""DCMI power as remote consoles use it: ipmitool reads the power, sets, activates and deactivates a limit, and
FreeIPMI reads both power statistics; a limit below the host's draw powers the host off after the correction
time, and the limit is kept across a restart of the board."""
import re

import pytest

from clients import freeipmi, free_port, require
from conftest import Board, wait_for
from test_lan import fields, ipmitool

# The simulated supply draws this much while the host is on, and this much while it is off.
WATTS_ON, WATTS_OFF = 180, 12
SWITCH_SECONDS = 45


@pytest.fixture(scope="module")
def dcmi_board(tmp_path_factory):
    require("ipmitool", "ipmi-dcmi", "ipmipower")
    running = Board(tmp_path_factory.mktemp("dcmi-power") / "state", free_port())
    running.start()
    yield running
    running.stop()


def watts(text, name):
    """The watts on the line that starts with `name`."""
    line = next((line for line in text.splitlines() if line.strip().startswith(name)), "")
    found = re.search(r"(\d+)\s*[Ww]atts", line)
    assert found, f"no {name!r} in: {text}"
    return int(found.group(1))


def power_is(board):
    return ipmitool(board, "power", "status").stdout.split()[-1]


def bring(board, state):
    if power_is(board) != state:
        ipmitool(board, "power", state)
    wait_for(lambda: power_is(board) == state, SWITCH_SECONDS, f"the host was {state}")


def current_watts(board):
    return watts(ipmitool(board, "dcmi", "power", "reading").stdout, "Instantaneous power reading")


def set_limit(board, limit, correction=1000):
    ipmitool(board, "dcmi", "power", "set_limit", "action", "power_off", "limit", str(limit), "correction",
             str(correction), "sample", "1")


def test_the_reading_follows_the_host_power(dcmi_board):
    board = dcmi_board
    bring(board, "off")
    wait_for(lambda: current_watts(board) == WATTS_OFF, 10, f"a reading of {WATTS_OFF} W")
    reading = ipmitool(board, "dcmi", "power", "reading").stdout
    assert "activated" in reading.split("Power reading state is:")[-1], reading
    bring(board, "on")
    wait_for(lambda: current_watts(board) == WATTS_ON, 10, f"a reading of {WATTS_ON} W")


@pytest.mark.parametrize("option", ["--get-system-power-statistics", "--get-enhanced-system-power-statistics"])
def test_freeipmi_reads_the_power_statistics(dcmi_board, option):
    board = dcmi_board
    bring(board, "on")
    wait_for(lambda: current_watts(board) == WATTS_ON, 10, f"a reading of {WATTS_ON} W")
    out = freeipmi(board, "ipmi-dcmi", option).stdout
    assert watts(out, "Current Power") == WATTS_ON, out
    assert fields(out).get("Power Measurement") == "Active", out


def test_a_limit_is_set_read_activated_and_deactivated(dcmi_board):
    board = dcmi_board
    bring(board, "off")
    set_limit(board, 500)
    shown = ipmitool(board, "dcmi", "power", "get_limit", check=False)
    assert watts(shown.stdout, "Power Limit") == 500, shown.stdout
    assert "No Active Power Limit" in shown.stdout, shown.stdout
    ipmitool(board, "dcmi", "power", "activate")
    shown = ipmitool(board, "dcmi", "power", "get_limit").stdout
    assert "Power Limit Active" in shown, shown
    assert fields(shown)["Correction time"].split()[0] == "1000", shown
    limit = fields(freeipmi(board, "ipmi-dcmi", "--get-power-limit").stdout)
    assert limit.get("Power Limit Requested", "").split()[0] == "500", limit
    ipmitool(board, "dcmi", "power", "deactivate")
    assert "No Active Power Limit" in ipmitool(board, "dcmi", "power", "get_limit", check=False).stdout


def test_a_limit_below_the_draw_powers_the_host_off_and_survives_a_restart(tmp_path):
    require("ipmitool", "ipmi-dcmi", "ipmipower")
    board = Board(tmp_path / "state", free_port())
    board.start()
    try:
        bring(board, "on")
        set_limit(board, 100)
        ipmitool(board, "dcmi", "power", "activate")
        # One second of correction at one sample a second: the host is off a few seconds later.
        wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the limit powered the host off")
        wait_for(lambda: current_watts(board) == WATTS_OFF, 10, f"a reading of {WATTS_OFF} W")
        board.stop()
        board.start()
        shown = ipmitool(board, "dcmi", "power", "get_limit").stdout
        assert "Power Limit Active" in shown, shown
        assert watts(shown, "Power Limit") == 100, shown
    finally:
        board.stop()
