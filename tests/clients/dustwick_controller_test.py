"""The Python client module against a scripted simulator: the greeting, every command's line and
answer, batches of commands, `stop`, the answers the protocol does not allow, bad arguments, the
context manager, and a controller program over real pipes."""

import os
import selectors
import subprocess
import sys
import textwrap
import unittest
from decimal import Decimal
from fractions import Fraction
from pathlib import Path

CLIENT_DIR = Path(__file__).resolve().parents[2] / "clients" / "python"
sys.path.insert(0, str(CLIENT_DIR))

import dustwick_controller as dc  # noqa: E402

GREETING = b"dustwick 1 seed 42\n"


class ScriptedSimulator:
    """The simulator's side of the pipes, scripted as (command expected, answer) pairs. The robot
    reads an answer only after it has flushed exactly one whole command line, the next expected
    one: anything else fails the test, so lockstep and one flush per command are checked too."""

    def __init__(self, script=(), greeting=GREETING, test=None):
        self.script = list(script)
        self.greeting = greeting
        self.test = test
        self.unflushed = b""
        self.flushed = []  # each flush's bytes
        self.answered = 0
        self.broken_pipe = False
        self.stdin = _Reader(self)
        self.stdout = _Writer(self)

    def sent(self):
        return b"".join(self.flushed)

    def next_answer(self, limit):
        if self.greeting is not None:
            greeting, self.greeting = self.greeting, None
            return greeting[:limit]
        if len(self.flushed) != self.answered + 1:
            raise AssertionError(f"read an answer after {self.flushed[self.answered:]!r} flushed")
        command = self.flushed[self.answered]
        if self.answered >= len(self.script):
            raise AssertionError(f"unscripted command {command!r}")
        expected, answer = self.script[self.answered]
        if command != expected:
            raise AssertionError(f"sent {command!r}, expected {expected!r}")
        self.answered += 1
        return answer[:limit]


class _Reader:
    def __init__(self, peer):
        self.peer = peer

    def readline(self, limit=-1):
        return self.peer.next_answer(limit if limit >= 0 else None)


class _Writer:
    def __init__(self, peer):
        self.peer = peer

    def write(self, data):
        if self.peer.broken_pipe:
            raise BrokenPipeError(32, "Broken pipe")
        self.peer.unflushed += data
        return len(data)

    def flush(self):
        if self.peer.unflushed:
            self.peer.flushed.append(self.peer.unflushed)
            self.peer.unflushed = b""


def connected(script=(), greeting=GREETING):
    peer = ScriptedSimulator(script, greeting)
    return dc.connect(peer.stdin, peer.stdout), peer


class GreetingTest(unittest.TestCase):
    def test_the_seed_is_read_from_the_greeting(self):
        for name, greeting, seed in [
            ("seed 42", b"dustwick 1 seed 42\n", 42),
            ("seed 0", b"dustwick 1 seed 0\n", 0),
            ("largest 64-bit seed", b"dustwick 1 seed 18446744073709551615\n", 2**64 - 1),
        ]:
            with self.subTest(name):
                robot, peer = connected(greeting=greeting)
                self.assertEqual(robot.seed, seed)
                self.assertTrue(robot.running)
                self.assertEqual(peer.sent(), b"", "the greeting needs no answer")

    def test_a_bad_greeting_is_refused_by_name(self):
        for name, greeting, message in [
            ("another version", b"dustwick 2 seed 1\n",
             "the simulator speaks protocol version 2; this module speaks version 1"),
            ("an answer instead", b"ok\n", "expected the greeting 'dustwick 1 seed N', got 'ok'"),
            ("no seed", b"dustwick 1\n", "got 'dustwick 1'"),
            ("a signed seed", b"dustwick 1 seed -1\n", "got 'dustwick 1 seed -1'"),
            ("a carriage return", b"dustwick 1 seed 1\r\n", "got 'dustwick 1 seed 1\\r'"),
            ("a seed beyond 64 bits", b"dustwick 1 seed 18446744073709551616\n",
             "the greeting's seed is not a 64-bit number"),
            ("nothing", b"", "closed the connection before the greeting"),
            ("half a greeting", b"dustwick 1 se", "ended in the middle of the greeting"),
            ("an endless line", b"d" * 5000, "the greeting is longer than 4096 bytes"),
        ]:
            with self.subTest(name):
                with self.assertRaises(dc.ProtocolError) as raised:
                    connected(greeting=greeting)
                self.assertIn(message, str(raised.exception))


