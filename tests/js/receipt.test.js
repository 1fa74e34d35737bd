'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { Business } = require('./addon').load();

const INIT_CUT = Buffer.from([0x1b, 0x40, 0x1d, 0x56, 0x42, 0x00]);
const logo = fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'logo.png'));
const b = new Business();

// The bytes between ESC @ and the cut.
const body = (buf) => {
  assert.deepStrictEqual(buf.subarray(0, 2), INIT_CUT.subarray(0, 2));
  assert.deepStrictEqual(buf.subarray(buf.length - 4), INIT_CUT.subarray(2));
  return buf.subarray(2, buf.length - 4);
};

test('an empty template gives initialisation and cut', () => {
  const out = b.generateEscPosCommands('[]', '{}', 80);
  assert.ok(Buffer.isBuffer(out));
  assert.deepStrictEqual(out, INIT_CUT);
});

test('argument checks', () => {
  assert.throws(() => b.generateEscPosCommands('[]', '{}'), { name: 'TypeError', message: 'params length error' });
  // Too few arguments wins over wrong types.
  assert.throws(() => b.generateEscPosCommands(1, 2), { name: 'TypeError', message: 'params length error' });
  for (const args of [[1, '{}', 80], ['[]', null, 80], ['[]', '{}', '80'], [new String('[]'), '{}', 80],
    ['[]', '{}', new Number(80)], ['[]', '{}', undefined]]) {
    assert.throws(() => b.generateEscPosCommands(...args), { name: 'TypeError', message: 'error params' }, String(args));
  }
});

test('data that is no object throws "error result"', () => {
  for (const data of ['[]', 'x', '', 'null']) {
    assert.throws(() => b.generateEscPosCommands('[]', data, 80), { name: 'TypeError', message: 'error result' });
  }
});

test('the paper width is converted to a 32-bit integer', () => {
  const tmpl = '[{"type": "separator"}]';
  const dashes = (buf) => body(buf).filter((c) => c === 0x2d).length;
  assert.strictEqual(dashes(b.generateEscPosCommands(tmpl, '{}', 58)), 32);
  assert.strictEqual(dashes(b.generateEscPosCommands(tmpl, '{}', 58.7)), 32);
  assert.strictEqual(dashes(b.generateEscPosCommands(tmpl, '{}', 2 ** 32 + 58)), 32);
  assert.strictEqual(dashes(b.generateEscPosCommands(tmpl, '{}', 80)), 48);
  assert.strictEqual(dashes(b.generateEscPosCommands(tmpl, '{}', NaN)), 48);
});

test('the picture is printed centred before the cut', () => {
  const withLogo = b.generateEscPosCommands('[]', '{}', 80, logo);
  const raster = body(withLogo);
  // ESC a 1, then GS v 0 with the logo's size: 160 dots (20 bytes) by 96 rows.
  assert.deepStrictEqual(raster.subarray(0, 3), Buffer.from([0x1b, 0x61, 0x01]));
  const gsv0 = raster.indexOf(Buffer.from([0x1d, 0x76, 0x30, 0x00]));
  assert.ok(gsv0 > 0);
  assert.deepStrictEqual(raster.subarray(gsv0 + 4, gsv0 + 8), Buffer.from([20, 0, 96, 0]));

  // An empty Buffer prints no picture.
  assert.deepStrictEqual(b.generateEscPosCommands('[]', '{}', 80, Buffer.alloc(0)), INIT_CUT);
  // Bytes that are no picture leave only the centring.
  assert.deepStrictEqual(body(b.generateEscPosCommands('[]', '{}', 80, Buffer.from('nope'))),
    Buffer.from([0x1b, 0x61, 0x01]));
});

test('a picture in any view that passes the Buffer test is read whole', () => {
  const expected = b.generateEscPosCommands('[]', '{}', 80, logo);
  // The logo amid other bytes, so that a view's offset matters.
  const backing = new ArrayBuffer(logo.length + 7);
  new Uint8Array(backing).set(logo, 3);
  for (const view of [new DataView(backing, 3, logo.length), new Uint8Array(backing, 3, logo.length),
    Buffer.from(backing, 3, logo.length)]) {
    assert.deepStrictEqual(b.generateEscPosCommands('[]', '{}', 80, view), expected, view.constructor.name);
  }
  // A 16-bit view is read as its bytes.
  const even = new ArrayBuffer(logo.length + (logo.length % 2));
  new Uint8Array(even).set(logo);
  const wide = b.generateEscPosCommands('[]', '{}', 80, new Uint16Array(even));
  assert.deepStrictEqual(wide, b.generateEscPosCommands('[]', '{}', 80, Buffer.from(even)));
});

