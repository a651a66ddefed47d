"""Write a dustwick controller in Python: the line protocol of `dustwick-sim --controller`, hidden.

    from dustwick_controller import connect

    with connect() as robot:            # reads the greeting; robot.seed is the run's seed
        robot.start_cleaning()
        robot.move_forward()
        while robot.running:            # false once the simulator has answered `stop`
            if robot.front():
                robot.turn_left()       # blocks 2 s of simulated time
            robot.sleep(0.5)
        robot.stop_cleaning()
        robot.stop_moving()
    # leaving the block sends `end`

Every method sends one command and reads its one answer, in lockstep with the simulator:

    move_forward  stop_moving  turn_left  turn_right  move_backward
    start_cleaning  stop_cleaning  power_up           -> True for `ok`, False for `stop`
    sleep(seconds)  sleep_ns(nanoseconds)  report(text) -> True for `ok`, False for `stop`
    front  left  right  dust                          -> bool
    obstacle                                          -> int, 0..5 (the OBSTACLE_* codes)
    now_ns                                            -> int nanoseconds since the clock's epoch
    now                                               -> float seconds (now_ns is exact)
    end                                               -> sends `end`, reads `bye`

The simulator answers `stop` instead of `ok` once the run's time is up or the user interrupted
it; from then on `running` is False and the program should shut down (stop cleaning, stop
moving, report) and end. Reading the front sensor (`front` or `obstacle`) is what makes the
simulator sense the room; `left`, `right` and `dust` return what that reading saw.

The protocol owns standard input and output, so connect() points sys.stdout at standard error:
print() in a controller reaches the user instead of corrupting the conversation.

Standard library only. Each command costs one write and one read on binary buffered streams and
a flush, nothing more: a 30-minute run is some 20 000 round trips.
"""

import re
import sys
from fractions import Fraction

__all__ = [
    "connect",
    "Robot",
    "ProtocolError",
    "OBSTACLE_PATH_CLEAR",
    "OBSTACLE_FRONT_ONLY",
    "OBSTACLE_FRONT_AND_LEFT",
    "OBSTACLE_FRONT_AND_RIGHT",
    "OBSTACLE_DEAD_END",
    "OBSTACLE_SIDES_ONLY",
]

PROTOCOL_VERSION = 1

# The codes `obstacle` answers, as ObstacleSensors::obstacleDetected computes them.
OBSTACLE_PATH_CLEAR = 0  # nothing ahead (a side alone counts as clear)
OBSTACLE_FRONT_ONLY = 1
OBSTACLE_FRONT_AND_LEFT = 2
OBSTACLE_FRONT_AND_RIGHT = 3
OBSTACLE_DEAD_END = 4  # front, left and right
OBSTACLE_SIDES_ONLY = 5  # left and right, front clear

MAX_LINE = 4096  # bytes, the newline included, in either direction
MAX_SLEEP_NS = 3600 * 1_000_000_000

_GREETING = re.compile(rb"dustwick ([0-9]+) seed ([0-9]+)\n")
_NOW = re.compile(rb"([0-9]+)\.([0-9]{9})\n")
_OK, _STOP = b"ok\n", b"stop\n"
_FLAG = {b"1\n": True, b"0\n": False}
_CODE = {str(code).encode() + b"\n": code for code in range(6)}
_REPORT_PREFIX = b"report "
_MAX_REPORT = MAX_LINE - len(_REPORT_PREFIX) - 1
# C0 controls, DEL and the C1 controls: a report line is one printable line.
_CONTROL = re.compile("[\x00-\x1f\x7f-\x9f]")


class ProtocolError(Exception):
    """The conversation with the simulator broke: a bad greeting, an answer the protocol does not
    allow for the command sent, the simulator gone, or a command after `end`."""


_ESCAPES = {"\n": "\\n", "\r": "\\r", "\t": "\\t", "\\": "\\\\", "'": "\\'"}


def _show(data):
    """Bytes as they came, quoted, C-style escapes for control characters and for bytes that are
    not UTF-8, shortened if long."""
    shown = []
    for char in data[:80].decode("utf-8", "surrogateescape"):
        code = ord(char)
        if char in _ESCAPES:
            shown.append(_ESCAPES[char])
        elif 0xDC80 <= code <= 0xDCFF:  # a byte that is not UTF-8
            shown.append(f"\\x{code - 0xDC00:02x}")
        elif code < 0x20 or 0x7F <= code <= 0x9F:
            shown.append(f"\\x{code:02x}")
        else:
            shown.append(char)
    return "'" + "".join(shown) + "'" + (" (cut)" if len(data) > 80 else "")


