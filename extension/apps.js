// Apps: install from an HTML file or a zip, open on the apps origin, reorder, edit, delete;
// and the book library when the user keeps one.
import { call, upload } from './lib/client.js';
import { h, pageHeader, describeError, showMessage, readDataUrl, announce, focusMoveButton } from './lib/ui.js';

document.getElementById('top').replaceWith(pageHeader('apps.html'));
const $ = (id) => document.getElementById(id);
const message = $('message');
const list = $('apps');

let apps = [];
let origin = '';

const MAX_ICON_BYTES = 409600;

// The store's refusals, said plainly.
const REFUSALS = {
  'html or zip required': 'Only an .html file or a .zip archive can be installed.',
  'no html file': 'The zip holds no HTML page to start the app with.',
  'bad path in zip': 'The zip holds a file with an unsafe name, or more than 5,000 files.',
  'too large': 'The app is larger than 100 MB unpacked.',
  'too many apps': '200 apps are installed already; delete one first.',
  'bad zip': 'The zip archive cannot be read.',
  'empty file': 'The file is empty.',
  'name required': 'Give the app a name.',
};
const explain = (err, what) => REFUSALS[err.message] ?? describeError(err, what);

async function iconFrom(input, messageEl) {
  const file = input.files[0];
  if (!file) return undefined;
  const url = await readDataUrl(file);
  if (url.length > MAX_ICON_BYTES) {
    showMessage(messageEl, 'That icon is too large; choose an image under 300 KB.');
    throw new Error('icon too large');
  }
  return url;
}

function glyph(app) {
  return h('span', { class: 'glyph', style: `--tile-color: ${app.color || '#ff6a00'}`, 'aria-hidden': 'true' },
    app.icon ? h('img', { src: app.icon, alt: '' }) : (app.emoji || app.name.slice(0, 1).toUpperCase()));
}

function render() {
  list.setAttribute('aria-busy', 'false');
  $('empty').hidden = apps.length > 0;
  list.replaceChildren(...apps.map((app, i) => h('li', { class: 'tile', 'data-id': app.id },
    h('a', { href: `${origin}/a/${app.id}/`, target: '_blank', rel: 'noopener' }, glyph(app), h('span', { class: 'name' }, app.name)),
    h('div', { class: 'tools' },
      h('button', { type: 'button', class: 'quiet', 'aria-label': `Move ${app.name} earlier`, disabled: i === 0, onclick: () => move(i, -1) }, '←'),
      h('button', { type: 'button', class: 'quiet', 'aria-label': `Edit ${app.name}`, onclick: () => edit(app) }, '✎'),
      h('button', { type: 'button', class: 'quiet', 'aria-label': `Delete ${app.name}`, onclick: () => remove(app) }, '✕'),
      h('button', { type: 'button', class: 'quiet', 'aria-label': `Move ${app.name} later`, disabled: i === apps.length - 1, onclick: () => move(i, 1) }, '→')))));
}

async function load() {
  try {
    const reply = await call('/apps/list');
    apps = reply.apps ?? [];
    origin = reply.origin;
    showMessage(message, '');
    render();
  } catch (err) {
    showMessage(message, describeError(err, 'The app store'));
    list.setAttribute('aria-busy', 'false');
    if (err.kind === 'offline') setTimeout(load, 3000);
  }
}

async function move(i, by) {
  const next = apps.slice();
  const [app] = next.splice(i, 1);
  next.splice(i + by, 0, app);
  try {
    await call('/apps/order', { body: { ids: next.map((a) => a.id) } });
    apps = next;
    render();
    announce(`${app.name} moved to place ${i + by + 1}`);
    focusMoveButton(list.querySelector(`[data-id="${app.id}"]`), by < 0);
  } catch (err) {
    showMessage(message, describeError(err, 'Reordering'));
  }
}

