"""LAN configuration as an administrator meets it with ipmitool over RMCP+: lan print and lan6 print read what
the board's interface really has; lan set and lan6 set change it and read back; address, mask and gateway set
in a row reach the interface together and RMCP follows them; refused values change nothing; and the frames the
channel's ARP settings ask for are seen on the far end of the board's veth."""
import ipaddress
import re
import os
import shutil
import subprocess

import pytest

from channels import Connection
from conftest import PROJECT, Board, _ports, wait_for
from test_lan import LAN_CHANNEL, NETFN_TRANSPORT, fields, ipmitool

BOARD_INTERFACE = "eth0"
PEER_INTERFACE = "eth0-peer"
CMD_SET_LAN_CONFIG = 0x01
CMD_GET_LAN_CONFIG = 0x02
NETFN_APP = 0x06
CMD_SET_CHANNEL_ACCESS = 0x40
CMD_GET_CHANNEL_ACCESS = 0x41
CC_INVALID_DATA_FIELD = 0xCC
# The apply waits 8 s after the last change; the rest is the rebind and the client's retries.
APPLY_SECONDS = 40


@pytest.fixture(scope="module")
def lan_board(tmp_path_factory):
    assert shutil.which("ipmitool"), "ipmitool is needed to configure the LAN channel"
    running = Board(tmp_path_factory.mktemp("lan-config") / "state", next(_ports))
    running.start()
    yield running
    running.stop()


def lan_print(board):
    return ipmitool(board, "lan", "print", str(LAN_CHANNEL)).stdout


def raw_set(board, parameter, *data):
    """Set LAN Configuration Parameters by ipmitool raw; the completion code."""
    result = ipmitool(board, "raw", hex(NETFN_TRANSPORT), hex(CMD_SET_LAN_CONFIG), str(LAN_CHANNEL), str(parameter),
                      *map(str, data), check=False)
    if result.returncode == 0:
        return 0
    code = re.search(r"rsp=0x([0-9a-f]{2})", result.stderr)
    assert code, result.stderr
    return int(code.group(1), 16)


def raw_get(board, parameter, set_selector=0, block=0):
    """Get LAN Configuration Parameters by ipmitool raw: the data after the revision byte, asked again while the
    channel answers busy (C0h), as it does while it applies a change."""
    def answered():
        result = ipmitool(board, "raw", hex(NETFN_TRANSPORT), hex(CMD_GET_LAN_CONFIG), str(LAN_CHANNEL),
                          str(parameter), str(set_selector), str(block), check=False)
        if result.returncode != 0:
            assert "rsp=0xc0" in result.stderr.lower(), f"get parameter {parameter}: {result.stderr}"
            return None
        return bytes(int(word, 16) for word in result.stdout.split())[1:]
    return wait_for(answered, APPLY_SECONDS, f"parameter {parameter} answered other than busy")


def lan_set(board, *words):
    """ipmitool lan set. It reads a parameter before it writes it, and gives up without a word when the read
    answers C0h, as reads do while the channel applies an earlier change: then it is asked again."""
    def went_through():
        result = ipmitool(board, "-v", "lan", "set", str(LAN_CHANNEL), *words, check=False)
        if result.returncode != 0:
            assert "Node busy" in result.stdout + result.stderr, f"lan set {' '.join(words)}: {result.stderr}"
            return None
        return result
    return wait_for(went_through, APPLY_SECONDS, f"lan set {' '.join(words)} went through")


def interface(board, family="-4"):
    return board.exec("ip", family, "addr", "show", BOARD_INTERFACE).stdout


def default_route(board):
    return board.exec("ip", "-4", "route", "show", "default").stdout.strip()


def test_lan_print_reads_what_the_interface_has(lan_board):
    info = fields(lan_print(lan_board))
    address = re.search(r"inet (\S+)/(\d+)", interface(lan_board))
    mac = re.search(r"link/ether (\S+)", lan_board.exec("ip", "link", "show", BOARD_INTERFACE).stdout)
    assert address and mac
    network = ipaddress.ip_interface(f"{address.group(1)}/{address.group(2)}")
    assert info.get("IP Address Source") == "Static Address", info
    assert info.get("IP Address") == address.group(1), info
    assert info.get("Subnet Mask") == str(network.netmask), info
    assert info.get("MAC Address") == mac.group(1), info
    assert default_route(lan_board).startswith(f"default via {info.get('Default Gateway IP')} "), info


