"""A request travels: every external channel and the local socket inside the board serve Get Device ID; the
table search answers unknown commands and wrong lengths; damaged frames get the answer or the silence of
their channel and leave it serving; a burst beyond the request queue is refused with C0h; Send Message
reaches the IPMB satellite and its answer comes back to the KCS client, IPMB requester or LAN session that
asked; a command the firewall disables is refused on its channel alone, also after a restart; a password set
from the host shows nowhere."""
import subprocess

import pytest

from channels import (BMC, CC_BUSY, CC_CHECKSUM, CC_INVALID_COMMAND, CC_LENGTH, CC_OK, CC_PRIVILEGE, CC_TIMEOUT,
                      CHANNEL_NUMBER, CMD_GET_COMMAND_ENABLES, CMD_GET_DEVICE_GUID, CMD_GET_DEVICE_ID,
                      CMD_GET_SELF_TEST, CMD_SEND_MESSAGE, CMD_SET_COMMAND_ENABLES, CMD_UNKNOWN, EXTERNAL, NETFN_APP,
                      OWN, Connection, get_device_id, raw)
from conftest import Board, _ports, wait_for
from lan_client import CMD_SET_PRIVILEGE as CMD_SET_SESSION_PRIVILEGE
from lan_client import PRIV_ADMIN, Lan, PlusSession, ipmi_response, plus_payload

MAX_REQUEST_DATA = 245


@pytest.fixture(scope="module")
def shared_board(tmp_path_factory):
    """One board for the tests that change nothing it stores."""
    running = Board(tmp_path_factory.mktemp("channels") / "state", next(_ports))
    running.start()
    yield running
    running.stop()


def test_get_device_id_is_the_same_on_every_channel(shared_board):
    answers = {via: get_device_id(shared_board, via) for via in EXTERNAL}
    code, data = answers["kcs-host"]
    assert code == CC_OK and len(data) >= 11, answers
    assert all(answer == (CC_OK, data) for answer in answers.values()), answers


# Sends each datagram given in hex to the local socket and prints every answer in hex, up to the answer to
# the last one.
IPC_CLIENT = r"""
import os, socket, sys
client = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
client.bind("/tmp/ipc-test-%d" % os.getpid())
client.settimeout(10)
requests = [bytes.fromhex(text) for text in sys.argv[1:]]
for request in requests:
    client.sendto(request, "/tmp/IPMIIPCSock")
while True:
    answer = client.recv(512)
    print(answer.hex())
    if answer[0] == requests[-1][0]:
        break
"""
NO_RESPONSE_TAG = 1


def ipc_exchange(board, *requests):
    return [bytes.fromhex(line) for line in board.exec("python3", "-c", IPC_CLIENT,
                                                       *(r.hex() for r in requests)).stdout.split()]


def test_the_local_socket_inside_the_board_answers_get_device_id(shared_board):
    _, expected = get_device_id(shared_board, "kcs-host")
    tag = 0x5A
    silent = bytes([NO_RESPONSE_TAG, 5, 0, NETFN_APP << 2, CMD_GET_SELF_TEST])
    request = bytes([tag, 5, 0, NETFN_APP << 2, CMD_GET_DEVICE_ID])
    # Tag echoed; length of the whole datagram; response NetFn and command; completion code, data. Tag 1
    # asked for no answer.
    assert ipc_exchange(shared_board, silent, request) == [
        bytes([tag, 6 + len(expected), 0, (NETFN_APP + 1) << 2, CMD_GET_DEVICE_ID, CC_OK]) + expected]


def test_each_kcs_client_gets_its_own_answer(shared_board):
    with Connection(shared_board, "kcs-host") as first, Connection(shared_board, "kcs-host") as second:
        first.send(first.packet(NETFN_APP, CMD_GET_DEVICE_ID))
        second.send(second.packet(NETFN_APP, CMD_UNKNOWN))
        assert [answer[1:3] for answer in second.collect(lambda answer: True)] == [(CMD_UNKNOWN, CC_INVALID_COMMAND)]
        assert [answer[1:3] for answer in first.collect(lambda answer: True)] == [(CMD_GET_DEVICE_ID, CC_OK)]


