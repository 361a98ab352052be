"""The settings a manager writes and the board must keep, as the kill and full-disk tests drive them: users'
names, passwords and channel access, LAN settings (those the network manager keeps among them), PEF event
filters and SEL entries, each written with one request and read back (or, for a password, tested) with
another. A Ledger remembers, per setting, the value the board last acknowledged and the values it may hold
besides (one whose request got no answer, or an error)."""
import collections
import random
import struct

from channels import CC_BUSY, Connection
from conftest import wait_for

NETFN_SENSOR_EVENT, NETFN_APP, NETFN_STORAGE, NETFN_TRANSPORT = 0x04, 0x06, 0x0A, 0x0C
CMD_SET_PEF_CONFIG, CMD_GET_PEF_CONFIG = 0x12, 0x13
CMD_SET_USER_ACCESS, CMD_GET_USER_ACCESS, CMD_SET_USER_NAME, CMD_GET_USER_NAME = 0x43, 0x44, 0x45, 0x46
CMD_SET_USER_PASSWORD = 0x47
CMD_GET_SEL_ENTRY, CMD_ADD_SEL_ENTRY = 0x43, 0x44
CMD_SET_LAN_CONFIG, CMD_GET_LAN_CONFIG = 0x01, 0x02
CC_OK = 0x00

PASSWORD_SET, PASSWORD_TEST = 0x02, 0x03
ACCESS_CHANGE, ACCESS_IPMI_MESSAGING = 0x80, 0x10
LAN_CHANNEL = 1
LAN_COMMUNITY, LAN_ALERT_ADDRESS, LAN_BAD_PASSWORD = 16, 19, 26
# OEM LAN parameters the network manager keeps: the diagnostics pass-through, the NC-SI package priority.
LAN_PASSTHROUGH, LAN_PACKAGE_PRIORITY = 0xCA, 0xD4
PEF_EVENT_FILTER = 6
SEL_SYSTEM_EVENT = 0x02
# In a system event record the BMC writes the time stamp itself; the rest is the manager's.
SEL_KEPT = slice(7, 16)
# Modules answer busy while they load their records after a start.
SETTLE_SECONDS = 30
USERS = (3, 4, 5, 6)
FILTERS = (1, 2, 3, 4)


# Takes the write lock of the board's configuration keys and holds it until its input closes.
HOLD_CONFIG_KEYS = """
import sqlite3, sys
db = sqlite3.connect("/flash/data0/config.db", isolation_level=None, timeout=30)
db.execute("BEGIN IMMEDIATE")
print("held", flush=True)
sys.stdin.read()
"""


class Setting:
    """One kind of setting: its keys, a random value for one, the request that writes it and the check of
    what the board holds. `record` names what is stored together, so that a kill in one write may cost, at
    worst, the defaults of that one record."""

    def __init__(self, name, record, keys, make, write, read=None, holds=None, fields=None):
        self.name, self.record, self.keys = name, record, keys
        self.make, self.write, self._read, self._holds = make, write, read, holds
        # Byte ranges the board stores one by one (as keys of its configuration): after a kill each may hold
        # the acknowledged value or the one of the write in flight.
        self.fields = fields

    def read(self, ask, key):
        """The value held, or None where it can only be tested (a password)."""
        return self._read(ask, key) if self._read else None

    def holds(self, ask, key, value):
        if self._holds:
            return self._holds(ask, key, value)
        return self._read(ask, key) == value


def _text(rng, size):
    return bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(1, size - 2)))


def settled(ask, netfn, cmd, data):
    """The answer to a read, asked again while the module answers busy, as it does while it starts."""
    return wait_for(lambda: [a for a in [ask(netfn, cmd, bytes(data))] if a[0] != CC_BUSY], SETTLE_SECONDS,
                    f"{netfn:#04x}/{cmd:#04x} answered other than busy")[0]


def _answer(ask, netfn, cmd, data):
    code, body = settled(ask, netfn, cmd, data)
    assert code == CC_OK, f"{netfn:#04x}/{cmd:#04x} {bytes(data).hex()} read back {code:#04x}"
    return body


def _password_holds(ask, user, password):
    return settled(ask, NETFN_APP, CMD_SET_USER_PASSWORD, bytes([user, PASSWORD_TEST]) + password)[0] == CC_OK


def _lan(parameter, size):
    return lambda ask, key: _answer(ask, NETFN_TRANSPORT, CMD_GET_LAN_CONFIG, [LAN_CHANNEL, parameter, 0, 0])[1:][:size]


def _alert_address(rng):
    # Gateway selector, IPv4 address, MAC address.
    return bytes([0, 192, 0, 2, rng.randint(1, 254), 0x02]) + rng.randbytes(5)


def _bad_password(rng):
    return struct.pack("<BBHH", rng.randint(0, 1), rng.randint(0, 10), rng.randint(0, 60), rng.randint(0, 60))


