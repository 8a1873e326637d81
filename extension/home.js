// Home: tunnel and VPN switch, network and Starlink, updates, the speed dial and the way to
// every other page.
import { call } from './lib/client.js';
import { h, pageHeader, describeError, showMessage, formatClock, every, announce } from './lib/ui.js';
import { startSpeedDial } from './speed_dial.js';

document.getElementById('top').replaceWith(pageHeader('start.html'));
const message = document.getElementById('message');
const vpnSwitch = document.getElementById('vpn-switch');
const tunnelState = document.getElementById('tunnel-state');
const tunnelFacts = document.getElementById('tunnel-facts');
const netState = document.getElementById('net-state');
const netFacts = document.getElementById('net-facts');
const updateState = document.getElementById('update-state');
const updateActions = document.getElementById('update-actions');

const hour = new Date().getHours();
document.getElementById('greeting').textContent =
  hour < 5 ? 'Good night' : hour < 12 ? 'Good morning' : hour < 18 ? 'Good afternoon' : 'Good evening';

const pill = (kind, text) => h('span', { class: `pill ${kind}` }, text);
function facts(dl, rows) {
  dl.replaceChildren(...rows.filter(Boolean).flatMap(([k, v]) => [h('dt', {}, k), h('dd', {}, v)]));
}

// ---- Tunnel and VPN ----

let switching = false;

function renderTunnel(s) {
  vpnSwitch.setAttribute('aria-checked', String(s.vpn));
  // Without a tunnel configuration the VPN cannot come up; turning it off stays possible.
  vpnSwitch.disabled = switching || (!s.conf && !s.vpn);
  let state;
  if (!s.vpn) {
    state = [pill('off', 'VPN off'), ' The Secure browser connects directly.'];
  } else if (s.active) {
    state = [pill('ok', 'Protected'), ' The Secure browser goes through the verified tunnel.'];
  } else if (s.tunnel) {
    state = [pill('warn', 'Connecting'), ' The tunnel is running and being verified.'];
  } else {
    state = [pill('warn', 'Waiting'), ' The tunnel starts with the Secure browser.'];
  }
  if (!s.conf) state.push(h('p', { class: 'muted' }, 'No tunnel configuration is installed, so the VPN cannot connect.'));
  tunnelState.replaceChildren(...state);
  if (s.since === undefined) return; // a /vpn reply carries only the switch values
  facts(tunnelFacts, [
    s.tunnel && ['Tunnel since', formatClock(s.since * 1000)],
    s.tunnel && ['Proxy port', s.socks ? 'answering' : 'not answering yet'],
    s.checked > 0 && ['Last verified', formatClock(s.checked * 1000)],
  ]);
}

function renderNetwork(sl) {
  if (!sl) {
    netState.replaceChildren(pill('off', 'No Starlink'), ' No Starlink dish or network in sight.');
    facts(netFacts, []);
    return;
  }
  const words = { online: ['ok', 'Online'], outage: ['bad', 'Outage'], obstructed: ['warn', 'Obstructed'], offline: ['bad', 'Offline'] };
  const [kind, text] = words[sl.state] ?? ['off', 'Unknown'];
  netState.replaceChildren(pill(kind, `Starlink ${text.toLowerCase()}`),
    sl.saver ? ' Data saver is on while Starlink is in use.' : '');
  facts(netFacts, [
    ['Dish', sl.dish ? 'answering' : 'not found'],
    ['Wi-Fi', sl.ssid || (sl.router ? 'Starlink router' : 'none')],
    sl.at > 0 && ['Checked', formatClock(sl.at * 1000)],
  ]);
}

async function refreshStatus() {
  try {
    const s = await call('/status', { retry: false });
    if (message.dataset.kind === 'error') showMessage(message, '');
    renderTunnel(s);
    // For the by-hand benchmark: when the page first showed the tunnel state.
    if (!performance.getEntriesByName('vpn-state').length) performance.mark('vpn-state');
    renderNetwork(s.starlink);
  } catch (err) {
    showMessage(message, describeError(err, 'The status service'));
    vpnSwitch.disabled = true;
    tunnelState.replaceChildren(pill('off', 'Unknown'), ' Waiting for Velmora.');
    netState.replaceChildren(pill('off', 'Unknown'));
  }
}

