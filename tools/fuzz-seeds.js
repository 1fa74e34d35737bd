#!/usr/bin/env node
'use strict';
// Writes the seed corpora of the fuzz harnesses (tests/fuzz) into the folder given, one subfolder
// per harness: the examples' template, data and picture, and small pictures made here in every
// format and variant the decoders take.
//   node tools/fuzz-seeds.js build-fuzz/seeds
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const out = process.argv[2];
if (!out) {
  console.error('usage: node tools/fuzz-seeds.js <folder>');
  process.exit(2);
}
const root = path.join(__dirname, '..');
const example = (name) => fs.readFileSync(path.join(root, 'examples', name));
const template = example('receipt-template.json');
const data = example('receipt-data.json');
const logo = example('logo.png');

const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];
const u32 = (v) => [...u16(v & 0xffff), ...u16(v >>> 16)];
const be32 = (v) => [(v >>> 24) & 0xff, (v >>> 16) & 0xff, (v >>> 8) & 0xff, v & 0xff];

let crcTable;
function crc32(bytes) {
  if (!crcTable) {
    crcTable = [];
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable.push(c >>> 0);
    }
  }
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const typed = Buffer.concat([Buffer.from(type, 'latin1'), Buffer.from(body)]);
  return Buffer.concat([Buffer.from(be32(body.length)), typed, Buffer.from(be32(crc32(typed)))]);
}