def test_lan6_print_reads_the_ipv6_settings(lan_board):
    text = ipmitool(lan_board, "lan6", "print", str(LAN_CHANNEL)).stdout
    assert "IPv6/IPv4 Addressing Enables: both" in text, text
    assert re.search(r"IPv6 Static Address 0:\s+Enabled:\s+no", text), text


# ipmitool's words, and what lan print shows afterwards.
@pytest.mark.parametrize("command, shown", [
    (["auth", "ADMIN", "MD5"], r"Admin\s*:\s*MD5\s*$"),
    (["auth", "USER", "PASSWORD"], r"User\s*:\s*PASSWORD\s*$"),
    (["arp", "respond", "off"], r"BMC ARP Control\s*:\s*ARP Responses Disabled"),
    (["arp", "respond", "on"], r"BMC ARP Control\s*:\s*ARP Responses Enabled"),
    (["arp", "interval", "5"], r"Gratituous ARP Intrvl\s*:\s*5\.0 seconds"),
    (["bad_pass_thresh", "3", "1", "10", "20"],
     r"Bad Password Threshold\s*:\s*3\s+Invalid password disable\s*:\s*yes\s+Attempt Count Reset Int\.\s*:\s*100\s+"
     r"User Lockout Interval\s*:\s*200"),
])
def test_lan_set_reads_back(lan_board, command, shown):
    lan_set(lan_board, *command)
    text = lan_print(lan_board)
    assert re.search(shown, text, re.MULTILINE), text


def channel_access_mode(connection):
    code, data, _ = connection.request(NETFN_APP, CMD_GET_CHANNEL_ACCESS, bytes([LAN_CHANNEL, 0x40]))
    assert code == 0
    return data[0] & 0x07


def test_access_off_closes_the_channel_and_the_host_opens_it_again(lan_board):
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "access", "off")
    with Connection(lan_board, "kcs-host") as kcs:
        assert channel_access_mode(kcs) == 0
        refused = one_login(lan_board)
        assert refused.returncode != 0, refused.stdout
        # Always available, administrator at most: stored and in force.
        for volatile, limit in ((0x42, 0x44), (0x82, 0x84)):
            code, _, _ = kcs.request(NETFN_APP, CMD_SET_CHANNEL_ACCESS, bytes([LAN_CHANNEL, volatile, limit]))
            assert code == 0
        assert channel_access_mode(kcs) == 2
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "access", "on")
    assert ipmitool(lan_board, "mc", "info").returncode == 0


def one_login(board):
    """One quick login attempt, without ipmitool's retries."""
    return subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U", "admin",
                           "-f", str(board.state / "admin-password"), "-R", "1", "-N", "2", "mc", "info"],
                          capture_output=True, text=True, timeout=60)


# Parameter and data bytes that must be refused, and the lan print line they must leave as it was.
@pytest.mark.parametrize("parameter, data, line", [
    (3, [127, 0, 0, 5], "IP Address"),            # loopback
    (3, [224, 0, 0, 1], "IP Address"),            # multicast
    (6, [255, 0, 255, 0], "Subnet Mask"),         # not contiguous
    (12, [127, 0, 0, 1], "Default Gateway IP"),
    (7, [0, 0x40, 0x10], "IP Header"),            # a TTL of 0 would keep the RMCP sockets from being made
    (7, [0x40, 0x41, 0x10], "IP Header"),         # reserved flag bits
    (2, [0x14, 0x14, 0x14, 0x14, 0x14], "Auth Type Enable"),  # the OEM level takes no types
    (2, [0x16, 0x14, 0x14, 0x14, 0], "Auth Type Enable"),     # MD2
    (20, [0, 0x80], "802.1q VLAN ID"),            # VLAN on with ID 0
    (20, [0x00, 0x90], "802.1q VLAN ID"),         # ID 4096
])
def test_refused_values_change_nothing(lan_board, parameter, data, line):
    before = fields(lan_print(lan_board))
    assert raw_set(lan_board, parameter, *data) == CC_INVALID_DATA_FIELD
    assert fields(lan_print(lan_board)).get(line) == before.get(line)


