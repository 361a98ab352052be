"""A short path through every subsystem on one board: a request on each channel and the local socket, a login
with each kind of session, a user made and logged in, an entry through the SEL, the SDRs, sensors and FRU, a PEF
filter that raises a trap, the watchdog, the host's power, DCMI, a serial login, a few bytes of SOL and the OEM
command set. Marked `short`: it is what ./check runs against the thread-sanitized build and the ARM build under
the emulator, where a board is slow, so each subsystem gets one quick look and the board starts once."""
import re

import pytest

from channels import CC_OK, EXTERNAL, get_device_id
from clients import freeipmi, raw, require, table
from conftest import Board, _ports, wait_for
from test_channels import ipc_exchange
from test_lan import fields, ipmitool
from test_lan_sessions import ipmitool as ipmitool_as
from test_oem import oem
from test_pef_watchdog import (ACTION_ALERT, CMD_SET_PEF_CONFIG, CMD_SET_WATCHDOG, DESTINATION, LAN_CHANNEL,
                               NETFN_SENSOR_EVENT, PEF_PARAM_ALERT_POLICY, bring_on, power_is, receive_traps,
                               received_trap, set_filter)
from test_serial import CMD_CLOSE, login, serial_raw
from test_sol import carry

pytestmark = pytest.mark.short

NETFN_APP, NETFN_STORAGE = 0x06, 0x0A
CMD_GET_DEVICE_ID, CMD_GET_SESSION_INFO = 0x01, 0x3D
CMD_GET_SEL_ENTRY, CMD_ADD_SEL_ENTRY = 0x43, 0x44
SOL_BYTES = 256
SWITCH_SECONDS = 45
USER_ID, USER_NAME, USER_PASSWORD = 4, "short-path", "Short-pw-0815"


@pytest.fixture(scope="module")
def board(tmp_path_factory):
    require("ipmitool", "ipmi-dcmi", "ipmi-sel", "snmptrapd")
    running = Board(tmp_path_factory.mktemp("short") / "state", next(_ports))
    running.start()
    # The LAN channel binds as the last step of the start; the ready line may come a moment before.
    wait_for(lambda: ipmitool(running, "raw", "0x06", "0x01", check=False).returncode == 0, 60,
             "the LAN channel answered")
    yield running
    running.stop()


def test_controller_identity_and_self_test(board):
    info = fields(ipmitool(board, "mc", "info").stdout)
    assert info.get("IPMI Version") == "2.0" and info.get("Manufacturer ID") == "32473", info
    assert "passed" in ipmitool(board, "mc", "selftest").stdout


def test_every_channel_and_the_local_socket_answer(board):
    answers = {via: get_device_id(board, via) for via in EXTERNAL}
    code, expected = answers["kcs-host"]
    assert code == CC_OK and all(answer == (CC_OK, expected) for answer in answers.values()), answers
    tag = 0x5A
    request = bytes([tag, 5, 0, NETFN_APP << 2, CMD_GET_DEVICE_ID])
    assert ipc_exchange(board, request) == [
        bytes([tag, 6 + len(expected), 0, (NETFN_APP + 1) << 2, CMD_GET_DEVICE_ID, CC_OK]) + expected]


@pytest.mark.parametrize("interface, options", [("lanplus", ["-C", "17"]), ("lanplus", ["-C", "3"]),
                                                ("lan", ["-A", "MD5"])], ids=["suite 17", "suite 3", "v1.5 MD5"])
def test_a_session_opens_answers_and_closes(board, interface, options):
    session = fields(ipmitool_as(board, "session", "info", "active", interface=interface, options=options).stdout)
    assert session.get("privilege level") == "ADMINISTRATOR", session


def test_a_new_user_logs_in_with_its_own_privilege(board):
    ipmitool(board, "user", "set", "name", str(USER_ID), USER_NAME)
    ipmitool(board, "user", "set", "password", str(USER_ID), USER_PASSWORD, "20")
    ipmitool(board, "channel", "setaccess", str(LAN_CHANNEL), str(USER_ID), "ipmi=on", "privilege=3")
    ipmitool(board, "user", "enable", str(USER_ID))

    def as_operator(level):
        return ipmitool_as(board, "raw", "0x06", "0x01", user=USER_NAME, password=USER_PASSWORD,
                           options=["-L", level], check=False).returncode

    assert as_operator("OPERATOR") == 0
    assert as_operator("ADMINISTRATOR") != 0, "an operator logged in as administrator"


