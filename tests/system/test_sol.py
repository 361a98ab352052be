"""Serial over LAN as remote consoles use it: ipmitool and ipmiconsole carry the managed host's console both
ways, 64 KiB of arbitrary bytes each way arriving byte for byte and once, also when one datagram in twenty is
lost. One exception is the client's own: ipmitool sends a packet whose ACK was lost again under a new sequence
number, which is new characters to any board, so towards the host its packets may arrive twice, at most once
for each answer lost. The payload is held by one session at a time and is free again when that session ends.
The host's output also reaches a console of our own whole and in order when its ACKs come after the retry
interval, and a megabyte of it does at the usual timing."""
import contextlib
import os
import pty
import random
import subprocess

import pytest

from clients import free_port, raw, require
from conftest import PROJECT, Board, wait_for
from sol_raw import SolConsole, ack_as_the_retry_runs_out, ack_every_copy, lost_bytes
from test_lan import ipmitool

HELPER = PROJECT / "tests" / "system" / "sol_console.py"
TRANSFER_BYTES = 64 * 1024
HELPER_SECONDS = 1500
NETFN_APP = 0x06
GET_PAYLOAD_ACTIVATION_STATUS = 0x4A
SOL_PAYLOAD = 0x01
# One retry 10 ms after a packet and the packet given up 10 ms after that, with ACKs that come late: 14 ms
# after each copy, or just about when the wait for the second copy runs out.
ONE_RETRY_AFTER_10MS = (1, 1)
LATE_ACKS = {"14 ms after each copy": ack_every_copy(0.014),
             "as the retry runs out": ack_as_the_retry_runs_out(0.0088, 0.0104, 0.0001)}
RUN_BYTES = 18_000
MEGABYTE = 1 << 20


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


@contextlib.contextmanager
def raw_console(board, ack_after, retry=None):
    """A console of our own holding SOL, with the SOL retry parameter set for the while and put back after."""
    console = SolConsole(board.port, (board.state / "admin-password").read_text().strip(), ack_after)
    host = board.open_line("console")
    before = console.retry()
    try:
        if retry:
            console.set_retry(*retry)
        console.activate()
        yield console, host
    finally:
        os.close(host)
        console.deactivate()
        if retry:
            console.set_retry(*before)
        console.close()


@pytest.mark.parametrize("acks", LATE_ACKS)
def test_late_acks_cost_no_host_output(sol_board, acks):
    wait_for(lambda: not sol_active(sol_board), 90, "SOL was free")
    lost = []
    with raw_console(sol_board, LATE_ACKS[acks], ONE_RETRY_AFTER_10MS) as (console, host):
        for run in range(3):
            output = random.Random(run).randbytes(RUN_BYTES)
            lost.append(lost_bytes(output, console.carry(host, output)))
        repeats = console.repeats
    assert lost == [0, 0, 0], f"bytes lost in each run of {RUN_BYTES} (None: not the output with gaps): {lost}"
    # The ACKs did come late: the packets went a second time.
    assert repeats > 0


@pytest.mark.parametrize("acks, retry", [(None, None), ("as the retry runs out", ONE_RETRY_AFTER_10MS)],
                         ids=["usual timing", "late acks"])
def test_a_megabyte_of_host_output_arrives_whole(sol_board, acks, retry):
    wait_for(lambda: not sol_active(sol_board), 90, "SOL was free")
    output = random.Random("megabyte").randbytes(MEGABYTE)
    with raw_console(sol_board, LATE_ACKS[acks] if acks else ack_every_copy(0.0), retry) as (console, host):
        received = console.carry(host, output)
    assert received == output, f"{lost_bytes(output, received)} of {MEGABYTE} bytes lost"
