"""The serial channel's Serial/Modem Configuration as a remote console and the host meet it: Get and Set
Serial/Modem Configuration sent raw with ipmitool over RMCP+ and as KCS packets from the host read the same
settings, refused values change nothing, and what was set is still there after a restart."""
import pytest

from channels import Connection
from clients import free_port, raw, require
from conftest import Board
from stored_writes import kcs_asker, settled
from test_stored_through_kills import firmware_pid, restart

NETFN_APP, NETFN_TRANSPORT = 0x06, 0x0C
CMD_SET_CHANNEL_ACCESS, CMD_GET_CHANNEL_ACCESS = 0x40, 0x41
ACCESS_NON_VOLATILE = 0x40
# Alerting, per-message and user-level authentication disabled: the serial channel takes no other access byte.
ACCESS_AUTH_DISABLED = 0x38
ACCESS_ALWAYS, ACCESS_SHARED = 2, 3
# The board's file of persistent records, as its firmware sees it.
PERSISTENT_RECORDS = "/flash/data0/nvram_ps.bin"
CMD_SET_SERIAL_CONFIG, CMD_GET_SERIAL_CONFIG = 0x10, 0x11
CMD_SET_SERIAL_MUX = 0x12
SERIAL_CHANNEL = 2
REVISION = 0x11
PARAM_SET_IN_PROGRESS, PARAM_AUTH_SUPPORT, PARAM_AUTH_ENABLES = 0, 1, 2
PARAM_INACTIVITY_TIMEOUT, PARAM_COMM_SETTINGS, PARAM_TERMINAL_CONFIG = 4, 7, 29
CC_OK, CC_NOT_SUPPORTED, CC_SET_IN_PROGRESS, CC_READ_ONLY = 0x00, 0x80, 0x81, 0x82
CC_BUSY, CC_LENGTH, CC_OUT_OF_RANGE, CC_INVALID_DATA_FIELD = 0xC0, 0xC7, 0xC9, 0xCC


@pytest.fixture
def started(tmp_path):
    require("ipmitool")
    running = Board(tmp_path / "state", free_port())
    running.start()
    yield running
    running.stop()


def lan_get(board, parameter):
    return raw(board, NETFN_TRANSPORT, CMD_GET_SERIAL_CONFIG, SERIAL_CHANNEL, parameter, 0, 0)


def lan_set(board, parameter, *data):
    return raw(board, NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, SERIAL_CHANNEL, parameter, *data)[0]


def kcs_get(board, parameter):
    with Connection(board, "kcs-host") as kcs:
        code, data, _ = kcs.request(NETFN_TRANSPORT, CMD_GET_SERIAL_CONFIG, bytes([SERIAL_CHANNEL, parameter, 0, 0]))
    return code, data


def kcs_set(board, parameter, *data):
    with Connection(board, "kcs-host") as kcs:
        code, _, _ = kcs.request(NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, bytes([SERIAL_CHANNEL, parameter, *data]))
    return code


def test_lan_and_kcs_read_the_same_parameters(started):
    for parameter in (PARAM_AUTH_SUPPORT, PARAM_AUTH_ENABLES, PARAM_COMM_SETTINGS, PARAM_TERMINAL_CONFIG):
        over_lan = lan_get(started, parameter)
        assert over_lan[0] == CC_OK and over_lan[1][0] == REVISION, (parameter, over_lan)
        assert kcs_get(started, parameter) == over_lan, parameter
    assert lan_get(started, PARAM_AUTH_SUPPORT)[1] == bytes([REVISION, 0x17])
    # Bit 7 of the channel byte asks for the revision alone.
    code, data = raw(started, NETFN_TRANSPORT, CMD_GET_SERIAL_CONFIG, 0x80 | SERIAL_CHANNEL, PARAM_AUTH_ENABLES, 0, 0)
    assert (code, data) == (CC_OK, bytes([REVISION]))


def test_refused_settings_change_nothing(started):
    before = lan_get(started, PARAM_COMM_SETTINGS)
    assert lan_set(started, PARAM_COMM_SETTINGS, 0x00, 0x0B) == CC_OUT_OF_RANGE
    assert lan_set(started, PARAM_COMM_SETTINGS, 0x00, 0x05) == CC_INVALID_DATA_FIELD
    assert lan_set(started, PARAM_COMM_SETTINGS, 0x00) == CC_LENGTH
    assert lan_set(started, PARAM_AUTH_SUPPORT, 0x17) == CC_READ_ONLY
    assert lan_set(started, 5, 0x00) == CC_NOT_SUPPORTED
    assert lan_get(started, 9)[0] == CC_NOT_SUPPORTED
    assert lan_get(started, PARAM_COMM_SETTINGS) == before
    # Set in progress is kept, a second claim is refused, and it is released again.
    assert kcs_set(started, PARAM_SET_IN_PROGRESS, 1) == CC_OK
    assert lan_set(started, PARAM_SET_IN_PROGRESS, 1) == CC_SET_IN_PROGRESS
    assert lan_set(started, PARAM_SET_IN_PROGRESS, 2) == CC_INVALID_DATA_FIELD
    assert lan_set(started, PARAM_SET_IN_PROGRESS, 0) == CC_OK


