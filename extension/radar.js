// Radar: the Bluetooth devices the launcher sees, trackers first, with alerts as they
// arrive. The list is asked for every second; rows are kept per device and only the cells
// that changed are touched, so hundreds of devices stay smooth.
import { call } from './lib/client.js';
import { h, pageHeader, describeError, showMessage, formatAgo, formatClock, announce } from './lib/ui.js';

document.getElementById('top').replaceWith(pageHeader('radar.html'));
const $ = (id) => document.getElementById(id);
const message = $('message');
const tbody = document.querySelector('#devices tbody');
const rows = new Map(); // addr -> { tr, sigs: what each cell shows }
let devices = [];
let lastAlert = 0;
let now = Date.now();

const BANDS = { near: 'Close (under 2 m)', room: 'In the room', far: 'Further away' };

function displayName(d) { return d.label || d.name || d.kind || d.addr; }

function bars(n) {
  return h('span', { class: 'bars', role: 'img', 'aria-label': `${n} of 4 bars` },
    [1, 2, 3, 4].map((i) => h('i', { class: i <= n ? 'on' : '' })));
}

// The six cells of a device's row, each built on its own.
const CELLS = [
  (d) => [h('strong', {}, displayName(d)), d.known ? [' ', h('span', { class: 'pill ok' }, 'Known')] : '',
    d.linked ? [' ', h('span', { class: 'pill ok' }, 'Linked')] : '',
    h('br'), h('small', { class: 'muted' }, d.addr + (d.label && d.name ? ` · ${d.name}` : ''))],
  (d) => [d.tracker ? [h('span', { class: 'pill bad' }, 'Tracker'), ' '] : '', d.kind || d.type || 'Unknown',
    d.maker ? [h('br'), h('small', { class: 'muted' }, d.maker)] : ''],
  (d) => [d.band ? BANDS[d.band] : 'Unknown', d.dist >= 0 ? [h('br'), h('small', { class: 'muted' }, `about ${d.dist.toFixed(1)} m`)] : ''],
  (d) => [bars(d.bars ?? 0), d.rssi ? [' ', h('small', { class: 'muted' }, `${Math.round(d.rssi)} dBm`)] : ''],
  (d) => [formatAgo(d.last, now), h('br'), h('small', { class: 'muted' }, d.via === 'both' ? 'LE and classic' : d.via === 'le' ? 'LE' : 'classic')],
  (d) => [h('div', { class: 'row' },
    h('button', { type: 'button', 'aria-label': `Label ${displayName(d)}`, onclick: () => label(d.addr) }, 'Label…'),
    h('button', { type: 'button', 'aria-label': `Calibrate ${displayName(d)} at one metre`, disabled: !d.rssi, title: 'Hold the device one metre away, then press', onclick: () => calibrate(d.addr) }, 'Calibrate'),
    h('button', { type: 'button', class: 'danger', 'aria-label': `Forget ${displayName(d)}`, onclick: () => forget(d.addr) }, 'Forget'))],
];

// What each cell shows, as one string per cell: only the cells that changed are rebuilt
// (signal, distance and time change every second; names and actions rarely do).
function signatures(d) {
  return [
    [d.label, d.name, d.kind, d.known, d.linked, d.addr].join('|'),
    [d.tracker, d.kind, d.type, d.maker].join('|'),
    [d.band, d.dist].join('|'),
    [d.bars, Math.round(d.rssi ?? 0)].join('|'),
    [formatAgo(d.last, now), d.via].join('|'),
    [displayName(d), !d.rssi].join('|'),
  ];
}

function visible(d) {
  switch ($('filter').value) {
    case 'trackers': return d.tracker;
    case 'unknown': return !d.known;
    case 'near': return d.band === 'near';
    default: return true;
  }
}

