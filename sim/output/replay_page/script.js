"use strict";
(function () {
  const D = JSON.parse(document.getElementById("run-data").textContent);
  const $ = (id) => document.getElementById(id);

  // The data are LEB128 varints in base64; signed ones zigzag-coded. Plain arithmetic, not bit
  // operations, so that values beyond 32 bits decode too.
  function reader(base64) {
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    let at = 0;
    const u = () => {
      let value = 0, scale = 1, b;
      do {
        b = bytes[at++];
        value += (b & 127) * scale;
        scale *= 128;
      } while (b & 128);
      return value;
    };
    return { more: () => at < bytes.length, u: u,
             s: () => { const v = u(); return v % 2 ? -(v + 1) / 2 : v / 2; } };
  }

  const columns = D.columns, rows = D.rows, cell = D.cellSize, end = D.endTime;
  // The map's cells, from (kind, length) runs.
  const kinds = new Uint8Array(columns * rows);
  for (let r = reader(D.map), at = 0; r.more();) {
    const kind = r.u(), length = r.u();
    kinds.fill(kind, at, at + length);
    at += length;
  }
  // Poses: time, x, y and unwrapped heading, as deltas.
  const PT = [], PX = [], PY = [], PH = [];
  for (let r = reader(D.poses), t = 0, x = 0, y = 0, h = 0; r.more();) {
    t += r.s(); x += r.s(); y += r.s(); h += r.s();
    PT.push(t * D.units.time); PX.push(x * D.units.length); PY.push(y * D.units.length);
    PH.push(h * D.units.heading);
  }
  // The same poses as the summary prints them (centimetres and whole degrees, rounded once by the
  // simulator), so that the page never rounds a position a second time.
  const QX = [], QY = [], QH = [];
  for (let r = reader(D.printedPoses), x = 0, y = 0, h = 0; r.more();) {
    x += r.s(); y += r.s(); h += r.s();
    QX.push(x); QY.push(y); QH.push(h);
  }
  // Covered cells in order of time, and how many of the first k+1 are reachable floor.
  const CT = [], CI = [], CR = [];
  for (let r = reader(D.cells), t = 0, i = 0, reachable = 0; r.more();) {
    t += r.s();
    const v = r.s();
    const flag = ((v % 2) + 2) % 2;
    i += (v - flag) / 2;
    reachable += flag;
    CT.push(t * D.units.time); CI.push(i); CR.push(reachable);
  }
  // Dust: each cell's shade at the start (0 none, 1 light, 2 heavy), its changes in order of time,
  // and the share removed (in tenths of a percent, as the summary prints it) wherever it changed.
  const dustStart = new Uint8Array(columns * rows);
  const DT = [], DI = [], DS = [], RT = [], RV = [];
  if (D.dust) {
    for (let r = reader(D.dust.start), at = 0; r.more();) {
      const shade = r.u(), length = r.u();
      dustStart.fill(shade, at, at + length);
      at += length;
    }
    for (let r = reader(D.dust.changes), t = 0, i = 0; r.more();) {
      t += r.s(); i += r.s();
      DT.push(t * D.units.time); DI.push(i); DS.push(r.u());
    }
    for (let r = reader(D.dust.removed), t = 0, v = 0; r.more();) {
      t += r.s(); v += r.s();
      RT.push(t * D.units.time); RV.push(v);
    }
  }
  // Report lines: their code in the table of meanings (unknown lines after it) and time.
  const table = D.meanings.concat(D.unknownLines.map((l) => [l, ""]));
  const LT = [], LC = [];
  for (let r = reader(D.lines), t = 0; r.more();) {
    LC.push(r.u());
    t += r.s();
    LT.push(t * D.units.time);
  }
  const manoeuvres = [], backOffs = [], turnTimes = [];
  LC.forEach((code, k) => {
    const turn = D.turnCodes.includes(code), back = code === D.backOffCode;
    if (turn || back) manoeuvres.push(LT[k]);
    if (turn) turnTimes.push(LT[k]);
    if (back) backOffs.push(LT[k]);
  });

  // How many of the sorted `times` are at or before t.
  function countUpTo(times, t) {
    let lo = 0, hi = times.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (times[mid] <= t) lo = mid + 1; else hi = mid;
    }
    return lo;
  }
  function clock(seconds) {
    const ms = Math.round(seconds * 1000);
    const two = (n) => String(n).padStart(2, "0");
    return two(Math.floor(ms / 3600000)) + ":" + two(Math.floor(ms / 60000) % 60) + ":" +
           two(Math.floor(ms / 1000) % 60) + "." + String(ms % 1000).padStart(3, "0");
  }
  // Between two recorded poses the robot moved at constant velocity.
  function poseAt(t) {
    const k = countUpTo(PT, t) - 1;
    if (k < 0) return { x: PX[0], y: PY[0], h: PH[0] };
    if (k >= PT.length - 1) return { x: PX[k], y: PY[k], h: PH[k] };
    const f = (t - PT[k]) / (PT[k + 1] - PT[k]);
    return { x: PX[k] + (PX[k + 1] - PX[k]) * f, y: PY[k] + (PY[k + 1] - PY[k]) * f,
             h: PH[k] + (PH[k + 1] - PH[k]) * f };
  }
  function coveredAt(t) {
    const k = countUpTo(CT, t);
    return { cells: k, reachable: k > 0 ? CR[k - 1] : 0 };
  }
  function coveragePercent(t) {
    return D.reachableCells > 0 ? 100 * (coveredAt(t).reachable / D.reachableCells) : 0;
  }
  // [0.1 %] dust removed by t, as the simulator printed it at the end of the motor command before.
  function dustRemovedTenths(t) {
    const k = countUpTo(RT, t) - 1;
    return k >= 0 ? RV[k] : 0;
  }
  // `scaled` with its last `decimals` digits after the point, as the summary writes it.
  function decimal(scaled, decimals) {
    const digits = String(Math.abs(scaled)).padStart(decimals + 1, "0");
    return (scaled < 0 ? "-" : "") + digits.slice(0, digits.length - decimals) + "." +
           digits.slice(digits.length - decimals);
  }
  // The pose as the summary prints it: the simulator's own figures at each recorded pose, and
  // between two of them the whole centimetre or degree nearest the straight line between theirs.
  function printedPoseAt(t) {
    const k = countUpTo(PT, t) - 1, last = PT.length - 1;
    let x, y, h;
    if (k < 0 || k >= last || t >= end) {
      const j = Math.min(Math.max(k, 0), last);
      x = QX[j]; y = QY[j]; h = QH[j];
    } else {
      const f = (t - PT[k]) / (PT[k + 1] - PT[k]);
      x = Math.round(QX[k] + (QX[k + 1] - QX[k]) * f);
      y = Math.round(QY[k] + (QY[k + 1] - QY[k]) * f);
      h = Math.round(QH[k] + (QH[k + 1] - QH[k]) * f);
    }
    return "x " + decimal(x, 2) + " m, y " + decimal(y, 2) + " m, heading " +
           (((h % 360) + 360) % 360) + " deg";
  }

  // The room to scale, in the SVG picture's colours, as large as the space beside the side panel
  // allows; laid out again whenever the window changes size.
  const widthM = columns * cell, heightM = rows * cell;
  const room = $("room"), roomBox = $("roomBox");
  const g = room.getContext("2d");
  let scale = 1;  // CSS pixels a metre
  function rgb(hex) {
    return [1, 3, 5].map((i) => parseInt(hex.substr(i, 2), 16));
  }
  const kindColour = [null, rgb(D.colours.wall), rgb(D.colours.furniture), rgb(D.colours.floor),
                      rgb(D.colours.floor), rgb(D.colours.floor)];
  const coveredColour = rgb(D.colours.covered);
  const dustColour = [null, rgb(D.colours.lightDust), rgb(D.colours.heavyDust)];
  // The cells at one pixel each, scaled up when drawn: dust left over covered floor over the
  // room, as the SVG picture layers them.
  const cells = document.createElement("canvas");
  cells.width = columns;
  cells.height = rows;
  const cg = cells.getContext("2d");
  const image = cg.createImageData(columns, rows);
  const covered = new Uint8Array(columns * rows), shade = new Uint8Array(columns * rows);
  function paint(index) {
    const colour = shade[index] ? dustColour[shade[index]]
                   : covered[index] ? coveredColour : kindColour[kinds[index]];
    const p = index * 4;
    if (!colour) { image.data[p + 3] = 0; return; }
    image.data[p] = colour[0]; image.data[p + 1] = colour[1]; image.data[p + 2] = colour[2];
    image.data[p + 3] = 255;
  }
  let cellsShown = 0, dustShown = 0;
  function paintStart() {
    covered.fill(0);
    shade.set(dustStart);
    for (let i = 0; i < kinds.length; i++) paint(i);
    cellsShown = 0;
    dustShown = 0;
  }
  paintStart();
  function showCellsUpTo(t) {
    const k = countUpTo(CT, t), m = countUpTo(DT, t);
    if (k < cellsShown || m < dustShown) paintStart();
    for (; cellsShown < k; cellsShown++) { covered[CI[cellsShown]] = 1; paint(CI[cellsShown]); }
    for (; dustShown < m; dustShown++) { shade[DI[dustShown]] = DS[dustShown]; paint(DI[dustShown]); }
    cg.putImageData(image, 0, 0);
  }

  // A canvas of w x h CSS pixels, sharp on screens with more device pixels than CSS pixels.
  function size(canvas, w, h) {
    const ratio = window.devicePixelRatio || 1;
    canvas.style.width = w + "px";
    canvas.style.height = h + "px";
    canvas.width = Math.max(1, Math.round(w * ratio));
    canvas.height = Math.max(1, Math.round(h * ratio));
    canvas.getContext("2d").setTransform(ratio, 0, 0, ratio, 0, 0);
  }

  // The chart: coverage and dust removed over time, drawn once per layout; the cursor on top at
  // every frame.
  const chart = $("chart"), chartBox = $("chartBox");
  const chartBase = document.createElement("canvas");
  let plot = { left: 40, right: 100, top: 8, bottom: 80 };
  function drawChart(w, h) {
    chartBase.width = chart.width;
    chartBase.height = chart.height;
    const c = chartBase.getContext("2d");
    c.setTransform(chart.width / w, 0, 0, chart.height / h, 0, 0);
    plot = { left: 40, right: w - 8, top: 8, bottom: h - 18 };
    c.fillStyle = "#ffffff";
    c.fillRect(0, 0, w, h);
    c.strokeStyle = "#dddddd";
    c.fillStyle = "#555555";
    c.font = "11px sans-serif";
    for (const p of [0, 25, 50, 75, 100]) {
      const y = plot.bottom - (plot.bottom - plot.top) * p / 100;
      c.beginPath(); c.moveTo(plot.left, y); c.lineTo(plot.right, y); c.stroke();
      c.fillText(p + " %", 2, y + 4);
    }
    c.fillText("0", plot.left, h - 4);
    const endText = clock(end).replace(/\.\d+$/, "");
    c.fillText(endText, plot.right - c.measureText(endText).width, h - 4);
    const line = (colour, percentAt) => {
      c.strokeStyle = colour;
      c.lineWidth = 1.5;
      c.beginPath();
      for (let x = plot.left; x <= plot.right; x++) {
        const t = end * (x - plot.left) / (plot.right - plot.left);
        const y = plot.bottom - (plot.bottom - plot.top) * percentAt(t) / 100;
        if (x === plot.left) c.moveTo(x, y); else c.lineTo(x, y);
      }
      c.stroke();
    };
    if (D.dust) line(D.colours.heavyDust, (t) => dustRemovedTenths(t) / 10);
    line(D.colours.coverageLine, coveragePercent);
  }

  function layout() {
    const box = roomBox.getBoundingClientRect();
    const border = 2;
    scale = Math.max(1e-6, Math.min((box.width - border) / widthM, (box.height - border) / heightM));
    const w = Math.max(1, Math.floor(widthM * scale)), h = Math.max(1, Math.floor(heightM * scale));
    size(room, w, h);
    room.style.left = Math.max(0, Math.floor((box.width - border - w) / 2)) + "px";
    const cb = chartBox.getBoundingClientRect();
    const cw = Math.max(100, Math.floor(cb.width)), ch = Math.max(60, Math.floor(cb.height));
    size(chart, cw, ch);
    drawChart(cw, ch);
  }

  function swatches(element, entries, className) {
    for (const [name, colour] of entries) {
      const swatch = document.createElement("span");
      swatch.style.background = colour;
      if (className) swatch.className = className;
      element.appendChild(swatch);
      element.appendChild(document.createTextNode(name));
    }
  }
  // Only what the room has: furniture where there is some, dust where there was some.
  const legend = [["wall", D.colours.wall]];
  if (kinds.includes(2)) legend.push(["furniture", D.colours.furniture]);
  legend.push(["floor", D.colours.floor], ["covered", D.colours.covered]);
  if (dustStart.includes(1) || DS.includes(1)) legend.push(["light dust", D.colours.lightDust]);
  if (dustStart.includes(2)) legend.push(["heavy dust (over 1 unit)", D.colours.heavyDust]);
  swatches($("legend"), legend);
  const key = [["coverage", D.colours.coverageLine]];
  if (D.dust) key.push(["dust removed", D.colours.heavyDust]);
  swatches($("chartKey"), key);
  $("chartKey").appendChild(document.createTextNode(" \u2014 over time"));

  // A grid's name is its path: then the path once.
  $("title").textContent = D.name === D.source ? D.source : D.name + " \u2014 " + D.source;
  $("options").textContent = D.options;
  $("outcome").textContent = D.outcome;
  if (D.stuck) $("outcome").classList.add("stuck");
  $("summary").textContent = D.summary;
  const speeds = [1, 2, 5, 10, 20, 50, 100, 200, 500, 1000];
  for (const s of speeds) {
    const option = document.createElement("option");
    option.value = s;
    option.textContent = s + "\u00d7";
    $("speed").appendChild(option);
  }
  const scrub = $("scrub");
  scrub.max = Math.round(end * 1000);

  const state = { time: 0, playing: false, speed: 50, wall: null };
  $("speed").value = state.speed;
  const trailSeconds = 10;

  function render() {
    const t = state.time;
    showCellsUpTo(t);
    const ratio = room.width / Math.max(1, parseFloat(room.style.width));
    g.setTransform(ratio, 0, 0, ratio, 0, 0);
    g.clearRect(0, 0, room.width, room.height);
    g.imageSmoothingEnabled = false;
    g.drawImage(cells, 0, 0, widthM * scale, heightM * scale);
    // The trail: the path over the last seconds, from the recorded poses.
    const from = Math.max(0, t - trailSeconds);
    const first = countUpTo(PT, from), last = countUpTo(PT, t);
    const a = poseAt(from), b = poseAt(t);
    g.strokeStyle = "#e8590c";
    g.lineWidth = 2;
    g.lineJoin = "round";
    g.beginPath();
    g.moveTo(a.x * scale, a.y * scale);
    for (let k = first; k < last; k++) g.lineTo(PX[k] * scale, PY[k] * scale);
    g.lineTo(b.x * scale, b.y * scale);
    g.stroke();
    // The robot: its body to scale, and its heading.
    const r = Math.max(D.diameter / 2 * scale, 4);
    g.fillStyle = "rgba(255, 255, 255, 0.6)";
    g.strokeStyle = "#111111";
    g.lineWidth = 2;
    g.beginPath();
    g.arc(b.x * scale, b.y * scale, r, 0, 2 * Math.PI);
    g.fill();
    g.stroke();
    g.beginPath();
    g.moveTo(b.x * scale, b.y * scale);
    g.lineTo(b.x * scale + r * Math.cos(b.h), b.y * scale + r * Math.sin(b.h));
    g.stroke();

    const c = chart.getContext("2d");
    c.setTransform(1, 0, 0, 1, 0, 0);
    c.drawImage(chartBase, 0, 0);
    const chartRatio = chart.width / Math.max(1, parseFloat(chart.style.width));
    c.setTransform(chartRatio, 0, 0, chartRatio, 0, 0);
    const cx = plot.left + (plot.right - plot.left) * (end > 0 ? t / end : 0);
    c.strokeStyle = "#d7191c";
    c.lineWidth = 1;
    c.beginPath(); c.moveTo(cx, plot.top); c.lineTo(cx, plot.bottom); c.stroke();

    $("time").textContent = clock(t) + " / " + clock(end);
    $("clock").textContent = clock(t);
    $("coverage").textContent = coveragePercent(t).toFixed(1) + " %";
    if (D.dust) {
      const removed = dustRemovedTenths(t);
      $("dust").textContent = decimal(removed, 1) + " % of " + D.dust.units + " units, " +
                              decimal(1000 - removed, 1) + " % left";
    } else {
      $("dust").textContent = "no dust in this room";
    }
    $("backOffs").textContent = String(countUpTo(backOffs, t));
    $("turns").textContent = String(countUpTo(turnTimes, t));
    $("pose").textContent = printedPoseAt(t);
    const k = countUpTo(LT, t) - 1;
    $("line").textContent = k >= 0 ? table[LC[k]][0] : "\u2014";
    $("meaning").textContent = k >= 0 ? table[LC[k]][1] : "before the first line";
    const recent = $("recent");
    recent.textContent = "";
    for (let j = k; j >= Math.max(0, k - 7); j--) {
      const item = document.createElement("li");
      item.textContent = clock(LT[j]) + " " + table[LC[j]][0] + "  ";
      const en = document.createElement("span");
      en.className = "en";
      en.textContent = "# " + table[LC[j]][1];
      item.appendChild(en);
      recent.appendChild(item);
    }
    scrub.value = Math.round(t * 1000);
    $("play").innerHTML = state.playing ? "&#10074;&#10074; pause" : "&#9654; play";
  }

  function relayout() {
    layout();
    render();
  }
  window.addEventListener("resize", relayout);
  if (window.ResizeObserver) new ResizeObserver(relayout).observe(roomBox);

  function seek(t) {
    state.time = Math.min(Math.max(t, 0), end);
    render();
  }
  function setPlaying(playing) {
    if (playing && state.time >= end) state.time = 0;
    state.playing = playing;
    state.wall = null;
    render();
  }
  function setSpeed(index) {
    index = Math.min(Math.max(index, 0), speeds.length - 1);
    state.speed = speeds[index];
    $("speed").value = state.speed;
  }
  // The next (or previous) time in `times` strictly after (before) now.
  function jump(times, forward) {
    const eps = 1e-6;
    if (forward) {
      const k = countUpTo(times, state.time + eps);
      if (k < times.length) seek(times[k]);
    } else {
      const k = countUpTo(times, state.time - eps) - 1;
      if (k >= 0) seek(times[k]);
    }
  }
  function frame(now) {
    if (state.playing) {
      if (state.wall !== null) {
        state.time = Math.min(end, state.time + (now - state.wall) / 1000 * state.speed);
        if (state.time >= end) state.playing = false;
      }
      state.wall = now;
      render();
    }
    requestAnimationFrame(frame);
  }

  $("play").addEventListener("click", () => setPlaying(!state.playing));
  $("speed").addEventListener("change", () => setSpeed(speeds.indexOf(Number($("speed").value))));
  scrub.addEventListener("input", () => {
    const value = Number(scrub.value);
    seek(value >= Number(scrub.max) ? end : value / 1000);
  });
  $("nextManoeuvre").addEventListener("click", () => jump(manoeuvres, true));
  $("prevManoeuvre").addEventListener("click", () => jump(manoeuvres, false));
  $("nextBackOff").addEventListener("click", () => jump(backOffs, true));
  $("prevBackOff").addEventListener("click", () => jump(backOffs, false));
  document.addEventListener("keydown", (e) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const step = e.shiftKey ? 10 : 1;
    switch (e.key) {
      case " ": setPlaying(!state.playing); break;
      case "ArrowLeft": seek(state.time - step); break;
      case "ArrowRight": seek(state.time + step); break;
      case "ArrowUp": setSpeed(speeds.indexOf(state.speed) + 1); break;
      case "ArrowDown": setSpeed(speeds.indexOf(state.speed) - 1); break;
      case "Home": seek(0); break;
      case "End": seek(end); break;
      case "n": jump(manoeuvres, true); break;
      case "N": jump(manoeuvres, false); break;
      case "b": jump(backOffs, true); break;
      case "B": jump(backOffs, false); break;
      default: return;
    }
    e.preventDefault();
    if (document.activeElement && document.activeElement !== document.body) {
      document.activeElement.blur();
    }
  });

  // For tests and for the curious, from the browser's console.
  window.dustwickReplay = {
    state: () => ({ time: state.time, playing: state.playing, speed: state.speed, end: end,
                    pose: poseAt(state.time), coveragePercent: coveragePercent(state.time),
                    backOffs: countUpTo(backOffs, state.time),
                    turns: countUpTo(turnTimes, state.time),
                    dustRemovedTenths: dustRemovedTenths(state.time) }),
    seek: seek,
  };
  layout();
  render();
  requestAnimationFrame(frame);
})();