@pytest.mark.parametrize("via", EXTERNAL)
@pytest.mark.parametrize("cmd, data, code", [
    (CMD_UNKNOWN, b"", CC_INVALID_COMMAND),
    (CMD_GET_DEVICE_ID, b"\x00", CC_LENGTH),
], ids=["unknown-command", "wrong-length"])
def test_the_table_search_refuses(shared_board, via, cmd, data, code):
    with Connection(shared_board, via) as connection:
        assert connection.request(NETFN_APP, cmd, data)[:2] == (code, b"")


def kcs(netfn, cmd, data):
    return raw.kcs_request(netfn, cmd, data)


def ipmb_damaged(damage):
    frame = bytearray(raw.ipmb_frame(BMC, NETFN_APP, CMD_GET_SELF_TEST, b"", 1))
    if damage == "checksum 1":
        frame[2] ^= 0x01
    elif damage == "checksum 2":
        frame[-1] ^= 0x01
    else:
        frame = frame[:6]
    return bytes(frame)


def unknown_with(data_bytes):
    return NETFN_APP, CMD_UNKNOWN, bytes(data_bytes)


# What a damaged or borderline packet gets on each channel: the completion codes of its answers, empty for
# silence. None of them is a Get Device ID, which the good request after it is.
FRAME_CASES = [
    # KCS: a message is NetFn/LUN, command, data; the driver's tag makes it at least 3 bytes.
    *[(via, name, packet, codes) for via in ("kcs-host", "kcs-smm") for name, packet, codes in [
        ("empty", b"", []),
        ("netfn only", bytes([NETFN_APP << 2]), []),
        ("245 data bytes", kcs(*unknown_with(b"\x00" * MAX_REQUEST_DATA)), [CC_INVALID_COMMAND]),
        ("246 data bytes", kcs(*unknown_with(b"\x00" * (MAX_REQUEST_DATA + 1))), [CC_LENGTH]),
        ("cut by the driver", kcs(*unknown_with(b"\x00" * 300)), [CC_LENGTH]),
    ]],
    # Mailbox: reads under 9 bytes and headers that announce no whole frame are dropped; a wrong checksum
    # is answered 7Eh; more data than a request may carry C7h.
    ("mailbox", "5-byte read", raw.mailbox_frame(NETFN_APP, CMD_GET_SELF_TEST, b"")[:5], []),
    ("mailbox", "length field 9", raw.mailbox_frame(NETFN_APP, CMD_GET_SELF_TEST, b"", length=9), []),
    ("mailbox", "length past the read", raw.mailbox_frame(NETFN_APP, CMD_GET_SELF_TEST, b"", length=11), []),
    ("mailbox", "length field 513", raw.mailbox_frame(*unknown_with(b"\x00" * 503)), []),
    ("mailbox", "no response asked", raw.mailbox_frame(NETFN_APP, CMD_GET_SELF_TEST, b"", no_response=1), []),
    ("mailbox", "wrong checksum", raw.mailbox_frame(NETFN_APP, CMD_GET_SELF_TEST, b"", damage=1), [CC_CHECKSUM]),
    ("mailbox", "245 data bytes", raw.mailbox_frame(*unknown_with(b"\x00" * MAX_REQUEST_DATA)),
     [CC_INVALID_COMMAND]),
    ("mailbox", "246 data bytes", raw.mailbox_frame(*unknown_with(b"\x00" * (MAX_REQUEST_DATA + 1))), [CC_LENGTH]),
    ("mailbox", "length field 266", raw.mailbox_frame(*unknown_with(b"\x00" * 256)), [CC_LENGTH]),
    # IPMB: short frames and wrong checksums are dropped; the decoder keeps at most 245 data bytes.
    ("ipmb", "6 bytes", ipmb_damaged("short"), []),
    ("ipmb", "a leading pad byte", b"\x00" + raw.ipmb_frame(BMC, NETFN_APP, CMD_GET_SELF_TEST, b"", 1), [CC_OK]),
    ("ipmb", "checksum 1", ipmb_damaged("checksum 1"), []),
    ("ipmb", "checksum 2", ipmb_damaged("checksum 2"), []),
    ("ipmb", "255-byte frame", raw.ipmb_frame(BMC, *unknown_with(b"\x00" * 248), 1), [CC_INVALID_COMMAND]),
    ("ipmb", "longer than the bus carries", raw.ipmb_frame(BMC, *unknown_with(b"\x00" * 249), 1), []),
]


