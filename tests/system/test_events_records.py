"""Events and the records behind them as remote consoles meet them: a reading moved past a threshold is logged
and both ipmitool and FreeIPMI decode it; the SEL lists, deletes, clears, fills up as its mode says and keeps
what it answered as stored across a crash; its clock is the board's alone; the SDR repository, the sensors and
the FRU image read the same through both clients."""
import re
import time

import pytest

from clients import FREEIPMI_TOOLS, free_port, freeipmi, raw, require, table
from conftest import Board, wait_for
from test_lan import fields, ipmitool, sample_event, sel_listing

NETFN_SENSOR = 0x04
NETFN_STORAGE = 0x0A
CMD_PLATFORM_EVENT = 0x02
CMD_SET_SENSOR_READING = 0x30
CMD_GET_SEL_ENTRY = 0x43
CMD_ADD_SEL_ENTRY = 0x44
WRITE_READING = 0x01
CC_OK = 0x00
CC_BUSY = 0xC0
CC_OUT_OF_SPACE = 0xC4

# A temperature "upper critical going high" event from a system software ID, as a host would log it.
EVENT_BODY = [0x02, 0, 0, 0, 0, 0x41, 0x00, 0x04, 0x01, 0x30, 0x01, 0x59, 0x00, 0x00]


@pytest.fixture(scope="module")
def records_board(tmp_path_factory):
    require("ipmitool", *FREEIPMI_TOOLS)
    running = Board(tmp_path_factory.mktemp("records") / "state", free_port())
    running.start()
    yield running
    running.stop()


def sel_rows(board):
    """ipmitool's SEL list as {record ID: row cells}. Get SEL Info does not wait for the SEL: while a clear or an
    add holds it the answer is C0h, and the client asks again."""
    listed = wait_for(lambda: sel_listing(board, "elist"), 30, "the SEL listed")
    return {int(row[0], 16): row for row in table(listed.stdout)}


def freeipmi_sel(board):
    return {int(row[0]): row for row in table(freeipmi(board, "ipmi-sel").stdout) if row[0].isdigit()}


@pytest.mark.parametrize("name, number, value, nominal, ipmitool_event, freeipmi_event", [
    ("Inlet Temp", 0x01, 47, 25, "Upper Critical going high", "Upper Critical - going high"),
    ("12V", 0x02, 100, 120, "Lower Critical going low", "Lower Critical - going low"),
    ("Fan 1", 0x03, 8, 60, "Lower Critical going low", "Lower Critical - going low"),
])
def test_a_reading_past_a_threshold_logs_an_event_both_clients_decode(records_board, name, number, value, nominal,
                                                                       ipmitool_event, freeipmi_event):
    code, _ = raw(records_board, NETFN_SENSOR, CMD_SET_SENSOR_READING, number, WRITE_READING, value)
    assert code == CC_OK
    try:
        logged = wait_for(lambda: [row for row in sel_rows(records_board).values()
                                   if name in row[3] and row[4] == ipmitool_event and row[5] == "Asserted"],
                          30, f"{name} logged '{ipmitool_event}'")
        record_id = int(logged[-1][0], 16)
        decoded = freeipmi_sel(records_board)[record_id]
        assert decoded[3] == name and decoded[5].startswith(freeipmi_event), decoded
        status = fields(ipmitool(records_board, "sensor", "get", name).stdout)
        assert "ok" not in status.get("Status", "ok"), status
    finally:
        raw(records_board, NETFN_SENSOR, CMD_SET_SENSOR_READING, number, WRITE_READING, nominal)


