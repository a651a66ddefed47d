#!/usr/bin/env python3
"""A controller that tries to clean more of a home than the built-in one, in a page of Python.

    build/release/dustwick-sim maps/homes/flat_50m2.yaml --random-start \
        --controller examples/controllers/wanderer.py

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
- The cleaner runs through turns. Dust raises it to level 2 until 5 seconds have passed without
  dust, as in the built-in controller.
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

        def turn(batch, left, extra_s=0.0):
            """A quarter turn, longer by extra_s seconds of turning, then on ahead."""
            if left:
                batch.turn_left()
            else:
                batch.turn_right()
            extra_s = round(extra_s, 2)  # whole hundredths: short lines, exact times
            if extra_s > 0:
                batch.sleep(extra_s)  # still turning: the motors keep their last command
            batch.move_forward()

        squeezed = 0  # cycles in a row with both sides blocked and the front clear
        dust_seen_at = None  # simulated time [ns] of the last dust while at level 2

        # Three round trips a cycle: the obstacle code; the turn it calls for with the dust sensor
        # and the time; what the dust calls for and the pause. The pause ends its line, so that
        # nothing is read after the sleep that crosses the end of the run.
        while robot.running:
            code = robot.obstacle()
            squeezed = squeezed + 1 if code == dc.OBSTACLE_SIDES_ONLY else 0

            batch = robot.batch()
            if squeezed >= SQUEEZE_CYCLES:
                turn(batch, rng.random() < 0.5, 2 + rng.uniform(0, 1))  # about a half turn
                squeezed = 0
            elif code in BLOCKED_AHEAD:
                # Away from the blocked side; either way when only the front is blocked.
                if code == dc.OBSTACLE_FRONT_AND_LEFT:
                    left = False
                elif code == dc.OBSTACLE_FRONT_AND_RIGHT:
                    left = True
                else:
                    left = rng.random() < 0.5
                extra_s = rng.uniform(0, EXTRA_TURN_S)
                if code == dc.OBSTACLE_DEAD_END:
                    extra_s += 2  # a half turn and a little
                turn(batch, left, extra_s)
            *_, dust, now_ns = batch.dust().now_ns().send()

            if dust:
                if dust_seen_at is None:
                    batch.power_up()
                dust_seen_at = now_ns
            elif dust_seen_at is not None and now_ns - dust_seen_at >= DUST_HOLD_NS:
                batch.start_cleaning()
                dust_seen_at = None
            batch.sleep(CYCLE_S).send()

        robot.stop_cleaning()
        robot.stop_moving()
        robot.report("시스템 종료")


if __name__ == "__main__":
    main()