@pytest.mark.parametrize("via, name, packet, codes", FRAME_CASES,
                         ids=[f"{case[0]}: {case[1]}" for case in FRAME_CASES])
def test_damaged_frames_get_their_channels_answer_and_the_next_request_is_served(shared_board, via, name, packet,
                                                                                   codes):
    with Connection(shared_board, via) as connection:
        connection.send(packet)
        # Answers come in order, so whatever the damaged packet got arrives before the good request's answer.
        code, data, before = connection.request(NETFN_APP, CMD_GET_DEVICE_ID)
        assert [answer[2] for answer in before] == codes, before
        assert code == CC_OK and len(data) >= 11
        # Nothing more was on its way: the next request's answer is the next thing that comes.
        assert connection.request(NETFN_APP, CMD_GET_DEVICE_GUID)[2] == []


def test_a_burst_beyond_the_request_queue_gets_busy_and_the_board_keeps_serving(shared_board):
    # One mailbox read carries every frame, so they all reach the request queue before its first answer.
    burst = 30
    with Connection(shared_board, "mailbox") as connection:
        # A slot that a refused or served request kept would show as fewer requests served in a later burst.
        for _ in range(3):
            connection.send(raw.mailbox_frame(NETFN_APP, CMD_GET_DEVICE_ID, b"") * burst)
            got = []
            connection.collect(lambda answer: got.append(answer) or len(got) == burst)
            codes = [answer[2] for answer in got]
            assert set(codes) <= {CC_OK, CC_BUSY}, codes
            # The queue holds 10; the dispatcher may take one or two out while the read is being served.
            assert 10 <= codes.count(CC_OK) <= 12, codes
            assert connection.request(NETFN_APP, CMD_GET_DEVICE_ID)[:1] == (CC_OK,)
    assert get_device_id(shared_board, "kcs-host")[0] == CC_OK


SATELLITE = 0x72
SILENT = 0x74
SATELLITE_DEVICE_ID = bytes([0x01, 0x01, 0x01, 0x00, 0x02, 0x01, 0xD9, 0x7E, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,
                             0x00])
TRACKING = 0x40


@pytest.mark.parametrize("target, code, data", [
    (SATELLITE, CC_OK, SATELLITE_DEVICE_ID),
    (SILENT, CC_TIMEOUT, b""),
], ids=["satellite", "silent-address"])
def test_send_message_over_the_ipmb_brings_the_answer_back_to_the_requester(shared_board, target, code, data):
    embedded_seq = 0x2A
    # The embedded request names the controller as its requester, which it is on the target bus.
    embedded = raw.ipmb_frame(target, NETFN_APP, CMD_GET_DEVICE_ID, b"", embedded_seq, requester=BMC)
    with Connection(shared_board, "ipmb") as connection:
        connection.send(connection.packet(NETFN_APP, CMD_SEND_MESSAGE,
                                          bytes([TRACKING | CHANNEL_NUMBER["ipmb"]]) + embedded))
        try:
            connection.collect(lambda answer: answer[1] == CMD_GET_DEVICE_ID, seconds=5)
        except AssertionError as error:
            carried = "; ".join(packet.hex(" ") for packet in connection.seen)
            raise AssertionError(f"{error}; the bus carried: {carried}") from None
        bus = [raw.ipmb_parse(packet) for packet in connection.seen]
        ours = [(f["netfn"], f["seq"], f["cmd"], f["data"]) for f in bus if f is not None and f["to"] == OWN]
        assert ours == [(NETFN_APP + 1, connection.seq, CMD_SEND_MESSAGE, bytes([CC_OK])),
                        (NETFN_APP + 1, embedded_seq, CMD_GET_DEVICE_ID, bytes([code]) + data)], bus


