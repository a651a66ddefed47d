#!/usr/bin/env python3
"""The replay page (--html) in a real browser: Debian's headless Chromium, driven over WebDriver.

Makes pages from real runs, loads them, and checks that the page draws the room and its dust,
that scrubbing to the end shows the coverage, dust removed, back-offs, turns and end pose the same
run's summary printed, that the printed pose moves smoothly, that the jump buttons land on the
report lines they name, and that playing moves the robot. Then the layout: in a 1024 x 700 and a
1920 x 1080 window, for the living room and the office, the room is scaled to fit beside the side
panel, and every control, the status panel and the chart lie inside the view, with nothing to
scroll. Last, poses whose figures lie on a rounding boundary read as the summary prints them.
Standard library only: WebDriver is HTTP with JSON, spoken to chromedriver, which starts Chromium.

Exits 77 (CTest's SKIP_RETURN_CODE) only when chromium or chromedriver is not installed. Every
wait has a time limit, and the driver is killed on the way out.
"""

import argparse
import base64
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

SKIP = 77
CHROMIUM = "/usr/bin/chromium"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"  # the W3C key of an element reference
END_KEY, HOME_KEY = "\ue010", "\ue011"

failures = []


def check(condition, what):
    print(("ok      " if condition else "FAILED  ") + what, flush=True)
    if not condition:
        failures.append(what)