def test_sel_lists_deletes_and_clears_through_both_clients(records_board):
    for _ in range(3):
        assert "Sending SAMPLE event" in sample_event(records_board).stdout
    rows = sel_rows(records_board)
    info = fields(ipmitool(records_board, "sel", "info").stdout)
    assert int(info["Entries"]) == len(rows) == len(freeipmi_sel(records_board))
    first, second, third = sorted(rows)[-3:]
    assert all(rows[i][4] == "Upper Critical going high" for i in (first, second, third)), rows

    ipmitool(records_board, "sel", "delete", str(first))
    freeipmi(records_board, "ipmi-sel", f"--delete={second},{third}")
    left = sel_rows(records_board)
    assert not {first, second, third} & set(left) and len(left) == len(rows) - 3, left

    ipmitool(records_board, "sel", "clear")

    # The erase runs in the background and answers 81h meanwhile; then the only record says the log was cleared.
    def only_the_cleared_record():
        rows = table(ipmitool(records_board, "sel", "list", check=False).stdout)
        return len(rows) == 1 and rows[0][4] == "Log area reset/cleared"

    wait_for(only_the_cleared_record, 30, "one 'log cleared' record was left")
    assert list(freeipmi_sel(records_board).values())[0][5] == "Log Area Reset/Cleared"


def full_board(tmp_path, *settings):
    board = Board(tmp_path / "state", free_port())
    board.start(*(word for setting in settings for word in ("--set", setting)))
    return board


def platform_event(board):
    """The completion code of a Platform Event, sent again while the receiver answers busy (C0h), as it does
    while the SEL is being written: a busy answer logged nothing."""
    def answered():
        code = raw(board, NETFN_SENSOR, CMD_PLATFORM_EVENT, 0x04, 0x01, 0x30, 0x01, 0x59, 0x00, 0x00)[0]
        return None if code == CC_BUSY else [code]
    return wait_for(answered, 30, "a Platform Event answered other than busy")[0]


CAPACITY = 6


@pytest.mark.parametrize("settings, overflow", [
    # Linear: the last slot takes the "log full" record, then every further event is refused.
    ((f"sel_int_max_entries={CAPACITY}",), True),
    # Circular: the oldest records make room and every event is still taken.
    ((f"sel_int_max_entries={CAPACITY}", "sel_int_mode=2"), False),
])
def test_a_full_sel_behaves_as_its_mode_says(tmp_path, settings, overflow):
    require("ipmitool", *FREEIPMI_TOOLS)
    board = full_board(tmp_path, *settings)
    try:
        codes = [platform_event(board) for _ in range(CAPACITY + 3)]
        # The sensor manager logs "log full" on its next poll of the SEL's own sensor.
        rows = wait_for(lambda: len(rows := sel_rows(board)) == CAPACITY and rows, 30, "the SEL filled up")
        info = fields(ipmitool(board, "sel", "info").stdout)
        assert info["Entries"] == str(CAPACITY), info
        assert info["Overflow"] == str(overflow).lower(), info
        if overflow:
            assert codes[-3:] == [CC_OUT_OF_SPACE] * 3, codes
            assert rows[max(rows)][4] == "Log full", rows
            dropped = freeipmi(board, "ipmi-sel", "--info").stdout
            assert re.search(r"Events dropped due to lack of space\s*: Yes", dropped), dropped
        else:
            assert codes == [CC_OK] * len(codes), codes
            # Every event got an ID of its own after the power-off record, and the oldest gave way.
            assert max(rows) >= 1 + len(codes) and min(rows) > 1, rows
    finally:
        board.stop()


def test_sel_time_set_moves_the_boards_clock_alone_and_time_outs_keep_working(records_board):
    board = records_board
    machine_before = time.time()
    try:
        for shown in ("01/02/30 03:04:05", "01/01/20 00:00:00"):
            ipmitool(board, "sel", "time", "set", shown)
            assert ipmitool(board, "sel", "time", "get").stdout.startswith(shown[:9]), shown
            sample_event(board)
            assert sel_rows(board)[max(sel_rows(board))][1] == shown[:8]
            # Neither the machine's clock nor the one the board's processes see has moved.
            inside = int(board.exec("date", "+%s").stdout)
            assert abs(time.time() - machine_before) < 120 and abs(inside - time.time()) < 5
            # A power cycle pauses on the board's ticks, not its wall clock: it still ends with the host on.
            ipmitool(board, "power", "on")
            wait_for(lambda: "is on" in ipmitool(board, "power", "status").stdout, 30, "the host came on")
            ipmitool(board, "power", "cycle")
            wait_for(lambda: "is off" in ipmitool(board, "power", "status").stdout, 30, "the cycle switched off")
            wait_for(lambda: "is on" in ipmitool(board, "power", "status").stdout, 30, "the cycle switched on")
    finally:
        ipmitool(board, "sel", "time", "set", "now")
        ipmitool(board, "power", "off")


