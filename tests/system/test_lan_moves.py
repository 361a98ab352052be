"""Moving the BMC to another subnet as an administrator types it, one ipmitool command at a time, each applied
before the next: in every order the interface ends on the new address, mask and default route, and lan print
reads what it runs. A LAN reset to defaults then brings the interface itself back to the default address."""
import itertools
import re
import shutil
import subprocess

import pytest

from conftest import Board, _ports, wait_for
from test_lan import LAN_CHANNEL, fields, ipmitool
from test_lan_config import APPLY_SECONDS, default_route, interface, lan_print, lan_set
from test_oem import oem

RESET_LAN_MODULE = 2
DEFAULT = ("192.0.2.2", "255.255.255.0", "192.0.2.1")


@pytest.fixture(scope="module")
def moving_board(tmp_path_factory):
    assert shutil.which("ipmitool"), "ipmitool is needed to configure the LAN channel"
    running = Board(tmp_path_factory.mktemp("lan-moves") / "state", next(_ports))
    running.start()
    yield running
    running.stop()


def prefix_of(mask):
    return sum(bin(int(octet)).count("1") for octet in mask.split("."))


def runs(board, address, mask, gateway):
    """The interface has the address with the mask and a default route via the gateway."""
    return f"inet {address}/{prefix_of(mask)} " in interface(board) and \
        default_route(board).startswith(f"default via {gateway} ")


def reads(board):
    info = fields(lan_print(board))
    return info.get("IP Address"), info.get("Subnet Mask"), info.get("Default Gateway IP")


def typed_address(board, address):
    """`ipmitool lan set ipaddr` as typed, left running. The new address ends the session it was typed in (the
    relay reaches the new address from a new socket, which the session does not know), so ipmitool waits in
    vain for the read-back: its status says nothing, the interface does, and it is stopped once that shows."""
    return subprocess.Popen(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin",
                             "-f", str(board.state / "admin-password"), "lan", "set", str(LAN_CHANNEL), "ipaddr",
                             address], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


# Each step is what the administrator types, then what the interface runs and lan print reads once applied.
def step(board, word, target):
    address, mask, gateway = target
    typing = None
    if word == "ipaddr":
        typing = typed_address(board, address)
        applied = lambda: re.search(rf"inet {re.escape(address)}/", interface(board)) and reads(board)[0] == address
    elif word == "netmask":
        lan_set(board, "netmask", mask)
        applied = lambda: re.search(rf"inet \S+/{prefix_of(mask)} ", interface(board)) and reads(board)[1] == mask
    else:
        lan_set(board, "defgw", "ipaddr", gateway)
        applied = lambda: reads(board)[2] == gateway
    try:
        wait_for(applied, APPLY_SECONDS, lambda: f"{word} {target} was applied: {interface(board)} {reads(board)}")
    finally:
        if typing:
            typing.kill()
            typing.wait()


ORDERS = list(itertools.permutations(("ipaddr", "netmask", "defgw")))
# Each order moves to a subnet that neither the address nor the gateway before it belongs to.
TARGETS = [("172.16.5.9", "255.255.0.0", "172.16.5.1"), ("10.20.0.9", "255.255.255.0", "10.20.0.1"),
           ("172.31.7.9", "255.255.254.0", "172.31.6.1"), ("10.40.1.9", "255.255.0.0", "10.40.0.1"),
           ("198.51.100.9", "255.255.255.0", "198.51.100.1"), ("10.60.2.9", "255.255.255.128", "10.60.2.1")]


@pytest.mark.parametrize("order, target", zip(ORDERS, TARGETS), ids=["-".join(order) for order in ORDERS])
def test_a_subnet_move_typed_one_command_at_a_time(moving_board, order, target):
    for word in order:
        step(moving_board, word, target)
    wait_for(lambda: runs(moving_board, *target), APPLY_SECONDS,
             lambda: f"the interface ran {target}: {interface(moving_board)} {default_route(moving_board)}")
    assert reads(moving_board) == target
    assert ipmitool(moving_board, "mc", "info").returncode == 0


def test_a_lan_reset_brings_the_interface_back_to_its_defaults(moving_board):
    step(moving_board, "ipaddr", ("10.70.0.9", None, None))
    assert oem(moving_board, 0x0A01, RESET_LAN_MODULE, 0, 0, 0) == (0x00, b"\x00")
    wait_for(lambda: runs(moving_board, *DEFAULT), APPLY_SECONDS,
             lambda: f"the interface ran the defaults: {interface(moving_board)} {default_route(moving_board)}")
    wait_for(lambda: reads(moving_board) == DEFAULT, APPLY_SECONDS, lambda: f"lan print read {reads(moving_board)}")
    info = fields(lan_print(moving_board))
    assert info.get("IP Address Source") == "Static Address", info
