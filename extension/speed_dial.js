// The speed dial of the Home page: the launcher keeps the list (both profiles see the same
// tiles); the page reads it whole and writes it whole after every change.
import { call } from './lib/client.js';
import { h, describeError, showMessage, readDataUrl, announce, focusMoveButton } from './lib/ui.js';

const MAX_ICON_BYTES = 96000;
const MAX_TILES = 48;

const list = document.getElementById('dial');
const message = document.getElementById('dial-message');
const editButton = document.getElementById('dial-edit');
const dialog = document.getElementById('tile-dialog');
const form = document.getElementById('tile-form');
const titleInput = document.getElementById('tile-title');
const urlInput = document.getElementById('tile-url');
const iconInput = document.getElementById('tile-icon');
const formError = document.getElementById('tile-error');

let tiles = [];
let loaded = false;
let editing = false;
let editIndex = -1; // -1: a new tile

const hostOf = (u) => { try { return new URL(u).hostname.replace(/^www\./, ''); } catch { return u; } };
const labelOf = (t) => t.title || hostOf(t.url);

function hue(text) {
  let n = 0;
  for (const c of text) n = (n * 31 + c.codePointAt(0)) % 360;
  return `hsl(${n} 55% 38%)`;
}

function tileView(t, i) {
  const label = labelOf(t);
  const glyph = h('span', { class: 'glyph', style: `--tile-color: ${hue(hostOf(t.url))}`, 'aria-hidden': 'true' },
    t.icon ? h('img', { src: t.icon, alt: '' }) : label.slice(0, 1).toUpperCase());
  const tools = editing && h('div', { class: 'tools' },
    h('button', { type: 'button', class: 'quiet', 'aria-label': `Move ${label} earlier`, disabled: i === 0, onclick: () => move(i, -1) }, '←'),
    h('button', { type: 'button', class: 'quiet', 'aria-label': `Edit ${label}`, onclick: () => openDialog(i) }, '✎'),
    h('button', { type: 'button', class: 'quiet', 'aria-label': `Remove ${label}`, onclick: () => remove(i) }, '✕'),
    h('button', { type: 'button', class: 'quiet', 'aria-label': `Move ${label} later`, disabled: i === tiles.length - 1, onclick: () => move(i, 1) }, '→'));
  return h('li', { class: 'tile' },
    h('a', { href: t.url, title: t.url }, glyph, h('span', { class: 'name' }, label)), tools);
}

function render() {
  const items = tiles.map(tileView);
  if (loaded && (editing || tiles.length === 0) && tiles.length < MAX_TILES) {
    items.push(h('li', { class: 'tile add' },
      h('button', { type: 'button', onclick: () => openDialog(-1) }, h('span', { 'aria-hidden': 'true' }, '+'), 'Add a site')));
  }
  list.replaceChildren(...items);
  editButton.setAttribute('aria-pressed', String(editing));
  editButton.textContent = editing ? 'Done' : 'Edit speed dial';
  editButton.disabled = !loaded;
}

async function save(next, spoken) {
  const before = tiles;
  tiles = next;
  render();
  try {
    await call('/speeddial', { body: { tiles: next } });
    showMessage(message, '');
    announce(spoken);
  } catch (err) {
    tiles = before;
    render();
    showMessage(message, describeError(err, 'Saving the speed dial'));
  }
}

function move(i, by) {
  const next = tiles.slice();
  const [t] = next.splice(i, 1);
  next.splice(i + by, 0, t);
  save(next, `${labelOf(t)} moved to place ${i + by + 1}`).then(() => focusMoveButton(list.querySelectorAll('.tile')[i + by], by < 0));
}

function remove(i) {
  const t = tiles[i];
  save(tiles.filter((_, j) => j !== i), `${labelOf(t)} removed`);
}

function openDialog(i) {
  editIndex = i;
  const t = tiles[i] ?? { title: '', url: '' };
  document.getElementById('tile-dialog-title').textContent = i < 0 ? 'Add a site' : `Edit ${labelOf(t)}`;
  titleInput.value = t.title;
  urlInput.value = t.url;
  iconInput.value = '';
  showMessage(formError, '');
  dialog.showModal();
  (i < 0 ? urlInput : titleInput).focus();
}

document.getElementById('tile-cancel').addEventListener('click', () => dialog.close());

form.addEventListener('submit', async (e) => {
  e.preventDefault();
  let url = urlInput.value.trim();
  if (url && !/^[a-z][a-z0-9+.-]*:/i.test(url)) url = `https://${url}`;
  if (!/^https?:\/\//i.test(url)) {
    showMessage(formError, 'The address must start with https:// or http://.');
    urlInput.focus();
    return;
  }
  const old = tiles[editIndex];
  const tile = { title: titleInput.value.trim(), url };
  if (iconInput.files[0]) {
    const icon = await readDataUrl(iconInput.files[0]);
    if (icon.length > MAX_ICON_BYTES) {
      showMessage(formError, 'That image is too large for an icon; choose one under 90 KB.');
      return;
    }
    tile.icon = icon;
  } else if (old?.icon) {
    tile.icon = old.icon;
  }
  const next = tiles.slice();
  if (editIndex < 0) next.push(tile);
  else next[editIndex] = tile;
  dialog.close();
  await save(next, `${labelOf(tile)} saved`);
});

editButton.addEventListener('click', () => {
  editing = !editing;
  render();
});

export async function startSpeedDial() {
  render();
  try {
    const reply = await call('/speeddial');
    tiles = reply.tiles ?? [];
    loaded = true;
    showMessage(message, '');
  } catch (err) {
    showMessage(message, describeError(err, 'The speed dial'));
    setTimeout(startSpeedDial, 3000);
  }
  render();
}
