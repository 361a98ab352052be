"""Platform event filtering, LAN alert destinations, the watchdog and the messaging enables as a remote console
meets them: ipmitool reads PEF's capabilities, status, filters and policies; an alert destination set over LAN
is still there after a restart; a watchdog left to count down switches the host off and logs why, and its
pre-timeout raises the message flag the host reads over KCS; and an event that matches a filter sends a Platform
Event Trap to an snmptrapd running inside the board, which ipmi-pet decodes."""
import ipaddress
import re
import time

import pytest

from channels import Connection
from clients import free_port, freeipmi, raw, require
from conftest import Board, wait_for
from test_lan import fields, ipmitool, sample_event, sel_listing

NETFN_APP, NETFN_SENSOR_EVENT = 0x06, 0x04
CMD_SET_WATCHDOG = 0x24
CMD_CLEAR_MESSAGE_FLAGS, CMD_GET_MESSAGE_FLAGS = 0x30, 0x31
FLAG_WATCHDOG_PRE_TIMEOUT = 0x08
INTERRUPT_NMI = 0x20
CMD_GET_PEF_CAPABILITIES, CMD_SET_PEF_CONFIG, CMD_GET_PEF_CONFIG = 0x10, 0x12, 0x13
CMD_ALERT_IMMEDIATE = 0x16
PEF_PARAM_EVENT_FILTER, PEF_PARAM_ALERT_POLICY = 6, 9
CC_OK = 0x00
ACTION_ALERT, ACTION_POWER_OFF = 0x01, 0x02
LAN_CHANNEL, DESTINATION = 1, 1
SWITCH_SECONDS = 45


@pytest.fixture
def started(tmp_path):
    require("ipmitool")
    running = Board(tmp_path / "state", free_port())
    running.start()
    yield running
    running.stop()


def power_is(board):
    return ipmitool(board, "power", "status").stdout.split()[-1]


def bring_on(board):
    if power_is(board) != "on":
        ipmitool(board, "power", "on")
    wait_for(lambda: power_is(board) == "on", SWITCH_SECONDS, "the host was on")


def sel_lines(board):
    """The SEL as ipmitool lists it, asked again while the SEL answers busy."""
    return wait_for(lambda: sel_listing(board, "list"), SWITCH_SECONDS,
                    "a SEL listing not refused as busy").stdout.splitlines()


def test_pef_reads_as_a_working_filter_table(started):
    code, capabilities = raw(started, NETFN_SENSOR_EVENT, CMD_GET_PEF_CAPABILITIES)
    assert code == CC_OK and len(capabilities) == 3, capabilities
    assert capabilities[0] == 0x51, "PEF version 1.5 is what IPMI v2.0 names"
    filters = capabilities[2]

    info = ipmitool(started, "pef", "info").stdout
    assert "Alert" in info and "Power-off" in info, info
    status = ipmitool(started, "pef", "status").stdout
    assert "PEF" in status, status
    listed = [line for line in ipmitool(started, "pef", "filter", "list").stdout.splitlines() if "|" in line]
    assert len(listed) == filters, listed
    policies = [line for line in ipmitool(started, "pef", "policy", "list").stdout.splitlines() if "|" in line]
    assert policies, "pef policy list printed no entries"


def set_filter(board, number, action, policy):
    """An enabled filter that matches any event and takes `action` (and alerts through `policy`)."""
    entry = [0x80, action, policy, 0x00] + [0xFF] * 7 + [0x00] * 9
    assert raw(board, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_EVENT_FILTER, number, *entry)[0] == CC_OK
    return entry


def test_filter_enable_and_disable_are_shown(started):
    set_filter(started, 2, ACTION_POWER_OFF, 0)
    ipmitool(started, "pef", "filter", "disable", "2")
    assert re.search(r"^ *2 \| disabled", ipmitool(started, "pef", "filter", "list").stdout, re.M)
    ipmitool(started, "pef", "filter", "enable", "2")
    listed = ipmitool(started, "pef", "filter", "list").stdout
    assert re.search(r"^ *2 \| enabled.*Power-off", listed, re.M), listed


def pef_caught_up(board):
    """Whether the last SEL entry is one PEF has processed, by ipmitool's pef status."""
    status = ipmitool(board, "pef", "status").stdout.split("|")
    return int(status[3], 16) >= int(status[1], 16)


