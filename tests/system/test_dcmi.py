"""DCMI as data-center tools use it: ipmitool's discovery, sensors, asset tag, identifier, temperatures,
configuration parameters and thermal policy, FreeIPMI's capabilities, asset tag and identifier; a thermal limit
below the inlet temperature logs its event and powers the host off; the bootstrap credentials of the host
interface go to the host's KCS only."""
import os
import re
import subprocess

import pytest

from channels import Connection
from clients import free_port, freeipmi, require
from conftest import Board, wait_for
from test_lan import fields, ipmitool, sel_listing

CC_OK, CC_BOOTSTRAP_OFF, CC_PRIVILEGE = 0x00, 0x80, 0xD4
NETFN_DCMI = 0x2C
SWITCH_SECONDS = 45


@pytest.fixture(scope="module")
def dcmi_board(tmp_path_factory):
    require("ipmitool", "ipmi-dcmi")
    running = Board(tmp_path_factory.mktemp("dcmi") / "state", free_port())
    running.start()
    yield running
    running.stop()


def dcmi(board, *command, check=True):
    return ipmitool(board, "dcmi", *command, check=check).stdout


def test_discover_reports_the_lan_channels_and_the_sel(dcmi_board):
    out = dcmi(dcmi_board, "discover")
    assert "In-band KCS channel available" in out, out
    assert "Primary LAN channel number: 1 is available" in out, out
    assert "Secondary LAN channel number: 9 is available" in out, out
    assert re.search(r"\b\d+ SEL entries", out), out


def test_freeipmi_reads_the_capabilities(dcmi_board):
    info = fields(freeipmi(dcmi_board, "ipmi-dcmi", "--get-dcmi-capability-info").stdout)
    # The conformance field, as ipmi-dcmi names it: version 1.5, from the answer's major and minor bytes.
    conformance = [value for key, value in info.items() if key.endswith("Conformance")]
    assert conformance == ["1.5"], info
    assert info.get("Primary LAN Out-of-band Channel Number") == "1", info
    assert info.get("Serial Out-of-band TMODE Capability Channel Number") == "2", info


def test_sensors_and_temperatures_show_the_inlet_sensor(dcmi_board):
    sensors = dcmi(dcmi_board, "sensors")
    assert re.search(r"Inlet: 1 temperature sensor found:\s*\n\s*Record ID 0x0002: Inlet Temp", sensors), sensors
    assert "CPU: 0 temperature sensor found" in sensors, sensors
    readings = dcmi(dcmi_board, "get_temp_reading")
    assert re.search(r"Inlet air temperature\(40h\)\s+1\s+\+\d+ C", readings), readings


def test_asset_tag_written_by_one_client_is_read_by_both(dcmi_board):
    assert "Set Asset Tag: rack-42-slot-7" in dcmi(dcmi_board, "set_asset_tag", "rack-42-slot-7")
    assert "Asset tag: rack-42-slot-7" in dcmi(dcmi_board, "asset_tag")
    freeipmi(dcmi_board, "ipmi-dcmi", "--set-asset-tag=row-3")
    assert freeipmi(dcmi_board, "ipmi-dcmi", "--get-asset-tag").stdout.strip() == "row-3"
    assert "Asset tag: row-3" in dcmi(dcmi_board, "asset_tag"), "a shorter write ends the tag"


def test_identifier_becomes_the_host_name_and_is_kept(dcmi_board):
    mac = fields(ipmitool(dcmi_board, "lan", "print", "1").stdout)["MAC Address"]
    default = "DCMI" + mac.replace(":", "").upper()
    assert f"String: {default}" in dcmi(dcmi_board, "get_mc_id_string"), "none stored: made from the MAC address"
    dcmi(dcmi_board, "set_mc_id_string", "bmc-rack-07")
    assert "String: bmc-rack-07" in dcmi(dcmi_board, "get_mc_id_string")
    assert dcmi_board.exec("hostname").stdout.strip() == "bmc-rack-07"
    freeipmi(dcmi_board, "ipmi-dcmi", "--set-management-controller-identifier-string=bmc-08")
    out = freeipmi(dcmi_board, "ipmi-dcmi", "--get-management-controller-identifier-string").stdout
    assert out.strip() == "bmc-08", out


def test_configuration_parameters_are_set_and_read_back(dcmi_board):
    before = fields(dcmi(dcmi_board, "get_conf_param"))
    assert before.get("Initial timeout interval") == "4 seconds", before
    dcmi(dcmi_board, "set_conf_param", "timeout", "200")
    dcmi(dcmi_board, "set_conf_param", "retry", "30")
    after = fields(dcmi(dcmi_board, "get_conf_param"))
    assert after.get("Server contact timeout interval") == "200 seconds", after
    assert after.get("Server contact retry interval") == "30 seconds", after


def thermal_policy(board, actions, limit, seconds):
    out = dcmi(board, "thermalpolicy", "set", "0x37", "1", "volatile", *actions, str(limit), str(seconds))
    assert "successfully set" in out, out


def temperature_events(board):
    """The SEL's temperature events of the inlet sensor; none while the SEL is busy (C0h), as when an event is
    being added."""
    result = sel_listing(board, "elist")
    if result is None:
        return []
    return [line for line in result.stdout.splitlines() if "Temperature #0x01" in line]