async function remove(app) {
  if (!confirm(`Delete ${app.name} and all its files?`)) return;
  try {
    await call('/apps/delete', { body: { id: app.id } });
    announce(`${app.name} deleted`);
    await load();
  } catch (err) {
    showMessage(message, describeError(err, 'Deleting'));
  }
}

let editing = null;
function edit(app) {
  editing = app;
  $('edit-title').textContent = `Edit ${app.name}`;
  $('edit-name').value = app.name;
  $('edit-emoji').value = app.emoji ?? '';
  $('edit-color').value = app.color || '#ff6a00';
  $('edit-icon').value = '';
  $('edit-noicon').checked = false;
  showMessage($('edit-message'), '');
  $('edit-dialog').showModal();
}
$('edit-cancel').addEventListener('click', () => $('edit-dialog').close());
$('edit-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const body = { id: editing.id, name: $('edit-name').value, emoji: $('edit-emoji').value, color: $('edit-color').value };
  try {
    if ($('edit-noicon').checked) body.icon = '';
    else {
      const icon = await iconFrom($('edit-icon'), $('edit-message'));
      if (icon) body.icon = icon;
    }
  } catch { return; }
  try {
    await call('/apps/update', { body });
    $('edit-dialog').close();
    announce('App saved');
    await load();
  } catch (err) {
    showMessage($('edit-message'), explain(err, 'Saving'));
  }
});

// ---- Install ----

// The name follows the chosen file until the user types one.
let nameFromFile = true;
$('app-name').addEventListener('input', () => { nameFromFile = !$('app-name').value; });
$('app-file').addEventListener('change', () => {
  const file = $('app-file').files[0];
  if (file && nameFromFile) $('app-name').value = file.name.replace(/\.(html?|zip)$/i, '').slice(0, 40);
});

$('install-form').addEventListener('submit', async (e) => {
  e.preventDefault();
  const file = $('app-file').files[0];
  const note = $('install-message');
  if (!file) return;
  if (!/\.(html?|zip)$/i.test(file.name)) {
    showMessage(note, 'Choose an .html file or a .zip archive.');
    return;
  }
  let icon;
  try { icon = await iconFrom($('app-icon'), note); } catch { return; }
  const bar = $('install-progress');
  $('install-progress-field').hidden = false;
  bar.value = 0;
  $('install').disabled = true;
  showMessage(note, 'Reading the file…', 'info');
  try {
    const dataUrl = await readDataUrl(file);
    const body = { name: $('app-name').value, file: file.name, data: dataUrl.slice(dataUrl.indexOf(',') + 1), icon, emoji: $('app-emoji').value, color: $('app-color').value };
    showMessage(note, 'Sending…', 'info');
    const reply = await upload('/apps/add', { json: body, onProgress: (f) => { bar.value = f; if (f >= 1) showMessage(note, 'Unpacking…', 'info'); } });
    bar.value = 1;
    showMessage(note, `${reply.app.name} is installed.`, 'info');
    announce(`${reply.app.name} installed`);
    $('install-form').reset();
    nameFromFile = true;
    await load();
  } catch (err) {
    showMessage(note, explain(err, 'Install'));
  } finally {
    $('install').disabled = false;
    $('install-progress-field').hidden = true;
  }
});

// ---- Books ----

async function books() {
  const el = $('books');
  try {
    const reply = await call('/books/status');
    el.replaceChildren(...(reply.found
      ? [h('span', { class: 'pill ok' }, 'Found'), ' ', h('a', { class: 'button primary', href: reply.url, target: '_blank', rel: 'noopener' }, 'Open the book library')]
      : [h('span', { class: 'pill off' }, 'None'), ' Put a web site with an index.html into Documents › Book Library and it opens from here.']));
  } catch (err) {
    el.replaceChildren(h('span', { class: 'pill off' }, 'Unavailable'), ' ', describeError(err, 'The book library'));
    if (err.kind === 'offline') setTimeout(books, 3000);
  }
}

load();
books();
