"""The managed host's power and the chassis as remote consoles drive them: ipmitool and ipmipower switch the
host on, off, through a cycle, a reset, a soft shutdown and a diagnostic interrupt; controls that need a running
host are refused while it is off; chassis status, restart cause, power-on hours and boot device read the same
through ipmitool and FreeIPMI."""
import pytest

from clients import FREEIPMI_TOOLS, free_port, freeipmi, raw, require, table
from conftest import Board, wait_for
from test_lan import fields, ipmitool, sel_listing
from test_stored_through_kills import firmware_back, firmware_pid

NETFN_CHASSIS = 0x00
CMD_CHASSIS_CONTROL = 0x02
CC_OK = 0x00
CC_NOT_IN_PRESENT_STATE = 0xD5
CMD_SET_POWER_CYCLE_INTERVAL = 0x0B
CONTROL_POWER_DOWN, CONTROL_POWER_CYCLE, CONTROL_HARD_RESET, CONTROL_DIAG_INTERRUPT = 0, 2, 3, 4
CONTROL_SOFT_SHUTDOWN_CYCLE = 0x0A
# The shortest interval a power cycle keeps the host off.
CYCLE_PAUSE_SECONDS = 7
# A cycle pauses at least 7 s with the host off; a soft shutdown waits for the host's operating system.
SWITCH_SECONDS = 45


@pytest.fixture(scope="module")
def chassis_board(tmp_path_factory):
    require("ipmitool", *FREEIPMI_TOOLS)
    running = Board(tmp_path_factory.mktemp("chassis") / "state", free_port())
    running.start()
    yield running
    running.stop()


def power_is(board):
    """"on" or "off" when ipmitool and ipmipower both see it so; None while they disagree, as they may when the
    host switches between the two reads."""
    shown = ipmitool(board, "power", "status").stdout.split()[-1]
    return shown if freeipmi(board, "ipmipower", "--stat").stdout.split()[-1] == shown else None


def bring(board, state):
    if power_is(board) != state:
        ipmitool(board, "power", state)
    wait_for(lambda: power_is(board) == state, SWITCH_SECONDS, f"the host was {state}")


@pytest.mark.parametrize("command, states", [
    (("ipmitool", "power", "on"), ["on"]),
    (("ipmitool", "power", "off"), ["off"]),
    (("ipmitool", "power", "soft"), ["off"]),
    (("ipmitool", "power", "cycle"), ["off", "on"]),
    (("ipmitool", "power", "reset"), ["on"]),
    (("ipmitool", "power", "diag"), ["on"]),
    # A soft shutdown followed by a power cycle has no ipmitool word of its own.
    (("ipmitool", "raw", "0x00", "0x02", "0x0a"), ["off", "on"]),
    (("ipmipower", "--on"), ["on"]),
    (("ipmipower", "--off"), ["off"]),
    (("ipmipower", "--soft"), ["off"]),
    (("ipmipower", "--cycle"), ["off", "on"]),
    (("ipmipower", "--reset"), ["on"]),
    (("ipmipower", "--pulse"), ["on"]),
], ids=" ".join)
def test_power_controls_take_the_host_where_they_say(chassis_board, command, states):
    board = chassis_board
    # Power on starts from a host that is off; every other control needs a running host.
    bring(board, "off" if command[-1] in ("on", "--on") else "on")
    client, *words = command
    if client == "ipmitool":
        ipmitool(board, *words)
    else:
        assert "ok" in freeipmi(board, "ipmipower", *words).stdout
    for state in states:
        wait_for(lambda: power_is(board) == state, SWITCH_SECONDS, f"{' '.join(command)}: the host went {state}")
    assert ipmitool(board, "chassis", "restart_cause").stdout.strip() == \
        "System restart cause: chassis power control command"
    assert fields(freeipmi(board, "ipmi-chassis", "--get-system-restart-cause").stdout)["Restart cause"] == \
        "Chassis control command"


@pytest.mark.parametrize("code, answer", [
    (CONTROL_POWER_DOWN, CC_OK),
    (CONTROL_POWER_CYCLE, CC_NOT_IN_PRESENT_STATE),
    (CONTROL_HARD_RESET, CC_NOT_IN_PRESENT_STATE),
    (CONTROL_DIAG_INTERRUPT, CC_NOT_IN_PRESENT_STATE),
])
def test_controls_of_a_host_that_is_off(chassis_board, code, answer):
    bring(chassis_board, "off")
    assert raw(chassis_board, NETFN_CHASSIS, CMD_CHASSIS_CONTROL, code)[0] == answer
    assert power_is(chassis_board) == "off"