def test_an_entry_answered_as_stored_survives_a_kill_of_the_firmware(tmp_path):
    require("ipmitool")
    board = Board(tmp_path / "state", free_port())
    board.start()
    try:
        kill_after_an_add(board)
    finally:
        board.stop()


def kill_after_an_add(board):
    code, answer = raw(board, NETFN_STORAGE, CMD_ADD_SEL_ENTRY, 0, 0, *EVENT_BODY)
    assert code == CC_OK and len(answer) == 2
    first = board.exec("pidof", "rovedu").stdout.split()
    assert len(first) == 1
    board.exec("kill", "-9", first[0])
    wait_for(lambda: board.exec("pidof", "rovedu", check=False).stdout.split() not in ([], first), 90,
             "the supervisor started the firmware again")

    def read_back():
        got, data = raw(board, NETFN_STORAGE, CMD_GET_SEL_ENTRY, 0, 0, answer[0], answer[1], 0, 0xFF)
        return data if got == CC_OK else None

    record = wait_for(read_back, 90, "the SEL answered after the restart")[2:]
    assert record[:2] == answer and list(record[2:3]) + list(record[7:]) == EVENT_BODY[:1] + EVENT_BODY[5:]


def test_sdr_repository_reads_the_same_through_both_clients(records_board, tmp_path):
    board = records_board
    listed = {row[0]: row for row in table(ipmitool(board, "sdr", "elist").stdout)}
    sensors = {row[1]: row for row in table(freeipmi(board, "ipmi-sensors").stdout)[1:]}
    assert {"Inlet Temp", "12V", "Fan 1", "Watchdog", "Power Unit", "Event Log", "Security"} <= set(listed)
    assert set(listed) == set(sensors), (listed, sensors)
    assert {sensors[name][2] for name in ("Inlet Temp", "12V", "Fan 1")} == {"Temperature", "Voltage", "Fan"}

    one = fields(ipmitool(board, "sdr", "get", "12V").stdout)
    assert one["Sensor Type (Threshold)"] == "Voltage (0x02)" and one["Lower critical"] == "10.800", one

    dump = tmp_path / "sdr.bin"
    ipmitool(board, "sdr", "dump", str(dump))
    kinds, data = [], dump.read_bytes()
    while len(data) >= 5:
        kinds.append(data[3])
        data = data[5 + data[4]:]
    # The controller's locator and the node manager's OEM record are no sensors.
    assert data == b"" and kinds.count(0x12) == 1 and kinds.count(0xC0) == 1, kinds
    assert len(kinds) == len(listed) + 2, kinds


SDR_DEVICE = "/flash/data0/nvram_sdr.bin"
CMD_SDR_INFO, CMD_RESERVE_SDR, CMD_GET_SDR, CMD_PARTIAL_ADD_SDR = 0x20, 0x22, 0x23, 0x25
CMD_DELETE_SDR, CMD_CLEAR_SDR, CMD_SDR_TIME = 0x26, 0x27, 0x28
CC_UNSPECIFIED = 0xFF
# An OEM record of ours: record ID 0 (the repository picks one), version 51h, type C0h, body our enterprise number.
OEM_RECORD = [0x00, 0x00, 0x51, 0xC0, 0x03, 0xD9, 0x7E, 0x00]


def sdr_repository(board):
    """(record count, most recent add time, most recent erase time) of Get SDR Repository Info."""
    code, info = raw(board, NETFN_STORAGE, CMD_SDR_INFO)
    assert code == CC_OK and len(info) == 14, (code, info)
    return int.from_bytes(info[1:3], "little"), int.from_bytes(info[5:9], "little"), int.from_bytes(info[9:13], "little")


