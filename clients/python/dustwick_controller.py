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

A batch sends several commands as one line and reads their answers as one line: one round trip for
all of them, which is most of what a command costs. The simulator runs them in order, exactly as if
each came alone, `stop` included. Its methods are the robot's (all but `end`) and return the batch;
send() returns the answers in order, each as the robot's method would return it:

    now_ns, code = robot.batch().now_ns().obstacle().send()
    robot.batch().stop_cleaning().stop_moving().turn_left().send()    # [True, True, True]

A batch holds at most 100 commands on one line of at most 4096 bytes; `report` takes the rest of
its line, so it comes last. Breaking these raises ValueError before anything is sent.

The simulator answers `stop` instead of `ok` once the run's time is up or the user interrupted
it; from then on `running` is False and the program should shut down (stop cleaning, stop
moving, report) and end. Reading the front sensor (`front` or `obstacle`) is what makes the
simulator sense the room; `left`, `right` and `dust` return what that reading saw.

The protocol owns standard input and output, so connect() points sys.stdout at standard error:
print() in a controller reaches the user instead of corrupting the conversation.

Standard library only. Each command, or batch, costs one write and one read on binary buffered
streams and a flush, nothing more.
"""

import re
import sys
from fractions import Fraction

__all__ = [
    "connect",
    "Robot",
    "Batch",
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
MAX_BATCH = 100  # commands on one line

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
        return self._ok(self._sleep_seconds_line(seconds))

    def sleep_ns(self, nanoseconds):
        """Lets `nanoseconds` (an int) of simulated time pass."""
        return self._ok(self._sleep_line(nanoseconds, f"{nanoseconds} ns"))

    # --- the report line ---

    def report(self, text):
        """Writes the report line "[Controller]" + text (non-empty, one line, no control
        characters, at most 4088 bytes of UTF-8)."""
        return self._ok(_report_line(text))

    # --- several commands in one round trip ---

    def batch(self):
        """A new Batch of commands for this robot, sent as one line by its send()."""
        return Batch(self)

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

    def _sleep_seconds_line(self, seconds):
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
        return line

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


def _report_line(text):
    if not isinstance(text, str):
        raise TypeError("report takes a str")
    if not text or _CONTROL.search(text):
        raise ValueError(f"report: text must be non-empty, without control characters: {text!r}")
    try:
        data = text.encode("utf-8")
    except UnicodeEncodeError as error:
        raise ValueError(f"report: text is not valid Unicode: {text!r}") from error
    if len(data) > _MAX_REPORT:
        raise ValueError(f"report: text is {len(data)} bytes of UTF-8; at most {_MAX_REPORT}")
    return _REPORT_PREFIX + data + b"\n"


# What a batch's answers are, each read from its part of the answer line: the value, or None for
# an answer the protocol does not allow, with what was expected.
def _read_ok(part):
    return True if part == b"ok" else False if part == b"stop" else None


def _read_flag(part):
    return True if part == b"1" else False if part == b"0" else None


def _read_code(part):
    return int(part) if len(part) == 1 and b"0" <= part <= b"5" else None


def _read_now_ns(part):
    match = _NOW.fullmatch(part + b"\n")
    return int(match[1]) * 1_000_000_000 + int(match[2]) if match else None


def _read_now(part):
    now_ns = _read_now_ns(part)
    return None if now_ns is None else now_ns / 1e9


_EXPECTED = {
    _read_ok: "ok or stop",
    _read_flag: "1 or 0",
    _read_code: "0 to 5",
    _read_now_ns: "seconds with 9 decimals",
    _read_now: "seconds with 9 decimals",
}


class Batch:
    """Commands for one line, "a;b;c", answered on one line, "A B C": one round trip for all. Each
    method adds its command and returns the batch; send() sends them and returns their answers in
    order. The batch is empty again after send(), ready for the next line."""

    def __init__(self, robot):
        self._robot = robot
        self._lines = []  # each command without its line end
        self._reads = []
        self._size = 0  # bytes of the line so far, its line end included

    def __len__(self):
        return len(self._lines)

    def move_forward(self):
        return self._add(b"moveForward", _read_ok)

    def stop_moving(self):
        return self._add(b"stopMoving", _read_ok)

    def turn_left(self):
        return self._add(b"turnLeft", _read_ok)

    def turn_right(self):
        return self._add(b"turnRight", _read_ok)

    def move_backward(self):
        return self._add(b"moveBackward", _read_ok)

    def start_cleaning(self):
        return self._add(b"startCleaning", _read_ok)

    def stop_cleaning(self):
        return self._add(b"stopCleaning", _read_ok)

    def power_up(self):
        return self._add(b"powerUp", _read_ok)

    def front(self):
        return self._add(b"front", _read_flag)

    def left(self):
        return self._add(b"left", _read_flag)

    def right(self):
        return self._add(b"right", _read_flag)

    def dust(self):
        return self._add(b"dust", _read_flag)

    def obstacle(self):
        return self._add(b"obstacle", _read_code)

    def now_ns(self):
        return self._add(b"now", _read_now_ns)

    def now(self):
        return self._add(b"now", _read_now)

    def sleep(self, seconds):
        return self._add(self._robot._sleep_seconds_line(seconds)[:-1], _read_ok)

    def sleep_ns(self, nanoseconds):
        line = self._robot._sleep_line(nanoseconds, f"{nanoseconds} ns")
        return self._add(line[:-1], _read_ok)

    def report(self, text):
        """The report takes the rest of its line: it must be the batch's last command."""
        return self._add(_report_line(text)[:-1], _read_ok)

    def send(self):
        """Sends the commands as one line, reads their answers and returns them as a list, in
        order; nothing is sent for an empty batch. A `stop` turns the robot's `running` False.
        ProtocolError for an answer line the protocol does not allow."""
        lines, reads = self._lines, self._reads
        self._lines, self._reads, self._size = [], [], 0
        if not lines:
            return []
        line = b";".join(lines) + b"\n"
        answer = self._robot._ask(line)
        parts = answer[:-1].split(b" ")
        if len(parts) != len(reads):
            raise self._robot._unexpected(line, answer, f"{len(reads)} answers")
        values = []
        for command, read, part in zip(lines, reads, parts):
            value = read(part)
            if value is None:
                raise self._robot._unexpected(
                    line, answer, f"{_EXPECTED[read]} for {_show(command)}"
                )
            if value is False and read is _read_ok:
                self._robot.running = False
            values.append(value)
        return values

    def _add(self, command, read):
        if self._lines and self._lines[-1].startswith(_REPORT_PREFIX):
            raise ValueError("report takes the rest of its line: it must be a batch's last")
        if len(self._lines) == MAX_BATCH:
            raise ValueError(f"a batch holds at most {MAX_BATCH} commands")
        size = self._size + len(command) + 1  # its separator, or the line end
        if size > MAX_LINE:
            raise ValueError(f"a batch's line may have at most {MAX_LINE} bytes with its end")
        self._lines.append(command)
        self._reads.append(read)
        self._size = size
        return self


def connect(stdin=None, stdout=None):
    """Reads the simulator's greeting and returns the Robot. Without arguments it talks over this
    process's standard input and output, and sys.stdout becomes standard error."""
    if stdin is None and stdout is None:
        stdin, stdout = sys.stdin.buffer, sys.stdout.buffer
        sys.stdout = sys.stderr
    elif stdin is None or stdout is None:
        raise TypeError("connect takes both streams or neither")
    return Robot(stdin, stdout)