def test_power_off_filter_acts_once_and_survives_a_restart(started):
    set_filter(started, 1, ACTION_POWER_OFF, 0)
    bring_on(started)
    sample_event(started)
    wait_for(lambda: power_is(started) == "off", SWITCH_SECONDS, "PEF switched the host off")
    # PEF marks the event processed after its action; stopped before that, the board would rightly take it
    # up again after the restart.
    wait_for(lambda: pef_caught_up(started), 10, "PEF marked the event processed")
    started.stop()
    started.start()
    listed = ipmitool(started, "pef", "filter", "list").stdout
    assert re.search(r"^ *1 \| enabled.*Power-off", listed, re.M), listed
    # The event was handled before the restart: the host switched on again stays on.
    bring_on(started)
    wait_for(lambda: pef_caught_up(started), 10, "PEF caught up with the SEL")
    assert power_is(started) == "on"


def test_pef_config_checkout_shows_the_community_and_destinations(started):
    require("ipmi-pef-config")
    text = freeipmi(started, "ipmi-pef-config", "--checkout").stdout
    assert re.search(r"Enable_PEF\s+Yes", text), text
    assert re.search(r"Community_String\s+quorum", text), text
    assert "Section Lan_Alert_Destination_1" in text, text


def test_pef_config_commits_back_what_it_checked_out(started, tmp_path):
    require("ipmi-pef-config")
    text = freeipmi(started, "ipmi-pef-config", "--checkout", "--section=PEF_Conf").stdout
    saved = tmp_path / "pef_conf.txt"
    saved.write_text(text)
    freeipmi(started, "ipmi-pef-config", "--commit", f"--filename={saved}")
    assert freeipmi(started, "ipmi-pef-config", "--diff", f"--filename={saved}").stdout.strip() == ""


def test_alert_destination_survives_a_restart(started):
    ipmitool(started, "lan", "alert", "set", str(LAN_CHANNEL), str(DESTINATION), "ipaddr", "192.0.2.77")
    ipmitool(started, "lan", "alert", "set", str(LAN_CHANNEL), str(DESTINATION), "type", "pet")
    ipmitool(started, "lan", "set", str(LAN_CHANNEL), "snmp", "tarn")
    started.stop()
    started.start()
    shown = fields(ipmitool(started, "lan", "alert", "print", str(LAN_CHANNEL), str(DESTINATION)).stdout)
    assert shown.get("Alert IP Address") == "192.0.2.77", shown
    assert shown.get("Destination Type") == "PET Trap", shown
    lan = fields(ipmitool(started, "lan", "print", str(LAN_CHANNEL)).stdout)
    assert lan.get("SNMP Community String") == "tarn", lan


def test_watchdog_get_reset_and_off(started):
    # With the host off a reset answers but starts nothing.
    bring_on(started)
    # Timer use SMS/OS, no action, 10 s: long enough that nothing expires while it is read.
    assert raw(started, NETFN_APP, CMD_SET_WATCHDOG, 0x04, 0x00, 0x00, 0x10, 100, 0x00)[0] == CC_OK
    ipmitool(started, "mc", "watchdog", "reset")
    running = fields(ipmitool(started, "mc", "watchdog", "get").stdout)
    assert running.get("Watchdog Timer Is") == "Started/Running", running
    assert running.get("Watchdog Timer Use", "").startswith("SMS/OS"), running
    ipmitool(started, "mc", "watchdog", "off")
    stopped = fields(ipmitool(started, "mc", "watchdog", "get").stdout)
    assert stopped.get("Watchdog Timer Is") == "Stopped", stopped


def test_watchdog_power_down_takes_the_host_off_and_logs_it(started):
    bring_on(started)
    before = len(sel_lines(started))
    # SMS/OS, action power down, no pre-timeout, 3 s.
    assert raw(started, NETFN_APP, CMD_SET_WATCHDOG, 0x04, 0x02, 0x00, 0x10, 30, 0x00)[0] == CC_OK
    ipmitool(started, "mc", "watchdog", "reset")
    wait_for(lambda: power_is(started) == "off", SWITCH_SECONDS, "the watchdog switched the host off")
    after = fields(ipmitool(started, "mc", "watchdog", "get").stdout)
    assert after.get("Watchdog Timer Is") == "Stopped", after
    assert "SMS/OS" in ipmitool(started, "mc", "watchdog", "get").stdout, "no SMS/OS expiration flag"
    new = wait_for(lambda: [line for line in sel_lines(started)[before:] if "Watchdog2" in line and "Power down" in line],
                   10, "the watchdog's power down was logged")
    assert "Asserted" in new[0], new