def test_an_added_sel_entry_reads_back(board):
    record = [0x00, 0x00, 0x02, 0, 0, 0, 0, 0x41, 0x00, 0x04, 0x01, 0x30, 0x01, 0x59, 0x00, 0x00]
    code, added = raw(board, NETFN_STORAGE, CMD_ADD_SEL_ENTRY, *record)
    assert code == CC_OK and len(added) == 2, (code, added)
    code, entry = raw(board, NETFN_STORAGE, CMD_GET_SEL_ENTRY, 0x00, 0x00, *added, 0x00, 0xFF)
    # The controller stamps the time of a system event record as it takes it.
    assert code == CC_OK and entry[2:4] == added and list(entry[9:]) == record[7:], entry.hex()
    listed = {int(row[0], 16) for row in table(ipmitool(board, "sel", "list").stdout)}
    assert int.from_bytes(added, "little") in listed, listed


def test_sdrs_sensors_and_fru_read(board):
    sdrs = ipmitool(board, "sdr", "list").stdout
    assert "Inlet Temp" in sdrs, sdrs
    reading = fields(ipmitool(board, "sensor", "get", "Inlet Temp").stdout)
    assert re.match(r"[\d.]+ \(\+/- ", reading.get("Sensor Reading", "")), reading
    printed = fields(ipmitool(board, "fru", "print", "0").stdout)
    assert printed.get("Board Product"), printed


def test_a_matching_event_raises_a_trap(board):
    receive_traps(board)
    policy = (1 << 4) | 0x08, (LAN_CHANNEL << 4) | DESTINATION, 0x00
    assert raw(board, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_ALERT_POLICY, 1, *policy)[0] == CC_OK
    set_filter(board, 1, ACTION_ALERT, 1)
    ipmitool(board, "event", "Inlet Temp", "ucr", "assert")
    log, _, payload = received_trap(board)
    assert "community quorum" in log and len(payload) == 47, log


def test_the_watchdog_runs_and_stops(board):
    bring_on(board)
    # SMS/OS, no action, 10 s: long enough that nothing expires while it is read.
    assert raw(board, NETFN_APP, CMD_SET_WATCHDOG, 0x04, 0x00, 0x00, 0x10, 100, 0x00)[0] == CC_OK
    ipmitool(board, "mc", "watchdog", "reset")
    assert fields(ipmitool(board, "mc", "watchdog", "get").stdout).get("Watchdog Timer Is") == "Started/Running"
    ipmitool(board, "mc", "watchdog", "off")
    assert fields(ipmitool(board, "mc", "watchdog", "get").stdout).get("Watchdog Timer Is") == "Stopped"


def test_the_host_powers_off_and_on(board):
    bring_on(board)
    ipmitool(board, "power", "off")
    wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the host was off")
    ipmitool(board, "power", "on")
    wait_for(lambda: power_is(board) == "on", SWITCH_SECONDS, "the host was on")


def test_dcmi_discovers_and_reads_the_inlet(board):
    assert "Primary LAN channel number: 1 is available" in ipmitool(board, "dcmi", "discover").stdout
    readings = ipmitool(board, "dcmi", "get_temp_reading").stdout
    assert re.search(r"Inlet air temperature\(40h\)\s+1\s+\+\d+ C", readings), readings
    conformance = [value for key, value in fields(freeipmi(board, "ipmi-dcmi", "--get-dcmi-capability-info").stdout)
                   .items() if key.endswith("Conformance")]
    assert conformance == ["1.5"]


def test_a_serial_login_runs_a_command(board):
    session_id = login(board)
    code, data = serial_raw(board, NETFN_APP, CMD_GET_DEVICE_ID)
    assert code == CC_OK and len(data) >= 11, (code, data)
    assert serial_raw(board, NETFN_APP, CMD_CLOSE, *session_id)[0] == CC_OK


def test_sol_carries_a_few_bytes_both_ways(board):
    bring_on(board)
    carry(board, "ipmitool", 0, "short", size=SOL_BYTES)


def test_oem_sub_commands_answer(board):
    assert oem(board, 0x0601) == (0x00, b"\x02")
    assert oem(board, 0x0600, 1) == (0x00, b"\x01REF-BOARD")
