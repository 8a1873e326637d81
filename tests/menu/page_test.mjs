// The menu page in a real Chromium, against velmoramenu started from a fixture drive
// folder with fake launcher, installer and adb. Runs inside a loopback-only network
// namespace (run_browser_tests.sh).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { chromium } = require('playwright-core');

const bin = process.env.VELMORA_BIN;
const artefacts = process.env.MENU_ARTEFACTS || os.tmpdir();
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'menu-page-'));
const drive = path.join(root, 'drive');
const setup = path.join(drive, 'Velmora', 'Setup');
const marks = path.join(root, 'marks');
const home = path.join(root, 'home');

function program(file, body) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, '#!/bin/sh\n' + body, { mode: 0o755 });
}
// Shell lines that put command's output into a mark whole, never half written.
const toMark = (name, command) => `${command} > '${marks}/${name}.tmp'; mv '${marks}/${name}.tmp' '${marks}/${name}'\n`;
// "none", "unauthorized" or "device": what the fake adb reports.
function phone(state) { fs.writeFileSync(path.join(root, 'phone'), state); }
async function until(check, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

let menu;
let menuExit;
let url;
let browser;

before(async () => {
  for (const d of [setup, marks, path.join(home, 'Downloads'), path.join(root, 'bin'), path.join(root, 'tmp'), path.join(root, 'run')]) {
    fs.mkdirSync(d, { recursive: true });
  }
  fs.copyFileSync(path.join(bin, 'velmoramenu'), path.join(drive, 'velmoramenu'));
  fs.chmodSync(path.join(drive, 'velmoramenu'), 0o755);
  fs.writeFileSync(path.join(drive, 'settings.json'), '{"webAddress": "https://veskar.example/app"}');
  fs.writeFileSync(path.join(setup, 'VESKAR.apk'), 'PK\x03\x04 companion app');
  program(path.join(drive, 'Velmora', 'Velmora'), toMark('launcher', 'pwd'));
  program(path.join(setup, 'Velmora-Web-Setup'), toMark('setup', 'pwd'));
  program(path.join(setup, 'adb', 'adb'),
    `state=$(cat '${root}/phone')\n` +
    `if [ "$1" = devices ]; then printf 'List of devices attached\\n'; [ "$state" = none ] || printf 'R58M123ABC\\t%s\\n' "$state"; exit 0; fi\n` +
    `echo Success\n`);
  // The menu opens its page in "chromium"; this one only writes down the address.
  program(path.join(root, 'bin', 'chromium'), toMark('browser', `printf '%s\\n' "$@"`));
  program(path.join(root, 'bin', 'xdg-open'), 'exit 0\n');
  phone('none');

  menu = spawn(path.join(drive, 'velmoramenu'), [], {
    cwd: root,
    stdio: 'ignore',
    env: {
      PATH: `${root}/bin:/usr/bin:/bin`, HOME: home, XDG_DATA_HOME: `${home}/.local/share`,
      XDG_CONFIG_HOME: `${home}/.config`, XDG_RUNTIME_DIR: `${root}/run`, TMPDIR: `${root}/tmp`,
    },
  });
  menuExit = new Promise((resolve) => menu.on('exit', resolve));
  await until(() => fs.existsSync(path.join(marks, 'browser')), 'the menu to open its page');
  url = fs.readFileSync(path.join(marks, 'browser'), 'utf8').split('\n').find((a) => a.startsWith('--app=')).slice(6);
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
  // The menu ends 5 s after the last ping of its page. On a busy machine the next test's
  // page can take longer than that to load after the last one closed, so a page of its own
  // keeps pinging until the browser closes.
  await openPage();
});

after(async () => {
  if (browser) await browser.close();
  if (menu && menu.exitCode === null) menu.kill('SIGKILL');
  fs.rmSync(root, { recursive: true, force: true });
});

async function openPage(options = {}) {
  const context = await browser.newContext({ viewport: { width: 960, height: 420 }, ...options });
  const page = await context.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById('muic').innerHTML !== '');
  return page;
}
const status = (page) => page.locator('#st');
const panelShown = (page, shown) =>
  page.waitForFunction((want) => document.getElementById('stage').classList.contains('qv') === want, shown);
const focusOn = (page, id) => page.waitForFunction((want) => document.activeElement.id === want, id);
const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

test('the cards call the menu and show its answers', async () => {
  const page = await openPage();
  await page.click('#open');
  await assert.doesNotReject(status(page).filter({ hasText: 'Starting Velmora\u2026' }).waitFor());
  await until(() => fs.existsSync(path.join(marks, 'launcher')), 'the launcher');
  assert.equal(fs.readFileSync(path.join(marks, 'launcher'), 'utf8').trim(), path.join(drive, 'Velmora'));

  await page.click('#inst');
  await status(page).filter({ hasText: 'Setup started' }).waitFor();
  await until(() => fs.existsSync(path.join(marks, 'setup')), 'the installer');
  await page.waitForTimeout(700);  // the cards have risen and the ripples faded
  const boxes = await page.evaluate(() => ['open', 'inst', 'apk'].map((id) => {
    const r = document.getElementById(id).getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.width), Math.round(r.top)];
  }));
  assert.ok(boxes[0][0] >= 20 && boxes[2][0] + boxes[2][1] <= 940, 'cards inside the window: ' + boxes);
  assert.ok(boxes.every((b) => b[1] === boxes[0][1] && b[2] === boxes[0][2]), 'three equal cards in a row: ' + boxes);
  await page.screenshot({ path: path.join(artefacts, 'menu-page.png'), animations: 'disabled' });
  await page.context().close();
});

