// The screen of a private X server (Xvfb with -fbdir keeps its frame buffer in an XWD file):
// starting it on a free display, reading its pixels and saving them as a PNG, without any
// automation inside the browser.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

export async function startXvfb(dir, width = 1280, height = 800) {
  fs.mkdirSync(dir, { recursive: true });
  const x = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${width}x${height}x24`, '-fbdir', dir, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let text = '';
    x.stdio[3].on('data', (d) => { text += d; if (text.includes('\n')) resolve(`:${text.trim()}`); });
    x.once('exit', (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  return { display, file: path.join(dir, 'Xvfb_screen0'), stop: () => x.kill() };
}

// The frame buffer as RGB rows: the XWD header is big-endian 32-bit fields, then the window
// name, the colour map, and 32-bit pixels (blue, green, red, unused on this server).
export function readScreen(file) {
  const b = fs.readFileSync(file);
  const f = (i) => b.readUInt32BE(i * 4);
  const headerSize = f(0);
  const width = f(4);
  const height = f(5);
  const bitsPerPixel = f(11);
  const bytesPerLine = f(12);
  const colours = f(19);
  if (bitsPerPixel !== 32) throw new Error(`unexpected ${bitsPerPixel} bits per pixel`);
  const start = headerSize + colours * 12;
  const rgb = Buffer.alloc(width * height * 3);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const s = start + y * bytesPerLine + x * 4;
      const d = (y * width + x) * 3;
      rgb[d] = b[s + 2]; rgb[d + 1] = b[s + 1]; rgb[d + 2] = b[s];
    }
  }
  return { width, height, rgb };
}

// How many pixels lie within tolerance of colour [r, g, b].
export function countColour({ rgb }, [r, g, bl], tolerance = 12) {
  let n = 0;
  for (let i = 0; i < rgb.length; i += 3) {
    if (Math.abs(rgb[i] - r) <= tolerance && Math.abs(rgb[i + 1] - g) <= tolerance && Math.abs(rgb[i + 2] - bl) <= tolerance) n++;
  }
  return n;
}

export function writePng(file, { width, height, rgb }) {
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8); // 8 bits, truecolour
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (width * 3 + 1) + 1, y * width * 3, (y + 1) * width * 3);
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}