def timer_interrupts(board):
    return sum("Watchdog2" in line and "Timer interrupt" in line for line in sel_lines(board))


def test_pre_timeout_sets_the_message_flag_the_host_reads_over_kcs(started):
    bring_on(started)
    logged = timer_interrupts(started)
    # SMS/OS, NMI 2 s before a 4 s expiry that takes no action.
    assert raw(started, NETFN_APP, CMD_SET_WATCHDOG, 0x04, INTERRUPT_NMI, 2, 0x10, 40, 0x00)[0] == CC_OK
    ipmitool(started, "mc", "watchdog", "reset")
    with Connection(started, "kcs-host") as host:
        def flags():
            code, data, _ = host.request(NETFN_APP, CMD_GET_MESSAGE_FLAGS)
            assert code == CC_OK, f"Get Message Flags gave {code:02x}h"
            return data[0] & FLAG_WATCHDOG_PRE_TIMEOUT
        wait_for(flags, 15, "the pre-timeout flag was set")
        code, _, _ = host.request(NETFN_APP, CMD_CLEAR_MESSAGE_FLAGS, bytes([FLAG_WATCHDOG_PRE_TIMEOUT]))
        assert code == CC_OK
        assert flags() == 0
    wait_for(lambda: timer_interrupts(started) > logged, 10, "the pre-timeout was logged")
    assert power_is(started) == "on", "an expiry with no action left the host off"


def test_getenables_shows_event_logging_on(started):
    shown = fields(ipmitool(started, "mc", "getenables").stdout)
    assert shown.get("System Event Logging") == "enabled", shown
    assert shown.get("Receive Message Queue Interrupt") == "disabled", shown


def receive_traps(board):
    """snmptrapd inside the board on 127.0.0.1, and destination 1 of the LAN channel pointed at it."""
    require("snmptrapd")
    board.exec("sh", "-c", "snmptrapd -C -m '' -Lf /tmp/traps.log -On --disableAuthorization=yes "
               "-p /tmp/snmptrapd.pid udp:127.0.0.1:162 </dev/null >/dev/null 2>&1")
    wait_for(lambda: board.read("/tmp/snmptrapd.pid"), 10, "snmptrapd started inside the board")
    ipmitool(board, "lan", "alert", "set", str(LAN_CHANNEL), str(DESTINATION), "ipaddr", "127.0.0.1")
    ipmitool(board, "lan", "alert", "set", str(LAN_CHANNEL), str(DESTINATION), "type", "pet")


def received_trap(board):
    """The first trap snmptrapd logged: its log text, specific trap number and PET bytes (hex pairs)."""
    def trap_log():
        text = board.read("/tmp/traps.log") or ""
        return text if "Hex-STRING" in text else None
    log = wait_for(trap_log, 30, "snmptrapd logged a trap")
    trap = re.search(r"Enterprise Specific Trap \((\d+)\)", log)
    assert trap and re.search(r"\.1\.3\.6\.1\.4\.1\.3183\.1\.1", log), log
    payload = re.search(r"Hex-STRING: ([0-9A-F \n]+)", log).group(1).split()
    return log, trap.group(1), payload


def sdr_entity(board, sensor):
    entity = re.search(r"Entity ID\s*:\s*(\d+)\.(\d+)", ipmitool(board, "sdr", "get", sensor).stdout)
    assert entity, f"the SDR names the entity of {sensor}"
    return int(entity.group(1)), int(entity.group(2))


def test_matching_event_sends_a_trap_to_the_policy_destination(started):
    receive_traps(started)
    # Policy 1, enabled, always alert; channel 1 destination 1; no alert string.
    policy = (1 << 4) | 0x08, (LAN_CHANNEL << 4) | DESTINATION, 0x00
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_ALERT_POLICY, 1, *policy)[0] == CC_OK
    event_filter = set_filter(started, 1, ACTION_ALERT, 1)
    code, stored = raw(started, NETFN_SENSOR_EVENT, CMD_GET_PEF_CONFIG, PEF_PARAM_EVENT_FILTER, 1, 0)
    assert code == CC_OK and list(stored[2:]) == event_filter, stored.hex()

    # An event of a sensor the SDRs describe, so that the trap names the sensor's entity.
    ipmitool(started, "event", "Inlet Temp", "ucr", "assert")
    log, trap, payload = received_trap(started)
    assert "community quorum" in log, log
    assert len(payload) == 47 and payload[-1] == "C1", payload
    assert (int(payload[29], 16), int(payload[30], 16)) == sdr_entity(started, "Inlet Temp"), payload

    require("ipmi-pet")
    decoded = freeipmi(started, "ipmi-pet", trap, *payload).stdout
    assert "Temperature" in decoded and "Upper Critical" in decoded, decoded