def power_is(board):
    return ipmitool(board, "power", "status").stdout.split()[-1]


def power_on(board):
    if power_is(board) != "on":
        ipmitool(board, "power", "on")
    wait_for(lambda: power_is(board) == "on", SWITCH_SECONDS, "the host powered on")


def test_thermal_limits_log_power_off_and_are_kept(tmp_path):
    require("ipmitool")
    board = Board(tmp_path / "state", free_port())
    board.start()
    try:
        policy = dcmi(board, "thermalpolicy", "get", "0x37", "1")
        assert re.search(r"Temperature Limit\s+255 degrees", policy), policy
        power_on(board)
        # The inlet sits at room temperature: a limit of 20 degrees is exceeded from the first reading on.
        thermal_policy(board, ["nopoweroff", "sel"], 20, 2)
        wait_for(lambda: len(temperature_events(board)) == 1, 20, "the thermal event in the SEL")
        assert power_is(board) == "on", "a SEL-only limit leaves the host on"
        # Above the reading: no excursion, and the setting outlives a restart.
        thermal_policy(board, ["nopoweroff", "sel"], 100, 2)
        board.stop()
        board.start()
        assert re.search(r"Temperature Limit\s+100 degrees", dcmi(board, "thermalpolicy", "get", "0x37", "1"))
        power_on(board)
        thermal_policy(board, ["poweroff", "sel"], 21, 2)
        wait_for(lambda: power_is(board) == "off", SWITCH_SECONDS, "the thermal limit powered the host off")
        wait_for(lambda: len(temperature_events(board)) == 2, 20, "the second thermal event in the SEL")
    finally:
        board.stop()


def bootstrap(board, via, control=0xA5):
    with Connection(board, via) as connection:
        code, data, _ = connection.request(NETFN_DCMI, 0x02, bytes([0x52, control]))
    return code, data


def test_bootstrap_credentials_go_to_the_host_alone(tmp_path):
    require("ipmitool")
    board = Board(tmp_path / "state", free_port())
    board.start("--set", "CredentialBootstrappingEnabled=1")
    try:
        refused = ipmitool(board, "raw", "0x2c", "0x02", "0x52", "0xa5", check=False)
        assert "rsp=0xd4" in refused.stderr.lower(), refused.stderr
        code, data = bootstrap(board, "kcs-host", control=0x00)
        assert code == CC_OK and len(data) == 33 and data[0] == 0x52, (code, data)
        user = data[1:17].rstrip(b"\0").decode()
        password = data[17:33].rstrip(b"\0").decode()
        assert user and len(password) == 16, data
        log = board.text() + (board.state / "log").read_text(errors="replace")
        assert password not in log, "the password reached a trace"
        assert bootstrap(board, "kcs-host")[0] == CC_BOOTSTRAP_OFF, "control 00h ended bootstrapping"

        def logs_in():
            login = subprocess.run(["ipmitool", "-I", "lanplus", "-H", "127.0.0.1", "-p", str(board.port), "-U",
                                    user, "-E", "mc", "info"], capture_output=True, text=True, timeout=60,
                                   env={**os.environ, "IPMI_PASSWORD": password})
            return login.returncode == 0

        # The controller learns of the account through the framework's account-change event.
        wait_for(logs_in, 20, "the bootstrap account logged in over the LAN")
    finally:
        board.stop()


def answer_code(board, *request):
    """The completion code ipmitool reports for a raw request, 0 for an answer."""
    result = ipmitool(board, "raw", *request, check=False)
    if result.returncode == 0:
        return CC_OK
    found = re.search(r"rsp=0x([0-9a-f]{2})", result.stderr.lower())
    assert found, result.stderr
    return int(found.group(1), 16)


def test_modes_choose_their_tables(tmp_path, monkeypatch):
    """The platform name decides without a mode file; the file's first character decides otherwise."""
    require("ipmitool")
    get_event_receiver, capabilities = ("0x04", "0x01"), ("0x2c", "0x01", "0xdc", "0x01")
    mode_file = tmp_path / "state" / "flash" / "data0" / "BMC_Data" / "dcmi"
    board = Board(tmp_path / "state", free_port())
    monkeypatch.setenv("YOR_PLATFORM", "Rodane-pass1")
    board.start()
    try:
        assert not mode_file.exists(), "the platform name decides, so the board writes no mode file"
        assert answer_code(board, *capabilities) == CC_OK
        assert answer_code(board, *get_event_receiver) == CC_OK, "DCMI beside the standard commands"
        board.stop()
        monkeypatch.delenv("YOR_PLATFORM")
        mode_file.write_text("1\n")
        board.start()
        assert answer_code(board, *capabilities) == CC_OK
        assert answer_code(board, *get_event_receiver) == 0xC1, "DCMI only: the master table is not searched"
        assert "Primary LAN channel number: 1 is available" in dcmi(board, "discover")
        board.stop()
        mode_file.write_text("0")
        board.start()
        assert answer_code(board, *capabilities) == 0xC1, "DCMI off"
        assert answer_code(board, "0x2c", "0x01", "0x52", "0x01") != 0xC1, "the host interface's group is served"
        assert answer_code(board, *get_event_receiver) == CC_OK
    finally:
        board.stop()