def test_chassis_status_and_power_on_hours_read_the_same_through_both_clients(chassis_board):
    board = chassis_board
    for state in ("off", "on"):
        bring(board, state)
        mine = fields(ipmitool(board, "chassis", "status").stdout)
        theirs = fields(freeipmi(board, "ipmi-chassis", "--get-chassis-status").stdout)
        assert mine["System Power"] == theirs["System Power"] == state, (mine, theirs)
        assert mine["Power Restore Policy"] == "always-off" and theirs["Power restore policy"] == "Always off"
        assert mine["Cooling/Fan Fault"] == theirs["Cooling/fan fault"] == "false"
    # The host was last switched on by a chassis control.
    assert mine["Last Power Event"] == "command", mine

    hours = ipmitool(board, "chassis", "poh").stdout
    assert hours.split(":")[1].strip() == "0 days, 0 hours", hours
    counted = fields(freeipmi(board, "ipmi-chassis", "--get-power-on-hours-counter").stdout)
    assert counted["Power on hours"] == "0 Hours 0 Minutes", counted
    bring(board, "off")


@pytest.mark.parametrize("device, ipmitool_shows, freeipmi_shows", [
    ("pxe", "Force PXE", "Force PXE"),
    ("disk", "Force Boot from default Hard-Drive", "Force boot from default Hard drive"),
    ("bios", "Force Boot into BIOS Setup", "Force boot into BIOS setup"),
])
def test_boot_device_set_by_ipmitool_reads_back_through_both_clients(chassis_board, device, ipmitool_shows,
                                                                      freeipmi_shows):
    board = chassis_board
    assert f"Set Boot Device to {device}" in ipmitool(board, "chassis", "bootdev", device).stdout
    shown = ipmitool(board, "chassis", "bootparam", "get", "5").stdout
    assert "Boot Flag Valid" in shown and f"Boot Device Selector : {ipmitool_shows}" in shown, shown
    flags = fields(freeipmi(board, "ipmi-chassis", "--get-boot-flags").stdout)
    assert flags["Boot device selector"] == freeipmi_shows, flags


def test_bmc_info_lists_the_devices_this_board_serves(chassis_board):
    info = fields(freeipmi(chassis_board, "bmc-info", "--get-device-id").stdout)
    for device in ("Sensor Device", "SDR Repository Device", "SEL Device", "FRU Inventory Device", "Chassis Device"):
        assert info[device] == "supported", info


def asserted_power_unit_events(elist):
    return [(int(row[0], 16), row[4]) for row in table(elist)
            if row[3] == "Power Unit Power Unit" and row[5] == "Asserted"]


def power_unit_records(board):
    return asserted_power_unit_events(ipmitool(board, "sel", "elist").stdout)


def new_power_unit_records(board, before):
    """The power-unit records logged since before, or None while there are none or the SEL is busy: Get SEL Info
    does not wait for a record being written, and a power change writes one."""
    listed = sel_listing(board, "elist")
    if listed is None:
        return None
    return asserted_power_unit_events(listed.stdout)[len(before):] or None


def test_power_changes_are_logged_once_on_the_power_unit_sensor(chassis_board):
    board = chassis_board
    bring(board, "on")
    before = power_unit_records(board)
    ipmitool(board, "power", "cycle")
    cycled = wait_for(lambda: new_power_unit_records(board, before), SWITCH_SECONDS, "the cycle was logged")
    assert [event for _, event in cycled] == ["Power cycle"], cycled
    bring(board, "on")
    ipmitool(board, "power", "off")
    wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the host went off")
    # The power manager's report and the sensors' own scan see the same power off: one record. The fan has no
    # reading once a scan has seen the host off; the power unit is scanned in the same pass.
    wait_for(lambda: {row[0]: row[1] for row in table(ipmitool(board, "sdr", "list").stdout)}["Fan 1"] ==
             "no reading", 10, "a scan saw the host off")
    offs = power_unit_records(board)[len(before) + 1:]
    assert [event for _, event in offs] == ["Power off/down"], offs
    decoded = {row[0]: row for row in table(freeipmi(board, "ipmi-sel").stdout)}
    assert decoded[str(cycled[0][0])][5] == "Power Cycle" and decoded[str(offs[0][0])][5] == "Power Off/Power Down"