vpnSwitch.addEventListener('click', async () => {
  const on = vpnSwitch.getAttribute('aria-checked') !== 'true';
  switching = true;
  vpnSwitch.disabled = true;
  try {
    const v = await call('/vpn', { query: { on: on ? 1 : 0 }, retry: false });
    renderTunnel(v);
    if (on && !v.vpn) {
      showMessage(message, 'The VPN stays off: the portable edition of Velmora always connects directly.', 'info');
    } else {
      showMessage(message, '');
      announce(v.vpn ? 'VPN switched on' : 'VPN switched off');
    }
  } catch (err) {
    showMessage(message, describeError(err, 'The VPN switch'));
  } finally {
    switching = false;
    refreshStatus();
  }
});

// ---- Updates ----

const UPDATE_WORDS = {
  '': ['off', 'Not checked yet', ''],
  checking: ['warn', 'Checking', 'Looking for a newer Velmora.'],
  latest: ['ok', 'Up to date', 'This is the newest Velmora.'],
  available: ['warn', 'Update available', 'A newer Velmora can be downloaded.'],
  downloading: ['warn', 'Downloading', 'The update is being downloaded and verified.'],
  ready: ['ok', 'Ready', 'The update installs once every Velmora window is closed.'],
  error: ['bad', 'Failed', 'The update could not be checked or downloaded; try again later.'],
};
// The first answer often still shows the state from before the check it started.
const BUSY_STATES = ['', 'checking', 'downloading'];
let updateTimer = () => {};

async function update(query) {
  let u;
  try {
    u = await call('/update', { query, retry: false });
  } catch (err) {
    updateActions.replaceChildren();
    updateState.replaceChildren(err.kind === 'missing'
      ? h('span', {}, pill('off', 'Manual'), ' This Velmora does not update itself (the portable edition is updated by hand).')
      : h('span', {}, pill('off', 'Unknown'), ' ', describeError(err, 'The updater')));
    return err.kind === 'missing' ? 'missing' : 'unreachable';
  }
  const [kind, title, text] = UPDATE_WORDS[u.state] ?? UPDATE_WORDS[''];
  updateState.replaceChildren(pill(kind, title), ' ', text,
    h('p', { class: 'muted' }, `Installed build ${u.current}${u.latest > 0 ? `, newest offered ${u.latest}` : ''}.`));
  const actions = [];
  if (u.state === 'available') {
    actions.push(h('button', { type: 'button', class: 'primary', onclick: () => act({ go: 1 }) }, 'Download update'));
  }
  if (!['downloading', 'ready', 'checking'].includes(u.state)) {
    actions.push(h('button', { type: 'button', onclick: () => act({ force: 1 }) }, 'Check now'));
  }
  updateActions.replaceChildren(...actions);
  return u.state;
}

function act(query) {
  updateTimer();
  update(query).then(() => watchUpdates(1000));
}

// The updater answers at once and works in the background: ask again quickly while it works,
// and every few seconds while the launcher cannot be reached; never where there is none.
// Every question also starts a check of the update host, so an idle page asks seldom.
function nextCheckIn(state) {
  if (state === 'missing') return 0;
  if (state === 'unreachable') return 3000;
  return BUSY_STATES.includes(state) ? 1500 : 600000;
}

function watchUpdates(firstDelay) {
  updateTimer();
  let timer = 0;
  const tick = async () => {
    if (document.hidden) {
      timer = setTimeout(tick, 3000);
      return;
    }
    const delay = nextCheckIn(await update());
    if (delay) timer = setTimeout(tick, delay);
  };
  timer = setTimeout(tick, firstDelay);
  updateTimer = () => clearTimeout(timer);
}

// ---- Other pages ----

const SERVICES = [
  ['media.html', '▶', '#c2410c', 'Media', 'Videos, music, pictures and books'],
  ['apps.html', '◆', '#7c3aed', 'Apps', 'Your own web apps and the book library'],
  ['radar.html', '◎', '#0f766e', 'Radar', 'Bluetooth devices and trackers around you'],
  ['nearby.html', '✉', '#1d4ed8', 'Nearby', 'Chat and feed with devices close by'],
];
document.getElementById('services').replaceChildren(...SERVICES.map(([href, glyph, color, name, text]) =>
  h('li', { class: 'tile' }, h('a', { href },
    h('span', { class: 'glyph', style: `--tile-color: ${color}`, 'aria-hidden': 'true' }, glyph),
    h('span', { class: 'name' }, name), h('small', { class: 'muted' }, text)))));

every(3000, refreshStatus);
update().then((state) => { if (nextCheckIn(state)) watchUpdates(nextCheckIn(state)); });
startSpeedDial();
