// Nearby: this computer's name and visibility, the devices around, a one-to-one chat and
// the feed, with everything that happens arriving as events: over the event stream, or by
// long polling when a stream cannot be held open.
import { call, readEvents } from './lib/client.js';
import { h, pageHeader, describeError, showMessage, formatAgo, formatClock, announce } from './lib/ui.js';

document.getElementById('top').replaceWith(pageHeader('nearby.html'));
const $ = (id) => document.getElementById(id);
const message = $('message');

// This page's device id, kept per profile; the launcher treats it as opaque.
const deviceId = localStorage.getItem('nearby.deviceId') ?? `v${crypto.getRandomValues(new Uint32Array(2)).reduce((s, n) => s + n.toString(16).padStart(8, '0'), '')}`;
localStorage.setItem('nearby.deviceId', deviceId);

let state = null;
let chat = null; // { key, name, dir } of the live chat
let stopEvents = null;

function peerName(p) { return p.name || p.addr || p.key; }
function nameOfKey(key) {
  const p = state?.peers?.find((x) => x.key === key);
  return p ? peerName(p) : key.replace(/^bt:/, '');
}

// ---- State ----

function renderState(s) {
  state = s;
  for (const id of ['config-save', 'scan', 'bt-settings']) $(id).disabled = false;
  $('scan').disabled = !s.bt;
  const peers = s.peers ?? [];
  $('summary').textContent = !s.bt ? 'No Bluetooth radio'
    : `${s.name} · ${s.btListening ? 'listening' : 'not listening'} · ${peers.filter((p) => p.feedUp).length} linked`;
  if (!s.bt) showMessage(message, 'This computer has no Bluetooth radio (or it is switched off), so Nearby cannot reach anyone.', 'info');
  if (document.activeElement !== $('my-name')) $('my-name').value = s.name;
  $('visible').checked = s.visible;
  $('no-peers').hidden = peers.length > 0;
  $('peers').replaceChildren(...peers.map((p) => h('li', {},
    h('span', {}, h('strong', {}, peerName(p)), ' ',
      p.feedUp ? h('span', { class: 'pill ok' }, 'Linked') : p.paired ? h('span', { class: 'pill off' }, 'Paired') : '',
      h('br'), h('small', { class: 'muted' }, [p.addr, p.seen ? `active ${formatAgo(p.seen)}` : ''].filter(Boolean).join(' · '))),
    h('button', { type: 'button', 'aria-label': `Chat with ${peerName(p)}`, disabled: !!chat || !p.addr, onclick: () => connect(p) }, 'Chat'))));
  const to = $('feed-to');
  const chosen = to.value;
  to.replaceChildren(...peers.map((p) => h('option', { value: p.key }, `${peerName(p)}${p.feedUp ? ' (linked)' : ''}`)));
  if (peers.some((p) => p.key === chosen)) to.value = chosen;
  $('feed-send').disabled = peers.length === 0;
  if (s.chat && !chat) chatUp({ key: s.chat.key, name: s.chat.name, dir: '' });
  if (!s.chat && chat) chatDown('');
  const req = $('chat-request');
  req.hidden = !s.request;
  if (s.request) {
    req.replaceChildren(h('span', {}, `${s.request.name || s.request.ip} wants to chat.`),
      h('button', { type: 'button', class: 'primary', onclick: () => action('/nearby/chat/accept') }, 'Accept'),
      h('button', { type: 'button', onclick: () => action('/nearby/chat/refuse', { reason: 'REFUSED' }) }, 'Refuse'));
  }
  const log = s.btInfo?.log ?? [];
  $('link-log').textContent = log.length ? log.join('\n') : 'No entries yet.';
}

async function refreshState() {
  try {
    renderState(await call('/nearby/state', { retry: false }));
  } catch (err) {
    showMessage(message, describeError(err, 'Nearby'));
  }
}

async function action(path, body = {}) {
  try {
    const reply = await call(path, { body });
    return reply;
  } catch (err) {
    showMessage(message, err.message?.startsWith('not_owner')
      ? 'Nearby is bound to another page on this computer.' : describeError(err, 'Nearby'));
    throw err;
  }
}

async function configure() {
  const reply = await action('/nearby/config', { name: $('my-name').value.trim() || localStorage.getItem('nearby.name') || '', deviceId, visible: $('visible').checked });
  if (reply.warning) showMessage(message, `Bluetooth is only partly working: ${reply.warning}`, 'info');
  renderState(reply);
}

$('config-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  localStorage.setItem('nearby.name', $('my-name').value.trim());
  try { await configure(); announce('Saved'); } catch { /* shown */ }
});
$('visible').addEventListener('change', () => configure().catch(() => {}));
$('scan').addEventListener('click', () => action('/nearby/bt/scan').then(() => announce('Scanning'), () => {}));
$('bt-settings').addEventListener('click', () => action('/nearby/bt/settings').catch(() => {}));

// ---- Chat ----

function chatLine(text, mine) {
  const log = $('chat-log');
  log.append(h('li', { class: mine ? 'mine' : '' }, text));
  log.scrollTop = log.scrollHeight;
}

