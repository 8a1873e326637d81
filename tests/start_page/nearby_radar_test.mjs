// Nearby and Radar between two real launchers on the simulated radio (a folder is the air):
// this one with the browser and our pages, a second one with the stand-in browser, driven
// through its own routes. Feed messages and a chat go both ways; the radar lists the
// devices in the air and keeps the user's label.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { Velmora, watchErrors, until, sleep, ARTEFACTS } from './harness.mjs';

const PEER_ADDR = '0A:0B:0C:0D:0E:01';
const MY_ADDR = '0A:0B:0C:0D:0E:02';
let peer;
let me;
let page;
let errors;
let nearby;
let air;
let meStarted;
let events = [];
let polling = true;

// The peer's events, by long poll, collected for the tests to look at.
async function pollPeer() {
  const sid = 'peer-test';
  while (polling) {
    const r = await peer.service(`/nearby/poll?sid=${sid}`, { raw: true }).catch(() => null);
    if (!r || r.status !== 200) { await sleep(200); continue; }
    for (const line of r.body.split('\n')) if (line.trim()) events.push(JSON.parse(line));
  }
}
const peerSaw = (pred, what) => until(() => events.find(pred), `the peer to see ${what}`, 30000);

before(async () => {
  const root = fs.mkdtempSync('/tmp/velmora-air-');
  air = path.join(root, 'air');
  fs.mkdirSync(air);
  // A headset that only shows up in inquiries.
  fs.mkdirSync(path.join(air, '112233445566'));
  fs.writeFileSync(path.join(air, '112233445566', 'device.json'),
    JSON.stringify({ addr: '11:22:33:44:55:66', name: 'Headset', cod: 0x240404, paired: false, discoverable: true }));
  peer = new Velmora({
    browser: 'fake',
    settings: { statusAddr: '127.0.0.1:25355', appsAddr: '127.0.0.1:25356', bluetooth: `sim:${air}`, btSimAddress: PEER_ADDR, btSimName: 'Kitchen PC' },
  });
  peer.startLauncher(['uhilduv']);
  await peer.waitForService();
  await peer.service('/nearby/config', { body: { name: 'Kitchen PC', deviceId: 'kitchen', visible: true } });
  pollPeer();

  me = new Velmora({ settings: { bluetooth: `sim:${air}`, btSimAddress: MY_ADDR, btSimName: 'Study PC' } });
  me.startLauncher(['uhilduv']);
  meStarted = Date.now();
  page = await me.startPage();
  errors = watchErrors(page);
  nearby = await me.open(page, 'nearby.html', '#summary');
});

after(async () => {
  polling = false;
  await me?.stop();
  await peer?.stop();
  fs.rmSync(path.dirname(air), { recursive: true, force: true });
});

test('the nearby page finds the other launcher and links to it', async () => {
  await nearby.waitFor(() => /Kitchen PC/.test(document.getElementById('peers').textContent), 'Kitchen PC in the device list', 45000);
  await nearby.waitFor(() => document.querySelector('#feed-to option[value="bt:0A:0B:0C:0D:0E:01"]')?.textContent.includes('linked'), 'a live feed link', 45000);
});

test('a feed message goes out from the page and one comes back to it', async () => {
  await nearby.evaluate(() => { document.getElementById('feed-to').value = 'bt:0A:0B:0C:0D:0E:01'; });
  await nearby.type('#feed-input', 'Anyone for tea?');
  await nearby.click('#feed-send');
  const got = await peerSaw((e) => e.type === 'feed_frame' && e.data.includes('Anyone for tea?'), 'our feed message');
  assert.equal(JSON.parse(got.data).text, 'Anyone for tea?');
  await nearby.waitFor(() => /Anyone for tea\?/.test(document.getElementById('feed-log').textContent), 'our own line');

  const sent = await peer.service('/nearby/feed/send', { body: { key: `bt:${MY_ADDR}`, data: JSON.stringify({ t: 'post', name: 'Kitchen PC', text: 'Dinner is ready' }) } });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  await nearby.waitFor(() => /Dinner is ready/.test(document.getElementById('feed-log').textContent), 'the peer\'s message', 20000);
});

test('a chat connects, carries frames both ways and closes', async () => {
  await nearby.click('[aria-label="Chat with Kitchen PC"]');
  await nearby.waitFor(() => /Connected/.test(document.getElementById('chat-state').textContent), 'the chat to connect', 20000);
  await peerSaw((e) => e.type === 'chat_connected' && e.dir === 'incoming', 'the incoming chat');
  await nearby.type('#chat-input', 'hello there');
  await nearby.click('#chat-send');
  await peerSaw((e) => e.type === 'chat_frame' && e.data === 'hello there', 'our chat frame');
  await peer.service('/nearby/chat/send', { body: { data: 'hi back' } });
  await nearby.waitFor(() => /hi back/.test(document.getElementById('chat-log').textContent), 'the answer');
  await nearby.screenshot(path.join(ARTEFACTS, 'nearby-live-light.png'));
  assert.deepEqual(await nearby.accessibilityViolations(), []);
  await nearby.click('#chat-close');
  await nearby.waitFor(() => /ended|No chat/.test(document.getElementById('chat-state').textContent), 'the chat to end');
  await peerSaw((e) => e.type === 'chat_closed', 'the chat to end');
});

