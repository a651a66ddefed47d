#!/usr/bin/env python3
"""The replay page (--html) in a real browser: Debian's headless Chromium, driven over WebDriver.

Makes a page from a real run, loads it, and checks that it draws the room, that scrubbing to the
end shows the coverage, back-offs, turns and end pose the same run's summary printed, that the
jump buttons land on the report lines they name, and that playing moves the robot. Standard
library only: WebDriver is HTTP with JSON, spoken to chromedriver, which starts Chromium.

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
                         "--disable-dev-shm-usage", "--window-size=1400,1000",
                         "--force-device-scale-factor=1"],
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


# Pixels of the room's canvas in each of the page's own colours for walls, furniture, floor and
# covered floor.
COUNT_COLOURS = """
const data = JSON.parse(document.getElementById('run-data').textContent);
const canvas = document.getElementById('room');
const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
const counts = {total: canvas.width * canvas.height};
for (const name of ['wall', 'furniture', 'floor', 'covered']) {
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


def summary_field(summary, name):
    match = re.search(rf"^{name}\s+(.*)$", summary, re.M)
    if not match:
        raise RuntimeError(f"no '{name}' line in the summary:\n{summary}")
    return match.group(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sim", required=True, help="the dustwick-sim program")
    parser.add_argument("--map", required=True)
    parser.add_argument("--screenshot", help="also save a screenshot from the middle of the run")
    args = parser.parse_args()

    chromedriver = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    if not os.path.exists(CHROMIUM) or not os.path.exists(chromedriver):
        print("SKIPPED: chromium or chromedriver is not installed (tools/setup installs both)")
        return SKIP

    with tempfile.TemporaryDirectory() as scratch:
        page = os.path.join(scratch, "run.html")
        run = subprocess.run([args.sim, args.map, "--no-picture", "--html", page],
                             capture_output=True, text=True, timeout=60, check=True)
        summary = run.stdout
        coverage = summary_field(summary, "coverage").split(" of ")[0]  # "69.7 %"
        back_offs = summary_field(summary, "back-offs")
        turns = summary_field(summary, "turns").split(" ")[0]
        end_pose = summary_field(summary, "end pose")
        print(f"page {os.path.getsize(page)} bytes; summary: coverage {coverage}, "
              f"back-offs {back_offs}, turns {turns}, end pose {end_pose}")

        log = open(os.path.join(scratch, "chromedriver.log"), "w")
        driver = None
        try:
            driver = Driver(chromedriver, log)
            driver.request("POST", driver.path("/url"), {"url": "file://" + page})
            wait_for("the page's script", lambda: driver.js("return !!window.dustwickReplay"))

            counts = driver.js(COUNT_COLOURS)
            print("room canvas at the start:", counts)
            for name in ("wall", "furniture", "floor"):
                check(counts[name] > counts["total"] // 100, f"the room is drawn: {name} pixels")
            # At the start only the disc under the body is covered, and the body hides most of it.
            check(counts["covered"] < counts["total"] // 1000,
                  "hardly any covered floor shows at the start")
            start_coverage = float(driver.text("#coverage").split()[0])
            check(start_coverage < 1, f"coverage starts below 1 % ({start_coverage} %)")

            # Scrub to the middle: a click on the middle of the scrub bar.
            driver.click("#scrub")
            state = driver.js("return window.dustwickReplay.state()")
            check(abs(state["time"] / state["end"] - 0.5) < 0.05,
                  f"a click on the middle of the scrub bar goes to the middle ({state['time']:.1f} s)")
            middle = driver.js(COUNT_COLOURS)
            middle_coverage = float(driver.text("#coverage").split()[0])
            check(middle["covered"] > counts["total"] // 10,
                  f"covered floor is drawn in the middle of the run ({middle['covered']} pixels)")
            if args.screenshot:
                with open(args.screenshot, "wb") as f:
                    f.write(driver.screenshot())
                print("screenshot saved to", args.screenshot)

            # Scrub to the end with the keyboard: the page shows what the summary printed.
            driver.key(END_KEY)
            check(driver.text("#coverage") == coverage,
                  f"coverage at the end is the summary's {coverage} (page: {driver.text('#coverage')})")
            check(driver.text("#backOffs") == back_offs,
                  f"back-offs at the end are the summary's {back_offs} "
                  f"(page: {driver.text('#backOffs')})")
            check(driver.text("#turns") == turns,
                  f"turns at the end are the summary's {turns} (page: {driver.text('#turns')})")
            check(driver.text("#pose") == end_pose,
                  f"the end pose is the summary's {end_pose} (page: {driver.text('#pose')})")
            check(start_coverage < middle_coverage <= float(coverage.split()[0]),
                  f"coverage grows: {start_coverage} % at the start, {middle_coverage} % in the "
                  f"middle, {coverage} at the end")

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
