// A zip site installed through the running launcher's /apps/add opens at /a/<id>/ in a
// real Chromium, and its scripts run under the sandbox policy. Runs inside a
// loopback-only network namespace (run_browser_test.sh), so the default ports are free.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(new URL('../menu/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const bin = process.env.VELMORA_BIN;
const artefacts = process.env.APPS_ARTEFACTS || os.tmpdir();
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'apps-page-'));
const install = path.join(root, 'install');
const status = 'http://127.0.0.1:25345';

let launcher;
let browser;

async function until(check, what, ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function call(route, body) {
  const r = await fetch(status + route, {
    method: body === undefined ? 'GET' : 'POST',
    headers: { 'X-Tassiro': '1', 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return r.json();
}

// The site: an inline script and one from a file, both writing into the page, and a
// check of what the sandbox takes away (its origin is opaque, so no storage).
function siteZip() {
  const site = path.join(root, 'site');
  fs.mkdirSync(path.join(site, 'game'), { recursive: true });
  fs.writeFileSync(path.join(site, 'game', 'index.html'), `<!doctype html>
<html><head><meta charset="utf-8"><title>Tiles</title>
<style>body{font:24px sans-serif;background:#1d2733;color:#f4f4f4;padding:24px}
.tile{display:inline-block;width:120px;height:120px;margin:8px;border-radius:16px;background:#ff6a00}</style>
</head><body><h1 id="title">Tiles</h1><div id="inline"></div><div id="external"></div><div id="storage"></div>
<div class="tile"></div><div class="tile" style="background:#2a9d8f"></div>
<script>document.getElementById('inline').textContent = 'inline script ran; origin ' + window.origin;</script>
<script src="main.js"></script></body></html>`);
  fs.writeFileSync(path.join(site, 'game', 'main.js'), `
document.getElementById('external').textContent = 'main.js ran';
let storage;
try { localStorage.setItem('k', 'v'); storage = 'storage open'; } catch (e) { storage = 'storage blocked'; }
document.getElementById('storage').textContent = storage;
`);
  const zip = path.join(root, 'site.zip');
  execFileSync('zip', ['-q', '-r', zip, 'game'], { cwd: site });
  return fs.readFileSync(zip);
}

before(async () => {
  fs.mkdirSync(install, { recursive: true });
  fs.copyFileSync(path.join(bin, 'velmora-launcher'), path.join(install, 'velmora-launcher'));
  fs.chmodSync(path.join(install, 'velmora-launcher'), 0o755);
  fs.writeFileSync(path.join(install, 'settings.json'), JSON.stringify({
    socksAddr: '127.0.0.1:9', ipEchoURLs: ['http://127.0.0.1:9/'], updateHost: '127.0.0.1:9',
    mirrorHost: '127.0.0.1:9', starlinkDish: '127.0.0.1', starlinkPorts: [9, 9], reachability: ['127.0.0.1:9'],
    bluetooth: 'off',
  }));
  for (const d of ['home', 'share', 'config', 'run']) fs.mkdirSync(path.join(root, d));
  launcher = spawn(path.join(install, 'velmora-launcher'), ['uhilduv'], {
    cwd: root,
    stdio: 'ignore',
    env: {
      PATH: '/usr/bin:/bin', HOME: path.join(root, 'home'), XDG_DATA_HOME: path.join(root, 'share'),
      XDG_CONFIG_HOME: path.join(root, 'config'), XDG_RUNTIME_DIR: path.join(root, 'run'),
    },
  });
  await until(async () => {
    try { return (await call('/apps/list')).ok === true; } catch { return false; }
  }, 'the status service');
  browser = await chromium.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
});

after(async () => {
  if (browser) await browser.close();
  if (launcher && launcher.exitCode === null) launcher.kill('SIGTERM');
  fs.rmSync(root, { recursive: true, force: true });
});

test('an installed zip site opens sandboxed at /a/<id>/', async () => {
  const added = await call('/apps/add', { name: 'Tiles', file: 'tiles.zip', data: siteZip().toString('base64') });
  assert.equal(added.ok, true, JSON.stringify(added));
  assert.equal(added.app.entry, 'game/index.html');
  const { origin } = await call('/apps/list');
  assert.equal(origin, 'http://127.0.0.1:25346');

  const context = await browser.newContext({ viewport: { width: 720, height: 360 } });
  const page = await context.newPage();
  const response = await page.goto(`${origin}/a/${added.app.id}/`);
  assert.equal(new URL(page.url()).pathname, `/a/${added.app.id}/game/index.html`);
  assert.match(response.headers()['content-security-policy'], /sandbox allow-scripts/);
  await page.locator('#external').filter({ hasText: 'main.js ran' }).waitFor();
  assert.equal(await page.textContent('#inline'), 'inline script ran; origin null');
  assert.equal(await page.textContent('#storage'), 'storage blocked');
  await page.screenshot({ path: path.join(artefacts, 'apps-page.png') });
  await context.close();
});
