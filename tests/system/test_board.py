"""The board as its user meets it: it starts, its supervisor brings a killed firmware back, what it stores
survives a restart, and ./run refuses what it cannot do with one clear line."""
import subprocess

from channels import CC_OK, NETFN_APP, Connection
from conftest import PROJECT, Board, wait_for

CMD_SET_SYSTEM_INFO = 0x58
CMD_GET_SYSTEM_INFO = 0x59


def test_board_starts_and_supervisor_brings_a_killed_firmware_back(board):
    board.start()
    threads = board.read("/tmp/rovedu_pid.lst")
    assert "Name: Scheduler, pid:" in threads and "Name: TimerISR, pid:" in threads

    first = board.exec("pidof", "rovedu").stdout.split()
    assert len(first) == 1
    board.exec("killall", "-9", "rovedu")
    # The supervisor waits for the firmware's first start, then checks every two seconds.
    wait_for(lambda: (board.read("/tmp/rovedu.cnt") or "").strip() == "1", 90, "the supervisor counted a restart")
    wait_for(lambda: board.exec("pidof", "rovedu", check=False).stdout.split() not in ([], first), 30,
             "the firmware ran again")


def test_stored_settings_survive_a_restart(board):
    board.start()
    nvram = board.state / "flash" / "data0"
    wait_for(lambda: any(p.stat().st_size > 0 for p in nvram.glob("*nvram*")), 30, "the NVRAM file was written")
    # Set System Info, system name (parameter 2), block 0: encoding 0 (ASCII), length, the text in 14 bytes.
    name = b"keeper"
    block = bytes([0, len(name)]) + name.ljust(14, b"\0")
    with Connection(board, "kcs-host") as connection:
        code, _, _ = connection.request(NETFN_APP, CMD_SET_SYSTEM_INFO, bytes([2, 0]) + block)
    assert code == CC_OK
    before = {p.name: p.read_bytes() for p in nvram.glob("*nvram*")}
    board.stop()

    again = Board(board.state, board.port)
    try:
        again.start()
        after = {p.name: p.read_bytes() for p in nvram.glob("*nvram*")}
        # A formatted area is not formatted again: same files, same sizes, the same area header. Records that the
        # firmware keeps current (PEF's last processed event IDs, for one) may move on.
        assert {k: len(v) for k, v in after.items()} == {k: len(v) for k, v in before.items()}
        assert all(after[k][:8] == before[k][:8] for k in before)
        with Connection(again, "kcs-host") as connection:
            code, data, _ = connection.request(NETFN_APP, CMD_GET_SYSTEM_INFO, bytes([0, 2, 0, 0]))
        assert code == CC_OK
        assert data[4:4 + len(name)] == name, data.hex()
    finally:
        again.stop()


def config_rows(board):
    import sqlite3
    with sqlite3.connect(board.state / "flash" / "data0" / "config.db") as db:
        return dict(db.execute("SELECT key, value FROM config"))


def test_settings_reach_the_configuration_and_the_firmware_publishes_its_product(board):
    board.start("--set", "wyl_manufacture_mode=1")
    wait_for(lambda: "VOLQ_Product_Name" in config_rows(board), 30, "the product name was published")
    board.stop()
    rows = config_rows(board)
    assert rows["wyl_manufacture_mode"] == "1"
    assert rows["VOLQ_Product_Name"]


def test_run_refuses_with_one_line(board, tmp_path):
    bad = subprocess.run([str(PROJECT / "run"), "--no-such-option"], capture_output=True, text=True, timeout=60)
    assert bad.returncode != 0 and len(bad.stderr.strip().splitlines()) == 1

    board.start()
    second = subprocess.run([str(PROJECT / "run"), "--state", str(board.state), "--port", str(board.port + 200)],
                            capture_output=True, text=True, timeout=120)
    assert second.returncode != 0
    assert len(second.stderr.strip().splitlines()) == 1, second.stderr


def agent_threads(board):
    """Threads of the running system-call agents, counted by command line as the supervisor counts them."""
    listing = board.exec("sh", "-c", "for t in /proc/[0-9]*/task/*; do tr '\\0' ' ' < $t/cmdline; echo; done",
                         check=False).stdout
    return sum(1 for line in listing.splitlines() if line.split(" ")[0].endswith("ipmiSystemCallAgent"))


def test_supervisor_starts_the_system_call_agent_once(board):
    board.start()
    wait_for(lambda: agent_threads(board) >= 3, 90, "the agent ran with its framework threads")
    assert (board.read("/tmp/CallAgent_cnt") or "").strip() == "1"
