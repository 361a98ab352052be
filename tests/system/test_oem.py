"""The OEM command set and OEM device commands as a remote console sends them with `ipmitool raw`: a few
sub-commands over LAN, and a reset to default of one module that the board keeps across a restart while the
other modules keep their settings; the node manager pass-through and the guard of the Management Engine."""
import pytest

from channels import Connection
from clients import free_port, raw, require
from conftest import Board, wait_for
from test_lan import ipmitool

OEM_GROUP, OEM_COMMAND = 0x2E, 0xCC
IANA = (0xD9, 0x7E, 0x00)
RESET_SECONDS = 20


def oem(board, sub_command, *data, iana=IANA):
    """One sub-command: (completion code, the answer after its 5-byte prefix)."""
    prefix = (*iana, sub_command >> 8, sub_command & 0xFF)
    code, answer = raw(board, OEM_GROUP, OEM_COMMAND, *prefix, *data)
    if answer:
        assert answer[:5] == bytes(prefix), answer
        answer = answer[5:]
    return code, answer


def pef_control(board):
    code, answer = raw(board, 0x04, 0x13, 0x01, 0x00, 0x00)
    assert code == 0 and len(answer) == 2, (code, answer)
    return answer[1]


def teaming_mode(board):
    code, answer = oem(board, 0x0C02)
    assert code == 0, code
    return answer[0]


SERIAL_CHANNEL, LAN_CHANNEL = 0x02, 0x01
SERIAL_INACTIVITY_TIMEOUT, SOL_ENABLE = 0x04, 0x01


def serial_timeout(board):
    code, answer = raw(board, 0x0C, 0x11, SERIAL_CHANNEL, SERIAL_INACTIVITY_TIMEOUT, 0x00, 0x00)
    assert code == 0 and len(answer) == 2, (code, answer)
    return answer[1]


def sol_enable(board):
    code, answer = raw(board, 0x0C, 0x22, LAN_CHANNEL, SOL_ENABLE, 0x00, 0x00)
    assert code == 0 and len(answer) == 2, (code, answer)
    return answer[1]


@pytest.fixture
def oem_board(tmp_path):
    require("ipmitool")
    running = Board(tmp_path / "state", free_port())
    running.start()
    yield running
    running.stop()


def test_sub_commands_answer_behind_the_request_prefix(oem_board):
    board = oem_board
    assert oem(board, 0x0601) == (0x00, b"\x02")
    code, item = oem(board, 0x0600, 1)
    assert code == 0 and item == b"\x01REF-BOARD", item
    assert oem(board, 0x0600, 10)[0] == 0xC9
    assert oem(board, 0x0600)[0] == 0xC7, "short of the item index"
    assert oem(board, 0x0A01, 6, 0, 0)[0] == 0xC7, "short of the last reserved byte"
    assert oem(board, 0x0440)[0] == 0xC7, "no operation"
    assert oem(board, 0x0601, iana=(0xD9, 0x7E, 0x01))[0] == 0xCC
    assert oem(board, 0x0602)[0] == 0xCC
    assert oem(board, 0x0C06) == (0x00, b"\x00"), "both of the board's links are dedicated"
    assert oem(board, 0x0C08, 1) == (0x00, b"\x01")
    assert oem(board, 0x0C01, 2) == (0x00, b"")
    assert teaming_mode(board) == 2
    assert oem(board, 0x0C01, 5)[0] == 0xCC


def test_oem_device_commands_of_the_default_table(oem_board):
    board = oem_board
    # The board's bus 0 carries an EEPROM at A0h: write two bytes at 20h, then read them back.
    assert raw(board, 0x3A, 0x94, 0x00, 0xA0, 0x00, 0x20, 0x5A, 0xA5) == (0x00, b"")
    assert raw(board, 0x3A, 0x94, 0x00, 0xA0, 0x02, 0x20) == (0x00, b"\x5a\xa5")
    assert raw(board, 0x3A, 0x94, 0x00, 0xA0, 245)[0] == 0xC7, "an answer that would not fit"
    assert raw(board, 0x3A, 0x94, 0x00, 0xA0)[0] == 0xC7
    assert raw(board, 0x08, 0x10)[0] == 0xFF
    assert raw(board, 0x08, 0x02, *b"FWUPDATF")[0] == 0xCC, "a wrong guard stops nothing"
    assert oem(board, 0x0601)[0] == 0x00