def test_a_policy_sends_its_trap_to_an_ipv6_destination(started):
    require("snmptrapd")
    started.exec("sh", "-c", "snmptrapd -C -m '' -Lf /tmp/traps.log -On --disableAuthorization=yes "
                 "-p /tmp/snmptrapd.pid udp6:[::1]:162 </dev/null >/dev/null 2>&1")
    wait_for(lambda: started.read("/tmp/snmptrapd.pid"), 10, "snmptrapd started inside the board")
    # Destination 2: a Platform Event Trap without acknowledgement, to ::1 (address format 1, IPv6).
    destination = 2
    assert raw(started, 0x0C, 0x01, LAN_CHANNEL, 18, destination, 0x00, 0x03, 0x00)[0] == CC_OK
    address = ipaddress.IPv6Address("::1").packed
    assert raw(started, 0x0C, 0x01, LAN_CHANNEL, 19, destination, 0x10, *address)[0] == CC_OK
    policy = (1 << 4) | 0x08, (LAN_CHANNEL << 4) | destination, 0x00
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_ALERT_POLICY, 1, *policy)[0] == CC_OK
    set_filter(started, 1, ACTION_ALERT, 1)

    ipmitool(started, "event", "Inlet Temp", "ucr", "assert")
    log, _, payload = received_trap(started)
    assert "UDP/IPv6" in log and "[::1]" in log, log
    assert len(payload) == 47 and payload[-1] == "C1", payload


def test_alert_immediate_sends_its_event_and_reports_a_normal_end(started):
    receive_traps(started)
    # Channel 1, destination 1, no alert string; the event: generator 41h, revision 04h, temperature sensor 01h,
    # threshold assertion, upper critical going high.
    event = 0x41, 0x04, 0x01, 0x01, 0x01, 0x59, 0x2F, 0x2D
    assert raw(started, NETFN_SENSOR_EVENT, CMD_ALERT_IMMEDIATE, LAN_CHANNEL, DESTINATION, 0x00, *event)[0] == CC_OK
    _, trap, payload = received_trap(started)
    assert int(payload[25], 16) == 0x21, "event source: Alert Immediate"
    assert (int(payload[27], 16), int(payload[28], 16)) == (0x41, 0x01), "sensor device and number"
    assert [int(b, 16) for b in payload[31:34]] == [0x59, 0x2F, 0x2D], payload
    assert (int(payload[29], 16), int(payload[30], 16)) == sdr_entity(started, "Inlet Temp"), payload
    code, status = raw(started, NETFN_SENSOR_EVENT, CMD_ALERT_IMMEDIATE, LAN_CHANNEL, 0x40, 0x00)
    assert code == CC_OK and status == bytes([0x01]), status.hex()


CMD_SET_LAST_PROCESSED, CMD_GET_LAST_PROCESSED = 0x14, 0x15
NO_RECORD = 0xFFFF


def last_processed(board):
    """(last SEL record, last software-processed, last BMC-processed) IDs; None while the SEL is being cleared."""
    code, data = raw(board, NETFN_SENSOR_EVENT, CMD_GET_LAST_PROCESSED)
    if code != CC_OK:
        return None
    return tuple(int.from_bytes(data[at:at + 2], "little") for at in (4, 6, 8))


def pef_processed_the_last_record(board):
    ids = last_processed(board)
    return ids if ids and ids[2] == ids[0] else None


def test_a_sel_clear_starts_pef_again_with_the_records_logged_after_it(started):
    for _ in range(2):
        sample_event(started)
    last, _, _ = wait_for(lambda: pef_processed_the_last_record(started), 30, "PEF processed both events")
    # System software has handled them too.
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_LAST_PROCESSED, 0x00, last & 0xFF, last >> 8)[0] == CC_OK
    erased = {int(line.split("|")[0], 16) for line in sel_lines(started) if "|" in line}
    assert last in erased

    ipmitool(started, "sel", "clear")
    ids = wait_for(lambda: (ids := last_processed(started)) and ids[0] not in erased and ids, 30,
                   "the clear ended with its own record")
    _, software, bmc = ids
    assert software == NO_RECORD and (bmc == NO_RECORD or bmc not in erased), [hex(i) for i in ids]

    sample_event(started)
    last, _, _ = wait_for(lambda: pef_processed_the_last_record(started), 30, "PEF processed the new event")
    assert last not in erased


