"""A running reference board for the system tests: started with ./run in a fresh state folder, driven from
outside through its state folder and `./run exec`, and stopped at the end."""
import os
import pathlib
import signal
import socket
import subprocess
import termios
import time
import tty

import pytest

PROJECT = pathlib.Path(__file__).resolve().parents[2]
BUILD = os.environ.get("IPMISTACK_BUILD_PRESET", "release")


def _free_ports(first, last):
    """Yields the ports of the range that nothing on this machine holds at the moment they are handed out, so
    that boards of two test runs side by side never meet."""
    for port in range(first, last):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            continue
        finally:
            probe.close()
        yield port


_ports = _free_ports(16230, 16630)
# What ./run says when the port it was given is held by something else; a board then gets a new one.
PORT_TAKEN = ("of 127.0.0.1 is taken", "of 127.0.0.1 cannot be taken")
PORT_ATTEMPTS = 5
START_SECONDS = 120


def _kernel_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(condition, seconds, what):
    """Polls `condition` until it holds; fails the test with `what` (a text, or a function that gives one)
    when `seconds` pass first."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    pytest.fail(f"{what() if callable(what) else what} within {seconds} s")


def pytest_configure(config):
    config.addinivalue_line("markers", "short: the quick path through every subsystem that ./check runs against the "
                                       "thread-sanitized build and the ARM build under the emulator")


# The first line of any report the sanitizers of an ASan, UBSan or TSan build write to the board's output.
SANITIZER_REPORTS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: ThreadSanitizer",
                     "ERROR: ThreadSanitizer", "FATAL: ThreadSanitizer")


class Board:
    """One board on a state folder; `build` is the preset it runs, the one under test unless a test says."""

    def __init__(self, state, port, build=None):
        self.state = pathlib.Path(state)
        self.port = port
        self.build = build or BUILD
        self.process = None
        self.output = self.state.parent / (self.state.name + ".out")

    def start(self, *extra):
        # A port free when it was handed out may be taken by then, by a board of another test run on this
        # machine; ./run says so and ends, and the board starts again on a port the kernel picks.
        for _ in range(PORT_ATTEMPTS):
            self.log = open(self.output, "w")
            self.process = subprocess.Popen(
                [str(PROJECT / "run"), "--state", str(self.state), "--port", str(self.port), "--build", self.build,
                 *extra], stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
            wait_for(lambda: "\nready" in "\n" + self.text() or self.process.poll() is not None, START_SECONDS,
                     "the board said ready")
            if self.process.poll() is None or not any(taken in self.text() for taken in PORT_TAKEN):
                break
            self.log.close()
            self.port = _kernel_port()
        assert self.process.poll() is None, self.text()

    def text(self):
        return self.output.read_text(errors="replace") if self.output.exists() else ""

    def exec(self, *command, check=True):
        return subprocess.run([str(PROJECT / "run"), "exec", "--state", str(self.state), "--", *command],
                              capture_output=True, text=True, timeout=60, check=check)

    def read(self, path):
        """A file of the board's private root, read from inside."""
        result = self.exec("cat", path, check=False)
        return result.stdout if result.returncode == 0 else None

    def open_line(self, name):
        """The state folder's `serial` or `console` pseudo-terminal, opened from here, raw and flushed of what
        the board wrote while nobody had it open."""
        fd = os.open(self.state / name, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIOFLUSH)
        return fd

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(timeout=60)
        if getattr(self, "log", None):
            self.log.close()
            reports = [line for line in self.text().splitlines() if any(mark in line for mark in SANITIZER_REPORTS)]
            assert not reports, f"the board's sanitizers reported, see {self.output}: {reports[0]}"


@pytest.fixture
def board(tmp_path):
    running = Board(tmp_path / "state", next(_ports))
    yield running
    running.stop()