CC_DESTINATION_UNAVAILABLE = 0xD3
# (target, responder LUN, embedded sequence, answer): the driver names its client by a tag of its own, so
# whatever sequence the embedded message carries, the answers must come back to the client that asked. An odd
# address can answer nothing, so the controller answers for it.
KCS_BRIDGED = [
    (SATELLITE, 0, 9, (CC_OK, SATELLITE_DEVICE_ID)),
    (SATELLITE, 0, 0, (CC_OK, SATELLITE_DEVICE_ID)),
    (SATELLITE, 2, 0x2A, (CC_OK, SATELLITE_DEVICE_ID)),
    (SATELLITE, 2, 63, (CC_OK, SATELLITE_DEVICE_ID)),
    (SILENT, 0, 9, (CC_TIMEOUT, b"")),
    (SATELLITE | 1, 0, 9, (CC_DESTINATION_UNAVAILABLE, b"")),
]


def test_a_kcs_client_gets_the_answer_of_every_message_it_has_bridged(shared_board):
    with Connection(shared_board, "kcs-host") as connection:
        for target, lun, seq, expected in KCS_BRIDGED:
            embedded = raw.ipmb_frame(target, NETFN_APP, CMD_GET_DEVICE_ID, b"", seq, requester=BMC, lun=lun)
            connection.send(connection.packet(NETFN_APP, CMD_SEND_MESSAGE,
                                              bytes([TRACKING | CHANNEL_NUMBER["ipmb"]]) + embedded))
            got = connection.collect(lambda answer: answer[1] == CMD_GET_DEVICE_ID, seconds=5)
            case = f"{target:02x} LUN {lun} sequence {seq}"
            assert got == [(NETFN_APP + 1, CMD_SEND_MESSAGE, CC_OK, b""),
                           (NETFN_APP + 1, CMD_GET_DEVICE_ID, *expected)], case
            # The answer is the embedded message's own, from the LUN it was sent to.
            assert connection.seen[-1][0] & 0x03 == lun, case


def test_a_kcs_client_with_two_bridged_messages_outstanding_gets_both_answers(shared_board):
    # The driver's tag is the same for both Send Message requests: only the embedded messages differ.
    with Connection(shared_board, "kcs-host") as connection:
        for target, seq in ((SILENT, 5), (SATELLITE, 6)):
            embedded = raw.ipmb_frame(target, NETFN_APP, CMD_GET_DEVICE_ID, b"", seq, requester=BMC)
            connection.send(connection.packet(NETFN_APP, CMD_SEND_MESSAGE,
                                              bytes([TRACKING | CHANNEL_NUMBER["ipmb"]]) + embedded))
            assert connection.collect(lambda answer: True) == [(NETFN_APP + 1, CMD_SEND_MESSAGE, CC_OK, b"")]
        got = []
        connection.collect(lambda answer: got.append(answer) or len(got) == 2, seconds=5)
        assert got == [(NETFN_APP + 1, CMD_GET_DEVICE_ID, CC_OK, SATELLITE_DEVICE_ID),
                       (NETFN_APP + 1, CMD_GET_DEVICE_ID, CC_TIMEOUT, b"")]


# A console on the LAN finds the bridged answer by the embedded message's own sequence, which differs here from
# the Send Message request's.
LAN_BRIDGED = [(SATELLITE, 0x21, CC_OK, SATELLITE_DEVICE_ID), (SILENT, 0x22, CC_TIMEOUT, b"")]


