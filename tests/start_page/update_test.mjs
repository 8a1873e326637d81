// The Home page's update card against the real updater and a loopback HTTPS update host
// (self-signed, trusted through the "caFile" setting): a newer build is offered, the page
// downloads it and then says it installs once the browsers are closed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { Velmora, Driver, watchErrors } from './harness.mjs';

let host;
let velmora;
let home;
let errors;
let dir;
const requests = [];

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-update-host-'));
  execFileSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(dir, 'key.pem'), '-out', path.join(dir, 'cert.pem')], { stdio: 'ignore' });
  // A package that must never run here: the updater starts it only once no browser is left
  // (the test ends them itself).
  const pkg = Buffer.from('#!/bin/sh\nexit 0\n'.padEnd(64 * 1024, '#'));
  const digest = crypto.createHash('sha256').update(pkg).digest('hex');
  host = https.createServer({ key: fs.readFileSync(path.join(dir, 'key.pem')), cert: fs.readFileSync(path.join(dir, 'cert.pem')) }, (req, res) => {
    requests.push(req.url);
    const origin = `https://127.0.0.1:${host.address().port}`;
    if (req.url === '/velmora/latest.json') {
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ name: 'Velmora', version: 50, core: { url: `${origin}/velmora/Velmora-Setup-50.exe`, sha256: digest, size: pkg.length } }));
    } else if (req.url === '/velmora/Velmora-Setup-50.exe') {
      res.end(pkg);
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => host.listen(0, '127.0.0.1', r));
  const addr = `127.0.0.1:${host.address().port}`;
  velmora = new Velmora({ settings: { updateHost: addr, mirrorHost: addr, caFile: path.join(dir, 'cert.pem') } });
  velmora.startLauncher(['uhilduv']);
  const page = await velmora.startPage();
  errors = watchErrors(page);
  home = new Driver(page);
});

after(async () => {
  await velmora?.stop();
  host?.close();
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a newer build is offered, downloaded and waits for the browsers to close', async () => {
  await home.waitFor(() => /Update available/.test(document.getElementById('update-state').textContent), 'the offer', 20000);
  assert.match(await home.text('#update-state'), /Installed build 49, newest offered 50/);
  await home.click('#update-actions button.primary');
  await home.waitFor(() => /Ready/.test(document.getElementById('update-state').textContent), 'the verified download', 20000);
  assert.match(await home.text('#update-state'), /installs once every Velmora window is closed/);
  assert.equal(await home.count('#update-actions button'), 0);
  assert.ok(requests.includes('/velmora/Velmora-Setup-50.exe'));
  assert.ok(fs.existsSync(path.join(velmora.data, 'updates', 'Velmora-Setup-50.exe')));
});

test('the page logged no errors', () => {
  assert.deepEqual(errors, []);
});