test('the apk card opens the panel without a phone and Back returns', async () => {
  phone('unauthorized');
  const page = await openPage();
  await page.click('#apk');
  await panelShown(page, true);
  assert.equal(await page.isHidden('#adb'), true, 'no authorised phone: no install button');
  assert.equal(await page.textContent('#qvp .host'), 'veskar.example');
  await focusOn(page, 'back');
  assert.ok(fs.existsSync(path.join(home, 'Downloads', 'VESKAR.apk')));
  await page.click('#back');
  await panelShown(page, false);
  await focusOn(page, 'apk');
  await page.context().close();
});

test('with a phone the panel offers the install and reports it', async () => {
  phone('device');
  const page = await openPage();
  await page.click('#apk');
  await panelShown(page, true);
  assert.equal(await page.isVisible('#adb'), true);
  await page.click('#adb');
  await status(page).filter({ hasText: 'Installed on phone' }).waitFor();
  phone('none');
  await page.click('#adb');
  await status(page).filter({ hasText: 'No phone connected' }).waitFor();
  await page.context().close();
});

test('without the apk on the drive the card only says so', async () => {
  const apk = path.join(setup, 'VESKAR.apk');
  fs.renameSync(apk, apk + '.away');
  try {
    const page = await openPage();
    await page.click('#apk');
    await status(page).filter({ hasText: 'Could not copy VESKAR.apk' }).waitFor();
    assert.equal(await page.evaluate(() => document.getElementById('stage').classList.contains('qv')), false);
    await page.context().close();
  } finally {
    fs.renameSync(apk + '.away', apk);
  }
});

test('arrow keys cycle through the cards and the visible panel buttons; Escape goes back', async () => {
  phone('none');
  const page = await openPage();
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'open', 'nothing focused: the first card');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'inst');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focused(page), 'apk', 'wraps around');
  await page.keyboard.press('Enter');
  await focusOn(page, 'back');
  await page.keyboard.press('ArrowRight');
  assert.equal(await focused(page), 'back', 'the hidden install button is skipped');
  await page.keyboard.press('Escape');
  await panelShown(page, false);
  await focusOn(page, 'apk');
  assert.equal(await page.evaluate(() => document.body.classList.contains('bye')), false);
  await page.context().close();
});

test('the sound choice is saved through the menu and comes back', async () => {
  const page = await openPage();
  assert.equal(await page.getAttribute('#mu', 'title'), 'Sound on');
  await page.click('#mu');
  assert.equal(await page.getAttribute('#mu', 'title'), 'Sound off');
  await until(() => fs.existsSync(path.join(setup, 'menu.json')) &&
    fs.readFileSync(path.join(setup, 'menu.json'), 'utf8') === '{"mute":true}', 'menu.json');
  await page.reload();
  await page.waitForFunction(() => document.getElementById('mu').title === 'Sound off');
  await page.click('#mu');
  await until(() => fs.readFileSync(path.join(setup, 'menu.json'), 'utf8') === '{"mute":false}', 'unmute');
  await page.context().close();
});

test('a failed call shows Error', async () => {
  const page = await openPage();
  const setMute = (u) => u.pathname === '/api/setmute';
  await page.route(setMute, (route) => route.abort());
  await page.click('#mu');
  await status(page).filter({ hasText: 'Error' }).waitFor({ timeout: 5000 });
  await page.unroute(setMute);
  await page.waitForFunction(() => !document.getElementById('st').classList.contains('on'));
  await page.route('**/api/install', (route) => route.abort());
  await page.click('#inst');
  await status(page).filter({ hasText: 'Error' }).waitFor();
  await page.unroute('**/api/install');
  await page.route('**/api/open', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: 'not json' }));
  await page.click('#open');
  await status(page).filter({ hasText: 'Error' }).waitFor();
  await page.context().close();
});

test('reduced motion cuts animations and transitions to 1 ms', async () => {
  const page = await openPage({ reducedMotion: 'reduce' });
  const timing = await page.evaluate(() => {
    const panes = getComputedStyle(document.querySelector('.panes'));
    const card = getComputedStyle(document.getElementById('open'));
    return [panes.transitionDuration, card.animationDuration, card.animationDelay];
  });
  assert.deepEqual(timing, ['0.001s', '0.001s', '0s']);
  await page.context().close();
});

test('Escape on the cards closes, and the menu ends once the page is gone', async () => {
  const page = await openPage();
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => document.body.classList.contains('bye'));
  // A page the browser will not let a script close is closed here instead.
  if (!page.isClosed()) await page.waitForEvent('close', { timeout: 1000 }).catch(() => page.close());
  await browser.close();
  browser = null;
  const code = await Promise.race([menuExit, new Promise((r) => setTimeout(() => r('still running'), 10000))]);
  assert.equal(code, 0);
  assert.deepEqual(fs.readdirSync(path.join(root, 'tmp')).filter((n) => n.startsWith('velmora-menu')), [],
    'the run folder is removed');
});
