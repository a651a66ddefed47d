#!/usr/bin/env python3
"""A controller that tries to clean more of a home than the built-in one, in a page of Python.

    build/release/dustwick-sim maps/flat_50m2.yaml --random-start --controller examples/controllers/wanderer.py

The built-in controller (control/controller.cpp) drives straight, turns a fixed quarter turn at an
obstacle, backs off from dead ends, and gives up after its tenth back-off. This one differs where
that costs floor:

- It never gives up and never backs off. The body is a disc, so turning in place is never blocked:
  in a dead end it turns round instead.
- Its turns vary: a quarter turn away from the blocked side plus a random extra of up to
  EXTRA_TURN_S seconds of turning (45 degrees a second). Fixed quarter turns in rooms with square
  walls repeat the same lanes; a little randomness spreads them. The random numbers come from the
  run's seed (the greeting), so a run repeats byte for byte.
- It escapes squeezes. Both sides blocked with the front clear for SQUEEZE_CYCLES cycles means the
  body is wedged between two legs it cannot pass (the built-in drives on, or backs off again and
  again): it turns round.
- Now and then it follows a wall for a while (the wall on one side, turning towards it when it
  ends, away from it at a corner). A wall leads through every doorway in it, so the robot finds
  other rooms instead of cleaning the one it started in over and over.
- The cleaner runs through turns, and the dust rule is the built-in's: level 2 on dust, back to
  level 1 once 5 whole seconds have passed without it.
"""

import random
import sys
from pathlib import Path

# The client module lives in clients/python of the source tree.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "clients" / "python"))

import dustwick_controller as dc  # noqa: E402

CYCLE_S = 0.5  # the pause between two looks at the sensors, as the built-in's
EXTRA_TURN_S = 0.75  # up to 34 degrees more than a quarter turn
SQUEEZE_CYCLES = 4  # both sides blocked this long with the front clear: wedged
FOLLOW_CHANCE = 0.1  # at each obstacle: follow its wall for a while instead of turning away
FOLLOW_S = 40  # about how long, in seconds of simulated time
DUST_HOLD_NS = 5_000_000_000

BLOCKED_AHEAD = {
    dc.OBSTACLE_FRONT_ONLY,
    dc.OBSTACLE_FRONT_AND_LEFT,
    dc.OBSTACLE_FRONT_AND_RIGHT,
    dc.OBSTACLE_DEAD_END,
}


def main():
    with dc.connect() as robot:
        rng = random.Random(robot.seed)
        robot.start_cleaning()
        robot.move_forward()
        robot.report("시스템 시작")

        def turn(left, extra_s=0.0):
            """A quarter turn, longer by extra_s seconds of turning, then on ahead."""
            if left:
                robot.turn_left()
            else:
                robot.turn_right()
            extra_s = round(extra_s, 2)  # whole hundredths: short lines, exact times
            if extra_s > 0:
                robot.sleep(extra_s)  # still turning: the motors keep their last command
            robot.move_forward()

        wall_on_left = None  # while following a wall: which side it is on
        follow_until = 0
        wall_lost = squeezed = 0
        dust_seen_at = None

        while robot.running:
            code = robot.obstacle()
            squeezed = squeezed + 1 if code == dc.OBSTACLE_SIDES_ONLY else 0

            if squeezed >= SQUEEZE_CYCLES:
                turn(rng.random() < 0.5, 2 + rng.uniform(0, 1))  # about a half turn
                squeezed = 0
                wall_on_left = None
            elif wall_on_left is not None:
                # Following a wall: away from it at a corner, towards it once it has ended for
                # two looks in a row (a doorway or the end of a piece of furniture).
                if code in BLOCKED_AHEAD:
                    turn(not wall_on_left, 2 if code == dc.OBSTACLE_DEAD_END else 0)
                    wall_lost = 0
                elif robot.left() if wall_on_left else robot.right():
                    wall_lost = 0
                else:
                    wall_lost += 1
                    if wall_lost == 2:
                        turn(wall_on_left)
                        wall_lost = 0
                if robot.now_ns() > follow_until:
                    wall_on_left = None
            elif code in BLOCKED_AHEAD:
                # Away from the blocked side; either way when only the front is blocked.
                if code == dc.OBSTACLE_FRONT_AND_LEFT:
                    left = False
                elif code == dc.OBSTACLE_FRONT_AND_RIGHT:
                    left = True
                else:
                    left = rng.random() < 0.5
                if rng.random() < FOLLOW_CHANCE:
                    turn(left)  # the wall is now on the side turned away from
                    wall_on_left = not left
                    follow_until = robot.now_ns() + int(FOLLOW_S * rng.uniform(0.5, 1.5) * 1e9)
                    wall_lost = 0
                else:
                    extra = rng.uniform(0, EXTRA_TURN_S)
                    turn(left, extra + (2 if code == dc.OBSTACLE_DEAD_END else 0))

            if robot.dust():
                if dust_seen_at is None:
                    robot.power_up()
                dust_seen_at = robot.now_ns()
            elif dust_seen_at is not None and robot.now_ns() - dust_seen_at >= DUST_HOLD_NS:
                robot.start_cleaning()
                dust_seen_at = None

            robot.sleep(CYCLE_S)

        robot.stop_cleaning()
        robot.stop_moving()
        robot.report("시스템 종료")


if __name__ == "__main__":
    main()
