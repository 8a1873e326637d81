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
const BAND_ORDER = { near: 0, room: 1, far: 2 };

function displayName(d) { return d.label || d.name || d.kind || d.addr; }

function bars(n) {
  return h('span', { class: 'bars', role: 'img', 'aria-label': `${n} of 4 bars` },
    [1, 2, 3, 4].map((i) => h('i', { class: i <= n ? 'on' : '' })));
}

// The six cells of a device's row. Distance, signal and time change every second: those
// cells are built once and then only their texts and bars are set; the others are rebuilt
// when what they show changes.
const CELLS = [
  (d) => [h('strong', {}, displayName(d)), d.known ? [' ', h('span', { class: 'pill ok' }, 'Known')] : '',
    d.linked ? [' ', h('span', { class: 'pill ok' }, 'Linked')] : '',
    h('br'), h('small', { class: 'muted' }, d.addr + (d.label && d.name ? ` · ${d.name}` : ''))],
  (d) => [d.tracker ? [h('span', { class: 'pill bad' }, 'Tracker'), ' '] : '', d.kind || d.type || 'Unknown',
    d.maker ? [h('br'), h('small', { class: 'muted' }, d.maker)] : ''],
  { build: () => [h('span'), h('br'), h('small', { class: 'muted' })],
    set: (el, d) => {
      el.children[0].textContent = d.band ? BANDS[d.band] : 'Unknown';
      el.children[2].textContent = d.dist >= 0 ? `about ${d.dist.toFixed(1)} m` : '';
    } },
  { build: () => [bars(0), ' ', h('small', { class: 'muted' })],
    set: (el, d) => {
      const n = d.bars ?? 0;
      const b = el.children[0];
      b.setAttribute('aria-label', `${n} of 4 bars`);
      [...b.children].forEach((i, k) => i.classList.toggle('on', k < n));
      el.children[1].textContent = d.rssi ? `${Math.round(d.rssi)} dBm` : '';
    } },
  { build: () => [h('span'), h('br'), h('small', { class: 'muted' })],
    set: (el, d) => {
      el.children[0].textContent = formatAgo(d.last, now);
      el.children[2].textContent = d.via === 'both' ? 'LE and classic' : d.via === 'le' ? 'LE' : 'classic';
    } },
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
  // Trackers first, then the closest; within a band by name, so rows do not jump about every
  // second as devices are heard again.
  const shown = devices.filter(visible).sort((a, b) => (b.tracker ? 1 : 0) - (a.tracker ? 1 : 0) ||
    (BAND_ORDER[a.band] ?? 3) - (BAND_ORDER[b.band] ?? 3) || displayName(a).localeCompare(displayName(b)) || a.addr.localeCompare(b.addr));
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
      const kind = CELLS[i];
      let cell = row.tr.children[i];
      if (kind.set && cell) {
        kind.set(cell, d);
        return;
      }
      const fresh = h(i === 0 ? 'th' : 'td', i === 0 ? { scope: 'row' } : {}, kind.build ? kind.build() : kind(d));
      if (kind.set) kind.set(fresh, d);
      const focused = cell?.contains(document.activeElement) ? document.activeElement.getAttribute('aria-label') : null;
      if (cell) cell.replaceWith(fresh); else row.tr.append(fresh);
      cell = fresh;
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