def test_reset_of_one_module_is_kept_across_a_restart_and_leaves_the_others(tmp_path):
    require("ipmitool")
    board = Board(tmp_path / "state", free_port())
    board.start()
    try:
        default_control = pef_control(board)
        changed_control = default_control ^ 0x02
        assert raw(board, 0x04, 0x12, 0x01, changed_control) == (0x00, b"")
        assert oem(board, 0x0C01, 3)[0] == 0x00
        assert pef_control(board) == changed_control

        # PEF (module 6) alone: the platform's teaming mode stays.
        assert oem(board, 0x0A01, 6, 0, 0, 0) == (0x00, b"\x00")
        wait_for(lambda: pef_control(board) == default_control, RESET_SECONDS, "PEF was back to its defaults")
        assert teaming_mode(board) == 3

        board.stop()
        board.start()
        assert pef_control(board) == default_control
        assert teaming_mode(board) == 3

        # The platform configuration (module 1) alone: PEF keeps a new change.
        assert raw(board, 0x04, 0x12, 0x01, changed_control) == (0x00, b"")
        assert oem(board, 0x0A01, 1, 0, 0, 0) == (0x00, b"\x00")
        wait_for(lambda: teaming_mode(board) == 0, RESET_SECONDS, "the teaming mode was back to its default")
        assert pef_control(board) == changed_control
        assert oem(board, 0x0A01, 0, 0, 0, 1)[0] == 0xCC
    finally:
        board.stop()


def test_reset_of_all_modules_restores_each_and_the_board_still_answers(oem_board):
    board = oem_board
    default_control = pef_control(board)
    assert raw(board, 0x04, 0x12, 0x01, default_control ^ 0x02) == (0x00, b"")
    assert oem(board, 0x0C01, 4)[0] == 0x00
    assert oem(board, 0x0A01, 255, 0, 0, 0) == (0x00, b"\x00")
    wait_for(lambda: teaming_mode(board) == 0, RESET_SECONDS, "the platform configuration was back to its default")
    wait_for(lambda: pef_control(board) == default_control, RESET_SECONDS, "PEF was back to its defaults")
    assert oem(board, 0x0601) == (0x00, b"\x02")


def test_serial_and_sol_resets_each_restore_their_own_settings(oem_board):
    board = oem_board
    default_timeout, default_enable = serial_timeout(board), sol_enable(board)
    assert raw(board, 0x0C, 0x10, SERIAL_CHANNEL, SERIAL_INACTIVITY_TIMEOUT, default_timeout ^ 0x01)[0] == 0x00
    assert raw(board, 0x0C, 0x21, LAN_CHANNEL, SOL_ENABLE, default_enable ^ 0x01)[0] == 0x00

    assert oem(board, 0x0A01, 4, 0, 0, 0) == (0x00, b"\x00")
    wait_for(lambda: serial_timeout(board) == default_timeout, RESET_SECONDS, "the serial settings were back")
    assert sol_enable(board) == default_enable ^ 0x01

    assert oem(board, 0x0A01, 5, 0, 0, 0) == (0x00, b"\x00")
    wait_for(lambda: sol_enable(board) == default_enable, RESET_SECONDS, "the SOL settings were back")
    assert serial_timeout(board) == default_timeout


