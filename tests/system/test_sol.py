"""Serial over LAN as remote consoles use it: ipmitool and ipmiconsole carry the managed host's console both
ways, 64 KiB of arbitrary bytes each way arriving byte for byte and once, also when one datagram in twenty is
lost. One exception is the client's own: ipmitool sends a packet whose ACK was lost again under a new sequence
number, which is new characters to any board, so towards the host its packets may arrive twice, at most once
for each answer lost. The payload is held by one session at a time and is free again when that session ends."""
import os
import pty
import subprocess

import pytest

from clients import free_port, raw, require
from conftest import PROJECT, Board, wait_for
from test_lan import ipmitool

HELPER = PROJECT / "tests" / "system" / "sol_console.py"
TRANSFER_BYTES = 64 * 1024
HELPER_SECONDS = 1500
NETFN_APP = 0x06
GET_PAYLOAD_ACTIVATION_STATUS = 0x4A
SOL_PAYLOAD = 0x01


@pytest.fixture(scope="module")
def sol_board(tmp_path_factory):
    running = Board(tmp_path_factory.mktemp("sol") / "state", free_port())
    running.start()
    # With the host off the console's characters are refused: SOL is tried with the host running.
    ipmitool(running, "power", "on")
    wait_for(lambda: ipmitool(running, "power", "status").stdout.split()[-1] == "on", 30, "the host was on")
    yield running
    running.stop()


def sol_active(board):
    code, data = raw(board, NETFN_APP, GET_PAYLOAD_ACTIVATION_STATUS, SOL_PAYLOAD)
    assert code == 0
    return data[1] & 0x01 == 1


def carry(board, client, drop_every, seed, size=TRANSFER_BYTES):
    # The host's end of the console is opened here, outside the board, and lent to the helper, which runs
    # inside for the lossy relay in front of the board's LAN channel.
    console = board.open_line("console")
    try:
        result = subprocess.run(
            [str(PROJECT / "run"), "exec", "--state", str(board.state), "--", "python3", str(HELPER), client,
             str(board.port), "/state/admin-password", str(drop_every), str(size), seed, str(console)],
            capture_output=True, text=True, timeout=HELPER_SECONDS, pass_fds=[console])
    finally:
        os.close(console)
    assert result.returncode == 0, f"{client}, dropping every {drop_every}: {result.stderr}{result.stdout}"


@pytest.mark.parametrize("client", ["ipmitool", "ipmiconsole"])
@pytest.mark.parametrize("drop_every", [0, 20])
def test_the_console_crosses_both_ways_byte_for_byte(sol_board, client, drop_every):
    require(client)
    carry(sol_board, client, drop_every, f"{client}-{drop_every}")
    # The client is gone; its session ends, and SOL with it.
    wait_for(lambda: not sol_active(sol_board), 90, "SOL ended with its session")


def test_a_second_activation_is_refused_and_deactivation_frees_the_payload(sol_board):
    require("ipmitool")
    wait_for(lambda: not sol_active(sol_board), 90, "SOL was free")
    master, slave = pty.openpty()
    holder = subprocess.Popen(
        ["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(sol_board.port), "-U", "admin", "-f",
         str(sol_board.state / "admin-password"), "sol", "activate"],
        stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(slave)
    try:
        wait_for(lambda: sol_active(sol_board), 60, "SOL was active")
        assert ipmitool(sol_board, "sol", "activate", check=False).returncode != 0
        assert sol_active(sol_board)
        ipmitool(sol_board, "sol", "deactivate")
        wait_for(lambda: not sol_active(sol_board), 30, "deactivation freed the payload")
    finally:
        holder.kill()
        holder.wait()
        os.close(master)