test('the threshold is read only from exactly five arguments', () => {
  // A mid-gray picture: black below a threshold of 200, white at the default 150.
  const gray = grayPng(8, 1, 170);
  const dots = (buf) => {
    const i = buf.indexOf(Buffer.from([0x1d, 0x76, 0x30, 0x00]));
    return buf[i + 8];
  };
  assert.strictEqual(dots(b.generateEscPosCommands('[]', '{}', 80, gray)), 0x00);
  assert.strictEqual(dots(b.generateEscPosCommands('[]', '{}', 80, gray, 200)), 0xff);
  assert.strictEqual(dots(b.generateEscPosCommands('[]', '{}', 80, gray, 200, 0)), 0x00);
});

test('a fourth or fifth argument the host cannot read raises its Error, not a TypeError', () => {
  for (const args of [['[]', '{}', 80, undefined], ['[]', '{}', 80, 'picture'], ['[]', '{}', 80, logo, 'x']]) {
    assert.throws(() => b.generateEscPosCommands(...args), (e) => e instanceof Error && !(e instanceof TypeError));
  }
});

test('the sample receipt renders', () => {
  const read = (f) => fs.readFileSync(path.join(__dirname, '..', '..', 'examples', f), 'utf8');
  const out = b.generateEscPosCommands(read('receipt-template.json'), read('receipt-data.json'), 80, logo);
  const text = new TextDecoder('gbk').decode(body(out));
  for (const expected of ['老街茶馆', '西湖龙井', '桂花乌龙茶', '合计', '￥115.00', '谢谢惠顾']) {
    assert.ok(text.includes(expected), expected);
  }
});

test('a byte order mark ahead of the template or the data is skipped', (t) => {
  const separator = '[{"type":"separator"}]';
  const plain = b.generateEscPosCommands(separator, '{}', 58);
  assert.notDeepStrictEqual(plain, INIT_CUT);
  assert.deepStrictEqual(b.generateEscPosCommands('\ufeff' + separator, '{}', 58), plain);
  assert.deepStrictEqual(b.generateEscPosCommands('[]', '\ufeff{}', 58), INIT_CUT);
  // The sample template as an editor on Windows saves it, read back as scripts read files.
  const examples = path.join(__dirname, '..', '..', 'examples');
  const read = (f) => fs.readFileSync(path.join(examples, f), 'utf8');
  const dir = fs.mkdtempSync(path.join(require('os').tmpdir(), 'bom-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const saved = path.join(dir, 'receipt-template.json');
  fs.writeFileSync(saved, '\ufeff' + read('receipt-template.json'));
  const withMark = fs.readFileSync(saved, 'utf8');
  assert.strictEqual(withMark.charCodeAt(0), 0xfeff);
  const data = read('receipt-data.json');
  const receipt = b.generateEscPosCommands(read('receipt-template.json'), data, 80);
  assert.strictEqual(receipt.length, 9243);
  assert.deepStrictEqual(b.generateEscPosCommands(withMark, data, 80), receipt);
  for (const platform of [0, 1, 2, -1]) {
    const markup = b.generateWifiCommands(read('receipt-template.json'), data, 80, platform);
    assert.ok(markup.length > 0, String(platform));
    assert.strictEqual(b.generateWifiCommands(withMark, '\ufeff' + data, 80, platform), markup, String(platform));
  }
});

// An 8-bit gray PNG of one level, written with zlib (independent of the add-on).
function grayPng(w, h, level) {
  const zlib = require('zlib');
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const x of buf) c = crcTable[(c ^ x) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 0;
  const rows = Buffer.concat(Array.from({ length: h }, () => Buffer.from([0, ...Array(w).fill(level)])));
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(rows)), chunk('IEND', Buffer.alloc(0))]);
}

test('a QR text too long for any symbol leaves the rest of the receipt', () => {
  const tmpl = '[{"type": "qrcode", "elements": [{"key": "t"}]}]';
  const out = b.generateEscPosCommands(tmpl, JSON.stringify({ t: 'x'.repeat(8000) }), 80);
  assert.deepStrictEqual(out, INIT_CUT);
});