def test_settings_are_kept_across_a_restart(started):
    assert lan_set(started, PARAM_COMM_SETTINGS, 0x00, 0x0A) == CC_OK  # 115.2 kbit/s
    assert kcs_set(started, PARAM_INACTIVITY_TIMEOUT, 0x05) == CC_OK
    assert lan_set(started, PARAM_AUTH_ENABLES, 0x00, 0x14, 0x14, 0x14, 0x00) == CC_OK
    # The non-volatile terminal configuration: line editing off, echo on, CR-LF out, CR in.
    assert lan_set(started, PARAM_TERMINAL_CONFIG, 0x40 | 0x02, 0x11) == CC_OK
    started.stop()
    started.start()
    assert lan_get(started, PARAM_COMM_SETTINGS) == (CC_OK, bytes([REVISION, 0x00, 0x0A]))
    assert kcs_get(started, PARAM_INACTIVITY_TIMEOUT) == (CC_OK, bytes([REVISION, 0x05]))
    assert lan_get(started, PARAM_AUTH_ENABLES) == (CC_OK, bytes([REVISION, 0x00, 0x14, 0x14, 0x14, 0x00]))
    # At the start the volatile terminal configuration is the stored one.
    assert lan_get(started, PARAM_TERMINAL_CONFIG) == (CC_OK, bytes([REVISION, 0x02, 0x11]))


def test_mux_status_over_kcs(started):
    with Connection(started, "kcs-host") as kcs:
        code, data, _ = kcs.request(NETFN_TRANSPORT, CMD_SET_SERIAL_MUX, bytes([SERIAL_CHANNEL, 0]))
    assert code == CC_OK and len(data) == 1, (code, data)
    with Connection(started, "kcs-host") as kcs:
        code, _, _ = kcs.request(NETFN_TRANSPORT, CMD_SET_SERIAL_MUX, bytes([SERIAL_CHANNEL, 9]))
    assert code == CC_INVALID_DATA_FIELD


def test_channel_info_describes_the_serial_channel(started):
    # Get Channel Info of channel 2: RS-232 medium (05h), IPMB-style protocol (01h), single-session, none active.
    code, info = raw(started, 0x06, 0x42, 0x02)
    assert code == 0x00, f"Get Channel Info of the serial channel: {code:02x}"
    assert info[:4] == bytes([0x02, 0x05, 0x01, 0x40]), info.hex()


# The stored access byte is written at once. One the flash refuses answers C0h and is not held: it reads back
# as before, a second try is refused again rather than answered as already set, and the whole record written
# once the flash takes writes again does not carry it.
def test_a_stored_channel_access_the_flash_refuses_changes_nothing(board):
    board.start()
    ask = kcs_asker(board)
    stored = lambda: settled(ask, NETFN_APP, CMD_GET_CHANNEL_ACCESS, [SERIAL_CHANNEL, ACCESS_NON_VOLATILE])
    before = stored()
    assert before[0] == CC_OK, before
    mode = ACCESS_SHARED if before[1][0] & 0x07 != ACCESS_SHARED else ACCESS_ALWAYS
    change = bytes([SERIAL_CHANNEL, ACCESS_NON_VOLATILE | ACCESS_AUTH_DISABLED | mode, 0x00])
    # The persistent records live in one file that is written in place, so a full disk takes the write: the
    # file is made read-only instead.
    board.exec("sh", "-c", f"mount --bind {PERSISTENT_RECORDS} {PERSISTENT_RECORDS} && "
               f"mount -o remount,bind,ro {PERSISTENT_RECORDS}")
    try:
        for attempt in (1, 2):
            code = ask(NETFN_APP, CMD_SET_CHANNEL_ACCESS, change)[0]
            assert code == CC_BUSY, f"attempt {attempt} on a flash that refuses writes answered {code:#04x}"
            assert stored() == before, f"attempt {attempt}: refused, yet read back as set"
    finally:
        board.exec("umount", PERSISTENT_RECORDS)

    # The refusal left a write of the whole record owed; the next setting makes it.
    timeout = bytes([SERIAL_CHANNEL, PARAM_INACTIVITY_TIMEOUT, 0x05])
    assert ask(NETFN_TRANSPORT, CMD_SET_SERIAL_CONFIG, timeout)[0] == CC_OK
    ask.close()
    restart(board, firmware_pid(board))
    ask = kcs_asker(board)
    assert stored() == before
    assert settled(ask, NETFN_TRANSPORT, CMD_GET_SERIAL_CONFIG,
                   [SERIAL_CHANNEL, PARAM_INACTIVITY_TIMEOUT, 0, 0]) == (CC_OK, bytes([REVISION, 0x05]))
    ask.close()
