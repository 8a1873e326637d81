// Small DOM helpers shared by the pages: building elements, the page header, messages for
// failed calls, announcements for screen readers, and number and time formats.

export function h(tag, attrs = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else if (k === 'class') el.className = v;
    else if (k in el && typeof v !== 'string') el[k] = v;
    else el.setAttribute(k, v === true ? '' : v);
  }
  el.append(...children.flat(Infinity).filter((c) => c !== undefined && c !== null && c !== false && c !== ''));
  return el;
}

const PAGES = [
  ['start.html', 'Home'],
  ['media.html', 'Media'],
  ['apps.html', 'Apps'],
  ['radar.html', 'Radar'],
  ['nearby.html', 'Nearby'],
];

// The header every page shares: the brand and the links to the other pages.
export function pageHeader(current) {
  const links = PAGES.map(([href, label]) =>
    h('li', {}, h('a', { href, 'aria-current': href === current ? 'page' : undefined }, label)));
  return h('header', { class: 'top' },
    h('a', { class: 'brand', href: 'start.html' },
      h('img', { src: 'icons/velmora.svg', alt: '', width: 28, height: 28 }), 'Velmora'),
    h('nav', { 'aria-label': 'Velmora pages' }, h('ul', {}, links)));
}

// What a person should read when a call fails, by the kind of failure.
export function describeError(err, service) {
  switch (err?.kind) {
    case 'offline':
      return 'Velmora is not running. Start Velmora and this page connects by itself.';
    case 'missing':
      return `${service} is not available in this Velmora.`;
    case 'refused':
      return `Velmora refused the request (${err.message}).`;
    default:
      return err?.message ? `${service}: ${err.message}` : `${service} failed.`;
  }
}

// Shows text in a message box element; kind "error" or "info"; empty text hides it.
export function showMessage(el, text, kind = 'error') {
  el.hidden = !text;
  el.textContent = text ?? '';
  el.dataset.kind = kind;
}

// Polite announcement through the page's one live region.
export function announce(text) {
  let region = document.getElementById('announcer');
  if (!region) {
    region = h('div', { id: 'announcer', class: 'visually-hidden', 'aria-live': 'polite', role: 'status' });
    document.body.append(region);
  }
  region.textContent = '';
  requestAnimationFrame(() => { region.textContent = text; });
}

export function formatBytes(n) {
  if (!Number.isFinite(n) || n < 0) return '';
  const units = ['B', 'KB', 'MB', 'GB', 'TB'];
  let i = 0;
  while (n >= 1000 && i < units.length - 1) { n /= 1000; i++; }
  return `${n >= 10 || i === 0 ? Math.round(n) : n.toFixed(1)} ${units[i]}`;
}

const timeFormat = new Intl.DateTimeFormat(undefined, { hour: '2-digit', minute: '2-digit' });
const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });
export const formatClock = (ms) => timeFormat.format(new Date(ms));
export const formatDate = (ms) => dateFormat.format(new Date(ms));

export function formatAgo(ms, now = Date.now()) {
  const s = Math.max(0, Math.round((now - ms) / 1000));
  if (s < 60) return `${s} s ago`;
  if (s < 3600) return `${Math.floor(s / 60)} min ago`;
  if (s < 86400) return `${Math.floor(s / 3600)} h ago`;
  return formatDate(ms);
}

// Runs fn now and then every ms while the page is visible; returns a stop function.
export function every(ms, fn) {
  let timer = 0;
  let stopped = false;
  const tick = async () => {
    if (stopped) return;
    if (!document.hidden) await fn();
    if (!stopped) timer = setTimeout(tick, ms);
  };
  tick();
  return () => { stopped = true; clearTimeout(timer); };
}

// After a tile moved, keeps the keyboard on it: its move button for the same direction, or
// the other one where the tile reached the end.
export function focusMoveButton(tile, towardsStart) {
  const buttons = [...(tile?.querySelectorAll('[aria-label^="Move "]') ?? [])].filter((b) => !b.disabled);
  const same = buttons.find((b) => b.getAttribute('aria-label').endsWith(towardsStart ? 'earlier' : 'later'));
  (same ?? buttons[0])?.focus();
}

// Reads a file as a data: URL (icons for tiles and apps).
export function readDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result);
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}
