// A real Velmora for the start-page tests: the launcher binary in a throw-away install with
// hard-link copies of Debian's firefox-esr as the browsers, the start-page extension and
// the demo templates, driven by puppeteer-core over WebDriver BiDi. The tests run inside a
// loopback-only network namespace (run_browser_tests.sh), so the launcher's fixed ports and
// the browser's debugging port cannot meet anything else.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
export const puppeteer = require('puppeteer-core');
const AXE = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export const BIN = process.env.VELMORA_BIN;
export const EXTENSION_DIR = process.env.VELMORA_EXTENSION_DIR;
export const SOURCE_DIR = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
export const ARTEFACTS = process.env.START_PAGE_ARTEFACTS || os.tmpdir();
fs.mkdirSync(ARTEFACTS, { recursive: true });
export const UUID = '3c1e5f0a-7b2d-4e8f-9a61-d4b2c8e07f35';
export const EXTENSION_ORIGIN = `moz-extension://${UUID}`;
const FIREFOX = '/usr/lib/firefox-esr';
const DEBUG_PORTS = { uhilduv: 9222, turvaline: 9223 };
const BRAND_STAMP = 'tassiro-brand-10';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function until(check, what, ms = 20000, step = 100) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out after ${ms} ms waiting for ${what}`);
    await sleep(step);
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: '127.0.0.1', port });
    s.once('connect', () => { s.destroy(); resolve(true); });
    s.once('error', () => resolve(false));
  });
}

function write(file, text, mode) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text, mode ? { mode } : undefined);
}

// One browser install: the system's files by hard link; the launcher starts the branded
// name, here a small script that adds the debugging switches and runs the real binary
// under the name the launcher counts as its browser.
// Without automation the launcher starts the real binary as it is. A "fake" browser is the
// project's stand-in program, for a second launcher that only needs a browser to watch.
function addBrowser(install, profile, automation, kind) {
  const lw = path.join(install, profile, 'LibreWolf');
  fs.mkdirSync(path.dirname(lw), { recursive: true });
  if (kind === 'fake') {
    fs.mkdirSync(lw, { recursive: true });
    fs.copyFileSync(path.join(BIN, 'fake-browser'), path.join(lw, 'librewolf'));
    fs.chmodSync(path.join(lw, 'librewolf'), 0o755);
    write(path.join(lw, 'tassiro-brand.txt'), `${BRAND_STAMP}\n`);
    return;
  }
  execFileSync('cp', ['-alL', FIREFOX, lw]);
  fs.linkSync(path.join(lw, 'firefox-esr'), path.join(lw, 'librewolf'));
  if (automation) write(path.join(lw, 'Velmora'),
    '#!/bin/sh\n' +
    `exec "$(dirname "$0")/librewolf" --remote-debugging-port ${DEBUG_PORTS[profile]} --remote-allow-system-access "$@"\n`,
    0o755);
  write(path.join(lw, 'tassiro-brand.txt'), `${BRAND_STAMP}\n`);
  write(path.join(lw, 'librewolf.cfg'), '// librewolf.cfg of the test install\n');
}

// Processes whose executable lies in folder (the browsers outlive the launcher by design).
function processesIn(folder) {
  const out = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (fs.readlinkSync(`/proc/${pid}/exe`).startsWith(folder + '/')) out.push(Number(pid));
    } catch { /* gone or not ours */ }
  }
  return out;
}

export class Velmora {
  // options: settings (merged into the loopback settings), portable, profiles (browser
  // installs to make), headful (no MOZ_HEADLESS; env gives DISPLAY), automation (false: no
  // debugging port), userPrefs (extra lines for each profile's user.js), prefsJs (a
  // prefs.js to leave in each profile), env (more environment for the launcher), browser
  // ("fake": the stand-in program instead of firefox-esr).
  constructor(options = {}) {
    this.options = options;
    this.root = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-start-'));
    this.install = path.join(this.root, 'install');
    this.user = options.user ?? path.join(this.root, 'user');
    this.data = options.portable ? path.join(this.install, 'Data') : path.join(this.user, 'share', 'Velmora');
    this.browsers = {};
    fs.mkdirSync(this.install, { recursive: true });
    fs.linkSync(path.join(BIN, 'velmora-launcher'), path.join(this.install, 'velmora-launcher'));
    if (options.portable) write(path.join(this.install, 'portable.flag'), '');
    fs.cpSync(path.join(SOURCE_DIR, 'demo', 'seaded'), path.join(this.install, 'seaded'), { recursive: true });
    for (const f of ['velmora-start.xpi', 'start.html']) fs.copyFileSync(path.join(EXTENSION_DIR, f), path.join(this.install, f));
    // Every outside endpoint is a closed loopback port unless a test says otherwise.
    const settings = {
      socksAddr: '127.0.0.1:9', ipEchoURLs: ['http://127.0.0.1:9/'], updateHost: '127.0.0.1:9', mirrorHost: '127.0.0.1:9',
      starlinkDish: '127.0.0.1', starlinkPorts: [9, 9], reachability: ['127.0.0.1:9'], bluetooth: 'off',
      ...options.settings,
    };
    write(path.join(this.install, 'settings.json'), JSON.stringify(settings, null, 2));
    this.statusAddr = settings.statusAddr ?? '127.0.0.1:25345';
    // A tunnel configuration, so the VPN can be switched (no test opens the Secure browser
    // with the tunnel wanted).
    if (options.tunnelConf !== false) write(path.join(this.install, 'wireproxy.conf'), '[Socks5]\nBindAddress = 127.0.0.1:9\n');
    for (const p of options.profiles ?? ['uhilduv']) {
      addBrowser(this.install, p, options.automation !== false, options.browser);
      const profileDir = path.join(this.data, 'profiles', p);
      // The real browser must never look up outside names, even inside the namespace.
      write(path.join(profileDir, 'user.js'), [
        'user_pref("network.dns.forceResolve", "127.0.0.1");',
        'user_pref("browser.shell.checkDefaultBrowser", false);',
        ...(options.userPrefs ?? []),
      ].join('\n') + '\n');
      if (options.prefsJs) write(path.join(profileDir, 'prefs.js'), options.prefsJs);
    }
  }

  env() {
    const env = {
      HOME: path.join(this.user, 'home'),
      XDG_DATA_HOME: path.join(this.user, 'share'),
      XDG_CONFIG_HOME: path.join(this.user, 'config'),
      XDG_RUNTIME_DIR: path.join(this.user, 'run'),
      PATH: '/usr/bin:/bin',
      ...this.options.env,
    };
    if (!this.options.headful) env.MOZ_HEADLESS = '1';
    fs.mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
    fs.mkdirSync(env.HOME, { recursive: true });
    return env;
  }

  // Starts the launcher with args (a profile word opens that browser).
  startLauncher(args = ['uhilduv']) {
    this.launcher = spawn(path.join(this.install, 'velmora-launcher'), args, { env: this.env(), stdio: 'ignore' });
    this.launcherExit = new Promise((resolve) => this.launcher.once('exit', resolve));
    return this;
  }

  async stopLauncher() {
    if (!this.launcher || this.launcher.exitCode !== null) return;
    this.launcher.kill('SIGTERM');
    const ended = await Promise.race([this.launcherExit.then(() => true), sleep(10000).then(() => false)]);
    if (!ended) this.launcher.kill('SIGKILL');
    await this.launcherExit;
  }

  log() {
    try { return fs.readFileSync(path.join(this.data, 'launcher.log'), 'utf8'); } catch { return ''; }
  }

  async waitForService(ms = 20000) {
    const port = Number(this.statusAddr.split(':')[1]);
    await until(() => portOpen(port), `the status service on ${this.statusAddr}`, ms);
  }

  service(pathAndQuery, options) { return service(pathAndQuery, options, this.statusAddr); }

  // The browser of a profile that the launcher started, over BiDi.
  async browser(profile = 'uhilduv') {
    if (this.browsers[profile]) return this.browsers[profile];
    const port = DEBUG_PORTS[profile];
    // The port may open while the browser is still starting (or restarting after its first
    // run); a refused session is tried again.
    const b = await until(async () => (await portOpen(port)) &&
      puppeteer.connect({ browserWSEndpoint: `ws://127.0.0.1:${port}/session`, protocol: 'webDriverBiDi' }).catch(() => null),
    `a BiDi session with the ${profile} browser`, 45000, 250);
    this.browsers[profile] = b;
    return b;
  }

  // The tab that shows our start page (the home page lands there by itself).
  async startPage(profile = 'uhilduv') {
    const b = await this.browser(profile);
    return until(async () => (await b.pages()).find((p) => p.url() === `${EXTENSION_ORIGIN}/start.html`),
      'the start page', 45000, 250);
  }

  // Opens one of our pages in the start page's tab and returns a driver for it.
  async open(page, file, selector = 'main') {
    const target = `${EXTENSION_ORIGIN}/${file}`;
    await page.evaluate((u) => { location.href = u; }, target).catch(() => {});
    // page.url() is not told about moz-extension navigations either: ask the document.
    await until(() => page.evaluate(() => document.readyState === 'complete' && location.href.split('#')[0]).then((u) => u === target, () => false),
      `${file} to load`, 15000);
    const d = new Driver(page);
    await d.wait(selector);
    return d;
  }

  async stop() {
    for (const b of Object.values(this.browsers)) await b.disconnect().catch(() => {});
    this.browsers = {};
    await this.stopLauncher();
    for (const pid of processesIn(this.install)) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    await until(() => processesIn(this.install).length === 0, 'the browsers to end', 10000);
    if (!process.env.KEEP_TEST_FOLDERS) fs.rmSync(this.root, { recursive: true, force: true });
  }
}