def _show_line(line):
    """A line without its newline, as _show shows it."""
    return _show(line[:-1] if line.endswith(b"\n") else line)


class Robot:
    """The simulated robot on the other end of standard input and output (or of the two binary
    streams given). Construction reads the greeting."""

    def __init__(self, stdin, stdout):
        self._in = stdin
        self._out = stdout
        self._sleep_lines = {}
        self._ended = False
        #: False once any answer was `stop` (time up or interrupted), and after `end`.
        self.running = True
        greeting = self._read_line(None)
        match = _GREETING.fullmatch(greeting)
        if not match:
            raise ProtocolError(
                f"expected the greeting 'dustwick 1 seed N', got {_show_line(greeting)}"
            )
        version, seed = int(match[1]), int(match[2])
        if version != PROTOCOL_VERSION:
            raise ProtocolError(
                f"the simulator speaks protocol version {version}; this module speaks "
                f"version {PROTOCOL_VERSION}"
            )
        if seed >= 2**64:
            raise ProtocolError(
                f"the greeting's seed is not a 64-bit number: {_show_line(greeting)}"
            )
        #: The run's seed: seed a random generator with it to stay deterministic.
        self.seed = seed

    # --- the motors and the cleaner: `ok` or `stop` ---

    def move_forward(self):
        return self._ok(b"moveForward\n")

    def stop_moving(self):
        return self._ok(b"stopMoving\n")

    def turn_left(self):
        """Turns left in place; blocks 2 s of simulated time (a quarter turn)."""
        return self._ok(b"turnLeft\n")

    def turn_right(self):
        """Turns right in place; blocks 2 s of simulated time (a quarter turn)."""
        return self._ok(b"turnRight\n")

    def move_backward(self):
        """Backs off; blocks 3 s of simulated time. The simulator counts it as a back-off."""
        return self._ok(b"moveBackward\n")

    def start_cleaning(self):
        """Cleaning at level 1."""
        return self._ok(b"startCleaning\n")

    def stop_cleaning(self):
        return self._ok(b"stopCleaning\n")

    def power_up(self):
        """Cleaning at level 2."""
        return self._ok(b"powerUp\n")

    # --- the sensors ---

    def front(self):
        """The front sensor. Reading it senses the room: a new cycle starts."""
        return self._flag(b"front\n")

    def left(self):
        """The left sensor, as sensed at the last front reading."""
        return self._flag(b"left\n")

    def right(self):
        """The right sensor, as sensed at the last front reading."""
        return self._flag(b"right\n")

    def dust(self):
        """The dust sensor, as sensed at the last front reading."""
        return self._flag(b"dust\n")

    def obstacle(self):
        """Front, left and right read in that order, as one OBSTACLE_* code."""
        answer = self._ask(b"obstacle\n")
        code = _CODE.get(answer)
        if code is None:
            raise self._unexpected(b"obstacle\n", answer, "0 to 5")
        return code

    # --- the clock ---

    def now_ns(self):
        """Simulated time in whole nanoseconds since the clock's epoch (the run starts at one
        hour): exact, for arithmetic on times."""
        answer = self._ask(b"now\n")
        match = _NOW.fullmatch(answer)
        if not match:
            raise self._unexpected(b"now\n", answer, "seconds with 9 decimals")
        return int(match[1]) * 1_000_000_000 + int(match[2])

    def now(self):
        """Simulated time in seconds since the clock's epoch, as a float (now_ns is exact)."""
        return self.now_ns() / 1e9

    def sleep(self, seconds):
        """Lets `seconds` of simulated time pass (an int, float, Decimal, Fraction or decimal
        string; rounded to whole nanoseconds), more than 0 and at most 3600."""
        line = self._sleep_lines.get(seconds)
        if line is None or type(seconds) is bool:  # True equals 1, and would find its line
            if isinstance(seconds, bool):
                raise TypeError("sleep takes seconds, not a bool")
            if isinstance(seconds, int):
                nanoseconds = seconds * 1_000_000_000
            else:
                try:
                    nanoseconds = round(Fraction(seconds) * 1_000_000_000)
                except (TypeError, ValueError, OverflowError) as error:
                    raise ValueError(f"sleep: not a number of seconds: {seconds!r}") from error
            line = self._sleep_line(nanoseconds, f"{seconds!r} s")
            if len(self._sleep_lines) < 1024:
                self._sleep_lines[seconds] = line
        return self._ok(line)

    def sleep_ns(self, nanoseconds):
        """Lets `nanoseconds` (an int) of simulated time pass."""
        return self._ok(self._sleep_line(nanoseconds, f"{nanoseconds} ns"))

    # --- the report line ---

    def report(self, text):
        """Writes the report line "[Controller]" + text (non-empty, one line, no control
        characters, at most 4088 bytes of UTF-8)."""
        if not isinstance(text, str):
            raise TypeError("report takes a str")
        if not text or _CONTROL.search(text):
            raise ValueError(
                f"report: text must be non-empty, without control characters: {text!r}"
            )
        try:
            data = text.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"report: text is not valid Unicode: {text!r}") from error
        if len(data) > _MAX_REPORT:
            raise ValueError(f"report: text is {len(data)} bytes of UTF-8; at most {_MAX_REPORT}")
        return self._ok(_REPORT_PREFIX + data + b"\n")

    # --- the end ---

    def end(self):
        """Ends the run: the controller's loop and shutdown are over. No command may follow."""
        answer = self._ask(b"end\n")
        self._stop_talking()
        if answer != b"bye\n":
            raise self._unexpected(b"end\n", answer, "bye")

    def __enter__(self):
        return self

    def __exit__(self, exc_type, exc, traceback):
        # Only a block that finished normally ends the run. A controller that failed with an
        # exception must not look like one that shut down: the exception ends the program, and
        # the simulator refuses the run, naming the exit status.
        if exc_type is None and not self._ended:
            self.end()
        return False

    # --- the line handling ---

    def _ask(self, line):
        if self._ended:
            raise ProtocolError(f"cannot send {_show_line(line)}: the conversation is over")
        try:
            self._out.write(line)
            self._out.flush()
        except (BrokenPipeError, ConnectionResetError) as error:
            self._stop_talking()
            raise ProtocolError(
                f"the simulator closed the connection (writing {_show_line(line)})"
            ) from error
        return self._read_line(line)

    def _read_line(self, command):
        answer = self._in.readline(MAX_LINE)
        if answer.endswith(b"\n"):
            return answer
        what = "the greeting" if command is None else f"the answer to {_show_line(command)}"
        self._stop_talking()
        if not answer:
            raise ProtocolError(f"the simulator closed the connection before {what}")
        if len(answer) >= MAX_LINE:
            raise ProtocolError(f"{what} is longer than {MAX_LINE} bytes")
        raise ProtocolError(f"the connection ended in the middle of {what}")

    def _ok(self, line):
        answer = self._ask(line)
        if answer == _OK:
            return True
        if answer == _STOP:
            self.running = False
            return False
        raise self._unexpected(line, answer, "ok or stop")

    def _flag(self, line):
        answer = self._ask(line)
        flag = _FLAG.get(answer)
        if flag is None:
            raise self._unexpected(line, answer, "1 or 0")
        return flag

    def _sleep_line(self, nanoseconds, shown):
        if not isinstance(nanoseconds, int) or isinstance(nanoseconds, bool):
            raise TypeError(f"sleep_ns takes an int, not {nanoseconds!r}")
        if not 0 < nanoseconds <= MAX_SLEEP_NS:
            raise ValueError(f"sleep: {shown} is not above 0 s and at most 3600 s")
        whole, fraction = divmod(nanoseconds, 1_000_000_000)
        text = f"{whole}.{fraction:09d}".rstrip("0").rstrip(".") if fraction else str(whole)
        return b"sleep " + text.encode() + b"\n"

    def _stop_talking(self):
        # Nothing more can be said once the conversation is out of step or gone.
        self._ended = True
        self.running = False

    def _unexpected(self, line, answer, expected):
        self._stop_talking()
        return ProtocolError(
            f"the simulator answered {_show_line(answer)} to "
            f"{_show_line(line)} (expected {expected})"
        )


def connect(stdin=None, stdout=None):
    """Reads the simulator's greeting and returns the Robot. Without arguments it talks over this
    process's standard input and output, and sys.stdout becomes standard error."""
    if stdin is None and stdout is None:
        stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
        sys.stdout = sys.stderr
    elif stdin is None or stdout is None:
        raise TypeError("connect takes both streams or neither")
    return Robot(stdin, stdout)