@pytest.mark.parametrize("target, seq, code, data", LAN_BRIDGED, ids=["satellite", "silent-address"])
def test_a_lan_session_gets_the_bridged_answer_under_the_embedded_sequence(shared_board, target, seq, code, data):
    password = (shared_board.state / "admin-password").read_text().strip()
    lan = Lan(shared_board.port)
    try:
        session = PlusSession(lan, "admin", password).establish()
        assert session.request(NETFN_APP, CMD_SET_SESSION_PRIVILEGE, bytes([PRIV_ADMIN]))[0] == CC_OK
        embedded = raw.ipmb_frame(target, NETFN_APP, CMD_GET_DEVICE_ID, b"", seq, requester=BMC)
        assert session.request(NETFN_APP, CMD_SEND_MESSAGE,
                               bytes([TRACKING | CHANNEL_NUMBER["ipmb"]]) + embedded) == (CC_OK, b"")
        assert session.ipmi_seq != seq
        answer = plus_payload(lan.receive(5))
        assert answer is not None, "no bridged answer"
        message = answer[3]
        assert (message[1] >> 2, message[4] >> 2, message[5]) == (NETFN_APP + 1, seq, CMD_GET_DEVICE_ID), message.hex()
        assert ipmi_response(message) == (code, data)
        session.close()
    finally:
        lan.close()


SEND_FAILURE = "Something worng about getting/sending Message"


def test_an_answer_for_a_kcs_client_that_has_gone_is_logged_as_not_sent(shared_board):
    embedded = raw.ipmb_frame(SILENT, NETFN_APP, CMD_GET_DEVICE_ID, b"", 9, requester=BMC)
    failures = shared_board.text().count(SEND_FAILURE)
    with Connection(shared_board, "kcs-host") as connection:
        connection.send(connection.packet(NETFN_APP, CMD_SEND_MESSAGE,
                                          bytes([TRACKING | CHANNEL_NUMBER["ipmb"]]) + embedded))
        assert connection.collect(lambda answer: True)[0][1:3] == (CMD_SEND_MESSAGE, CC_OK)
    # Its C3h comes when nobody is there to read it.
    wait_for(lambda: shared_board.text().count(SEND_FAILURE) > failures, 10, "the failed answer was logged")
    assert get_device_id(shared_board, "kcs-host")[0] == CC_OK


def set_get_device_id_enable(board, via, channel_number, enabled):
    """Switches Get Device ID on or off for one channel through the firewall commands, asked on `via`."""
    with Connection(board, via) as connection:
        code, enables, _ = connection.request(NETFN_APP, CMD_GET_COMMAND_ENABLES, bytes([channel_number, NETFN_APP, 0]))
        assert code == CC_OK and len(enables) == 16
        mask = bytearray(enables)
        bit = 1 << CMD_GET_DEVICE_ID
        mask[0] = mask[0] | bit if enabled else mask[0] & ~bit
        request = bytes([channel_number, NETFN_APP, 0]) + bytes(mask)
        assert connection.request(NETFN_APP, CMD_SET_COMMAND_ENABLES, request)[:2] == (CC_OK, b"")


def assert_refused_once_on(board, disabled):
    for via in EXTERNAL:
        with Connection(board, via) as connection:
            code, data, _ = connection.request(NETFN_APP, CMD_GET_DEVICE_ID)
            if via != disabled:
                assert code == CC_OK, f"{via} refused Get Device ID with {code:02x}"
                continue
            assert (code, data) == (CC_PRIVILEGE, b"")
            # Exactly one answer: the next thing on the connection is the next request's answer.
            assert connection.request(NETFN_APP, CMD_GET_DEVICE_GUID)[2] == []
    served = ipc_exchange(board, bytes([2, 5, 0, NETFN_APP << 2, CMD_GET_DEVICE_ID]))
    assert len(served) == 1 and served[0][5] == CC_OK, served


