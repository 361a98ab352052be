"""What the board stores survives the firmware being killed at any moment and a full disk: users, LAN settings,
PEF event filters and SEL entries are written over KCS and an RMCP+ session while the firmware is killed with
SIGKILL at random moments; the supervisor brings it back on the same state folder each time, and every write
answered 00h is there. On a full flash every write either answers an error or is there after a restart.

IPMISTACK_KILLS sets the number of kills (8 by default); IPMISTACK_KILL_SEED the random seed."""
import os
import random
import statistics
import struct
import subprocess
import time

import pytest

from channels import get_device_id
from conftest import PROJECT, wait_for
from lan_client import (CMD_SET_PRIVILEGE, NETFN_APP, PAYLOAD_IPMI, PRIV_ADMIN, Lan, PlusSession, Refused, ipmi_response,
                        plus_payload)
from stored_writes import (CC_OK, CMD_ADD_SEL_ENTRY, CMD_GET_LAN_CONFIG, CMD_SET_LAN_CONFIG, HOLD_CONFIG_KEYS,
                           LAN_CHANNEL, LAN_PASSTHROUGH, NETFN_STORAGE, NETFN_TRANSPORT, SETTINGS, Ledger, kcs_asker,
                           sel_event, settled)

KILLS = int(os.environ.get("IPMISTACK_KILLS", "8"))
SEED = int(os.environ.get("IPMISTACK_KILL_SEED", str(random.randrange(1 << 32))))
# Writes answered before the kill is sent; the kill then lands in one of the writes that follow.
MOST_WRITES_BEFORE_KILL = 12
RESTART_SECONDS = 90
LAN_ANSWER_SECONDS = 3.0
# After one kill in so many, the next firmware is killed again while it starts.
KILLS_PER_KILL_IN_START = 8
FULL_FLASH = "/run/full-flash"


def firmware_pid(board):
    pids = board.exec("pidof", "rovedu", check=False).stdout.split()
    return pids[0] if len(pids) == 1 else None


def firmware_back(board, old_pid):
    """Waits until a firmware other than `old_pid` answers on KCS; its process ID."""
    def answering():
        pid = firmware_pid(board)
        if pid is None or pid == old_pid:
            return None
        try:
            code, _ = get_device_id(board, "kcs-host")
        except (AssertionError, OSError):
            return None
        return pid if code == CC_OK else None
    return wait_for(answering, RESTART_SECONDS, f"the firmware came back after process {old_pid} was killed")


def kill_in_start(board, old_pid):
    """Kills the next firmware as soon as its process is there, while it starts; its process ID."""
    pid = wait_for(lambda: (p := firmware_pid(board)) not in (None, old_pid) and p, RESTART_SECONDS,
                   f"a firmware started after process {old_pid}")
    board.exec("kill", "-9", pid, check=False)
    return pid


def lan_session(board):
    password = (board.state / "admin-password").read_text().strip()

    def established():
        try:
            session = PlusSession(Lan(board.port), "admin", password).establish()
        except (Refused, AssertionError, OSError):
            return None
        # A session starts at user privilege; the writes need the administrator's.
        answer = session.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))
        return session if answer is not None and answer[0] == CC_OK else None
    return wait_for(established, RESTART_SECONDS, "an RMCP+ session opened")


def lan_sender(session):
    """Requests within `session`: (completion code, data) of the answer to this very command, or None."""
    def send(netfn, cmd, data):
        session.lan.send(session.request_datagram(netfn, cmd, data))
        reply = plus_payload(session.lan.receive(LAN_ANSWER_SECONDS))
        if reply is None or reply[0] != PAYLOAD_IPMI or len(reply[3]) < 8 or reply[3][5] != cmd:
            return None
        return ipmi_response(reply[3])
    return send


class Killer:
    """Kills the firmware once `after` writes have been answered; the kill goes out from another thread, so it
    lands at whatever point of the writes that follow it reaches."""

    def __init__(self, board, pid, after):
        import threading
        self.board, self.pid, self.after = board, pid, after
        self.thread = threading.Thread(target=lambda: board.exec("kill", "-9", pid, check=False))

    def count(self, answered):
        if answered == self.after:
            self.thread.start()

    def done(self):
        """Waits for the kill, sending it now if the writes stopped being answered before it was due."""
        if self.thread.ident is None:
            self.thread.start()
        self.thread.join()


def started_ledger(board, rng):
    """A ledger of the writes to come, knowing the defaults of every record it writes."""
    ledger = Ledger(rng.randrange(1 << 32))
    ask = kcs_asker(board)
    ledger.learn_defaults(ask)
    ask.close()
    return ledger


