// The Home page against the real launcher: the extension arrives through the policies, the
// first start lands on it, the VPN switch and the speed dial go through the launcher.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { Velmora, Driver, service, watchErrors, until, UUID, ARTEFACTS } from './harness.mjs';

let velmora;
let page;
let home;
let errors;

let dish;

before(async () => {
  // A Starlink dish that answers only on its plain port, and an internet that answers too:
  // the watcher counts the dish as online.
  dish = net.createServer((c) => c.destroy());
  await new Promise((r) => dish.listen(0, '127.0.0.1', r));
  velmora = new Velmora({
    settings: { starlinkDish: '127.0.0.1', starlinkPorts: [9, dish.address().port], reachability: [`127.0.0.1:${dish.address().port}`] },
    // A profile that already maps another extension's address: the sync must add ours.
    prefsJs: 'user_pref("extensions.webextensions.uuids", "{\\"other@example.org\\":\\"0b7c1d3e-0000-4000-8000-000000000001\\"}");\n',
  });
  velmora.startLauncher(['uhilduv']);
  page = await velmora.startPage();
  errors = watchErrors(page);
  home = new Driver(page);
});

after(async () => {
  await velmora?.stop();
  dish?.close();
});

test('the policies install the extension and the first start lands on the start page', async () => {
  const policies = JSON.parse(fs.readFileSync(path.join(velmora.install, 'uhilduv/LibreWolf/distribution/policies.json'), 'utf8'));
  assert.equal(policies.policies.ExtensionSettings['start@velmora'].install_url, `file://${velmora.install}/velmora-start.xpi`);
  assert.equal(page.url(), `moz-extension://${UUID}/start.html`);
  await home.wait('#vpn-switch:not([disabled])');
  assert.match(await page.title(), /Velmora/);
  await home.waitFor(() => !/Checking/.test(document.querySelector('#update-state').textContent), 'the update state');
  assert.match(await home.text('#update-state'), /does not update itself|Up to date|Failed|Checking|Not checked/);
});

test('the network card shows the Starlink dish the launcher found', async () => {
  await home.waitFor(() => /Starlink online/.test(document.getElementById('net-state').textContent), 'the Starlink state', 20000);
  assert.match(await home.text('#net-facts'), /Dish\s*answering/);
  assert.match(await home.text('#net-state'), /Data saver is on/);
});

test('the VPN switch round-trips through /vpn and /status', async () => {
  await home.wait('#vpn-switch[aria-checked="false"]:not([disabled])');
  await home.click('#vpn-switch');
  await home.wait('#vpn-switch[aria-checked="true"]');
  assert.equal((await service('/status')).body.vpn, true);
  assert.equal(fs.readFileSync(path.join(velmora.data, 'vpn.txt'), 'utf8'), '1');
  await home.wait('#vpn-switch:not([disabled])');
  // The keyboard works the switch too.
  await page.evaluate(() => document.getElementById('vpn-switch').focus());
  await home.press(' ');
  await home.wait('#vpn-switch[aria-checked="false"]');
  assert.equal((await service('/status')).body.vpn, false);
  // A change made elsewhere (the other profile's page) shows up by itself.
  await service('/vpn?on=1');
  await home.wait('#vpn-switch[aria-checked="true"]', 8000);
  await service('/vpn?on=0');
  await home.wait('#vpn-switch[aria-checked="false"]', 8000);
});

test('a speed-dial entry persists across a launcher restart', async () => {
  await home.click('#dial-edit');
  await home.click('.tile.add button');
  await home.wait('#tile-dialog[open]');
  await home.type('#tile-title', 'Example');
  await home.type('#tile-url', 'example.org/news');
  await home.click('#tile-save');
  await home.wait('#dial a[href="https://example.org/news"]');
  // The tile shows at once; the launcher's copy follows the reply.
  const store = path.join(velmora.data, 'speeddial.json');
  const stored = await until(() => fs.existsSync(store) && JSON.parse(fs.readFileSync(store, 'utf8')), 'speeddial.json', 5000);
  assert.deepEqual(stored, [{ title: 'Example', url: 'https://example.org/news' }]);

  await velmora.stopLauncher();
  await home.reload();
  await home.wait('#message:not([hidden])');
  assert.match(await home.text('#message'), /Velmora is not running/);

  velmora.startLauncher([]);
  await velmora.waitForService();
  // The page finds the launcher again by itself, the update card too.
  await home.wait('#message[hidden]');
  await home.waitFor(() => !/not running/.test(document.getElementById('update-state').textContent), 'the update card to reconnect');
  await home.reload();
  await home.wait('#dial a[href="https://example.org/news"]');
  assert.equal(await home.text('#dial a[href="https://example.org/news"] .name'), 'Example');
});

test('speed-dial tiles can be reordered, edited and removed by keyboard and mouse', async () => {
  const store = path.join(velmora.data, 'speeddial.json');
  const stored = () => JSON.parse(fs.readFileSync(store, 'utf8'));
  await home.wait('#dial-edit:not([disabled])');
  if ((await home.attr('#dial-edit', 'aria-pressed')) !== 'true') await home.click('#dial-edit');
  await home.click('.tile.add button');
  await home.wait('#tile-dialog[open]');
  await home.type('#tile-url', 'http://wiki.example.net/');
  await home.click('#tile-save');
  await until(() => stored().length === 2, 'two tiles stored', 5000);

  await home.click('[aria-label="Move wiki.example.net earlier"]');
  await until(() => stored()[0].url === 'http://wiki.example.net/', 'the new order stored', 5000);
  // Focus stays on the moved tile's button, so a keyboard user can go on moving it.
  assert.equal(await home.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Move wiki.example.net later');

  await home.click('[aria-label="Edit wiki.example.net"]');
  await home.wait('#tile-dialog[open]');
  await home.type('#tile-title', 'Wiki');
  await home.press('Enter');
  await until(() => stored()[0].title === 'Wiki', 'the new title stored', 5000);

  await home.click('[aria-label="Remove Example"]');
  await until(() => stored().length === 1, 'the removal stored', 5000);
  assert.deepEqual(stored(), [{ title: 'Wiki', url: 'http://wiki.example.net/' }]);
  assert.deepEqual(await home.evaluate(() => [...document.querySelectorAll('#dial .tile .name')].map((n) => n.textContent)), ['Wiki']);
  await home.screenshot(path.join(ARTEFACTS, 'start-live-light.png'));
  assert.deepEqual(await home.accessibilityViolations(), []);
});

test('the profile keeps its other extension addresses and gets ours', async () => {
  const prefs = fs.readFileSync(path.join(velmora.data, 'profiles/uhilduv/prefs.js'), 'utf8');
  const line = prefs.split('\n').find((l) => l.includes('extensions.webextensions.uuids'));
  assert.match(line, /other@example\.org/);
  assert.match(line, new RegExp(`start@velmora\\\\":\\\\"${UUID}`));
});

test('the page logged no errors', () => {
  assert.deepEqual(errors, []);
});