GROUP_MAC = [0x01, 0x02, 0x03, 0x04, 0x05, 0x06]
UNICAST_MAC = [0x02, 0x11, 0x22, 0x33, 0x44, 0x55]


def packed(address):
    return list(ipaddress.ip_address(address).packed)


# Values no interface or router can run, of the LAN and OEM LAN parameters: each is refused and what the
# parameter reads stays as it was, rather than a 00h answer for a value the interface never takes.
@pytest.mark.parametrize("parameter, data", [
    (5, GROUP_MAC),                                    # the BMC's MAC
    (5, [0] * 6),
    (56, [0, 0x80, *packed("ff02::1"), 64, 0]),        # an enabled static IPv6 address
    (56, [0, 0x80, *packed("2001:db8::7"), 129, 0]),
    (56, [0, 0x80, *packed("::"), 64, 0]),
    (65, packed("ff02::1")),                           # static router 1
    (65, packed("::1")),
    (66, GROUP_MAC),
    (67, [129]),
    (69, packed("ff02::2")),                           # static router 2
    (70, GROUP_MAC),
    (0xC6, [0, 0]),                                    # MTU
    (0xC7, GROUP_MAC),                                 # OEM MAC
    (0xCB, [192, 0, 2, 9, 255, 0, 255, 0]),            # OEM address and mask
    (0xCB, [127, 0, 0, 9, 255, 255, 255, 0]),
    (0xD5, [1]),                                       # a configuration of its own for a second mode it lacks
    (0xD5, [2]),                                       # setting synchronisation
])
def test_values_the_interface_cannot_run_are_refused(lan_board, parameter, data):
    before = raw_get(lan_board, parameter)
    assert raw_set(lan_board, parameter, *data) == CC_INVALID_DATA_FIELD
    assert raw_get(lan_board, parameter) == before


@pytest.mark.parametrize("parameter, data, shown", [
    (65, packed("2001:db8::1"), packed("2001:db8::1")),
    (66, UNICAST_MAC, UNICAST_MAC),
    (67, [48], [48]),
    (68, packed("2001:db8::"), packed("2001:db8::")),
])
def test_static_router_values_read_back_as_set(lan_board, parameter, data, shown):
    assert raw_set(lan_board, parameter, *data) == 0
    assert raw_get(lan_board, parameter) == bytes(shown)


def test_the_duid_set_is_the_one_the_oem_parameter_reads(lan_board):
    duid = bytes([0x00, 0x03, 0x00, 0x01, *UNICAST_MAC, 0x5a])
    assert raw_set(lan_board, 58, 0, 0, len(duid), *duid, *[0] * (15 - len(duid))) == 0
    assert raw_get(lan_board, 0xC2) == bytes([len(duid)]) + duid


def test_ipv6_traffic_is_on_or_off(lan_board):
    assert raw_set(lan_board, 27, 2) == CC_INVALID_DATA_FIELD


def test_lan6_set_static_address_and_enables(lan_board):
    ipmitool(lan_board, "lan6", "set", str(LAN_CHANNEL), "nolock", "static_addr", "0", "enable", "2001:db8::5", "64")
    wait_for(lambda: "inet6 2001:db8::5/64" in interface(lan_board, "-6"), APPLY_SECONDS,
             "the static IPv6 address reached the interface")
    text = ipmitool(lan_board, "lan6", "print", str(LAN_CHANNEL)).stdout
    assert re.search(r"IPv6 Static Address 0:\s+Enabled:\s+yes\s+Address:\s+2001:db8::5/64", text), text

    def enables():
        shown = ipmitool(lan_board, "lan6", "print", str(LAN_CHANNEL), check=False).stdout
        return re.search(r"Addressing Enables: (\w+)", shown).group(1)

    for value in ("ipv4", "both"):
        ipmitool(lan_board, "lan6", "set", str(LAN_CHANNEL), "nolock", "enables", value)
        wait_for(lambda: enables() == value, APPLY_SECONDS, f"the addressing enables read back {value}")