def _passthrough(rng):
    # Routed directly to an IPv4 address: external and internal port, then the address.
    return bytes([0]) + struct.pack("<HH", rng.randint(1, 0xFFFF), rng.randint(0, 0xFFFF)) + \
        bytes([192, 0, 2, rng.randint(1, 254)])


def _filter(rng):
    # Disabled, so that the events the test adds never set an action going; severity and sensor vary.
    return bytes([0x00, 0x01, 0x00, rng.choice((0x02, 0x04, 0x08, 0x10, 0x20)), 0xFF, 0xFF, rng.randint(0, 0xFE),
                  rng.randint(0, 0xFE)]) + bytes([0xFF] * 3) + bytes(9)


SETTINGS = (
    Setting("user name", "accounts", USERS,
            lambda rng: _text(rng, 16).ljust(16, b"\0"),
            lambda user, name: (NETFN_APP, CMD_SET_USER_NAME, bytes([user]) + name),
            read=lambda ask, user: _answer(ask, NETFN_APP, CMD_GET_USER_NAME, [user])[:16]),
    Setting("user password", "accounts", USERS,
            lambda rng: _text(rng, 16).ljust(16, b"\0"),
            lambda user, password: (NETFN_APP, CMD_SET_USER_PASSWORD, bytes([user, PASSWORD_SET]) + password),
            holds=_password_holds),
    Setting("user access", "user access", USERS,
            lambda rng: rng.randint(2, 4),
            lambda user, privilege: (NETFN_APP, CMD_SET_USER_ACCESS,
                                     bytes([ACCESS_CHANGE | ACCESS_IPMI_MESSAGING | LAN_CHANNEL, user, privilege, 0])),
            read=lambda ask, user: _answer(ask, NETFN_APP, CMD_GET_USER_ACCESS, [LAN_CHANNEL, user])[3] & 0x0F),
    Setting("LAN community", "LAN alerting", (LAN_COMMUNITY,),
            lambda rng: _text(rng, 18).ljust(18, b"\0"),
            lambda parameter, text: (NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, bytes([LAN_CHANNEL, parameter]) + text),
            read=_lan(LAN_COMMUNITY, 18)),
    Setting("LAN alert address", "LAN alerting", (LAN_ALERT_ADDRESS,),
            _alert_address,
            lambda parameter, address: (NETFN_TRANSPORT, CMD_SET_LAN_CONFIG,
                                        bytes([LAN_CHANNEL, parameter, 1, 0x00]) + address),
            read=lambda ask, parameter: _answer(ask, NETFN_TRANSPORT, CMD_GET_LAN_CONFIG,
                                                [LAN_CHANNEL, parameter, 1, 0])[3:3 + 11]),
    Setting("LAN bad-password threshold", "lockout policy", (LAN_BAD_PASSWORD,),
            _bad_password,
            lambda parameter, policy: (NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, bytes([LAN_CHANNEL, parameter]) + policy),
            read=_lan(LAN_BAD_PASSWORD, 6), fields=((0, 1), (1, 2), (2, 4), (4, 6))),
    Setting("LAN diagnostics pass-through", "network manager", (LAN_PASSTHROUGH,),
            _passthrough,
            lambda parameter, entry: (NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, bytes([LAN_CHANNEL, parameter]) + entry),
            read=_lan(LAN_PASSTHROUGH, 9)),
    Setting("LAN package priority", "network manager", (LAN_PACKAGE_PRIORITY,),
            lambda rng: bytes([rng.randint(0, 0x0F) << 4]),  # package 0, the board's only one
            lambda parameter, priority: (NETFN_TRANSPORT, CMD_SET_LAN_CONFIG, bytes([LAN_CHANNEL, parameter]) + priority),
            read=_lan(LAN_PACKAGE_PRIORITY, 1)),
    Setting("PEF event filter", "PEF configuration", FILTERS,
            _filter,
            lambda number, entry: (NETFN_SENSOR_EVENT, CMD_SET_PEF_CONFIG, bytes([PEF_EVENT_FILTER, number]) + entry),
            read=lambda ask, number: _answer(ask, NETFN_SENSOR_EVENT, CMD_GET_PEF_CONFIG,
                                             [PEF_EVENT_FILTER, number, 0])[2:22]),
)


def sel_event(rng):
    """Add SEL Entry data: a system event from software ID 41h with random sensor and event bytes."""
    return bytes([0, 0, SEL_SYSTEM_EVENT, 0, 0, 0, 0, 0x41, 0x00, 0x04, rng.randint(0, 0xFF), rng.randint(0, 0xFF),
                  0x6F, rng.randint(0, 0xFF), rng.randint(0, 0xFF), rng.randint(0, 0xFF)])


def sel_entry(ask, record_id):
    code, body = settled(ask, NETFN_STORAGE, CMD_GET_SEL_ENTRY,
                         bytes([0, 0]) + struct.pack("<H", record_id) + bytes([0, 0xFF]))
    return body[2:18] if code == CC_OK else code