def sdr_reservation(board):
    code, reservation = raw(board, NETFN_STORAGE, CMD_RESERVE_SDR)
    assert code == CC_OK, code
    return list(reservation)


def add_sdr(board):
    return raw(board, NETFN_STORAGE, CMD_PARTIAL_ADD_SDR, *sdr_reservation(board), 0, 0, 0, 0x01, *OEM_RECORD)


def sdr_present(board, record_id):
    return raw(board, NETFN_STORAGE, CMD_GET_SDR, 0, 0, *record_id, 0, 0xFF)[0] == CC_OK


def test_sdr_changes_the_store_cannot_write_are_refused_and_change_nothing(board):
    require("ipmitool")
    board.start()
    code, added = add_sdr(board)
    assert code == CC_OK, code
    before = sdr_repository(board)
    # A refused change that kept its time stamp is told apart only once the clock has left the add's second.
    wait_for(lambda: int.from_bytes(raw(board, NETFN_STORAGE, CMD_SDR_TIME)[1], "little") > before[1], 10,
             "the repository's clock moved on")

    board.exec("mount", "--bind", "-o", "ro", SDR_DEVICE, SDR_DEVICE)
    try:
        refused = {
            "partial add": add_sdr(board)[0],
            "delete": raw(board, NETFN_STORAGE, CMD_DELETE_SDR, *sdr_reservation(board), *added)[0],
            "clear": raw(board, NETFN_STORAGE, CMD_CLEAR_SDR, *sdr_reservation(board), *b"CLR", 0xAA)[0],
        }
        assert refused == dict.fromkeys(refused, CC_UNSPECIFIED), refused
        assert sdr_repository(board) == before, "a refused change moved the counts or the time stamps"
        assert sdr_present(board, added)
    finally:
        board.exec("umount", SDR_DEVICE)

    # With the device writable again the same delete goes through.
    assert raw(board, NETFN_STORAGE, CMD_DELETE_SDR, *sdr_reservation(board), *added) == (CC_OK, added)
    count, _, erased = sdr_repository(board)
    assert count == before[0] - 1 and erased > before[2] and not sdr_present(board, added)


def test_sensor_thresholds_set_through_one_client_read_through_both(records_board):
    board = records_board
    listing = {row[0]: row for row in table(ipmitool(board, "sensor", "list").stdout)}
    assert listing["12V"][2] == "Volts" and listing["Inlet Temp"][2] == "degrees C", listing
    try:
        ipmitool(board, "sensor", "thresh", "12V", "ucr", "13.5")
        assert fields(ipmitool(board, "sensor", "get", "12V").stdout)["Upper Critical"] == "13.500"
        header, *rows = table(freeipmi(board, "ipmi-sensors", "--output-sensor-thresholds").stdout)
        twelve = dict(zip(header, next(row for row in rows if row[1] == "12V")))
        assert twelve["Upper C"] == "13.50" and twelve["Lower C"] == "10.80", twelve
    finally:
        ipmitool(board, "sensor", "thresh", "12V", "ucr", "13.2")


def test_fru_reads_the_same_through_both_clients(records_board, tmp_path):
    board = records_board
    printed = fields(ipmitool(board, "fru", "print", "0").stdout)
    decoded = fields(freeipmi(board, "ipmi-fru").stdout)
    assert printed["Board Product"] == decoded["FRU Board Product Name"] and printed["Board Product"]
    assert printed["Product Serial"] == decoded["FRU Product Serial Number"] and printed["Product Serial"]

    image = tmp_path / "fru.bin"
    read = ipmitool(board, "fru", "read", "0", str(image))
    size = int(re.search(r"Fru Size\s*:\s*(\d+)", read.stdout).group(1))
    header = image.read_bytes()[:8]
    assert image.stat().st_size == size and header[0] == 0x01 and sum(header) % 256 == 0, header.hex()