// JSON from a launcher's status service, the way a local program asks (no Origin); raw: the
// body's text as it stands.
export async function service(pathAndQuery, { body, method, raw } = {}, addr = '127.0.0.1:25345') {
  const res = await fetch(`http://${addr}${pathAndQuery}`, {
    method: method ?? (body === undefined ? 'GET' : 'POST'),
    headers: { 'X-Tassiro': '1', ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  if (raw) return { status: res.status, body: text };
  try { return { status: res.status, body: JSON.parse(text) }; } catch { return { status: res.status, body: text }; }
}

// Console errors and uncaught exceptions of a page, collected for the test to assert on.
export function watchErrors(page) {
  const errors = [];
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

// Drives one of our pages. After a moz-extension page navigates, puppeteer's element handles
// point into the old document (the browser reports no new realm for it), so everything here
// goes through page.evaluate, which always runs in the current document, and through the
// browser's own mouse and keyboard input.
export class Driver {
  constructor(page) { this.page = page; }

  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }

  async wait(selector, ms = 15000) {
    await until(() => this.page.evaluate((s) => !!document.querySelector(s), selector).catch(() => false),
      `${selector} on ${this.page.url()}`, ms);
  }

  async waitFor(fn, what, ms = 15000, ...args) {
    return until(() => this.page.evaluate(fn, ...args).catch(() => false), what, ms);
  }

  text(selector) { return this.page.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector); }
  attr(selector, name) { return this.page.evaluate((s, n) => document.querySelector(s)?.getAttribute(n) ?? null, selector, name); }
  count(selector) { return this.page.evaluate((s) => document.querySelectorAll(s).length, selector); }

  async click(selector) {
    await this.wait(selector);
    const box = await this.page.evaluate((s) => {
      const el = document.querySelector(s);
      el.scrollIntoView({ block: 'center' });
      const r = el.getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    }, selector);
    await this.page.mouse.click(box.x, box.y);
  }

  async type(selector, text) {
    await this.wait(selector);
    await this.page.evaluate((s) => { const el = document.querySelector(s); el.focus(); el.select?.(); }, selector);
    await this.page.keyboard.type(text);
  }

  async press(key) { await this.page.keyboard.press(key); }

  // Puts files into a file input as a person choosing them would (change event included).
  async setFiles(selector, files) {
    const payload = files.map((f) => ({ name: f.name, type: f.type ?? '', data: Buffer.from(f.bytes).toString('base64') }));
    await this.wait(selector);
    await this.page.evaluate((s, list) => {
      const dt = new DataTransfer();
      for (const f of list) {
        const bytes = Uint8Array.from(atob(f.data), (c) => c.charCodeAt(0));
        dt.items.add(new File([bytes], f.name, { type: f.type }));
      }
      const input = document.querySelector(s);
      input.files = dt.files;
      input.dispatchEvent(new Event('change', { bubbles: true }));
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, selector, payload);
  }

  async reload(selector = 'main') {
    await this.page.evaluate(() => { document.documentElement.dataset.old = '1'; location.reload(); }).catch(() => {});
    await until(() => this.page.evaluate(() => !document.documentElement.dataset.old && document.readyState === 'complete').catch(() => false),
      'the page to reload', 15000);
    await this.wait(selector);
  }

  screenshot(file) { return this.page.screenshot({ path: file, fullPage: true }); }

  // axe-core's rules for labels, roles, names and contrast (WCAG 2.1 A and AA, and its best
  // practices) on the page as it stands; one line per rule broken.
  async accessibilityViolations() {
    await this.page.evaluate(AXE);
    return this.page.evaluate(async () => {
      const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] });
      return result.violations.map((v) => `${v.id}: ${v.help} — ${v.nodes.slice(0, 3).map((n) => n.target.join(' ')).join(', ')}`);
    });
  }
}