function render() {
  const shown = devices.filter(visible).sort((a, b) => (b.tracker ? 1 : 0) - (a.tracker ? 1 : 0) || b.last - a.last);
  const keep = new Set(shown.map((d) => d.addr));
  for (const [addr, row] of rows) {
    if (!keep.has(addr)) { row.tr.remove(); rows.delete(addr); }
  }
  let at = tbody.firstElementChild;
  for (const d of shown) {
    let row = rows.get(d.addr);
    if (!row) {
      row = { tr: h('tr', { 'data-addr': d.addr }), sigs: null };
      rows.set(d.addr, row);
    }
    const sigs = signatures(d);
    row.tr.className = d.tracker ? 'tracker' : '';
    sigs.forEach((sig, i) => {
      if (row.sigs?.[i] === sig) return;
      const cell = h(i === 0 ? 'th' : 'td', i === 0 ? { scope: 'row' } : {}, CELLS[i](d));
      const old = row.tr.children[i];
      const focused = old?.contains(document.activeElement) ? document.activeElement.getAttribute('aria-label') : null;
      if (old) old.replaceWith(cell); else row.tr.append(cell);
      if (focused) cell.querySelector(`[aria-label="${CSS.escape(focused)}"]`)?.focus();
    });
    row.sigs = sigs;
    if (row.tr !== at) tbody.insertBefore(row.tr, at);
    else at = at.nextElementSibling;
  }
  if (shown.length === 0 && !tbody.querySelector('.empty')) {
    tbody.replaceChildren(h('tr', { class: 'empty' }, h('td', { colspan: 6, class: 'muted' }, 'No devices to show.')));
  } else if (shown.length > 0) {
    tbody.querySelector('.empty')?.remove();
  }
}

function summary(reply) {
  const parts = [`${devices.length} device${devices.length === 1 ? '' : 's'}`];
  const trackers = devices.filter((d) => d.tracker).length;
  if (trackers) parts.push(`${trackers} tracker${trackers === 1 ? '' : 's'}`);
  parts.push({ on: 'LE scanning on', error: 'LE scanning failed', stopped: 'LE scanning stopped' }[reply.le] ?? 'LE scanning off');
  parts.push(reply.classicAt > 0 ? `classic scan ${formatAgo(reply.classicAt, reply.now)}` : 'no classic scan yet');
  $('summary').textContent = parts.join(' · ');
}

function addAlerts(alerts) {
  if (!alerts?.length) return;
  $('alerts-section').hidden = false;
  const list = $('alerts');
  for (const a of alerts) {
    list.prepend(h('li', { 'data-kind': a.kind }, h('strong', {}, a.kind === 'follow' ? 'Tracker following you' : 'New device nearby'),
      ' · ', h('time', { datetime: new Date(a.at).toISOString() }, formatClock(a.at)), h('br'), a.text));
    lastAlert = Math.max(lastAlert, a.id);
  }
  while (list.children.length > 20) list.lastElementChild.remove();
}

let busy = false;
async function refresh() {
  if (busy) return;
  busy = true;
  try {
    const reply = await call('/radar/list', { query: { since: lastAlert }, retry: false });
    now = reply.now;
    devices = reply.devices ?? [];
    showMessage(message, devices.length === 0 && reply.le !== 'on' && reply.classicAt === 0
      ? 'The radar hears nothing yet: Bluetooth may be off, or this computer has no Bluetooth radio.' : '', 'info');
    addAlerts(reply.alerts);
    summary(reply);
    const started = performance.now();
    render();
    performance.measure('radar-render', { start: started }); // for the by-hand benchmark
  } catch (err) {
    showMessage(message, describeError(err, 'The radar'));
    $('summary').textContent = 'Radar unavailable';
  } finally {
    busy = false;
  }
}

async function act(path, body, done) {
  try {
    await call(path, { body });
    announce(done);
    await refresh();
  } catch (err) {
    showMessage(message, err.message === 'no signal'
      ? 'That device sends no signal right now; calibrate it while it is in range.' : describeError(err, 'The radar'));
  }
}

let labelling = '';
function label(addr) {
  const d = devices.find((x) => x.addr === addr);
  labelling = addr;
  $('label-title').textContent = `Label ${displayName(d)}`;
  $('label-input').value = d.label ?? '';
  $('label-known').checked = !!d.known;
  $('label-dialog').showModal();
}
$('label-cancel').addEventListener('click', () => $('label-dialog').close());
$('label-form').addEventListener('submit', (e) => {
  e.preventDefault();
  $('label-dialog').close();
  act('/radar/known', { addr: labelling, label: $('label-input').value, known: $('label-known').checked }, 'Device saved');
});
const calibrate = (addr) => act('/radar/calibrate', { addr }, 'Calibrated at one metre');
function forget(addr) {
  const d = devices.find((x) => x.addr === addr);
  if (confirm(`Forget ${displayName(d)}? It comes back when it is seen again.`)) act('/radar/known', { addr, forget: true }, 'Device forgotten');
}
$('filter').addEventListener('change', render);

// Once a second, and never two requests at once.
setInterval(() => { if (!document.hidden) refresh(); }, 1000);
refresh();