def test_power_off_during_a_cycle_keeps_the_host_off(chassis_board):
    board = chassis_board
    bring(board, "on")
    before = power_unit_records(board)
    ipmitool(board, "power", "cycle")
    wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the cycle switched the host off")
    # The host is off only for the cycle's pause: the power off is taken, and it wins over the cycle's power on.
    assert "Chassis Power Control: Down/Off" in ipmitool(board, "power", "off").stdout
    ended = wait_for(lambda: new_power_unit_records(board, before), SWITCH_SECONDS, "the cycle ended")
    assert [event for _, event in ended] == ["Power off/down"], ended
    assert power_is(board) == "off"


def board_seconds(board):
    """The board's own clock (Get SEL Time)."""
    code, answer = raw(board, 0x0A, 0x48)
    assert code == CC_OK, code
    return int.from_bytes(answer, "little")


def test_power_off_during_a_soft_shutdown_cycle_keeps_the_host_off(chassis_board):
    board = chassis_board
    assert raw(board, NETFN_CHASSIS, CMD_SET_POWER_CYCLE_INTERVAL, CYCLE_PAUSE_SECONDS)[0] == CC_OK
    bring(board, "on")
    before = power_unit_records(board)
    assert raw(board, NETFN_CHASSIS, CMD_CHASSIS_CONTROL, CONTROL_SOFT_SHUTDOWN_CYCLE)[0] == CC_OK
    wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the host's operating system shut it down")
    went_off = board_seconds(board)
    # The host is off only for the cycle's pause: the power off ends the cycle, and the host stays off.
    assert "Chassis Power Control: Down/Off" in ipmitool(board, "power", "off").stdout
    ended = wait_for(lambda: new_power_unit_records(board, before), SWITCH_SECONDS, "the cycle ended")
    assert [event for _, event in ended] == ["Power off/down"], ended
    wait_for(lambda: board_seconds(board) > went_off + CYCLE_PAUSE_SECONDS + 1, SWITCH_SECONDS,
             "the board's clock passed the end of the pause")
    assert power_is(board) == "off"
    assert wait_for(lambda: new_power_unit_records(board, before), SWITCH_SECONDS, "the SEL listed") == ended, \
        "nothing was logged after the power off"


def restart_by_cold_reset(board):
    assert "cold reset" in ipmitool(board, "mc", "reset", "cold").stdout.lower()


def restart_by_kill(board):
    board.exec("kill", "-9", firmware_pid(board))


@pytest.mark.parametrize("restart", [restart_by_cold_reset, restart_by_kill], ids=["mc reset cold", "firmware killed"])
def test_a_bmc_restart_leaves_the_running_host_as_it_was(board, restart):
    require("ipmitool", *FREEIPMI_TOOLS)
    board.start()
    bring(board, "on")
    before = power_unit_records(board)
    old_pid = firmware_pid(board)
    restart(board)
    firmware_back(board, old_pid)
    assert power_is(board) == "on"
    # The sensors' first scan after the start has read the power unit with the fans: the host still draws power.
    wait_for(lambda: {row[0]: row[1] for row in table(ipmitool(board, "sdr", "list").stdout)}["Fan 1"] !=
             "no reading", 30, "a scan read the running host's fan")
    listed = wait_for(lambda: sel_listing(board, "elist"), 30, "the SEL listed")
    assert asserted_power_unit_events(listed.stdout) == before, "no power change was logged"
    assert power_is(board) == "on"
    # The host belongs to the board: when the board itself stops, the host loses its power with it.
    board.stop()
    board.start()
    assert power_is(board) == "off"


def test_power_off_ends_a_lan_set_in_progress(chassis_board):
    board = chassis_board
    set_in_progress = (0x0C, 0x01, 0x01, 0x00)
    bring(board, "on")
    try:
        assert raw(board, *set_in_progress, 0x01)[0] == CC_OK
        assert raw(board, *set_in_progress, 0x01)[0] == 0x81, "a second console could take the settings"
        bring(board, "off")
        assert raw(board, *set_in_progress, 0x01)[0] == CC_OK
    finally:
        raw(board, *set_in_progress, 0x00)
