/*
 * Holds the live page's HTML, script and stylesheet as raw string literals, which quor-sim-live
 * hands out from memory at "/", "/page.js" and "/page.css"; the HTML names the other two by those
 * paths, so everything comes from one origin. The script opens an EventSource on /events and sends
 * each named event to a handler that fills one of four hidden sections and then unhides it. Every
 * event carries JSON that the script parses before handling. The styles colour elements by the
 * data attributes that the script sets: data-state on flash blocks and legend keys, data-flash on
 * sweep cells, and data-verdict, data-stage and data-error on the verdict and the bar.
 */
#include "launcher/live_page.h"

namespace quor::sim {

// The body starts with data-state "connecting". The script sets it to "live" when the stream opens
// and to "done" on the event "done", and an open after "done" leaves it there. The sections run,
// end, sweep and powercut start hidden, and each one is shown by the first event that fills it, so
// a page for a sweep or a power-cut study shows only what that command sends. The script looks up
// the element ids here with getElementById. If an id is renamed on one side only, the lookup
// returns null and setting textContent on it throws inside that handler. The squares in the sweep
// note use the same data-flash rules as the grid cells.
const char kLivePageHtml[] = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>quor-sim live</title>
<link rel="stylesheet" href="/page.css">
<script src="/page.js" defer></script>
</head>
<body data-state="connecting">
<header><h1 id="title">quor-sim</h1><span id="conn">connecting</span></header>
<section id="run" hidden>
  <div class="progress">
    <div id="bar"><div id="fill"></div></div>
    <span id="stage">-</span> <span id="percent"></span> <span id="stage-name"></span>
  </div>
  <p id="progress-seen"></p>
  <p>message key: <b id="key">-</b></p>
  <p>message file: <code id="message">-</code></p>
  <h2>flash <small id="verdict"></small></h2>
  <div id="strip"></div>
  <div id="parts"></div>
  <div id="legend"></div>
  <div class="logs">
    <div><h2>update log</h2><pre id="update-log"></pre></div>
    <div><h2>system log</h2><pre id="system-log"></pre></div>
  </div>
</section>
<section id="end" hidden>
  <h2>end of the run</h2>
  <p id="exit"></p>
  <table id="partitions"></table>
  <div id="map"></div>
  <h2>settings files changed</h2>
  <div id="settings"></div>
</section>
<section id="sweep" hidden>
  <h2>sweep</h2>
  <p class="note">one square a run, as it ends: <span class="run" data-flash="old"></span> the old flash
  (rolled back), <span class="run" data-flash="new"></span> the new, <span class="run" data-flash="mixed"></span>
  mixed, <span class="run" data-flash="pending"></span> not over yet; outlined: its exit status or progress
  disagrees with the flash</p>
  <div id="grid"></div>
  <p id="sweep-summary"></p>
</section>
<section id="powercut" hidden>
  <h2>power cuts</h2>
  <div id="timeline"></div>
  <pre id="powercut-text"></pre>
</section>
</body>
</html>
)";

// Every text from the unit goes into the page as text (textContent, text nodes); only the SVG
// pictures quor-sim draws itself, with their texts escaped, are parsed as markup.
const char kLivePageJs[] = R"JS('use strict';
const $ = (id) => document.getElementById(id);
const states = ['old', 'erasing', 'erased', 'writing', 'new', 'verified', 'restored'];
const stateText = {old: 'old', erasing: 'being erased', erased: 'erased', writing: 'being written',
                   new: 'new', verified: 'verified', restored: 'restored'};
let blocks = [];

function el(tag, text, cls) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  if (cls) e.className = cls;
  return e;
}

function svg(target, markup) {
  const doc = new DOMParser().parseFromString(markup, 'image/svg+xml');
  const root = doc.documentElement;
  target.replaceChildren();
  if (root && root.nodeName === 'svg') target.appendChild(document.importNode(root, true));
}

function labelParts(parts) {
  const row = $('parts');
  row.replaceChildren();
  for (const b of blocks) delete b.dataset.part;
  for (const p of parts) {
    if (p.count === 0 || p.first >= blocks.length) continue;
    const label = el('span', p.name, 'part');
    label.title = p.dev + ' ' + p.name;
    label.style.gridColumn = (p.first + 1) + ' / span ' + Math.min(p.count, blocks.length - p.first);
    row.appendChild(label);
    for (let b = p.first; b < p.first + p.count && b < blocks.length; ++b)
      if (!blocks[b].dataset.part) blocks[b].dataset.part = p.name;
  }
}