class Ledger:
    """What the board acknowledged, and what else it may hold, for every setting and every SEL entry added."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.expected = {}  # (setting name, key) -> value last answered 00h
        self.possible = {}  # (setting name, key) -> values that may be there instead
        self.defaults = {}
        self.sel = {}  # record ID -> the bytes the board keeps
        self.acknowledged = 0
        self.refused = collections.Counter()  # (setting, completion code) -> writes answered so
        self.defaulted = []  # records found at their defaults after a kill
        self.in_flight = None  # the record whose write went unanswered: the one a kill may have cut short

    def learn_defaults(self, ask):
        """Names the users first (the access of a user without a name reads as no access whatever is
        stored), then takes what the board holds as the starting point."""
        for user in USERS:
            code, _ = ask(NETFN_APP, CMD_SET_USER_NAME, bytes([user]) + f"keeper{user}".encode().ljust(16, b"\0"))
            assert code == CC_OK, f"user {user} was not named: {code:#04x}"
        for setting in SETTINGS:
            for key in setting.keys:
                value = setting.read(ask, key)
                self.defaults[setting.name, key] = value
                if value is not None:
                    self.expected[setting.name, key] = value

    def write_one(self, send):
        """Writes one random setting or SEL entry through `send(netfn, cmd, data)`, which gives the answer's
        (completion code, data) or None when none came; returns whether an answer came."""
        if self.rng.random() < 0.2:
            data = sel_event(self.rng)
            answer = send(NETFN_STORAGE, CMD_ADD_SEL_ENTRY, data)
            if answer is not None and answer[0] == CC_OK:
                self.sel[struct.unpack_from("<H", answer[1])[0]] = data[SEL_KEPT]
                self.acknowledged += 1
            return answer is not None
        setting = self.rng.choice(SETTINGS)
        key = self.rng.choice(setting.keys)
        value = setting.make(self.rng)
        answer = send(*setting.write(key, value))
        if answer is not None and answer[0] == CC_OK:
            self.expected[setting.name, key] = value
            self.possible.pop((setting.name, key), None)
            self.acknowledged += 1
        else:
            self.possible.setdefault((setting.name, key), []).append(value)
            if answer is not None:
                self.refused[setting.name, f"{answer[0]:02X}h"] += 1
            else:
                self.in_flight = setting.record
        return answer is not None

    def check(self, ask, kill=None):
        """Fails unless the board holds every acknowledged value. After a kill (its number in `kill`), the one
        record whose write was left unanswered may instead be at its defaults, as a whole. What is found becomes
        the new expectation."""
        for record in sorted({setting.record for setting in SETTINGS}):
            members = [(s, k) for s in SETTINGS if s.record == record for k in s.keys]
            found = {(s.name, k): self._found(ask, s, k) for s, k in members}
            lost = [name for name, value in found.items() if value is None]
            if lost and kill is not None and record == self.in_flight and self._at_defaults(ask, members):
                self.defaulted.append((kill, record))
                for setting, key in members:
                    self.expected[setting.name, key] = self.defaults[setting.name, key]
                continue
            assert not lost, f"{record} lost what was acknowledged" + (f" (kill {kill})" if kill else "") + ": " + \
                "; ".join(self._describe(ask, setting, key) for setting, key in members if (setting.name, key) in lost)
            self.expected.update({name: value for name, value in found.items() if value is not _UNKNOWN})
        self.possible.clear()
        self.in_flight = None
        for record_id, kept in self.sel.items():
            entry = sel_entry(ask, record_id)
            assert isinstance(entry, bytes) and entry[SEL_KEPT] == kept, \
                f"SEL entry {record_id:#06x}: {entry.hex() if isinstance(entry, bytes) else entry}, added as {kept.hex()}"

    def _found(self, ask, setting, key):
        """The value held when it is the acknowledged one or one of the possible ones, else None."""
        name = (setting.name, key)
        if name not in self.expected:
            return _UNKNOWN  # nothing acknowledged yet that could be lost
        candidates = [self.expected[name]] + self.possible.get(name, [])
        if setting.fields and candidates:
            held = setting.read(ask, key)
            mixed = all(held[a:b] in [c[a:b] for c in candidates] for a, b in setting.fields)
            return held if mixed else None
        for value in candidates:
            if setting.holds(ask, key, value):
                return value
        return None

    def _describe(self, ask, setting, key):
        name = (setting.name, key)
        return f"{setting.name} {key}: acknowledged {self.expected.get(name)!r}, possible " \
               f"{self.possible.get(name, [])!r}, default {self.defaults.get(name)!r}, held {setting.read(ask, key)!r}"

    def _at_defaults(self, ask, members):
        return all(self.defaults[s.name, k] is not None and s.holds(ask, k, self.defaults[s.name, k])
                   for s, k in members)


_UNKNOWN = object()


def kcs_asker(board):
    """A request function over the host's KCS interface: (completion code, data), or None without an answer."""
    connection = Connection(board, "kcs-host")

    def ask(netfn, cmd, data=b""):
        try:
            code, body, _ = connection.request(netfn, cmd, data)
        except (AssertionError, OSError):
            return None
        return code, body
    ask.close = connection.close
    return ask
