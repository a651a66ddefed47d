#!/usr/bin/env python3
"""dustwick's built-in controller (control/controller.cpp), written again as a controller program.

    dustwick-sim maps/living_room.map --controller 'python3 examples/controllers/reference.py'

It speaks the controller protocol directly on its standard input and output: one command per
line, then one answer per line. Run under dustwick-sim, it gives the very trace and JSON the
built-in controller gives (all but the JSON's record of which controller ran).
"""
import sys

CYCLE_PAUSE = "0.5"  # seconds between cycles
DUST_HOLD_NS = 5_000_000_000  # cleaning stays at level 2 this long after the last dust
BACK_OFF_LIMIT = 10  # back-offs before the controller gives up

# Obstacle codes, as ObstacleSensors sums up front, left and right.
FRONT_ONLY, FRONT_AND_LEFT, FRONT_AND_RIGHT, DEAD_END, SIDES_ONLY = 1, 2, 3, 4, 5

answers = sys.stdin.buffer
commands = sys.stdout.buffer


def ask(command):
    """Sends one command and returns its answer, without the line end."""
    commands.write(command.encode() + b"\n")
    commands.flush()
    answer = answers.readline()
    if not answer.endswith(b"\n"):
        sys.exit("reference.py: the simulator went away")
    return answer[:-1]


class Controller:
    def __init__(self):
        self.running = True
        self.escape_count = 0  # back-offs so far; never reset
        self.last_dust_ns = 0  # start of the last cycle with dust; the clock's epoch at first

    def act(self, command):
        """A command that answers ok, or stop once the run's time is up or it was interrupted:
        then, as the built-in controller's isRunning, the loop ends at its next check."""
        if ask(command) == b"stop":
            self.running = False

    def halt_for_manoeuvre(self):
        self.act("stopCleaning")
        self.act("stopMoving")

    def back_off(self):
        self.halt_for_manoeuvre()
        self.act("moveBackward")
        self.escape_count += 1

    def run(self):
        self.act("startCleaning")
        self.act("moveForward")
        self.act("report 시스템 시작")
        while self.running:
            self.cycle()
        self.act("stopCleaning")
        self.act("stopMoving")
        self.act("report 시스템 종료")
        ask("end")

    def cycle(self):
        # The cycle's start time: both the dust time stamp and the hold rule use it.
        now_ns = int(ask("now").replace(b".", b""))  # exactly nine decimals: nanoseconds
        state = int(ask("obstacle"))

        if self.escape_count == BACK_OFF_LIMIT:
            self.act("report 에러: 최종 탈출 불가")
            self.running = False
            return

        if state in (FRONT_ONLY, FRONT_AND_RIGHT):
            self.halt_for_manoeuvre()
            self.act("turnLeft")
        elif state == FRONT_AND_LEFT:
            self.halt_for_manoeuvre()
            self.act("turnRight")
        elif state == DEAD_END:
            self.back_off()
        elif state == SIDES_ONLY and self.escape_count != 0:
            # Squeezed after a back-off: back off again and start the next cycle at once.
            self.back_off()
            return
        else:
            self.act("moveForward")  # clear, a side alone, or squeezed before any back-off

        if ask("dust") == b"1":
            self.act("powerUp")
            self.last_dust_ns = now_ns
        # Whole seconds since the dust, as the built-in controller counts them.
        if (now_ns - self.last_dust_ns) // 1_000_000_000 * 1_000_000_000 >= DUST_HOLD_NS:
            self.act("startCleaning")

        self.act("sleep " + CYCLE_PAUSE)


def main():
    greeting = answers.readline().split()
    if greeting[:2] != [b"dustwick", b"1"]:
        sys.exit("reference.py: not a dustwick simulator speaking protocol version 1")
    Controller().run()


if __name__ == "__main__":
    main()