# The mailbox registers no firewall service, so its commands cannot be switched off.
@pytest.mark.parametrize("disabled", ["kcs-host", "kcs-smm", "ipmb"])
def test_a_command_the_firewall_disables_is_refused_once_on_that_channel_alone_also_after_a_restart(board, disabled):
    board.start()
    asked_on = "kcs-smm" if disabled != "kcs-smm" else "kcs-host"
    set_get_device_id_enable(board, asked_on, CHANNEL_NUMBER[disabled], enabled=False)
    assert_refused_once_on(board, disabled)
    board.stop()

    again = Board(board.state, board.port)
    try:
        again.start()
        assert_refused_once_on(again, disabled)
    finally:
        again.stop()


def test_the_ready_line_offers_a_command_that_works(shared_board):
    line = next(line for line in shared_board.text().splitlines() if line.startswith("ready: "))
    # Pasted where ./run was started, which is where this test runs.
    pasted = subprocess.run(line.removeprefix("ready: "), shell=True, capture_output=True, text=True, timeout=30)
    assert pasted.returncode == 0, pasted.stderr
    # It asks over LAN for what Get Device ID on the host's KCS answers.
    code, data = get_device_id(shared_board, "kcs-host")
    fields = {name.strip(): value.strip() for name, _, value in
              (line.partition(":") for line in pasted.stdout.splitlines()) if value}
    assert code == CC_OK and fields.get("Device ID") == str(data[0]), pasted.stdout
    assert fields.get("Manufacturer ID") == str(data[6] | data[7] << 8 | data[8] << 16), pasted.stdout


CMD_SET_USER_PASSWORD = 0x47
SET_PASSWORD, TEST_PASSWORD = 0x02, 0x03
CC_WRONG_PASSWORD = 0x80


def secret_forms(secret):
    """The ways a secret's bytes could be written out: as they are, and as hex text of either case, with or
    without a space between bytes."""
    forms = [secret]
    for form in ("{:02x}", "{:02X}"):
        for joint in ("", " "):
            forms.append(joint.join(form.format(b) for b in secret).encode())
    return forms


def test_a_password_set_from_the_host_is_audited_without_it_and_shown_nowhere(board):
    key = board.state / "flash" / "data0" / "BMC_Data" / "KcsMsgLog.key"
    key.parent.mkdir(parents=True)
    key.write_text("T\n")
    board.start()
    password = b"Kq7-vault-9Xw"
    field = password.ljust(16, b"\0")
    user = 3
    with Connection(board, "kcs-host") as connection:
        assert connection.request(NETFN_APP, CMD_SET_USER_PASSWORD, bytes([user, SET_PASSWORD]) + field)[:2] == \
            (CC_OK, b"")
        # Stored: the host's next test of it passes, and a wrong one does not.
        assert connection.request(NETFN_APP, CMD_SET_USER_PASSWORD, bytes([user, TEST_PASSWORD]) + field)[0] == CC_OK
        wrong = b"Kq7-vault-9Xv".ljust(16, b"\0")
        assert connection.request(NETFN_APP, CMD_SET_USER_PASSWORD, bytes([user, TEST_PASSWORD]) + wrong)[0] == \
            CC_WRONG_PASSWORD

    # The audit record keeps the user ID and the operation; the password is asterisks and nothing follows.
    audit = [line.partition("audit: ")[2] for line in board.text().splitlines() if "audit: Host from KCS: 0647" in line]
    assert audit[0] == f"Host from KCS: 0647{user:02x}{SET_PASSWORD:02x}" + "*" * 32, audit
    # The trace was on and shows the request, without its password.
    trace = board.read("/tmp/KcsMsg.log")
    assert trace and f"->({NETFN_APP:02x}, {CMD_SET_USER_PASSWORD:02x})[12] {{" in trace, trace

    places = {"the log": board.text().encode(), "the KCS trace": trace.encode()}
    for path in board.state.rglob("*"):
        if path.is_file() and not path.is_socket():
            places[str(path.relative_to(board.state))] = path.read_bytes()
    # What is searched for is long enough never to be there by chance.
    for form in secret_forms(password[:8]):
        found = [place for place, content in places.items() if form in content]
        assert not found, f"the password shows as {form!r} in {found}"