PEF_PARAM_CONTROL = 1
PEF_ON_WITH_ACTION_RECORDS = 0x03
SENSOR_TYPE_TEMPERATURE = 0x01


def system_event_line(board):
    """The System Event sensor as ipmitool's sdr type lists it: its number and the states it reads."""
    lines = [line for line in ipmitool(board, "sdr", "type", "0x12").stdout.splitlines() if "System Event" in line]
    assert len(lines) == 1 and "| 08h |" in lines[0], lines
    return lines[0]


def test_the_system_event_sensor_shows_that_pef_acted(started):
    assert "PEF Action" not in system_event_line(started)
    control = PEF_ON_WITH_ACTION_RECORDS
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_CONTROL, control)[0] == CC_OK
    entry = [0x80, ACTION_ALERT, 0, 0x00, 0xFF, 0xFF, SENSOR_TYPE_TEMPERATURE] + [0xFF] * 4 + [0x00] * 9
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_EVENT_FILTER, 1, *entry)[0] == CC_OK

    # The scanner's read takes the mark and shows it until its next read, a second later: an event each round
    # gives a console that answers slowly another chance.
    def shown_after_an_event():
        sample_event(started)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            if "PEF Action" in system_event_line(started):
                return True
        return False
    wait_for(shown_after_an_event, 60, "the System Event sensor read PEF Action")
    wait_for(lambda: "PEF Action" not in system_event_line(started), 10, "the mark gone once it was read")
    assert any("PEF Action" in line for line in sel_lines(started)), "PEF logged its own record of the action"


def test_pef_does_not_act_on_its_own_action_records(started):
    control = PEF_ON_WITH_ACTION_RECORDS
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_CONTROL, control)[0] == CC_OK
    set_filter(started, 1, ACTION_ALERT, 0)  # every event, its own PEF Action records included
    sample_event(started)
    wait_for(lambda: pef_processed_the_last_record(started), 30, "PEF processed the SEL to its end")
    actions = [line for line in sel_lines(started) if "PEF Action" in line]
    assert len(actions) == 1, f"{len(actions)} PEF Action records for one event"


PEF_PARAM_FILTER_DATA1, PEF_PARAM_STRING_KEYS, PEF_PARAM_STRINGS = 7, 12, 13
CC_INVALID_DATA, CC_OUT_OF_RANGE = 0xCC, 0xC9


def test_get_pef_parameters_refuses_a_filter_beyond_the_table_as_out_of_range(started):
    filters = raw(started, NETFN_SENSOR_EVENT, CMD_GET_PEF_CAPABILITIES)[1][2]
    cases = [(PEF_PARAM_EVENT_FILTER, 0, CC_INVALID_DATA), (PEF_PARAM_FILTER_DATA1, 0, CC_INVALID_DATA)]
    cases += [(parameter, number, CC_OUT_OF_RANGE) for parameter in (PEF_PARAM_EVENT_FILTER, PEF_PARAM_FILTER_DATA1)
              for number in (filters + 1, 0x80, 0xFF)]
    cases += [(PEF_PARAM_ALERT_POLICY, 0x80, CC_INVALID_DATA)]
    answers = [(p, n, raw(started, NETFN_SENSOR_EVENT, CMD_GET_PEF_CONFIG, p, n, 0)[0]) for p, n, _ in cases]
    assert answers == cases, [(p, hex(n), hex(code)) for p, n, code in answers]


def test_alert_immediate_with_selector_80h_sends_the_volatile_string(started):
    receive_traps(started)
    text = b"Inlet over 45C"
    # String 0: no filter, set 0; its text in block 1.
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_STRING_KEYS, 0, 0, 0)[0] == CC_OK
    assert raw(started, NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, PEF_PARAM_STRINGS, 0, 1, *text)[0] == CC_OK
    event = 0x41, 0x04, 0x01, 0x01, 0x01, 0x59, 0x2F, 0x2D
    assert raw(started, NETFN_SENSOR_EVENT, CMD_ALERT_IMMEDIATE, LAN_CHANNEL, DESTINATION, 0x80, *event)[0] == CC_OK
    _, _, payload = received_trap(started)
    custom = [int(b, 16) for b in payload[46:]]
    assert custom == [0x80, 0x40 | len(text), 0x01, *text, 0xC1], payload