test('a chat the other launcher starts shows on the page at once', async () => {
  events.length = 0; // only what this chat brings
  const started = await peer.service('/nearby/chat/connect', { body: { addr: MY_ADDR } });
  assert.equal(started.status, 200, JSON.stringify(started.body));
  await nearby.waitFor(() => /Connected/.test(document.getElementById('chat-state').textContent), 'the incoming chat', 20000);
  await peer.service('/nearby/chat/send', { body: { data: 'knock knock' } });
  await nearby.waitFor(() => /knock knock/.test(document.getElementById('chat-log').textContent), 'the first frame');
  await nearby.click('#chat-close');
  await peerSaw((e) => e.type === 'chat_closed' && e.reason === 'peer', 'the page ending the chat');
});

test('another subscriber takes the events over and the page can take them back', async () => {
  // Another listener of this launcher's events (another tab or window would be one).
  const res = await fetch('http://127.0.0.1:25345/nearby/events', { headers: { 'X-Tassiro': '1' } });
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let text = '';
  const readUntil = async (word) => { while (!text.includes(word)) text += (await reader.read()).value ?? ''; };
  await readUntil('"state"');
  await nearby.wait('#taken:not([hidden])');
  await nearby.click('#take-back');
  await readUntil('"taken"');
  await nearby.wait('#taken[hidden]');
  reader.cancel().catch(() => {});
});

test('without the event stream the page long-polls and still receives', async () => {
  // The stream cannot be opened from this page any more (as behind something that buffers
  // or drops streaming answers); the next subscription must fall back to polling.
  await nearby.evaluate(() => {
    const real = window.fetch;
    window.fetch = (u, o) => (String(u).includes('/nearby/events') ? Promise.reject(new TypeError('stream blocked')) : real(u, o));
  });
  const res = await fetch('http://127.0.0.1:25345/nearby/events', { headers: { 'X-Tassiro': '1' } });
  await nearby.wait('#taken:not([hidden])');
  res.body.cancel().catch(() => {});
  await nearby.click('#take-back');
  await nearby.wait('#taken[hidden]');
  await sleep(500);
  const sent = await peer.service('/nearby/feed/send', { body: { key: `bt:${MY_ADDR}`, data: JSON.stringify({ t: 'post', name: 'Kitchen PC', text: 'Polled hello' }) } });
  assert.equal(sent.status, 200, JSON.stringify(sent.body));
  await nearby.waitFor(() => /Polled hello/.test(document.getElementById('feed-log').textContent), 'the message by long poll', 30000);
});

test('the radar lists the devices in the air and keeps a label', async () => {
  const radar = await me.open(page, 'radar.html', '#summary');
  await radar.wait('#devices tbody tr[data-addr="11:22:33:44:55:66"]', 45000);
  await radar.wait('#devices tbody tr[data-addr="0A:0B:0C:0D:0E:01"]', 45000);
  assert.match(await radar.text('#devices tbody tr[data-addr="11:22:33:44:55:66"]'), /Headset.*headphones/s);
  await radar.click('[aria-label="Label Headset"]');
  await radar.wait('#label-dialog[open]');
  await radar.type('#label-input', 'My headset');
  await radar.click('#label-known');
  await radar.click('#label-form button[type="submit"]');
  await radar.waitFor(() => /My headset/.test(document.querySelector('#devices tbody tr[data-addr="11:22:33:44:55:66"]').textContent), 'the label');
  await radar.screenshot(path.join(ARTEFACTS, 'radar-live-light.png'));
  assert.deepEqual(await radar.accessibilityViolations(), []);
  const listed = (await me.service('/radar/list')).body.devices.find((d) => d.addr === '11:22:33:44:55:66');
  assert.equal(listed.label, 'My headset');
  assert.equal(listed.known, true);
});

test('calibrating sets the one-metre signal; forgetting drops the label', async () => {
  const radar = await me.open(page, 'radar.html', '#summary');
  await radar.click('[aria-label="Calibrate My headset at one metre"]');
  await until(async () => (await me.service('/radar/list')).body.devices.find((d) => d.addr === '11:22:33:44:55:66')?.cal !== undefined, 'the calibration', 10000);
  await radar.waitFor(() => /about 1\.0 m/.test(document.querySelector('#devices tbody tr[data-addr="11:22:33:44:55:66"]')?.textContent ?? ''), 'the calibrated distance');
  await radar.evaluate(() => { window.confirm = () => true; });
  await radar.click('[aria-label="Forget My headset"]');
  // Still in range, it comes back at once, as a stranger again.
  await radar.waitFor(() => /Headset/.test(document.querySelector('#devices tbody tr[data-addr="11:22:33:44:55:66"]')?.textContent ?? '') &&
    !/My headset/.test(document.getElementById('devices').textContent), 'the device without its label', 20000);
});

test('a device that turns up close by raises an alert on the radar page', async () => {
  const radar = await me.open(page, 'radar.html', '#summary');
  // The radar stays quiet about what is around in its first 30 seconds.
  const wait = meStarted + 32000 - Date.now();
  if (wait > 0) await sleep(wait);
  fs.mkdirSync(path.join(air, 'CAFEBABE0001'));
  fs.writeFileSync(path.join(air, 'CAFEBABE0001', 'device.json'),
    JSON.stringify({ addr: 'CA:FE:BA:BE:00:01', name: 'Stranger phone', cod: 0x5a020c, paired: false, discoverable: true }));
  await radar.wait('#alerts-section:not([hidden]) #alerts li', 45000);
  assert.match(await radar.text('#alerts'), /New device nearby: Stranger phone/);
  assert.equal(await radar.attr('#alerts', 'aria-live'), 'assertive');
});

test('the pages logged no errors', () => {
  assert.deepEqual(errors, []);
});