function onUnit(u) {
  $('run').hidden = false;
  if (!u.blocks) return;
  const strip = $('strip');
  strip.replaceChildren();
  blocks = [];
  for (let i = 0; i < u.blocks; ++i) {
    const b = el('span', undefined, 'blk');
    b.dataset.block = i;
    b.dataset.state = 'old';
    b.title = '0x' + (u.base + i * u.erase).toString(16).toUpperCase();
    strip.appendChild(b);
    blocks.push(b);
  }
  const columns = 'repeat(' + u.blocks + ', 1fr)';
  strip.style.gridTemplateColumns = columns;
  $('parts').style.gridTemplateColumns = columns;
  labelParts(u.parts || []);
  const legend = $('legend');
  legend.replaceChildren();
  for (const s of states) {
    const item = el('span', stateText[s], 'key');
    item.dataset.state = s;
    legend.appendChild(item);
  }
}

function onFlash(f) {
  for (const [first, count, state] of f.blocks)
    for (let b = first; b < first + count && b < blocks.length; ++b) blocks[b].dataset.state = state;
  if (f.parts) labelParts(f.parts);
  if (f.verdict) {
    const words = {new: 'the new flash is in place', old: 'rolled back: the old flash is in place',
                   mixed: 'the flash is mixed: neither the old nor the new'};
    $('verdict').textContent = words[f.verdict] || f.verdict;
    $('verdict').dataset.verdict = f.verdict;
  }
}

function onProgress(p) {
  $('run').hidden = false;
  $('stage').textContent = p.stage;
  $('percent').textContent = p.value < 0 ? 'run error ' + -p.value : p.stage === 'R' ? '' : p.value + ' %';
  $('stage-name').textContent = p.name;
  const fill = $('fill');
  // A negative value is the run error the program stopped with; the bar stays where it was.
  if (p.value < 0) fill.dataset.error = 'yes';
  else fill.style.width = (p.stage === 'R' ? 100 : Math.min(100, p.value)) + '%';
  fill.dataset.stage = p.stage;
  document.body.dataset.stage = p.stage;
  $('progress-seen').textContent += (($('progress-seen').textContent ? ' ' : 'progress seen: ') + p.stage + ':' + p.value);
}

function onLog(l) {
  const pre = $(l.src === 'update' ? 'update-log' : 'system-log');
  const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
  pre.appendChild(document.createTextNode(l.lines.join('\n') + '\n'));
  if (atEnd) pre.scrollTop = pre.scrollHeight;
}

function onEnd(e) {
  $('end').hidden = false;
  $('key').textContent = e.key || '-';
  let exit = e.setup_error ? 'the unit could not be started: ' + e.setup_error
           : e.timed_out ? 'timed out: the unit was stopped'
           : e.signal ? 'killed by signal ' + e.signal
           : 'exit status ' + e.status;
  $('exit').textContent = exit + (e.key ? ', message key ' + e.key : '');
  $('exit').dataset.status = e.code;
  const table = $('partitions');
  table.replaceChildren();
  if (e.partitions && e.partitions.length) {
    const head = el('tr');
    for (const h of ['dev', 'partition', 'changed', 'erased', 'written', 'read', 'window']) head.appendChild(el('th', h));
    table.appendChild(head);
    for (const p of e.partitions) {
      const row = el('tr');
      row.dataset.changed = p.changed ? 'yes' : 'no';
      for (const v of [p.dev, p.name, p.changed ? 'yes' : '-', p.erased, p.written, p.read, p.window])
        row.appendChild(el('td', String(v)));
      table.appendChild(row);
    }
  }
  if (e.map) svg($('map'), e.map);
  const settings = $('settings');
  settings.replaceChildren();
  if (!e.settings.length) settings.appendChild(el('p', 'none'));
  for (const s of e.settings) {
    settings.appendChild(el('h3', s.path + ': ' + s.change + (s.note ? '; ' + s.note : '')));
    if (s.diff) {
      const pre = el('pre', undefined, 'diff');
      for (const line of s.diff.split('\n'))
        pre.appendChild(el('span', line + '\n', line[0] === '+' ? 'add' : line[0] === '-' ? 'del' : ''));
      settings.appendChild(pre);
    } else if (s.secret) {
      settings.appendChild(el('p', 'holds secrets, not shown'));
    } else if (s.binary) {
      settings.appendChild(el('p', 'not text'));
    }
  }
}

function onSweepCases(s) {
  $('sweep').hidden = false;
  const grid = $('grid');
  grid.replaceChildren();
  s.cases.forEach((c, i) => {
    const cell = el('span', undefined, 'run');
    cell.id = 'case-' + i;
    cell.dataset.flash = 'pending';
    cell.title = c.fault;
    grid.appendChild(cell);
  });
}

function onSweepOutcome(o) {
  const cell = $('case-' + o.index);
  if (!cell) return;
  cell.dataset.flash = o.flash;
  cell.title = o.fault + ': ' + o.flash + ', exit ' + o.exit + (o.why ? ' (' + o.why + ')' : '');
  if (!o.consistent) cell.classList.add('inconsistent');
}

function onPowercut(p) {
  $('powercut').hidden = false;
  if (p.svg) svg($('timeline'), p.svg);
  $('powercut-text').textContent = p.text || '';
}

