"""A flood at the LAN port does not take the board down: while garbage, ASF pings and half-open RMCP+ logins pour
in from inside the board's network, an RMCP+ and an IPMI v1.5 session opened before keep having their requests
answered and so does KCS; once the flood ends, the setups it left have timed out and the lockout they may have
caused has run out, new logins work."""
import collections
import re
import struct
import threading
import time

from channels import CMD_GET_DEVICE_ID, NETFN_APP, get_device_id
from conftest import PROJECT, wait_for
from lan_client import CMD_SET_PRIVILEGE, PRIV_ADMIN, Lan, PlusSession, Refused, V15Session

BOARD_ADDRESS = "192.0.2.2"
FLOOD = PROJECT / "tests" / "system" / "lan_flood.py"
FLOOD_ROUNDS = 40000
# A setup that is never completed holds its slot until its 3-second timer ends it; the 29-second age limit
# frees it in any case.
SETUP_FREED_SECONDS = 40
# Every half-open login names the administrator, and a setup that times out after RAKP 2 while the user's login
# attempt is pending counts as a failed login: a flood that lasts long enough, as it does on a loaded machine,
# locks the administrator out, by default for 300 s. The test shortens the lock to one 10-second unit.
NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, CMD_GET_LAN_CONFIG = 0x0C, 0x01, 0x02
LAN_CHANNEL, LAN_BAD_PASSWORD = 1, 26
LOCKOUT_UNITS = 1
LOCKOUT_SECONDS = 10 * LOCKOUT_UNITS
ANSWER_SECONDS = 2.0
LAN_ATTEMPTS = 3


def password_of(board):
    return (board.state / "admin-password").read_text().strip()


def login(board, kind=PlusSession, refusals=None):
    """A new RMCP+ (or IPMI v1.5) session, or None while the BMC refuses one; each refusal is counted in
    `refusals` by what it said."""
    try:
        return kind(Lan(board.port), "admin", password_of(board)).establish()
    except (Refused, AssertionError, TypeError) as refusal:
        if refusals is not None:
            refusals[str(refusal) or type(refusal).__name__] += 1
        return None


def shorten_lockout(session):
    """Keeps the bad-password threshold and its window and sets the lock to LOCKOUT_UNITS."""
    code, data = session.request(NETFN_TRANSPORT, CMD_GET_LAN_CONFIG, bytes([LAN_CHANNEL, LAN_BAD_PASSWORD, 0, 0]))
    assert code == 0 and len(data) == 7, f"Get LAN Configuration, bad-password threshold: {code:#04x} {data.hex()}"
    policy = data[1:5] + struct.pack("<H", LOCKOUT_UNITS)
    code, _ = session.request(NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, bytes([LAN_CHANNEL, LAN_BAD_PASSWORD]) + policy)
    assert code == 0, f"Set LAN Configuration, bad-password threshold: {code:#04x}"


class Asker(threading.Thread):
    """Asks Get Device ID again and again through `ask` until stopped; counts the requests, the answers and
    the answers that came while the flood was still going on."""

    def __init__(self, ask, flood_over):
        super().__init__()
        self.ask, self.stopped, self.flood_over = ask, threading.Event(), flood_over
        self.sent = self.answered = self.answered_in_flood = 0
        self.failure = None

    def run(self):
        while not self.stopped.is_set():
            self.sent += 1
            try:
                right = self.ask()
            except (AssertionError, OSError) as failure:
                # The request that found no answer ends the asking; the test reports what happened to it.
                self.failure = failure
                return
            self.answered += right
            self.answered_in_flood += right and not self.flood_over.is_set()

    def stop(self):
        self.stopped.set()
        self.join()


def test_sessions_and_kcs_are_served_through_a_flood_and_logins_work_after_it(board):
    board.start()
    session = wait_for(lambda: login(board), 30, "the first login worked")
    assert session.request(NETFN_APP, CMD_SET_PRIVILEGE, bytes([PRIV_ADMIN]))[0] == 0
    shorten_lockout(session)

    retries = []
    flood_over = threading.Event()

    v15 = wait_for(lambda: login(board, V15Session), 30, "the first IPMI v1.5 login worked")

    def lan_ask(within):
        # The flood fills the channel's receive queue faster than any BMC empties it, and the kernel drops
        # what does not fit, a console's datagrams too: like a console, the session asks again, for as long as
        # the flood lasts and a few times after it.
        def ask():
            attempt = after_flood = 0
            while after_flood < LAN_ATTEMPTS:
                answer = within.request(NETFN_APP, CMD_GET_DEVICE_ID, seconds=ANSWER_SECONDS)
                if answer is not None:
                    retries.extend([1] * attempt)
                    return answer[0] == 0
                attempt += 1
                after_flood += flood_over.is_set()
            return False
        return ask

    def kcs_ask():
        return get_device_id(board, "kcs-host")[0] == 0

    askers = [Asker(lan_ask(session), flood_over), Asker(lan_ask(v15), flood_over), Asker(kcs_ask, flood_over)]
    for asker in askers:
        asker.start()
    try:
        flood = board.exec("python3", str(FLOOD), BOARD_ADDRESS, str(board.port), str(FLOOD_ROUNDS))
    finally:
        flood_over.set()
        for asker in askers:
            asker.stop()
    names = ("the RMCP+ session", "the v1.5 session", "KCS")
    print(f"\nflood: {flood.stdout.strip()}; answered: " +
          ", ".join(f"{name} {asker.answered}/{asker.sent}" for name, asker in zip(names, askers)) +
          f"; {len(retries)} LAN requests asked again")
    half_open = {kind: int(count) for kind, count in re.findall(r"(rakp1|challenge)=(\d+)", flood.stdout)}
    assert half_open.get("rakp1", 0) > 0 and half_open.get("challenge", 0) > 0, \
        f"the flood left no login half-open: {flood.stdout.strip()}"
    for name, asker in zip(names, askers):
        assert asker.answered_in_flood > 0, f"{name} had no answer while the flood lasted ({asker.sent} asked)"
        assert asker.answered == asker.sent, \
            f"{name}: {asker.sent - asker.answered} of {asker.sent} unanswered ({asker.failure or 'wrong answers'})"

    assert session.alive() and v15.alive(), "a session opened before the flood no longer answers"
    for kind in (PlusSession, V15Session):
        refusals = collections.Counter()
        started = time.monotonic()
        fresh = wait_for(lambda: login(board, kind, refusals), SETUP_FREED_SECONDS + LOCKOUT_SECONDS,
                         lambda: f"a {kind.__name__} login after the flood (refused: {dict(refusals)})")
        print(f"{kind.__name__} after the flood: {time.monotonic() - started:.1f} s, refused: {dict(refusals)}")
        assert fresh.alive()
