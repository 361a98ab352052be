"""The management controller as ipmitool and bmc-info see it over LAN: its identity, GUID and self test, the
system information strings, and a Cold Reset after which the board answers again with its settings."""
import pytest

from clients import free_port, freeipmi, require
from conftest import Board, wait_for
from test_lan import fields, ipmitool

# A Cold Reset keeps answering for a while, then the firmware starts again.
RESTART_SECONDS = 90


@pytest.fixture(scope="module")
def controller_board(tmp_path_factory):
    require("ipmitool", "bmc-info")
    running = Board(tmp_path_factory.mktemp("controller") / "state", free_port())
    running.start()
    yield running
    running.stop()


def test_identity_guid_and_self_test(controller_board):
    info = fields(ipmitool(controller_board, "mc", "info").stdout)
    assert info["IPMI Version"] == "2.0"
    assert info["Manufacturer ID"] == "32473"
    assert "passed" in ipmitool(controller_board, "mc", "selftest").stdout
    guid = ipmitool(controller_board, "mc", "guid").stdout
    assert "GUID" in guid
    assert "32473" in freeipmi(controller_board, "bmc-info").stdout


@pytest.mark.parametrize("name, value", [("system_name", "rack7-node3"), ("primary_os_name", "Debian GNU/Linux"),
                                         ("os_name", "Debian 12")])
def test_system_information_reads_back(controller_board, name, value):
    ipmitool(controller_board, "mc", "setsysinfo", name, value)
    assert ipmitool(controller_board, "mc", "getsysinfo", name).stdout.strip() == value


def test_cold_reset_comes_back_with_the_settings(controller_board):
    ipmitool(controller_board, "mc", "setsysinfo", "system_name", "before-reset")
    starts = controller_board.text().count("Calling Init Function SELInit")
    assert "cold reset" in ipmitool(controller_board, "mc", "reset", "cold").stdout.lower()
    wait_for(lambda: controller_board.text().count("Calling Init Function SELInit") > starts, RESTART_SECONDS,
             "the firmware started again")

    def answers():
        result = ipmitool(controller_board, "mc", "getsysinfo", "system_name", check=False)
        return result.returncode == 0 and result.stdout.strip()

    assert wait_for(answers, RESTART_SECONDS, "the restarted controller answered") == "before-reset"