function start() {
  const source = new EventSource('/events');
  const on = (name, handler) => source.addEventListener(name, (ev) => handler(JSON.parse(ev.data)));
  on('hello', (h) => { $('title').textContent = h.title; document.title = h.title; });
  on('unit', onUnit);
  on('progress', onProgress);
  on('message', (m) => { $('message').textContent = m.text.trim() || '-'; });
  on('log', onLog);
  on('flash', onFlash);
  on('end', onEnd);
  on('sweep-cases', onSweepCases);
  on('sweep-outcome', onSweepOutcome);
  on('sweep-end', (s) => { $('sweep-summary').textContent = s.summary; });
  on('powercut', onPowercut);
  on('done', () => {
    source.close();
    document.body.dataset.state = 'done';
    $('conn').textContent = 'finished';
  });
  source.onopen = () => {
    if (document.body.dataset.state !== 'done') document.body.dataset.state = 'live';
    $('conn').textContent = 'live';
  };
  source.onerror = () => {
    if (document.body.dataset.state !== 'done') $('conn').textContent = 'reconnecting';
  };
}

start();
)JS";

// The plain [data-state] rules colour both the strip's blocks and the legend's keys, because each
// of them carries data-state. The .blk and .key rules give the grey that shows for a state name
// with no rule of its own. "erased" is white with an inset outline, and its legend key gets dark
// text so that it stays readable. #strip and #parts are grids, and the script sets their column
// count to the number of blocks, so a partition label's grid-column span lines up with its blocks.
// A "pending" sweep cell has no rule of its own and keeps the plain .run grey.
const char kLivePageCss[] = R"CSS(
body { font: 14px/1.4 system-ui, sans-serif; margin: 1em 2em; color: #222; background: #fafafa; }
header { display: flex; align-items: baseline; gap: 1em; }
h1 { font-size: 1.4em; margin: 0.2em 0; }
h2 { font-size: 1.1em; margin: 1em 0 0.3em; }
h3 { font-size: 1em; margin: 0.8em 0 0.2em; font-family: monospace; }
#conn { color: #666; }
.progress { display: flex; align-items: center; gap: 0.6em; }
#bar { width: 60%; height: 1.2em; background: #ddd; border-radius: 3px; overflow: hidden; }
#fill { height: 100%; width: 0; background: #3b7dd8; transition: width 0.2s; }
#fill[data-stage="R"] { background: #2e7d32; }
#fill[data-error="yes"] { background: #c0392b; }
#stage { font-weight: bold; font-size: 1.2em; font-family: monospace; }
#progress-seen { font-family: monospace; color: #555; font-size: 0.85em; }
#strip, #parts { display: grid; gap: 1px; }
#strip { height: 2.2em; }
#parts { font-size: 0.75em; color: #333; }
.part { overflow: hidden; white-space: nowrap; text-overflow: ellipsis; border-left: 1px solid #999;
        padding-left: 2px; }
.blk, .key { background: #9aa0a6; }
.key { display: inline-block; padding: 0.1em 0.5em; margin: 0.3em 0.3em 0 0; border-radius: 3px; color: #fff; }
[data-state="old"] { background: #9aa0a6; }
[data-state="erasing"] { background: #f39c12; }
[data-state="erased"] { background: #fff; outline: 1px solid #bbb; outline-offset: -1px; }
.key[data-state="erased"] { color: #333; }
[data-state="writing"] { background: #5dade2; }
[data-state="new"] { background: #2e7d32; }
[data-state="verified"] { background: #145a32; }
[data-state="restored"] { background: #8e44ad; }
#verdict[data-verdict="new"] { color: #2e7d32; }
#verdict[data-verdict="old"] { color: #8e44ad; }
#verdict[data-verdict="mixed"] { color: #c0392b; }
.logs { display: grid; grid-template-columns: 1fr 1fr; gap: 1em; }
pre { background: #fff; border: 1px solid #ddd; padding: 0.4em; overflow: auto; font-size: 0.8em; }
.logs pre { height: 18em; white-space: pre-wrap; word-break: break-all; }
table { border-collapse: collapse; font-family: monospace; font-size: 0.85em; }
td, th { border: 1px solid #ddd; padding: 0.1em 0.5em; text-align: left; }
tr[data-changed="yes"] td { background: #e8f5e9; }
.diff .add { color: #1e7e34; }
.diff .del { color: #b71c1c; }
#map svg, #timeline svg { max-width: 100%; height: auto; background: #fff; }
#grid { display: flex; flex-wrap: wrap; gap: 2px; }
.run { display: inline-block; width: 1.1em; height: 1.1em; border-radius: 2px; background: #ddd;
       vertical-align: middle; }
.note { color: #555; }
.run[data-flash="old"] { background: #8e44ad; }
.run[data-flash="new"] { background: #2e7d32; }
.run[data-flash="mixed"] { background: #c0392b; }
.run[data-flash="held"] { background: #f39c12; }
.run.inconsistent { outline: 2px solid #c0392b; }
)CSS";

} // namespace quor::sim
