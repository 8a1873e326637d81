// The one way the pages talk to the launcher: its loopback services, the guard header every
// route asks for, JSON in and out, readable errors and a few quick retries while the
// launcher starts.

export const STATUS_ORIGIN = 'http://127.0.0.1:25345';

// Why a call failed, in the words a page shows.
//   offline  - the launcher is not running (nothing answers on loopback)
//   missing  - the launcher has no such service (404: portable mode, an older launcher)
//   refused  - the launcher refused the caller (403, 405)
//   failed   - the service ran the request and said no (409 and the like)
export class ServiceError extends Error {
  constructor(kind, message, status = 0) {
    super(message);
    this.kind = kind;
    this.status = status;
  }
}

const RETRY_DELAYS_MS = [250, 750, 1500];
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function url(path, query) {
  const u = new URL(path, STATUS_ORIGIN);
  for (const [k, v] of Object.entries(query ?? {})) {
    if (v !== undefined && v !== null) u.searchParams.set(k, String(v));
  }
  return u.href;
}

// A route the launcher does not have answers 404 without the CORS headers, which the
// browser reports like a launcher that is not running. /status always answers: when it
// does, the route is what is missing.
async function unreachable() {
  try {
    const res = await fetch(url('/status'), { headers: { 'X-Tassiro': '1' }, cache: 'no-store' });
    if (res.ok) return new ServiceError('missing', 'not available');
  } catch { /* nothing answers */ }
  return new ServiceError('offline', 'Velmora is not running');
}

async function replyError(res) {
  const text = (await res.text().catch(() => '')).trim();
  let message = text;
  try {
    const body = JSON.parse(text);
    if (body && typeof body.error === 'string') message = body.error;
  } catch { /* plain-text refusal */ }
  if (res.status === 404) return new ServiceError('missing', message || 'not available', 404);
  if (res.status === 403 || res.status === 405) return new ServiceError('refused', message || 'forbidden', res.status);
  return new ServiceError('failed', message || `error ${res.status}`, res.status);
}

// One request. body: an object sent as JSON, or a Blob/ArrayBuffer sent as it stands.
// GET requests are retried when nothing answers (the launcher may be starting); a request
// that changes something is sent once.
// raw: the reply's text as it stands (newline-delimited JSON, for instance).
export async function call(path, { method, query, body, signal, retry, raw } = {}) {
  method = method ?? (body === undefined ? 'GET' : 'POST');
  const headers = { 'X-Tassiro': '1' };
  let payload;
  if (body instanceof Blob || body instanceof ArrayBuffer) {
    payload = body;
  } else if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    payload = JSON.stringify(body);
  }
  const delays = (retry ?? method === 'GET') ? RETRY_DELAYS_MS : [];
  for (let attempt = 0; ; attempt++) {
    let res;
    try {
      res = await fetch(url(path, query), { method, headers, body: payload, signal, cache: 'no-store' });
    } catch (e) {
      if (signal?.aborted) throw e;
      const why = await unreachable();
      if (why.kind === 'missing' || attempt >= delays.length) throw why;
      await sleep(delays[attempt]);
      continue;
    }
    if (!res.ok) throw await replyError(res);
    const type = res.headers.get('Content-Type') ?? '';
    return !raw && type.startsWith('application/json') ? res.json() : res.text();
  }
}

// A POST whose upload progress the page shows (fetch reports none). onProgress gets the
// fraction sent, 0 to 1. Resolves to the JSON reply.
export function upload(path, { query, body, json, onProgress, signal }) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest();
    xhr.open('POST', url(path, query));
    xhr.setRequestHeader('X-Tassiro', '1');
    if (json) xhr.setRequestHeader('Content-Type', 'application/json');
    xhr.upload.onprogress = (e) => { if (e.lengthComputable) onProgress?.(e.loaded / e.total); };
    xhr.onload = async () => {
      const res = new Response(xhr.responseText, {
        status: xhr.status,
        headers: { 'Content-Type': xhr.getResponseHeader('Content-Type') ?? '' },
      });
      if (res.ok) resolve(res.json().catch(() => ({})));
      else reject(await replyError(res));
    };
    xhr.onerror = () => unreachable().then(reject);
    xhr.onabort = () => reject(new DOMException('cancelled', 'AbortError'));
    signal?.addEventListener('abort', () => xhr.abort());
    xhr.send(json ? JSON.stringify(json) : body);
  });
}

// Newline-delimited JSON events of a streaming route, handed to onEvent one by one.
// Resolves when the stream ends; rejects like call().
export async function readEvents(path, { query, onEvent, signal }) {
  let res;
  try {
    res = await fetch(url(path, query), { headers: { 'X-Tassiro': '1' }, signal, cache: 'no-store' });
  } catch (e) {
    if (signal?.aborted) throw e;
    throw await unreachable();
  }
  if (!res.ok) throw await replyError(res);
  const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
  let pending = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return;
    pending += value;
    let nl;
    while ((nl = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, nl).trim();
      pending = pending.slice(nl + 1);
      if (line) onEvent(JSON.parse(line));
    }
  }
}

// Address of a library file or its cover art, for <video>, <img> and links.
export function mediaFileUrl(prefix, token, id, { art } = {}) {
  return url(`${prefix}/file`, { t: token, id, art: art ? 1 : undefined });
}
export function mediaThumbUrl(prefix, token, id, stamp) {
  return url(`${prefix}/thumb`, { t: token, id, v: stamp });
}
