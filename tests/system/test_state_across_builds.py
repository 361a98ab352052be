"""One state folder serves the x86-64 build and the 32-bit ARM build alike: a user, LAN settings, an alert
destination, a PEF filter and a SEL entry written by one build are read back by the other, and the way back
holds too. The records on disk are byte for byte the same on both targets, so nothing is converted or lost."""
import re

import pytest

from clients import free_port, raw, require, table
from conftest import BUILD, Board, wait_for
from test_lan import fields, ipmitool
from test_lan_sessions import ipmitool as ipmitool_as
from test_pef_watchdog import (ACTION_POWER_OFF, CC_OK, CMD_GET_PEF_CONFIG, NETFN_SENSOR_EVENT,
                               PEF_PARAM_EVENT_FILTER, set_filter)

# The native side is the build under test, or the release build when the ARM build itself is under test.
NATIVE = "release" if BUILD == "arm" else BUILD
LAN_CHANNEL, DESTINATION = 1, 1
NETFN_STORAGE, CMD_GET_SEL_ENTRY, CMD_ADD_SEL_ENTRY = 0x0A, 0x43, 0x44


def started(state, build):
    board = Board(state, free_port(), build=build)
    board.start()
    wait_for(lambda: ipmitool(board, "raw", "0x06", "0x01", check=False).returncode == 0, 60,
             f"the {build} board's LAN channel answered")
    return board


def write(board, turn):
    """What one build leaves behind for the other: everything names `turn` so that each side's writes differ."""
    user_id = 3 + turn
    ipmitool(board, "user", "set", "name", str(user_id), f"user{turn}")
    ipmitool(board, "user", "set", "password", str(user_id), f"Across-pw-{turn}", "20")
    ipmitool(board, "channel", "setaccess", str(LAN_CHANNEL), str(user_id), "ipmi=on", "privilege=3")
    ipmitool(board, "user", "enable", str(user_id))
    ipmitool(board, "lan", "set", str(LAN_CHANNEL), "arp", "interval", str(3 + turn))
    ipmitool(board, "lan", "set", str(LAN_CHANNEL), "snmp", f"across{turn}")
    ipmitool(board, "lan", "alert", "set", str(LAN_CHANNEL), str(DESTINATION + turn), "ipaddr", f"192.0.2.{70 + turn}")
    entry = set_filter(board, 1 + turn, ACTION_POWER_OFF, 0)
    record = [0x00, 0x00, 0x02, 0, 0, 0, 0, 0x41, 0x00, 0x04, 0x01, 0x30 + turn, 0x01, 0x59, 0x00, 0x00]
    code, added = raw(board, NETFN_STORAGE, CMD_ADD_SEL_ENTRY, *record)
    assert code == CC_OK and len(added) == 2, (code, added)
    return {"user": user_id, "filter": entry, "sel": (added, record)}


def read_back(board, turn, written, latest):
    """Checks what turn `turn` wrote; the channel's single-valued settings only when no later turn rewrote them."""
    user_id = written["user"]
    login = ipmitool_as(board, "raw", "0x06", "0x01", user=f"user{turn}", password=f"Across-pw-{turn}",
                        options=["-L", "OPERATOR"], check=False)
    assert login.returncode == 0, f"user {user_id} of turn {turn} did not log in on the {board.build} build"
    listing = ipmitool(board, "user", "list", str(LAN_CHANNEL)).stdout
    assert re.search(rf"^{user_id}\s+user{turn}\s+.*OPERATOR", listing, re.M), listing

    if latest:
        lan = ipmitool(board, "lan", "print", str(LAN_CHANNEL)).stdout
        assert re.search(rf"Gratituous ARP Intrvl\s*:\s*{3 + turn}\.0 seconds", lan), lan
        assert fields(lan).get("SNMP Community String") == f"across{turn}", lan
    alert = fields(ipmitool(board, "lan", "alert", "print", str(LAN_CHANNEL), str(DESTINATION + turn)).stdout)
    assert alert.get("Alert IP Address") == f"192.0.2.{70 + turn}", alert

    code, stored = raw(board, NETFN_SENSOR_EVENT, CMD_GET_PEF_CONFIG, PEF_PARAM_EVENT_FILTER, 1 + turn, 0)
    assert code == CC_OK and list(stored[2:]) == written["filter"], stored.hex()

    added, record = written["sel"]
    code, entry = raw(board, NETFN_STORAGE, CMD_GET_SEL_ENTRY, 0x00, 0x00, *added, 0x00, 0xFF)
    # The controller stamps the time of a system event record as it takes it.
    assert code == CC_OK and entry[2:4] == added and list(entry[9:]) == record[7:], entry.hex()
    listed = {int(row[0], 16) for row in table(ipmitool(board, "sel", "list").stdout)}
    assert int.from_bytes(added, "little") in listed, listed


def test_each_build_reads_what_the_other_wrote(tmp_path):
    require("ipmitool")
    state = tmp_path / "state"
    written = {}
    # The native build writes first; the ARM build reads that and writes its own; the native build reads both.
    for turn, build in enumerate([NATIVE, "arm", NATIVE]):
        board = started(state, build)
        try:
            for earlier, values in written.items():
                read_back(board, earlier, values, latest=earlier == max(written))
            if turn < 2:
                written[turn] = write(board, turn)
        finally:
            board.stop()
