"""The FreeIPMI tools and raw ipmitool requests as the system tests run them against a board's published port:
FreeIPMI reads the administrator's account from a private configuration file, never from its command line, and
keeps its SDR cache beside the board's state folder so that no other board's cache is ever used."""
import os
import re
import shutil
import socket
import subprocess

import pytest

from test_lan import ipmitool

FREEIPMI_TOOLS = ("bmc-info", "ipmi-sel", "ipmi-sensors", "ipmi-fru", "ipmi-chassis", "ipmipower")


def free_port():
    """A UDP port of 127.0.0.1 that nothing holds now: boards of other worktrees may run beside these tests."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def require(*tools):
    """Fails the test, never skips it, when a client it needs is not installed."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        pytest.fail(f"these clients are needed and missing: {', '.join(missing)}")


def _freeipmi_files(board):
    config = board.state.parent / "freeipmi.conf"
    cache = board.state.parent / "sdr-cache"
    if not config.exists():
        password = (board.state / "admin-password").read_text().strip()
        descriptor = os.open(config, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as out:
            out.write(f"driver-type LAN_2_0\nusername admin\npassword {password}\nprivilege-level ADMIN\n")
        cache.mkdir(mode=0o700, exist_ok=True)
    return config, cache


def freeipmi(board, tool, *options, check=True):
    """One FreeIPMI tool over RMCP+ on the board's published port."""
    config, cache = _freeipmi_files(board)
    command = [tool, f"--config-file={config}", "-h", f"127.0.0.1:{board.port}", *options]
    if tool in ("ipmi-sel", "ipmi-sensors", "ipmi-fru"):
        command.append(f"--sdr-cache-directory={cache}")
    result = subprocess.run(command, capture_output=True, text=True, timeout=90)
    if check:
        assert result.returncode == 0, f"{tool} {' '.join(options)}: {result.stdout}{result.stderr}"
    return result


def raw(board, netfn, cmd, *data):
    """A raw request through ipmitool: (completion code, response bytes)."""
    result = ipmitool(board, "raw", f"0x{netfn:02x}", f"0x{cmd:02x}", *(f"0x{b:02x}" for b in data), check=False)
    if result.returncode == 0:
        return 0x00, bytes(int(word, 16) for word in result.stdout.split())
    code = re.search(r"rsp=0x([0-9a-f]{2})", result.stderr.lower())
    assert code, f"raw 0x{netfn:02x} 0x{cmd:02x} failed without a completion code: {result.stderr}"
    return int(code.group(1), 16), b""


def table(text):
    """The rows of a FreeIPMI or ipmitool table: each line split at "|" into stripped cells."""
    return [[cell.strip() for cell in line.split("|")] for line in text.splitlines() if "|" in line]