def test_vlan_settings_are_kept_while_the_untagged_address_keeps_answering(lan_board):
    # This kernel has no 802.1Q links: the board keeps the VLAN as a setting and the channel stays reachable.
    def vlan():
        info = fields(lan_print(lan_board))
        return info.get("802.1q VLAN ID"), info.get("802.1q VLAN Priority")

    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "vlan", "id", "5")
    wait_for(lambda: vlan()[0] == "5", APPLY_SECONDS, "VLAN 5 read back")
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "vlan", "priority", "3")
    wait_for(lambda: vlan() == ("5", "3"), APPLY_SECONDS, "VLAN priority 3 read back")
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "vlan", "id", "off")
    wait_for(lambda: vlan()[0] == "Disabled", APPLY_SECONDS, "the VLAN read back off")
    # A priority while the VLAN is off is accepted and changes nothing.
    assert raw_set(lan_board, 21, 6) == 0
    assert vlan() == ("Disabled", "3")
    assert ipmitool(lan_board, "mc", "info").returncode == 0


# A Python AF_PACKET socket on the far end of the board's veth: it counts gratuitous ARPs from the board, or asks
# for an address and reports whether an answer came. Written for `./run exec`, which has the machine's python3.
ARP_PROBE = r"""
import socket, struct, sys, time
mode, seconds = sys.argv[1], float(sys.argv[2])
s = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0806))
s.bind((sys.argv[3], 0))
mine = s.getsockname()[4]
if mode == "ask":
    asked = socket.inet_aton(sys.argv[4])
    body = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, mine, bytes(4), bytes(6), asked)
    s.send(b"\xff" * 6 + mine + b"\x08\x06" + body)
deadline = time.monotonic() + seconds
while time.monotonic() < deadline:
    s.settimeout(max(0.01, deadline - time.monotonic()))
    try:
        frame = s.recv(2048)
    except socket.timeout:
        break
    op, sha, spa, tha, tpa = struct.unpack("!6xH6s4s6s4s", frame[14:42])
    if mode == "ask" and op == 2 and spa == asked:
        print("reply", sha.hex(":"))
        sys.exit(0)
    if mode == "listen" and op == 1 and spa == tpa and frame[:6] == b"\xff" * 6:
        print("gratuitous", sha.hex(":"), socket.inet_ntoa(spa), flush=True)
"""


def arp_probe(board, *arguments):
    return board.exec("python3", "-c", ARP_PROBE, *arguments, check=False).stdout.splitlines()


def board_address_and_mac(board):
    info = fields(lan_print(board))
    return info["IP Address"], info["MAC Address"]


def test_gratuitous_arps_are_seen_on_the_veth(lan_board):
    address, mac = board_address_and_mac(lan_board)
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "arp", "interval", "2")
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "arp", "generate", "on")
    try:
        seen = arp_probe(lan_board, "listen", "7", PEER_INTERFACE)
    finally:
        ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "arp", "generate", "off")
    assert seen.count(f"gratuitous {mac} {address}") >= 2, seen


@pytest.mark.parametrize("respond, answered", [("off", False), ("on", True)])
def test_arp_requests_are_answered_as_the_channel_says(lan_board, respond, answered):
    address, mac = board_address_and_mac(lan_board)
    ipmitool(lan_board, "lan", "set", str(LAN_CHANNEL), "arp", "respond", respond)
    seen = arp_probe(lan_board, "ask", "3", PEER_INTERFACE, address)
    assert seen == ([f"reply {mac}"] if answered else []), seen