// A PNG of w x h from its filtered rows (each row starts with its filter byte).
function png(w, h, depth, colour, rows, { palette, trns, interlace = 0 } = {}) {
  const parts = [Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', [...be32(w), ...be32(h), depth, colour, 0, 0, interlace])];
  if (palette) parts.push(chunk('PLTE', palette));
  if (trns) parts.push(chunk('tRNS', trns));
  parts.push(chunk('IDAT', zlib.deflateSync(Buffer.from(rows))), chunk('IEND', []));
  return Buffer.concat(parts);
}

function bmp(w, h, bpp, palette, pixels) {
  const offset = 54 + palette.length;
  return Buffer.from([0x42, 0x4d, ...u32(offset + pixels.length), ...u32(0), ...u32(offset), ...u32(40),
    ...u32(w), ...u32(h), ...u16(1), ...u16(bpp), ...u32(0), ...u32(pixels.length), ...u32(0), ...u32(0),
    ...u32(palette.length / 4), ...u32(0), ...palette, ...pixels]);
}

// A 2 x 2 GIF, black and white, colour 1 transparent; its LZW codes (3 bits) are clear, 0, clear,
// 1, clear, 1, clear, 0, end.
const gif = Buffer.from([...Buffer.from('GIF89a'), ...u16(2), ...u16(2), 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
  0x21, 0xf9, 4, 1, 0, 0, 1, 0, 0x2c, 0, 0, 0, 0, ...u16(2), ...u16(2), 0, 2, 4, 0x04, 0xc3, 0x10, 0x05, 0, 0x3b]);

// A baseline gray JPEG of 8 x 8 whose one block is mid-gray.
const jpeg = Buffer.from([0xff, 0xd8, 0xff, 0xdb, 0, 67, 0, ...new Array(64).fill(1),
  0xff, 0xc0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0,
  0xff, 0xc4, 0, 20, 0x00, 1, ...new Array(15).fill(0), 0,
  0xff, 0xc4, 0, 20, 0x10, 1, ...new Array(15).fill(0), 0,
  0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0, 0x00, 0xff, 0xd9]);

const pictures = {
  'logo.png': logo,
  'gray1.png': png(8, 2, 1, 0, [0, 0xa5, 1, 0x0f]),
  'gray16.png': png(2, 1, 16, 0, [0, 0x12, 0x34, 0xff, 0xff]),
  'rgba.png': png(2, 1, 8, 6, [0, 1, 2, 3, 4, 5, 6, 7, 8]),
  'palette.png': png(2, 2, 2, 3, [0, 0x40, 2, 0x80], { palette: [0, 0, 0, 255, 255, 255, 9, 9, 9], trns: [0] }),
  // Adam7 passes 1, 4 and 6 hold one pixel each of the top row, pass 7 the bottom row.
  'interlaced.png': png(3, 2, 8, 2, [0, 1, 2, 3, 0, 7, 8, 9, 0, 4, 5, 6, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18],
    { interlace: 1 }),
  'rgb24.bmp': bmp(2, 2, 24, [], [0, 0, 0, 255, 255, 255, 0, 0, 9, 9, 9, 1, 2, 3, 0, 0]),
  'palette8.bmp': bmp(2, 1, 8, [0, 0, 0, 0, 255, 255, 255, 0], [0, 1, 0, 0]),
  'mono.bmp': bmp(9, 1, 1, [0, 0, 0, 0, 255, 255, 255, 0], [0xaa, 0x80, 0, 0]),
  'rgb32.bmp': bmp(1, 1, 32, [], [10, 20, 30, 0]),
  'two.gif': gif,
  'gray.jpg': jpeg,
};

// FuzzedDataProvider's random-length string: a backslash doubled, then "\" and another byte end it.
const fdpString = (s) => Buffer.concat([Buffer.from(String(s).replace(/\\/g, '\\\\'), 'utf8'), Buffer.from('\\;')]);

const corpora = { receipt: {}, markup: {}, picture: pictures, gbk: {}, code128: {}, rules: {}, rows: {} };
// Integers come from the end: the paper-width flag last, the threshold before it.
const tail = (width58) => Buffer.from([150, 0, 0, 0, width58 ? 1 : 0]);
corpora.receipt['example'] = Buffer.concat([fdpString(template), fdpString(data), logo, tail(true)]);
corpora.receipt['example-80'] = Buffer.concat([fdpString(template), fdpString(data), tail(false)]);
// From the end: the paper-width flag, the platform flag, then the platform's offset from -2.
for (let offset = 0; offset <= 5; ++offset) {
  corpora.markup[`example-${offset - 2}`] = Buffer.concat([fdpString(template), Buffer.from(data), Buffer.from([offset, 1, 1])]);
}
for (const [name, picture] of Object.entries(pictures)) {
  corpora.receipt[`picture-${name}`] = Buffer.concat([fdpString('[]'), fdpString('{}'), picture, tail(false)]);
}

const items = JSON.parse(template);
const values = JSON.parse(data);
corpora.gbk['template'] = template;
corpora.gbk['data'] = data;
corpora.gbk['mixed'] = Buffer.from('Tea 茶 ¥12.50 € — ①\u{1F600}\xff', 'utf8');
for (const text of ['A', '[FNC1]0101234567890128', '1234567890', 'Code 128 b', '12345678901234567', 'a\x7fb']) {
  corpora.code128[text.replace(/[^A-Za-z0-9]/g, '_')] = Buffer.from(text, 'latin1');
}
items.forEach((item, i) => {
  for (const [k, element] of (item.elements || []).entries()) {
    if (typeof element.rule !== 'string') continue;
    corpora.rules[`item${i}-${k}`] = Buffer.concat([fdpString(element.rule), fdpString(item.key || ''),
      Buffer.from(JSON.stringify(item.key && values[item.key] && !Array.isArray(values[item.key]) ? values[item.key] : values))]);
  }
  if (Array.isArray(item.elements)) {
    const rowData = item.key && values[item.key] ? values[item.key] : values;
    // The line width and its flag come from the end.
    corpora.rows[`item${i}`] = Buffer.concat([fdpString(''), fdpString(JSON.stringify(item.elements)),
      Buffer.from(JSON.stringify(Array.isArray(rowData) ? rowData[0] || {} : rowData)), Buffer.from([32, 1])]);
  }
});

for (const [harness, seeds] of Object.entries(corpora)) {
  const dir = path.join(out, harness);
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(seeds)) fs.writeFileSync(path.join(dir, name), bytes);
}
