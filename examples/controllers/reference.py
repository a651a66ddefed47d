#!/usr/bin/env python3
"""dustwick's built-in controller (control/controller.cpp), written again as a controller program.

    dustwick-sim maps/living_room.map --controller 'python3 examples/controllers/reference.py'

It speaks the controller protocol directly on its standard input and output: a line of commands
separated by ";", then one line of their answers separated by spaces. Run under dustwick-sim, it
gives the very trace and JSON the built-in controller gives (all but the JSON's record of which
controller ran), in three round trips a cycle.
"""
import sys

CYCLE_PAUSE = "0.5"  # seconds between cycles
DUST_HOLD_S = 5  # cleaning stays at level 2 this many whole seconds after the last dust
BACK_OFF_LIMIT = 10  # back-offs before the controller gives up

# Obstacle codes, as ObstacleSensors sums up front, left and right.
FRONT_ONLY, FRONT_AND_LEFT, FRONT_AND_RIGHT, DEAD_END, SIDES_ONLY = 1, 2, 3, 4, 5
HALT = ["stopCleaning", "stopMoving"]  # before a manoeuvre

answers = sys.stdin.buffer
commands = sys.stdout.buffer


def ask(*line):
    """Sends the commands as one line and returns their answers, in order."""
    commands.write(";".join(line).encode() + b"\n")
    commands.flush()
    answer = answers.readline()
    if not answer.endswith(b"\n"):
        sys.exit("reference.py: the simulator went away")
    return answer[:-1].split(b" ")


class Controller:
    def __init__(self):
        self.running = True
        self.escape_count = 0  # back-offs so far; never reset
        self.last_dust_ns = 0  # start of the last cycle with dust; the clock's epoch at first

    def act(self, *line):
        """Commands sent as one line, and their answers. Motor, cleaner, sleep and report commands
        answer ok, or stop once the run's time is up or it was interrupted: then, as the built-in
        controller's isRunning, the loop ends at its next check."""
        answered = ask(*line)
        if b"stop" in answered:
            self.running = False
        return answered

    def back_off(self):
        self.escape_count += 1
        return HALT + ["moveBackward"]

    def run(self):
        self.act("startCleaning", "moveForward", "report 시스템 시작")
        while self.running:
            self.cycle()
        self.act("stopCleaning", "stopMoving", "report 시스템 종료")
        ask("end")

    def cycle(self):
        # A line may not go on past an answer it depends on, and the pause ends its line: the sleep
        # that crosses the end of the run answers stop, and no sensor is read after that.
        now, state = ask("now", "obstacle")
        # The cycle's start time: both the dust time stamp and the hold rule use it.
        now_ns = int(now.replace(b".", b""))  # exactly nine decimals: nanoseconds
        state = int(state)

        if self.escape_count == BACK_OFF_LIMIT:
            self.act("report 에러: 최종 탈출 불가")
            self.running = False
            return

        if state in (FRONT_ONLY, FRONT_AND_RIGHT):
            moves = HALT + ["turnLeft"]
        elif state == FRONT_AND_LEFT:
            moves = HALT + ["turnRight"]
        elif state == DEAD_END:
            moves = self.back_off()
        elif state == SIDES_ONLY and self.escape_count != 0:
            # Squeezed after a back-off: back off again and start the next cycle at once.
            self.act(*self.back_off())
            return
        else:
            moves = ["moveForward"]  # clear, a side alone, or squeezed before any back-off

        pause = []
        if self.act(*moves, "dust")[-1] == b"1":
            pause.append("powerUp")
            self.last_dust_ns = now_ns
        # Whole seconds since the dust, as the built-in controller counts them.
        if (now_ns - self.last_dust_ns) // 1_000_000_000 >= DUST_HOLD_S:
            pause.append("startCleaning")
        self.act(*pause, "sleep " + CYCLE_PAUSE)


def main():
    greeting = answers.readline().split()
    if greeting[:2] != [b"dustwick", b"1"]:
        sys.exit("reference.py: not a dustwick simulator speaking protocol version 1")
    Controller().run()


if __name__ == "__main__":
    main()