def test_address_mask_and_gateway_are_applied_together_and_rmcp_follows(tmp_path):
    assert shutil.which("ipmitool"), "ipmitool is needed to configure the LAN channel"
    board = Board(tmp_path / "state", next(_ports))
    board.start()
    try:
        assert raw_set(board, 3, 127, 0, 0, 9) == CC_INVALID_DATA_FIELD
        for parameter, value in ((3, "10.1.2.7"), (6, "255.255.0.0"), (12, "10.1.0.1")):
            assert raw_set(board, parameter, *ipaddress.ip_address(value).packed) == 0

        # The first view that shows the new address shows the new mask and gateway too.
        shown = wait_for(lambda: (lambda text: text if "10.1.2.7" in text else None)(
            interface(board) + default_route(board)), APPLY_SECONDS, "the new address reached the interface")
        assert "inet 10.1.2.7/16 " in shown and "default via 10.1.0.1 " in shown, shown
        assert "192.0.2.2" not in shown, shown

        info = fields(lan_print(board))
        assert (info.get("IP Address"), info.get("Subnet Mask"), info.get("Default Gateway IP")) == \
            ("10.1.2.7", "255.255.0.0", "10.1.0.1"), info
        # RMCP answers at the new address inside the board, and the published port follows it.
        # The password reaches the client inside the board through its environment, never its command line.
        password = (board.state / "admin-password").read_text().strip()
        inside = subprocess.run([str(PROJECT / "run"), "exec", "--state", str(board.state), "--", "ipmitool", "-I",
                                 "lanplus", "-H", "10.1.2.7", "-p", str(board.port), "-U", "admin", "-E", "mc", "info"],
                                capture_output=True, text=True, timeout=60, env={**os.environ, "IPMI_PASSWORD": password})
        assert inside.returncode == 0 and "Device ID" in inside.stdout, inside.stderr
    finally:
        board.stop()


IPV6_MINIMUM_MTU = 1280
OEM_MTU, OEM_IPV6_STATE, ADDRESSING_ENABLES = 0xC6, 0xC9, 51
ENABLES_IPV4_ONLY, ENABLES_BOTH = 0, 2


def mtu_bytes(mtu):
    return [mtu & 0xFF, mtu >> 8]


def link_mtu(board):
    return int(re.search(r" mtu (\d+) ", board.exec("ip", "link", "show", BOARD_INTERFACE).stdout).group(1))


def test_ipv6_is_never_on_with_an_mtu_it_cannot_run(tmp_path):
    """The kernel takes IPv6 off an interface whose MTU is below 1280: such an MTU is refused while IPv6 is
    on, and IPv6 while the MTU is below it; with IPv6 off the MTU is the operator's to choose."""
    assert shutil.which("ipmitool"), "ipmitool is needed to configure the LAN channel"
    board = Board(tmp_path / "state", next(_ports))
    board.start()
    try:
        assert raw_get(board, OEM_IPV6_STATE) == bytes([1])
        mtu = raw_get(board, OEM_MTU)
        assert raw_set(board, OEM_MTU, *mtu_bytes(IPV6_MINIMUM_MTU - 1)) == CC_INVALID_DATA_FIELD
        assert raw_get(board, OEM_MTU) == mtu

        assert raw_set(board, ADDRESSING_ENABLES, ENABLES_IPV4_ONLY) == 0
        wait_for(lambda: raw_get(board, OEM_IPV6_STATE) == bytes([0]), APPLY_SECONDS, "IPv6 went off")
        assert raw_set(board, OEM_MTU, *mtu_bytes(IPV6_MINIMUM_MTU - 1)) == 0
        wait_for(lambda: link_mtu(board) == IPV6_MINIMUM_MTU - 1, APPLY_SECONDS, "the MTU reached the interface")
        for parameter, value in ((OEM_IPV6_STATE, 1), (ADDRESSING_ENABLES, ENABLES_BOTH)):
            assert raw_set(board, parameter, value) == CC_INVALID_DATA_FIELD, f"IPv6 on by parameter {parameter}"
        assert raw_get(board, OEM_IPV6_STATE) == bytes([0])

        assert raw_set(board, OEM_MTU, *mtu_bytes(IPV6_MINIMUM_MTU)) == 0
        assert raw_set(board, OEM_IPV6_STATE, 1) == 0, "IPv6 with the MTU staged at its minimum"
        wait_for(lambda: raw_get(board, OEM_IPV6_STATE) == bytes([1]) and "inet6 fe80:" in interface(board, "-6"),
                 APPLY_SECONDS, "IPv6 came back on the interface")
        assert link_mtu(board) == IPV6_MINIMUM_MTU
    finally:
        board.stop()