class Driver:
    """A chromedriver process and one browser session on it."""

    def __init__(self, chromedriver, log):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            [chromedriver, f"--port={self.port}"], stdout=log, stderr=log, start_new_session=True
        )
        self.base = f"http://127.0.0.1:{self.port}"
        self.session = None
        deadline = time.monotonic() + 20
        while True:
            try:
                if self.request("GET", "/status", timeout=2)["ready"]:
                    break
            except (OSError, urllib.error.URLError, ValueError):
                pass
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("chromedriver did not come up within 20 s")
            time.sleep(0.1)
        capabilities = {
            "browserName": "chrome",
            "goog:chromeOptions": {
                "binary": CHROMIUM,
                # A root container has no user namespaces for the sandbox.
                "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                         "--disable-dev-shm-usage", "--window-size=1024,700",
                         "--force-device-scale-factor=1", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update",
                         "--disable-sync"],
            },
        }
        answer = self.request("POST", "/session", {"capabilities": {"alwaysMatch": capabilities}},
                              timeout=60)
        self.session = answer["sessionId"]
        self.request("POST", self.path("/timeouts"), {"script": 10000, "pageLoad": 30000})

    def path(self, tail):
        return f"/session/{self.session}{tail}"

    def request(self, method, path, body=None, timeout=30):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as e:
            raise RuntimeError(f"{method} {path}: {e.read().decode(errors='replace')}") from None

    def js(self, script, *args):
        return self.request("POST", self.path("/execute/sync"), {"script": script, "args": list(args)})

    def element(self, css):
        return self.request("POST", self.path("/element"), {"using": "css selector", "value": css})[
            ELEMENT]

    def click(self, css):
        self.request("POST", self.path(f"/element/{self.element(css)}/click"), {})

    def text(self, css):
        return self.request("GET", self.path(f"/element/{self.element(css)}/text"))

    def key(self, key):
        self.request("POST", self.path("/actions"), {"actions": [{
            "type": "key", "id": "keyboard",
            "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})

    def window(self, width, height):
        """Sets the browser window's outer size, as a desktop user would see it."""
        self.request("POST", self.path("/window/rect"), {"width": width, "height": height})

    def load(self, page):
        self.request("POST", self.path("/url"), {"url": "file://" + page})
        wait_for("the page's script", lambda: self.js("return !!window.dustwickReplay"))
        # Two frames, so that a layout the window's size set off has been drawn.
        self.request("POST", self.path("/execute/async"), {"script": """
            const done = arguments[arguments.length - 1];
            requestAnimationFrame(() => requestAnimationFrame(() => done(true)));""", "args": []})

    def screenshot(self):
        return base64.b64decode(self.request("GET", self.path("/screenshot")))

    def close(self):
        try:
            if self.session:
                self.request("DELETE", self.path(""), timeout=10)
        except (OSError, RuntimeError, urllib.error.URLError):
            pass
        finally:
            if self.process.poll() is None:
                os.killpg(self.process.pid, 9)  # the driver and the browser it started
            self.process.wait(timeout=10)


def wait_for(what, probe, seconds=10):
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError(f"timed out after {seconds} s waiting for {what}")
        time.sleep(0.05)


# Pixels of the room's canvas in each of the page's own colours for walls, furniture, floor,
# covered floor and dust.
COUNT_COLOURS = """
const data = JSON.parse(document.getElementById('run-data').textContent);
const canvas = document.getElementById('room');
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const counts = {total: canvas.width * canvas.height};
for (const name of ['wall', 'furniture', 'floor', 'covered', 'lightDust', 'heavyDust']) {
  const hex = data.colours[name];
  const rgb = [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16));
  let n = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    if (pixels[i] === rgb[0] && pixels[i + 1] === rgb[1] && pixels[i + 2] === rgb[2]) n++;
  }
  counts[name] = n;
}
return counts;
"""

# What the window shows of the page: whatever lies outside the view or makes it scroll.
LAYOUT = """
const vw = innerWidth, vh = innerHeight, problems = [];
const doc = document.documentElement;
if (doc.scrollWidth > vw || doc.scrollHeight > vh) {
  problems.push(`the page scrolls: ${doc.scrollWidth} x ${doc.scrollHeight} in a view of ${vw} x ${vh}`);
}
const rect = (css) => {
  const element = document.querySelector(css);
  if (!element) problems.push(`${css} is missing`);
  return element ? element.getBoundingClientRect() : new DOMRect(-1, -1, 0, 0);
};
for (const css of ['#play', '#speed', '#scrub', '#time', '#prevManoeuvre', '#nextManoeuvre',
                   '#prevBackOff', '#nextBackOff', '#room', '#legend', '#now', '#stats',
                   '#chartKey', '#chart']) {
  const r = rect(css);
  if (!(r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= vw &&
        r.bottom <= vh)) {
    problems.push(`${css} is not wholly in view: ${r.left},${r.top} to ${r.right},${r.bottom}`);
  }
}
const side = document.getElementById('side') || document.body;
if (side.scrollHeight > side.clientHeight) {
  problems.push(`the side panel needs ${side.scrollHeight} px and has ${side.clientHeight}`);
}
const sideRect = side.getBoundingClientRect(), chart = rect('#chart');
if (chart.left < sideRect.left || chart.right > sideRect.right) {
  problems.push(`the chart (${chart.left} to ${chart.right}) is cut by the side panel's edges`);
}
const data = JSON.parse(document.getElementById('run-data').textContent);
const room = document.getElementById('room'), roomRect = rect('#room');
const box = document.getElementById('roomBox') ? rect('#roomBox') : roomRect;
const w = room.clientWidth, h = room.clientHeight, shape = data.columns / data.rows;
if (Math.abs(w - h * shape) > 2) problems.push(`the room is ${w} x ${h}, not to scale`);
if (w < box.width - 4 && h < box.height - 4) {
  problems.push(`the room (${w} x ${h}) does not fill its space (${box.width} x ${box.height})`);
}
if (roomRect.right > sideRect.left) problems.push('the room runs under the side panel');
return {problems: problems, view: [vw, vh], pixelsPerMetre: w / (data.columns * data.cellSize)};
"""

# The printed pose once a second through the run: the largest step of x, y and heading between two
# seconds. The page counts between the simulator's printed figures, so it moves no faster than the
# robot can (0.3 m/s, 45 deg/s) plus the rounding of both ends (half a centimetre or degree each).
POSE_STEPS = """
const replay = window.dustwickReplay, end = replay.state().end;
let last = null, worst = {position: 0, heading: 0};
for (let t = 0; t <= end; t += 1) {
  replay.seek(t);
  const m = document.getElementById('pose').textContent.match(
      /^x (-?[0-9.]+) m, y (-?[0-9.]+) m, heading ([0-9]+) deg$/);
  if (!m) return {bad: document.getElementById('pose').textContent};
  const now = m.slice(1).map(Number);
  if (last) {
    worst.position = Math.max(worst.position, Math.hypot(now[0] - last[0], now[1] - last[1]));
    const turn = Math.abs(now[2] - last[2]);
    worst.heading = Math.max(worst.heading, Math.min(turn, 360 - turn));
  }
  last = now;
}
replay.seek(0);
return worst;
"""

WINDOWS = [(1024, 700), (1920, 1080)]


def summary_field(summary, name):
    match = re.search(rf"^{name}\s+(.*)$", summary, re.M)
    if not match:
        raise RuntimeError(f"no '{name}' line in the summary:\n{summary}")
    return match.group(1)


def make_page(sim, scratch, name, arguments):
    """Runs the simulator with --html; returns the page's path and the summary it printed."""
    page = os.path.join(scratch, name + ".html")
    run = subprocess.run([sim, *arguments, "--no-picture", "--html", page],
                         capture_output=True, text=True, timeout=60, check=True)
    return page, run.stdout


def check_living_room(driver, sim, maps, scratch, screenshot):
    page, summary = make_page(sim, scratch, "living", [os.path.join(maps, "living_room.map")])
    coverage = summary_field(summary, "coverage").split(" of ")[0]  # "69.7 %"
    dust = summary_field(summary, "dust removed")  # "81.1 % of 2225.0 units"
    back_offs = summary_field(summary, "back-offs")
    turns = summary_field(summary, "turns").split(" ")[0]
    end_pose = summary_field(summary, "end pose")
    print(f"page {os.path.getsize(page)} bytes; summary: coverage {coverage}, dust removed {dust}, "
          f"back-offs {back_offs}, turns {turns}, end pose {end_pose}")

    driver.window(1024, 700)
    driver.load(page)
    counts = driver.js(COUNT_COLOURS)
    print("room canvas at the start:", counts)
    for name in ("wall", "furniture", "floor", "lightDust", "heavyDust"):
        check(counts[name] > counts["total"] // 200, f"the room is drawn: {name} pixels")
    # At the start only the disc under the body is covered, and the body hides most of it.
    check(counts["covered"] < counts["total"] // 1000,
          "hardly any covered floor shows at the start")
    start_coverage = float(driver.text("#coverage").split()[0])
    check(start_coverage < 1, f"coverage starts below 1 % ({start_coverage} %)")
    units = dust.split(" of ")[1]
    check(driver.text("#dust") == f"0.0 % of {units}, 100.0 % left",
          f"no dust is removed at the start (page: {driver.text('#dust')})")

    # Scrub to the middle: a click on the middle of the scrub bar.
    driver.click("#scrub")
    state = driver.js("return window.dustwickReplay.state()")
    check(abs(state["time"] / state["end"] - 0.5) < 0.05,
          f"a click on the middle of the scrub bar goes to the middle ({state['time']:.1f} s)")
    middle = driver.js(COUNT_COLOURS)
    middle_coverage = float(driver.text("#coverage").split()[0])
    middle_dust = float(driver.text("#dust").split()[0])
    check(middle["covered"] > counts["total"] // 10,
          f"covered floor is drawn in the middle of the run ({middle['covered']} pixels)")
    if screenshot:
        driver.window(1280, 800)
        driver.load(page)
        driver.click("#scrub")
        with open(screenshot, "wb") as f:
            f.write(driver.screenshot())
        print("screenshot saved to", screenshot)
        driver.window(1024, 700)

    # Scrub to the end with the keyboard: the page shows what the summary printed.
    driver.key(END_KEY)
    end_counts = driver.js(COUNT_COLOURS)
    check(driver.text("#coverage") == coverage,
          f"coverage at the end is the summary's {coverage} (page: {driver.text('#coverage')})")
    removed = dust.split(" %")[0]
    left = f"{(1000 - round(float(removed) * 10)) / 10:.1f}"
    check(driver.text("#dust") == f"{dust}, {left} % left",
          f"dust removed at the end is the summary's {dust} (page: {driver.text('#dust')})")
    check(driver.text("#backOffs") == back_offs,
          f"back-offs at the end are the summary's {back_offs} (page: {driver.text('#backOffs')})")
    check(driver.text("#turns") == turns,
          f"turns at the end are the summary's {turns} (page: {driver.text('#turns')})")
    check(driver.text("#pose") == end_pose,
          f"the end pose is the summary's {end_pose} (page: {driver.text('#pose')})")
    check(start_coverage < middle_coverage <= float(coverage.split()[0]),
          f"coverage grows: {start_coverage} % at the start, {middle_coverage} % in the "
          f"middle, {coverage} at the end")
    check(0 < middle_dust <= float(removed), f"dust removed grows: {middle_dust} % in the middle, "
          f"{removed} % at the end")
    start_dust = counts["lightDust"] + counts["heavyDust"]
    end_dust = end_counts["lightDust"] + end_counts["heavyDust"]
    check(0 < end_dust < start_dust // 2 and end_counts["heavyDust"] < counts["heavyDust"] // 4,
          f"dust left shrinks on the room: {start_dust} pixels of dust at the start "
          f"({counts['heavyDust']} heavy), {end_dust} at the end ({end_counts['heavyDust']} heavy)")

    steps = driver.js(POSE_STEPS)
    check("bad" not in steps and steps["position"] <= 0.3 + 0.015 and steps["heading"] <= 46,
          f"the printed pose moves as the robot can, at most 0.3 m and 45 deg a second: {steps}")

    # Jumps: from the start, the next back-off shows the back-off line and its meaning.
    driver.key(HOME_KEY)
    driver.click("#nextBackOff")
    check(driver.text("#line") == "[Motors]3초간 후진" and
          driver.text("#meaning") == "back off for 3 seconds" and
          driver.text("#backOffs") == "1",
          f"the next back-off shows its line: {driver.text('#line')} / "
          f"{driver.text('#meaning')}, back-offs {driver.text('#backOffs')}")
    driver.key(HOME_KEY)
    driver.key("n")
    check(driver.text("#line") in ("[Motors]좌회전", "[Motors]우회전", "[Motors]3초간 후진"),
          f"n goes to the next manoeuvre: {driver.text('#line')}")

    # Play from the start with the space bar: the robot moves.
    driver.key(HOME_KEY)
    before = driver.js("return window.dustwickReplay.state()")
    driver.key(" ")
    after = wait_for("the robot to move", lambda: (lambda s: s if s["time"] > 5 and (
        s["pose"]["x"], s["pose"]["y"]) != (before["pose"]["x"], before["pose"]["y"])
        else None)(driver.js("return window.dustwickReplay.state()")))
    check(after["playing"], "space starts the replay")
    print(f"robot moved from ({before['pose']['x']:.3f}, {before['pose']['y']:.3f}) to "
          f"({after['pose']['x']:.3f}, {after['pose']['y']:.3f}) by {after['time']:.1f} s")
    driver.click("#play")
    paused = driver.js("return window.dustwickReplay.state()")
    time.sleep(0.3)
    still = driver.js("return window.dustwickReplay.state()")
    check(not paused["playing"] and still["time"] == paused["time"],
          "the play button pauses the replay")


def check_layout(driver, sim, maps, scratch):
    homes = [
        ("living room", "living", [os.path.join(maps, "living_room.map")]),
        ("office", "office",
         [os.path.join(maps, "homes", "office_small.yaml"), "--random-start", "--seed", "19"]),
    ]
    for title, name, arguments in homes:
        page, _ = make_page(sim, scratch, name + "-layout", arguments)
        scales = []
        for width, height in WINDOWS:
            driver.window(width, height)
            driver.load(page)
            driver.js("window.dustwickReplay.seek(window.dustwickReplay.state().end / 2)")
            seen = driver.js(LAYOUT)
            where = f"{title} in a {width} x {height} window (view {seen['view'][0]} x " \
                    f"{seen['view'][1]}, {seen['pixelsPerMetre']:.0f} px/m)"
            check(not seen["problems"], f"{where}: all in view, no scrolling " +
                  "; ".join(seen["problems"]))
            scales.append(seen["pixelsPerMetre"])
        check(scales[1] > scales[0] * 1.3,
              f"{title}: the room grows with the window ({scales[0]:.0f} to {scales[1]:.0f} px/m)")
        # A window made smaller under a loaded page lays it out again.
        driver.window(*WINDOWS[0])
        deadline = time.monotonic() + 5
        seen = driver.js(LAYOUT)
        while seen["pixelsPerMetre"] > scales[1] * 0.9 and time.monotonic() < deadline:
            time.sleep(0.05)
            seen = driver.js(LAYOUT)
        check(not seen["problems"] and abs(seen["pixelsPerMetre"] - scales[0]) < 1,
              f"{title}: shrunk back to {WINDOWS[0][0]} x {WINDOWS[0][1]}, laid out again " +
              "; ".join(seen["problems"]))


# Starts whose end pose has a figure on a rounding boundary: a y of 2.525 (just above it in
# binary), an x of exactly 3.125 (a tie, which printf rounds to even), a heading turned from
# 359.7 deg (which rounds to 360, printed as 0). The page must read exactly as the summary.
ROUNDING = [
    ("y 2.525 driving along x", ["--start", "3,2.525,0"]),
    ("y 2.525 turned, then driving along y", ["--start", "3,2.525,90.5"]),
    ("x 3.125 driving along y", ["--start", "3.125,2.5,90"]),
    ("heading 359.7", ["--start", "3,2.5,359.7"]),
]


def check_rounding(driver, sim, maps, scratch):
    driver.window(*WINDOWS[0])
    for k, (title, start) in enumerate(ROUNDING):
        page, summary = make_page(sim, scratch, f"rounding-{k}", [
            os.path.join(maps, "homes", "office_small.yaml"), *start, "--duration", "2"])
        driver.load(page)
        driver.key(END_KEY)
        end_pose = summary_field(summary, "end pose")
        check(driver.text("#pose") == end_pose,
              f"{title}: the page's end pose is the summary's {end_pose} "
              f"(page: {driver.text('#pose')})")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True, help="the dustwick-sim program")
    parser.add_argument("--maps", required=True, help="the shipped maps' folder")
    parser.add_argument("--screenshot",
                        help="also save a screenshot of the living room, half way through, "
                             "in a 1280 x 800 window")
    args = parser.parse_args()

    chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(CHROMIUM) or not os.path.exists(chromedriver):
        print("SKIPPED: chromium or chromedriver is not installed (tools/setup installs both)")
        return SKIP

    with tempfile.TemporaryDirectory() as scratch:
        log = open(os.path.join(scratch, "chromedriver.log"), "w")
        driver = None
        try:
            driver = Driver(chromedriver, log)
            check_living_room(driver, args.sim, args.maps, scratch, args.screenshot)
            check_layout(driver, args.sim, args.maps, scratch)
            check_rounding(driver, args.sim, args.maps, scratch)
        finally:
            if driver:
                driver.close()
            log.close()
            if failures:
                with open(os.path.join(scratch, "chromedriver.log")) as f:
                    sys.stderr.write(f.read()[-4000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
