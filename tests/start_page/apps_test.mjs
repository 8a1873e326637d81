// The Apps page against the real launcher's app store: a zip app installs with progress,
// opens on the apps origin, can be renamed and removed; a zip without a page is refused
// in plain words and leaves nothing behind.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Velmora, service, watchErrors, ARTEFACTS } from './harness.mjs';

let velmora;
let page;
let apps;
let errors;

function zipOf(files) {
  const dir = fs.mkdtempSync(path.join(velmora.root, 'zip-'));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  execFileSync('zip', ['-q', '-r', 'app.zip', ...Object.keys(files)], { cwd: dir });
  return fs.readFileSync(path.join(dir, 'app.zip'));
}

before(async () => {
  velmora = new Velmora();
  // The user's book library: a small site in Documents/Book Library.
  const books = path.join(velmora.user, 'home', 'Documents', 'Book Library');
  fs.mkdirSync(books, { recursive: true });
  fs.writeFileSync(path.join(books, 'index.html'), '<!doctype html><title>Books</title><h1 id="shelf">My shelf</h1>');
  velmora.startLauncher(['uhilduv']);
  page = await velmora.startPage();
  errors = watchErrors(page);
  apps = await velmora.open(page, 'apps.html', '#apps[aria-busy="false"]');
});

after(() => velmora?.stop());

test('a zip app installs, opens on the apps origin and can be renamed', async () => {
  const zip = zipOf({
    'site/index.html': '<!doctype html><title>Dice</title><script src="app.js"></script><p id="out">waiting</p>',
    'site/app.js': 'addEventListener("DOMContentLoaded", () => { document.getElementById("out").textContent = "rolled 6"; });',
  });
  await apps.setFiles('#app-file', [{ name: 'Dice Game.zip', type: 'application/zip', bytes: zip }]);
  assert.equal(await apps.evaluate(() => document.getElementById('app-name').value), 'Dice Game');
  await apps.type('#app-emoji', '🎲');
  await apps.click('#install');
  await apps.wait('#apps .tile a');
  assert.match(await apps.text('#install-message'), /Dice Game is installed/);

  const listed = (await service('/apps/list')).body;
  assert.equal(listed.apps.length, 1);
  const app = listed.apps[0];
  assert.equal(app.entry, 'site/index.html');
  assert.equal(app.emoji, '🎲');
  const href = await apps.attr('#apps .tile a', 'href');
  assert.equal(href, `${listed.origin}/a/${app.id}/`);

  const tab = await (await velmora.browser()).newPage();
  await tab.goto(href);
  await tab.waitForFunction(() => document.getElementById('out')?.textContent === 'rolled 6');
  assert.equal(tab.url(), `${listed.origin}/a/${app.id}/site/index.html`);
  await tab.close();

  await apps.click(`[aria-label="Edit Dice Game"]`);
  await apps.wait('#edit-dialog[open]');
  await apps.type('#edit-name', 'Dice');
  await apps.click('#edit-form button[type="submit"]');
  await apps.waitFor(() => document.querySelector('#apps .tile .name')?.textContent === 'Dice', 'the new name');
  assert.equal((await service('/apps/list')).body.apps[0].name, 'Dice');
});

test('a zip without a page is refused in plain words and nothing is added', async () => {
  await apps.setFiles('#app-file', [{ name: 'docs.zip', type: 'application/zip', bytes: zipOf({ 'docs/readme.txt': 'hello' }) }]);
  await apps.click('#install');
  await apps.waitFor(() => /no HTML page/.test(document.getElementById('install-message').textContent), 'the refusal');
  assert.equal((await service('/apps/list')).body.apps.length, 1);
  assert.equal(fs.readdirSync(path.join(velmora.data, 'apps')).filter((n) => /^[0-9a-f]{12}$/.test(n)).length, 1);
});

test('an app can be reordered and deleted', async () => {
  const html = Buffer.from('<!doctype html><title>Notes</title><p>notes</p>');
  await apps.setFiles('#app-file', [{ name: 'notes.html', type: 'text/html', bytes: html }]);
  await apps.click('#install');
  await apps.waitFor(() => document.querySelectorAll('#apps .tile').length === 2, 'two apps');
  await apps.click('[aria-label="Move notes earlier"]');
  await apps.waitFor(() => document.querySelector('#apps .tile .name')?.textContent === 'notes', 'notes first');
  assert.deepEqual((await service('/apps/list')).body.apps.map((a) => a.name), ['notes', 'Dice']);
  await apps.screenshot(path.join(ARTEFACTS, 'apps-live-light.png'));
  assert.deepEqual(await apps.accessibilityViolations(), []);
  await apps.evaluate(() => { window.confirm = () => true; });
  await apps.click('[aria-label="Delete Dice"]');
  await apps.waitFor(() => document.querySelectorAll('#apps .tile').length === 1, 'one app left');
  assert.deepEqual((await service('/apps/list')).body.apps.map((a) => a.name), ['notes']);
});

test('the book library opens from the page when the user keeps one', async () => {
  await apps.wait('#books a.button');
  const href = await apps.attr('#books a.button', 'href');
  assert.equal(href, 'http://127.0.0.1:25346/books/');
  const tab = await (await velmora.browser()).newPage();
  await tab.goto(href);
  await tab.waitForFunction(() => document.getElementById('shelf')?.textContent === 'My shelf');
  await tab.close();
});

test('the page logged no errors', () => {
  assert.deepEqual(errors, []);
});
