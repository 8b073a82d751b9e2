// The station page's script: it reads the station's state from /events (server-sent events,
// once a second and on each change) and draws it. Nothing here sends anything but GETs.
"use strict";

const token = new URLSearchParams(location.search).get("token");
const withToken = (path) => (token ? path + "?token=" + encodeURIComponent(token) : path);
const verdictText = { "passed": "PASSED", "failed": "FAILED", "nothing-written": "NOTHING WRITTEN" };

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined && text !== null) node.textContent = String(text);
  return node;
}

function seconds(value) { return (Math.round(value * 10) / 10).toFixed(1) + " s"; }

function verdictBadge(verdict) {
  if (!verdict) return null;
  return el("span", "verdict " + verdict, verdictText[verdict] || verdict);
}

// "boot written, keyb0 partial, keyb1-3 untouched": one coloured chip a component, its state the
// last word, as the run records word it.
function chipsOfSummary(summary) {
  const chips = el("div", "chips");
  if (!summary) return chips;
  for (const part of summary.split(", ")) {
    const state = part.split(" ").pop();
    chips.append(el("span", "chip " + state, part));
  }
  return chips;
}

function chipsOfComponents(components) {
  const chips = el("div", "chips");
  for (const c of components || []) chips.append(el("span", "chip " + c.state, c.component + " " + c.state));
  return chips;
}

function bar(label, percent, className) {
  const box = el("div");
  const caption = el("div", "barlabel");
  caption.append(el("span", null, label), el("span", null, percent + "%"));
  const track = el("div", "bar " + className);
  const fill = el("div");
  fill.style.width = Math.max(0, Math.min(100, percent)) + "%";
  track.append(fill);
  box.append(caption, track);
  return box;
}

function portCard(port) {
  const card = el("article", "port " + port.state);
  if (port.state !== "running" && port.verdict) card.classList.add(port.verdict);
  card.dataset.port = port.port;
  const title = el("h3");
  let stateText = port.state;
  if (port.state === "running" && port.elapsed !== undefined) stateText += " · " + seconds(port.elapsed);
  title.append(el("span", null, port.port), el("span", "state", stateText));
  card.append(title, el("div", "step", port.step));
  if (port.state === "running") {
    card.append(bar("operation", port.operation, "operation"), bar("script", port.script, "script"));
  }
  let counts = port.completed + " done, " + port.failed + " failed";
  if (port.identified) counts += ", " + port.identified + " identified";
  card.append(el("div", "counts", counts));
  if (port.outcome) {
    const last = el("div", "last");
    const head = el("div");
    head.append("Last: " + (port.device_id ? "device " + port.device_id + ", " : "") + port.outcome +
                ", " + seconds(port.seconds) + " ");
    const badge = verdictBadge(port.verdict);
    if (badge) head.append(badge);
    last.append(head, chipsOfSummary(port.components));
    if (port.error) last.append(el("div", "error", port.error));
    card.append(last);
  }
  return card;
}

function figure(value, label) {
  const box = el("div", "figure");
  box.append(el("b", null, value), el("span", null, label));
  return box;
}

function runRow(run) {
  const row = el("article", "run");
  row.append(el("span", "when", (run.started || "").replace("T", " ").slice(0, 19)),
             el("span", "where", run.port || ""),
             el("span", null, run.device_id ? "device " + run.device_id : "no device"),
             el("span", null, run.outcome + (run.release ? " · release " + run.release : "") +
                              " · " + seconds(run.seconds || 0)));
  row.append(verdictBadge(run.verdict) || el("span"));
  const detail = el("div", "detail");
  detail.append(chipsOfComponents(run.components));
  if (run.error) detail.append(el("div", "error", run.error));
  row.append(detail);
  return row;
}

function draw(state) {
  document.getElementById("host").textContent = state.host || "";
  document.getElementById("version").textContent = "Updater " + state.version;
  document.getElementById("time").textContent = (state.time || "").replace("T", " ");
  const station = document.getElementById("station");
  station.hidden = !state.station;
  if (state.station) document.getElementById("ports").replaceChildren(...state.station.ports.map(portCard));

  const history = state.history || {};
  const problem = document.getElementById("history-problem");
  problem.hidden = !history.problem;
  problem.textContent = history.problem || "";
  const today = history.today || { runs: 0, completed: 0, failed: 0, median_seconds: 0, top_errors: [] };
  document.getElementById("today").replaceChildren(
      figure(today.runs, "runs"), figure(today.completed, "completed"),
      figure(today.failed, "failed"), figure(seconds(today.median_seconds), "median"));
  document.getElementById("errors").replaceChildren(
      ...(today.top_errors || []).map((e) => el("li", null, e.error + " (" + e.count + ")")));
  const runs = history.runs || [];
  document.getElementById("runs").replaceChildren(
      ...(runs.length ? runs.map(runRow) : [el("p", null, "no run")]));
}

// The state at once, then each change as it comes.
function connect() {
  fetch(withToken("state.json"), { cache: "no-store" })
      .then((answer) => (answer.ok ? answer.json() : null))
      .then((state) => { if (state) draw(state); })
      .catch(() => {});
  const link = document.getElementById("link");
  const events = new EventSource(withToken("events"));
  events.onopen = () => { link.textContent = "live"; link.className = "link live"; };
  events.onerror = () => { link.textContent = "reconnecting…"; link.className = "link waiting"; };
  events.onmessage = (message) => draw(JSON.parse(message.data));
}

connect();