class CommandTest(unittest.TestCase):
    def test_each_command_sends_its_line_and_reads_its_answer(self):
        longest = "가" * (4088 // 3) + "xy"  # 4088 bytes: the longest report
        ok = b"ok\n"
        # method, its arguments, the line it must send, the answer, what it must return
        for method, args, line, answer, result in [
            ("move_forward", (), b"moveForward\n", ok, True),
            ("stop_moving", (), b"stopMoving\n", ok, True),
            ("turn_left", (), b"turnLeft\n", ok, True),
            ("turn_right", (), b"turnRight\n", ok, True),
            ("move_backward", (), b"moveBackward\n", ok, True),
            ("start_cleaning", (), b"startCleaning\n", ok, True),
            ("stop_cleaning", (), b"stopCleaning\n", ok, True),
            ("power_up", (), b"powerUp\n", ok, True),
            ("front", (), b"front\n", b"1\n", True),
            ("front", (), b"front\n", b"0\n", False),
            ("left", (), b"left\n", b"1\n", True),
            ("right", (), b"right\n", b"0\n", False),
            ("dust", (), b"dust\n", b"1\n", True),
            ("obstacle", (), b"obstacle\n", b"0\n", dc.OBSTACLE_PATH_CLEAR),
            ("obstacle", (), b"obstacle\n", b"4\n", dc.OBSTACLE_DEAD_END),
            ("obstacle", (), b"obstacle\n", b"5\n", dc.OBSTACLE_SIDES_ONLY),
            ("now_ns", (), b"now\n", b"3600.000000000\n", 3600 * 10**9),
            ("now_ns", (), b"now\n", b"3601.500000001\n", 3601500000001),
            ("now", (), b"now\n", b"3602.250000000\n", 3602.25),
            ("sleep", (0.5,), b"sleep 0.5\n", ok, True),
            ("sleep", (0.1,), b"sleep 0.1\n", ok, True),
            ("sleep", (2,), b"sleep 2\n", ok, True),
            ("sleep", ("0.010",), b"sleep 0.01\n", ok, True),
            ("sleep", (Decimal("1.000000001"),), b"sleep 1.000000001\n", ok, True),
            ("sleep", (Fraction(1, 3),), b"sleep 0.333333333\n", ok, True),
            ("sleep", (3600,), b"sleep 3600\n", ok, True),
            ("sleep_ns", (1,), b"sleep 0.000000001\n", ok, True),
            ("sleep_ns", (3 * 10**9,), b"sleep 3\n", ok, True),
            ("report", ("시스템 시작",), "report 시스템 시작\n".encode(), ok, True),
            ("report", (longest,), b"report " + longest.encode() + b"\n", ok, True),
            ("end", (), b"end\n", b"bye\n", None),
        ]:
            with self.subTest(line=line, answer=answer):
                robot, peer = connected([(line, answer)])
                self.assertEqual(getattr(robot, method)(*args), result)
                self.assertEqual(peer.flushed, [line])
                self.assertEqual(robot.running, method != "end")

    def test_a_sleep_of_the_same_length_sends_the_same_line_again(self):
        robot, peer = connected([(b"sleep 0.5\n", b"ok\n")] * 3)
        for _ in range(3):
            self.assertTrue(robot.sleep(0.5))
        self.assertEqual(peer.sent(), b"sleep 0.5\n" * 3)


class StopTest(unittest.TestCase):
    def test_stop_turns_running_false_and_the_program_shuts_down(self):
        # A controller loop as the examples write it; the run's time is up during the second
        # sleep. The sensors still answer after the stop, and the shutdown's commands are sent.
        script = [
            (b"startCleaning\n", b"ok\n"),
            (b"front\n", b"0\n"),
            (b"moveForward\n", b"ok\n"),
            (b"sleep 0.5\n", b"ok\n"),
            (b"front\n", b"1\n"),
            (b"turnLeft\n", b"ok\n"),
            (b"sleep 0.5\n", b"stop\n"),
            (b"dust\n", b"1\n"),
            (b"stopCleaning\n", b"stop\n"),
            (b"report \xec\xa2\x85\xeb\xa3\x8c\n", b"stop\n"),
            (b"end\n", b"bye\n"),
        ]
        peer = ScriptedSimulator(script)
        results = []
        with dc.connect(peer.stdin, peer.stdout) as robot:
            robot.start_cleaning()
            while robot.running:
                results.append(robot.turn_left() if robot.front() else robot.move_forward())
                results.append(robot.sleep(0.5))
            self.assertFalse(robot.running)
            self.assertTrue(robot.dust(), "a sensor still answers after the stop")
            self.assertFalse(robot.stop_cleaning())
            self.assertFalse(robot.report("종료"))
        self.assertEqual(results, [True, True, True, False])
        self.assertEqual(peer.answered, len(script))

    def test_running_stays_false_once_stopped(self):
        robot, _ = connected([(b"stopMoving\n", b"stop\n"), (b"moveForward\n", b"ok\n")])
        self.assertFalse(robot.stop_moving())
        self.assertTrue(robot.move_forward())
        self.assertFalse(robot.running)


class BatchTest(unittest.TestCase):
    def test_a_batch_is_one_line_out_and_one_line_in(self):
        robot, peer = connected(
            [
                (b"sleep 0.5;now;obstacle;dust;report a; b\n", b"ok 3600.500000000 3 1 ok\n"),
                (b"stopCleaning;stopMoving;turnLeft;now;front\n",
                 b"ok stop stop 3602.500000000 0\n"),
            ]
        )
        batch = robot.batch()
        self.assertEqual(batch.send(), [], "nothing to send: nothing is sent")
        batch.sleep(0.5).now_ns().obstacle().dust().report("a; b")
        self.assertEqual(len(batch), 5)
        self.assertEqual(peer.flushed, [], "nothing goes out before send()")
        self.assertEqual(batch.send(), [True, 3_600_500_000_000, 3, True, True])
        self.assertTrue(robot.running)
        self.assertEqual(len(batch), 0, "the batch is ready for the next line")
        answers = batch.stop_cleaning().stop_moving().turn_left().now().front().send()
        self.assertEqual(answers, [True, False, False, 3602.5, False])
        self.assertFalse(robot.running, "a stop inside the line stops the robot")
        self.assertEqual(peer.answered, 2)

    def test_every_command_has_its_place_in_a_batch(self):
        # All the robot's commands but end, each as the robot sends it alone.
        robot, peer = connected(
            [
                (b"moveForward;stopMoving;turnLeft;turnRight;moveBackward;startCleaning;"
                 b"stopCleaning;powerUp;front;left;right;dust;obstacle;sleep 2;sleep 0.000000001\n",
                 b"ok ok ok ok ok ok ok ok 1 0 1 0 5 ok ok\n"),
            ]
        )
        answers = (
            robot.batch().move_forward().stop_moving().turn_left().turn_right().move_backward()
            .start_cleaning().stop_cleaning().power_up().front().left().right().dust()
            .obstacle().sleep(2).sleep_ns(1).send()
        )
        self.assertEqual(answers, [True] * 8 + [True, False, True, False, 5, True, True])

    def test_what_one_line_cannot_carry_is_refused_before_sending(self):
        def many(batch):
            for _ in range(100):
                batch.dust()
            batch.dust()

        for name, fill, error in [
            ("a command after a report", lambda b: b.report("done").now(), ValueError),
            ("a 101st command", many, ValueError),
            ("a line over 4096 bytes", lambda b: b.now().report("x" * 4085), ValueError),
            ("a sleep it cannot carry", lambda b: b.sleep(0), ValueError),
            ("a report it cannot carry", lambda b: b.report("a\nb"), ValueError),
            ("a sleep of a bool", lambda b: b.sleep(True), TypeError),
        ]:
            with self.subTest(name):
                robot, peer = connected()
                with self.assertRaises(error):
                    fill(robot.batch())
                self.assertTrue(robot.running)
                self.assertEqual(peer.unflushed, b"")
                self.assertEqual(peer.flushed, [])
        # The refused command is not in the line; the commands before it still are.
        robot, peer = connected([(b"now;report x\n", b"3600.000000000 ok\n")])
        batch = robot.batch().now()
        with self.assertRaises(ValueError):
            batch.report("x" * 4090)
        self.assertEqual(batch.report("x").send(), [3600.0, True])

    def test_an_answer_line_the_protocol_does_not_allow_is_raised_with_both_lines(self):
        line = b"moveForward;obstacle;now\n"
        for name, answer, message in [
            ("too few answers", b"ok 3\n",
             "answered 'ok 3' to 'moveForward;obstacle;now' (expected 3 answers)"),
            ("too many answers", b"ok 3 3600.000000000 1\n", "(expected 3 answers)"),
            ("two spaces", b"ok  3 3600.000000000\n", "(expected 3 answers)"),
            ("a space at the end", b"ok 3 3600.000000000 \n", "(expected 3 answers)"),
            ("a flag for a motor", b"1 3 3600.000000000\n", "(expected ok or stop for 'moveForward')"),
            ("a code out of range", b"ok 6 3600.000000000\n", "(expected 0 to 5 for 'obstacle')"),
            ("a time without decimals", b"ok 3 3600\n",
             "(expected seconds with 9 decimals for 'now')"),
        ]:
            with self.subTest(name):
                robot, peer = connected([(line, answer)])
                with self.assertRaises(dc.ProtocolError) as raised:
                    robot.batch().move_forward().obstacle().now_ns().send()
                self.assertIn(message, str(raised.exception))
                self.assertFalse(robot.running, "the conversation is out of step")
                with self.assertRaises(dc.ProtocolError):
                    robot.front()


class ProtocolErrorTest(unittest.TestCase):
    def test_an_answer_the_protocol_does_not_allow_is_raised_with_both_lines(self):
        # method, the line it sends, the answer that breaks the protocol, the message
        for method, line, answer, message in [
            ("move_forward", b"moveForward\n", b"1\n",
             "answered '1' to 'moveForward' (expected ok or stop)"),
            ("front", b"front\n", b"ok\n", "answered 'ok' to 'front' (expected 1 or 0)"),
            ("obstacle", b"obstacle\n", b"6\n", "answered '6' to 'obstacle' (expected 0 to 5)"),
            ("now_ns", b"now\n", b"3600.5\n",
             "answered '3600.5' to 'now' (expected seconds with 9 decimals)"),
            ("now", b"now\n", b"-1.000000000\n", "answered '-1.000000000' to 'now'"),
            ("end", b"end\n", b"ok\n", "answered 'ok' to 'end' (expected bye)"),
            ("stop_moving", b"stopMoving\n", b"ok\r\n", "answered 'ok\\r' to 'stopMoving'"),
            ("dust", b"dust\n", b"\xff\n", "answered '\\xff' to 'dust'"),
            ("right", b"right\n", "예\n".encode(), "answered '예' to 'right'"),
            ("power_up", b"powerUp\n", b"",
             "the simulator closed the connection before the answer to 'powerUp'"),
            ("stop_cleaning", b"stopCleaning\n", b"o",
             "ended in the middle of the answer to 'stopCleaning'"),
            ("left", b"left\n", b"1" * 5000, "the answer to 'left' is longer than 4096 bytes"),
        ]:
            with self.subTest(message):
                robot, peer = connected([(line, answer)])
                with self.assertRaises(dc.ProtocolError) as raised:
                    getattr(robot, method)()
                self.assertIn(message, str(raised.exception))
                self.assertFalse(robot.running)
                # The conversation is out of step: nothing more is sent.
                with self.assertRaisesRegex(dc.ProtocolError, "cannot send 'front': .* is over"):
                    robot.front()
                self.assertEqual(peer.flushed, [line])
    def test_a_closed_pipe_on_writing_is_a_protocol_error(self):
        robot, peer = connected()
        peer.broken_pipe = True
        with self.assertRaisesRegex(dc.ProtocolError, r"closed the connection \(writing 'powerUp'"):
            robot.power_up()
        self.assertFalse(robot.running)

    def test_nothing_may_follow_end(self):
        robot, peer = connected([(b"end\n", b"bye\n")])
        robot.end()
        with self.assertRaisesRegex(dc.ProtocolError, "cannot send 'end': .* is over"):
            robot.end()
        self.assertEqual(peer.sent(), b"end\n")


class ArgumentTest(unittest.TestCase):
    def test_a_sleep_the_protocol_cannot_carry_is_refused_before_sending(self):
        for name, seconds, error in [
            ("zero", 0, ValueError),
            ("negative", -1, ValueError),
            ("over an hour", "3600.000000001", ValueError),
            ("under a nanosecond", 1e-10, ValueError),
            ("not a number", float("nan"), ValueError),
            ("infinite", float("inf"), ValueError),
            ("text", "half a second", ValueError),
            ("nothing", None, ValueError),
            ("a bool", True, TypeError),
        ]:
            with self.subTest(name):
                robot, peer = connected()
                with self.assertRaises(error):
                    robot.sleep(seconds)
                self.assertEqual(peer.sent() + peer.unflushed, b"")
                self.assertTrue(robot.running, "a refused argument leaves the conversation intact")
        robot, peer = connected([(b"sleep 1\n", b"ok\n")])
        robot.sleep(1)
        with self.assertRaises(TypeError):
            robot.sleep(True)
        with self.assertRaises(TypeError):
            robot.sleep_ns(0.5)
        with self.assertRaises(ValueError):
            robot.sleep_ns(0)

    def test_a_report_the_protocol_cannot_carry_is_refused_before_sending(self):
        for name, text, error in [
            ("empty", "", ValueError),
            ("two lines", "a\nb", ValueError),
            ("a tab", "a\tb", ValueError),
            ("DEL", "a\x7f", ValueError),
            ("a C1 control", "a\x85", ValueError),
            ("a lone surrogate", "a\ud800", ValueError),
            ("one byte too long", "x" * 4089, ValueError),
            ("bytes", b"text", TypeError),
        ]:
            with self.subTest(name):
                robot, peer = connected()
                with self.assertRaises(error):
                    robot.report(text)
                self.assertEqual(peer.sent() + peer.unflushed, b"")


class ContextManagerTest(unittest.TestCase):
    def test_leaving_the_block_sends_end_once(self):
        peer = ScriptedSimulator([(b"moveForward\n", b"ok\n"), (b"end\n", b"bye\n")])
        with dc.connect(peer.stdin, peer.stdout) as robot:
            robot.move_forward()
        self.assertEqual(peer.sent(), b"moveForward\nend\n")
        self.assertFalse(robot.running)

        peer = ScriptedSimulator([(b"end\n", b"bye\n")])
        with dc.connect(peer.stdin, peer.stdout) as robot:
            robot.end()
        self.assertEqual(peer.sent(), b"end\n", "an end sent in the block is not repeated")

    def test_an_exception_leaves_without_end(self):
        # A controller that failed must not look like one that shut down: the simulator sees it
        # exit before `end` and refuses the run.
        peer = ScriptedSimulator([(b"moveForward\n", b"ok\n")])
        with self.assertRaisesRegex(ZeroDivisionError, "division"):
            with dc.connect(peer.stdin, peer.stdout) as robot:
                robot.move_forward()
                1 / 0  # noqa: B018
        self.assertEqual(peer.sent(), b"moveForward\n")

    def test_connect_takes_both_streams_or_neither(self):
        with self.assertRaises(TypeError):
            dc.connect(ScriptedSimulator().stdin)


class RealPipesTest(unittest.TestCase):
    """A controller program over real pipes, this test in the simulator's place."""

    PROGRAM = textwrap.dedent(
        """
        import sys
        sys.path.insert(0, sys.argv[1])
        from dustwick_controller import connect

        with connect() as robot:
            print("controller started with seed", robot.seed)  # reaches standard error
            robot.start_cleaning()
            while robot.running:
                if robot.obstacle():
                    robot.turn_left()
                robot.sleep(0.5)
            robot.report("bye after " + str(robot.now_ns()))
        """
    )

    def test_a_program_talks_in_lockstep_and_prints_to_standard_error(self):
        child = subprocess.Popen(
            [sys.executable, "-c", self.PROGRAM, str(CLIENT_DIR)],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"},
        )
        selector = selectors.DefaultSelector()
        selector.register(child.stdout, selectors.EVENT_READ)
        commands = []
        try:
            child.stdin.write(b"dustwick 1 seed 7\n")
            child.stdin.flush()
            cycles = 0
            while True:
                # The answer is sent only once a whole line has come: a program that forgot to
                # flush would stall here, and the time limit ends the test.
                self.assertTrue(selector.select(timeout=10), f"no command after {commands[-3:]}")
                line = child.stdout.readline()
                commands.append(line)
                if line == b"obstacle\n":
                    cycles += 1
                    answer = b"1\n" if cycles % 2 else b"0\n"
                elif line == b"now\n":
                    answer = b"3610.000000000\n"
                elif line == b"end\n":
                    answer = b"bye\n"
                else:
                    answer = b"stop\n" if cycles == 3 and line.startswith(b"sleep") else b"ok\n"
                child.stdin.write(answer)
                child.stdin.flush()
                if line == b"end\n":
                    break
            child.stdin.close()
            status = child.wait(timeout=10)
            rest, err = child.stdout.read(), child.stderr.read()
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
            for stream in (child.stdin, child.stdout, child.stderr):
                stream.close()
        self.assertEqual(status, 0, err.decode(errors="replace"))
        self.assertEqual(
            commands,
            [b"startCleaning\n"]
            + [b"obstacle\n", b"turnLeft\n", b"sleep 0.5\n", b"obstacle\n", b"sleep 0.5\n"]
            + [b"obstacle\n", b"turnLeft\n", b"sleep 0.5\n"]
            + [b"now\n", b"report bye after 3610000000000\n", b"end\n"],
        )
        self.assertEqual(rest, b"", "nothing but commands on standard output")
        self.assertIn(b"controller started with seed 7\n", err)


if __name__ == "__main__":
    unittest.main()