function chatUp(c) {
  chat = c;
  $('chat-state').replaceChildren(h('span', { class: 'pill ok' }, 'Connected'), ` with ${c.name || nameOfKey(c.key)}`);
  for (const id of ['chat-input', 'chat-send', 'chat-close']) $(id).disabled = false;
  if (state) renderState(state);
}

function chatDown(reason) {
  chat = null;
  $('chat-state').textContent = reason ? `Chat ended (${reason}).` : 'No chat. Choose Chat beside a device.';
  for (const id of ['chat-input', 'chat-send', 'chat-close']) $(id).disabled = true;
  if (state) renderState(state);
}

async function connect(p) {
  $('chat-log').replaceChildren();
  $('chat-state').replaceChildren(h('span', { class: 'pill warn' }, 'Calling'), ` ${peerName(p)}…`);
  try { await action('/nearby/chat/connect', { addr: p.addr }); } catch { chatDown(''); }
}

$('chat-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const text = $('chat-input').value;
  if (!text) return;
  try {
    await action('/nearby/chat/send', { data: text });
    chatLine(text, true);
    $('chat-input').value = '';
  } catch { /* shown */ }
});
$('chat-close').addEventListener('click', () => action('/nearby/chat/close').catch(() => {}));

// ---- Feed ----

// Feed messages are the network's JSON records; a post carries its text.
function feedLine(from, data, mine) {
  let text = data;
  try {
    const m = JSON.parse(data);
    text = m.text ?? (m.t === 'hi' ? 'said hello' : `sent ${m.t ?? 'a message'}`);
    if (m.name) from = m.name;
  } catch { /* not JSON: shown as it is */ }
  const log = $('feed-log');
  log.append(h('li', { class: mine ? 'mine' : '' }, h('small', {}, `${from} · ${formatClock(Date.now())}`), h('br'), text));
  log.scrollTop = log.scrollHeight;
}

$('feed-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const text = $('feed-input').value.trim();
  const key = $('feed-to').value;
  if (!text || !key) return;
  const data = JSON.stringify({ t: 'post', from: deviceId, name: state?.name, text, at: Date.now() });
  $('feed-send').disabled = true;
  try {
    await action('/nearby/feed/send', { key, data });
    feedLine('You', data, true);
    $('feed-input').value = '';
  } catch { /* shown */ } finally {
    $('feed-send').disabled = false;
  }
});

// ---- Events ----

function onEvent(ev) {
  switch (ev.type) {
    case 'state': renderState(ev.state); break;
    case 'taken': $('taken').hidden = false; stopEvents?.(); break;
    case 'chat_outgoing_wait': break;
    case 'chat_connected': $('chat-log').replaceChildren(); chatUp({ key: ev.key, name: ev.name, dir: ev.dir }); announce(`Chat with ${ev.name} started`); break;
    case 'chat_frame': chatLine(ev.data, false); break;
    case 'chat_closed': chatDown(ev.reason === 'peer' ? 'the other side left' : ev.reason); break;
    case 'chat_refused': chatDown(`not connected: ${ev.reason}`); break;
    case 'chat_request_gone': refreshState(); break;
    case 'feed_link': refreshState(); break;
    case 'feed_frame': feedLine(nameOfKey(ev.key), ev.data, false); announce(`New feed message from ${nameOfKey(ev.key)}`); break;
    default: break;
  }
}

// The stream first; when it cannot be held open, long polls with a session id.
function listen() {
  $('taken').hidden = true;
  const abort = new AbortController();
  let stopped = false;
  stopEvents = () => { stopped = true; abort.abort(); };
  (async () => {
    try {
      await readEvents('/nearby/events', { onEvent, signal: abort.signal });
    } catch (err) {
      if (stopped) return;
      if (err.kind === 'offline') {
        showMessage(message, describeError(err, 'Nearby'));
        setTimeout(() => { if (!stopped) start(); }, 3000);
        return;
      }
      // Anything else (no stream route, a stream cut by something in between): long polls.
    }
    if (!stopped) poll();
  })();
  async function poll() {
    const sid = crypto.randomUUID();
    let lost = false;
    while (!stopped) {
      try {
        const text = await call('/nearby/poll', { query: { sid }, raw: true, signal: abort.signal, retry: false });
        // A launcher that came back has not started its radio: the page's configuration does.
        if (lost) { lost = false; showMessage(message, ''); await configure(); }
        for (const line of text.split('\n')) if (line.trim()) onEvent(JSON.parse(line));
      } catch (err) {
        if (stopped) return;
        lost = true;
        showMessage(message, describeError(err, 'Nearby'));
        await new Promise((r) => setTimeout(r, 3000));
      }
    }
  }
}
$('take-back').addEventListener('click', listen);

async function start() {
  try {
    const s = await call('/nearby/state');
    if (!$('my-name').value) $('my-name').value = localStorage.getItem('nearby.name') || s.host || '';
    showMessage(message, '');
    await configure();
    listen();
  } catch (err) {
    showMessage(message, describeError(err, 'Nearby'));
    $('summary').textContent = 'Nearby unavailable';
    if (err.kind === 'offline') setTimeout(start, 3000);
  }
}

setInterval(() => { if (!document.hidden && state) refreshState(); }, 5000);
start();