def test_acknowledged_writes_survive_kills_at_random_moments(board):
    print(f"\nseed {SEED}")
    board.start()
    rng = random.Random(SEED)
    ledger = started_ledger(board, rng)
    pid = firmware_back(board, None)
    restarts = []
    kills_in_start = 0
    # The supervisor waits up to 30 s for a firmware killed in its start before it starts the next.
    again_in_start = set(rng.sample(range(1, KILLS + 1), max(1, KILLS // KILLS_PER_KILL_IN_START)))
    for kill in range(1, KILLS + 1):
        ask, session = kcs_asker(board), lan_session(board)
        senders = (ask, lan_sender(session))
        killer = Killer(board, pid, rng.randint(1, MOST_WRITES_BEFORE_KILL))
        answered = 0
        while ledger.write_one(rng.choice(senders)):
            answered += 1
            killer.count(answered)
            assert answered <= 100 * MOST_WRITES_BEFORE_KILL, f"kill {kill}: the firmware outlived the kill"
        killer.done()
        ask.close()
        session.lan.close()
        started = time.monotonic()
        if kill in again_in_start:
            pid = kill_in_start(board, pid)
            kills_in_start += 1
        pid = firmware_back(board, pid)
        restarts.append(time.monotonic() - started)
        ask = kcs_asker(board)
        ledger.check(ask, kill)
        ask.close()
    print(f"{KILLS} kills, {ledger.acknowledged} writes acknowledged, refused {dict(ledger.refused) or 'none'}, "
          f"{len(ledger.sel)} SEL entries, {kills_in_start} more kills while the firmware started; restart median {statistics.median(restarts):.1f} s, "
          f"longest {max(restarts):.1f} s; records found at their defaults: {ledger.defaulted or 'none'}")


def fill_the_flash(board):
    """Moves the board's flash onto a small file system of its own (inside the board's namespaces), brings the
    firmware back on it and fills it up."""
    pid = firmware_pid(board)
    board.exec("sh", "-c", f"mkdir -p {FULL_FLASH} && mount -t tmpfs -o size=8m full-flash {FULL_FLASH} && "
               f"cp -a /flash/data0/. {FULL_FLASH}/ && mount --bind {FULL_FLASH} /flash/data0 && kill -9 {pid}")
    pid = firmware_back(board, pid)
    filled = board.exec("dd", "if=/dev/zero", "of=/flash/data0/filler", "bs=4k", check=False)
    assert "No space left on device" in filled.stderr, filled.stderr
    return pid


def restart(board, pid):
    board.exec("kill", "-9", pid)
    return firmware_back(board, pid)


def test_a_full_flash_answers_errors_and_never_loses_an_acknowledged_write(board):
    board.start()
    rng = random.Random(SEED)
    ledger = started_ledger(board, rng)
    pid = fill_the_flash(board)

    ask = kcs_asker(board)
    answers = {}
    # PEF keeps a configuration it could not store in memory and stores it later, so its answer says nothing
    # about the disk.
    # A refused write changes nothing, in memory either: the setting reads as it did before it.
    refused_but_held = []
    for setting in (s for s in SETTINGS if s.record != "PEF configuration"):
        for key in setting.keys:
            value = setting.make(ledger.rng)
            before = setting.read(ask, key)
            answer = ask(*setting.write(key, value))
            answers[setting.name, key] = answer[0]
            if answer[0] == CC_OK:
                ledger.expected[setting.name, key] = value
            else:
                ledger.possible.setdefault((setting.name, key), []).append(value)
                if before is not None and setting.read(ask, key) != before:
                    refused_but_held.append((setting.name, key, answer[0]))
    for _ in range(3):
        data = sel_event(ledger.rng)
        code, body = ask(NETFN_STORAGE, CMD_ADD_SEL_ENTRY, data)
        answers["SEL", len(answers)] = code
        if code == CC_OK:
            ledger.sel[struct.unpack_from("<H", body)[0]] = data[7:16]
    ask.close()
    assert any(code != CC_OK for code in answers.values()), f"the full flash refused nothing: {answers}"
    assert not refused_but_held, f"refused, yet read back as written: {refused_but_held}"

    # Still full, and then with room again: everything answered 00h is there.
    for free in (False, True):
        if free:
            board.exec("rm", "/flash/data0/filler")
        pid = restart(board, pid)
        ask = kcs_asker(board)
        ledger.check(ask)
        ask.close()


PASSTHROUGH_DIRECT = bytes([0]) + struct.pack("<HH", 0x1010, 0x2020) + bytes([192, 0, 2, 9])
PASSTHROUGH_THROUGH_CMM = bytes([0]) + struct.pack("<HH", 0x1111, 0x2121) + bytes([1])


def refused_by(board, store):
    """Makes one of the pass-through's two stores refuse writes until its stop function is called: the
    configuration keys, held by another writer, or the network manager's file, whose new copy cannot be made."""
    if store == "network manager":
        board.exec("mkdir", "/flash/data0/network-manager-oem.new")
        return lambda: board.exec("rmdir", "/flash/data0/network-manager-oem.new")
    holder = subprocess.Popen([str(PROJECT / "run"), "exec", "--state", str(board.state), "--", "python3", "-c",
                               HOLD_CONFIG_KEYS], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    assert holder.stdout.readline().strip() == "held"

    def stop():
        holder.stdin.close()
        holder.wait(timeout=30)
    return stop


# The diagnostics pass-through is kept in two stores: the port-forwarding entry and the key that routes it
# through the chassis management module. Whichever refuses, the write answers an error and changes neither.
@pytest.mark.parametrize("store", ["configuration keys", "network manager"])
def test_a_passthrough_write_one_of_its_stores_refuses_changes_nothing(board, store):
    board.start()
    ask = kcs_asker(board)
    lan = lambda command, data: ask(NETFN_TRANSPORT, command, bytes([LAN_CHANNEL, LAN_PASSTHROUGH]) + data)
    assert lan(CMD_SET_LAN_CONFIG, PASSTHROUGH_DIRECT)[0] == CC_OK
    before = lan(CMD_GET_LAN_CONFIG, bytes(2))
    assert before == (CC_OK, bytes([0x11]) + PASSTHROUGH_DIRECT)

    stop = refused_by(board, store)
    try:
        code = lan(CMD_SET_LAN_CONFIG, PASSTHROUGH_THROUGH_CMM)[0]
    finally:
        stop()
    assert code != CC_OK, f"refused by the {store}, yet answered 00h"
    assert lan(CMD_GET_LAN_CONFIG, bytes(2)) == before
    ask.close()

    restart(board, firmware_pid(board))
    ask = kcs_asker(board)
    assert settled(ask, NETFN_TRANSPORT, CMD_GET_LAN_CONFIG, [LAN_CHANNEL, LAN_PASSTHROUGH, 0, 0]) == before
    ask.close()