def test_node_manager_pass_through_and_the_management_engine_guard(oem_board):
    board = oem_board

    def sampled_draw():
        code, answer = raw(board, 0x2C, 0x02, 0xDC, 0x01, 0x00, 0x00)
        assert code == 0, code
        return int.from_bytes(answer[1:3], "little")

    wait_for(lambda: sampled_draw() != 0, RESET_SECONDS, "the power sampling had its first sample")
    draw = sampled_draw()
    # The board's Management Engine reports the platform's input power for the global reading and domain 0.
    assert raw(board, 0x30, 0xE2, 0x00, 0x00, 0x00, 0x00) == (0x00, bytes([0x00, 0x00]) + draw.to_bytes(2, "little"))
    assert raw(board, 0x30, 0xE2, 0x20, 0x05, 0x00, 0x00) == (0x00, bytes([0x20, 0x00]) + draw.to_bytes(2, "little"))
    assert raw(board, 0x30, 0xE2, 0x21, 0x05, 0x00, 0x00)[0] == 0xD5, "a domain it does not know"
    assert raw(board, 0x30, 0xE2, 0x30, 0x00, 0x00, 0x00)[0] == 0xCC

    # The engine's power state switches the pass-through.
    assert raw(board, 0x30, 0xE3, 0x02) == (0x00, b"")
    assert raw(board, 0x30, 0xE2, 0x00, 0x00, 0x00, 0x00)[0] == 0xD5
    assert oem(board, 0x0650) == (0x00, b"\x00")
    assert raw(board, 0x30, 0xE3, 0x00) == (0x00, b"")
    assert oem(board, 0x0650) == (0x00, b"\x01")

    # The node manager record of the SDRs names the engine: its guarded command is refused while the native
    # interface is off.
    assert raw(board, 0x3A, 0xC7) == (0x00, b"\x00")
    bridged = ipmitool(board, "-b", "0", "-t", "0x2c", "raw", "0x2e", "0xc1", "0x57", "0x01", "0x00", check=False)
    assert "rsp=0xd5" in bridged.stderr.lower(), bridged.stderr


def test_refusals_are_the_completion_code_alone(oem_board):
    """The whole answer as the host's KCS interface receives it: a refusal carries no prefix and no data."""
    set_ipv6, get_ipv6 = 0x0C09, 0x0C0A
    with Connection(oem_board, "kcs-host") as kcs:
        def ask(sub_command, *data):
            code, answer, _ = kcs.request(OEM_GROUP, OEM_COMMAND, bytes((*IANA, sub_command >> 8, sub_command & 0xFF,
                                                                         *data)))
            return code, answer

        refusals = [
            ("a channel that does not exist", set_ipv6, (0x05, 0x00, 0x01), 0xCC),
            ("the asker's own channel is no LAN channel", set_ipv6, (0x0E, 0x00, 0x01), 0xCC),
            ("a sub-selector without a setter", set_ipv6, (LAN_CHANNEL, 0x01, 0x00), 0xCC),
            ("traffic takes one byte", set_ipv6, (LAN_CHANNEL, 0x00, 0x01, 0x00), 0xC7),
            ("traffic is on or off", set_ipv6, (LAN_CHANNEL, 0x00, 0x02), 0xCC),
            ("an alert destination past the last", set_ipv6, (LAN_CHANNEL, 0x03, 0x05, 0x00), 0xCC),
            ("a sub-selector past the last", get_ipv6, (LAN_CHANNEL, 0x05, 0x00, 0x00), 0xCC),
            ("a set selector outside the alert destinations", get_ipv6, (LAN_CHANNEL, 0x00, 0x01, 0x00), 0xCC),
            ("an alert destination past the last", get_ipv6, (LAN_CHANNEL, 0x03, 0x05, 0x00), 0xFF),
        ]
        for what, sub_command, data, code in refusals:
            assert ask(sub_command, *data) == (code, b""), what

        # Beside the command set, the default OEM table: Get Session-less Channel Privilege answers its privilege
        # byte with every completion code, also for a channel no handler answers for.
        assert kcs.request(0x3A, 0x04, bytes((LAN_CHANNEL,)))[:2] == (0x80, b"\x00")
        code, privilege, _ = kcs.request(0x3A, 0x04, bytes((0x00,)))
        assert code == 0x00 and len(privilege) == 1, privilege

        code, traffic = ask(get_ipv6, LAN_CHANNEL, 0x00, 0x00, 0x00)
        prefix = bytes((*IANA, get_ipv6 >> 8, get_ipv6 & 0xFF))
        assert code == 0x00 and traffic[:5] == prefix and len(traffic) == 7, traffic
        assert ask(set_ipv6, LAN_CHANNEL, 0x00, traffic[6]) == (0x00, b""), "a set answers nothing but its code"
