'use strict';
// Hostile input from a script: pictures made to hurt the decoders, a picture that another thread
// rewrites during the call, and a data text too large for the memory left. Each runs in a child
// process, so that a crash fails the test instead of ending the runner.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const path = require('path');

const ADDON_JS = path.join(__dirname, 'addon.js');
const LOGO = path.join(__dirname, '..', '..', 'examples', 'logo.png');

function runChild(body) {
  const source = `
    const { Business } = require(${JSON.stringify(ADDON_JS)}).load();
    const b = new Business();
    ${body}
  `;
  return spawnSync(process.execPath, ['-e', source], { encoding: 'utf8', timeout: 60000 });
}

// Runs in the child: the hostile pictures, made from their headers.
const PICTURES = `
  const u16 = (v) => [v & 0xff, (v >> 8) & 0xff];
  const u32 = (v) => [...u16(v & 0xffff), ...u16(v >>> 16)];
  const bmp = (w, h, bpp, colours) => Buffer.from([0x42, 0x4d, ...u32(54 + 4 * colours), ...u32(0),
    ...u32(54 + 4 * colours), ...u32(40), ...u32(w), ...u32(h), ...u16(1), ...u16(bpp), ...u32(0), ...u32(0),
    ...u32(0), ...u32(0), ...u32(colours), ...u32(0)]);
  const tga = (w, h) => Buffer.from([0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, ...u16(w), ...u16(h), 24, 0]);
  const gif = (w, h) => Buffer.concat([Buffer.from('GIF89a'), Buffer.from([...u16(w), ...u16(h), 0x80, 0, 0,
    0, 0, 0, 255, 255, 255, 0x2c, 0, 0, 0, 0, ...u16(w), ...u16(h), 0, 2, 2, 0x4c, 1, 0, 0x3b])]);
  // A baseline gray JPEG whose one block is mid-gray: DC and AC tables of one code each.
  const jpeg = (w, h) => Buffer.from([0xff, 0xd8,
    0xff, 0xdb, 0, 67, 0, ...new Array(64).fill(1),
    0xff, 0xc0, 0, 11, 8, h >> 8, h & 0xff, w >> 8, w & 0xff, 1, 1, 0x11, 0,
    0xff, 0xc4, 0, 20, 0x00, 1, ...new Array(15).fill(0), 0,
    0xff, 0xc4, 0, 20, 0x10, 1, ...new Array(15).fill(0), 0,
    0xff, 0xda, 0, 8, 1, 1, 0, 0, 63, 0, 0x00, 0xff, 0xd9]);
  const tall = Buffer.concat([bmp(4105, 145667, 1, 2), Buffer.from([0, 0, 0, 0, 255, 255, 255, 0]),
    Buffer.alloc(365 - 62, 0xaa)]);
  const badHuffman = jpeg(8, 8);
  badHuffman.fill(0xff, 2 + 69 + 13 + 5, 2 + 69 + 13 + 5 + 16);
  const bombs = { tga: tga(26000, 27000), bmp: bmp(26000, 27000, 24, 0), gif: gif(26000, 27000),
    jpeg: jpeg(32777, 16387), tall };
  const broken = { pnm16: Buffer.from('P5\\n1000 1000\\n65535\\n'),
    pnm: Buffer.concat([Buffer.from('P6\\n4 4\\n255\\n'), Buffer.alloc(5, 0x22)]),
    tga: Buffer.concat([tga(4, 4), Buffer.alloc(7, 0x33)]), badHuffman };
`;

test('hostile pictures give no picture at once, the same on every call', () => {
  const run = runChild(`
    ${PICTURES}
    const out = { bombs: {}, broken: {} };
    for (const [name, pic] of Object.entries(bombs)) {
      const start = process.hrtime.bigint();
      const receipt = b.generateEscPosCommands('[]', '{}', 80, pic);
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      out.bombs[name] = { hex: receipt.toString('hex'), ms };
    }
    for (const [name, pic] of Object.entries(broken)) {
      const receipts = new Set();
      for (let i = 0; i < 20; i++) {
        receipts.add(b.generateEscPosCommands('[]', '{}', 80, pic).toString('hex'));
        // Something else through the decoders between the calls.
        b.generateEscPosCommands('[]', '{}', 80, require('fs').readFileSync(${JSON.stringify(LOGO)}));
      }
      out.broken[name] = [...receipts];
    }
    out.gray = b.generateEscPosCommands('[]', '{}', 80, jpeg(8, 8)).toString('hex');
    console.log(JSON.stringify(out));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  // ESC @, ESC a 1 for the picture that is not there, GS V 66 0.
  const noPicture = '1b401b61011d564200';
  for (const [name, { hex, ms }] of Object.entries(out.bombs)) {
    assert.strictEqual(hex, noPicture, name);
    assert.ok(ms < 50, `${name}: ${ms} ms`);
  }
  for (const [name, receipts] of Object.entries(out.broken)) {
    assert.deepStrictEqual(receipts, [noPicture], name);
  }
  // The same JPEG at a size a printer takes decodes: 8 x 8 of gray 128, all black at threshold 150.
  assert.strictEqual(out.gray, '1b40' + '1b6101' + '1b3300' + '1d763000' + '0100' + '0800' + 'ff'.repeat(8) +
    '1b32' + '1d564200');
});

test('a picture in a SharedArrayBuffer that a worker rewrites during the calls', () => {
  const run = runChild(`
    const { Worker } = require('worker_threads');
    const logo = require('fs').readFileSync(${JSON.stringify(LOGO)});
    const shared = new SharedArrayBuffer(logo.length);
    const picture = Buffer.from(shared);
    logo.copy(picture);
    const stop = new Int32Array(new SharedArrayBuffer(4));
    const worker = new Worker(\`
      const { workerData } = require('worker_threads');
      const bytes = new Uint8Array(workerData.shared);
      const stop = new Int32Array(workerData.stop);
      let seed = 1;
      while (Atomics.load(stop, 0) === 0) {
        for (let i = 0; i < 64; i++) {
          seed = (seed * 1103515245 + 12345) >>> 0;
          const at = seed % bytes.length;
          bytes[at] = seed >>> 24;
        }
        // Now and then the whole picture comes back, so that the decoders go deep.
        if ((seed & 0xff) === 0) bytes.set(workerData.logo);
      }
    \`, { eval: true, workerData: { shared, stop: stop.buffer, logo } });
    let calls = 0;
    const until = Date.now() + 1500;
    while (Date.now() < until) {
      const receipt = b.generateEscPosCommands('[]', '{}', 80, picture);
      if (receipt.subarray(0, 2).toString('hex') !== '1b40' ||
          receipt.subarray(receipt.length - 4).toString('hex') !== '1d564200') throw new Error('bad receipt');
      calls++;
    }
    Atomics.store(stop, 0, 1);
    worker.on('exit', () => console.log(calls));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.ok(Number(run.stdout) > 10, run.stdout);
});

test('a 500 MB member under an address-space cap gives "error result" (the markups "") and the process goes on', (t) => {
  if (spawnSync('prlimit', ['--version']).status !== 0) return t.skip('no prlimit');
  const run = runChild(`
    const data = '{"name":"' + 'x'.repeat(500e6) + '"}';
    data.indexOf('z');  // flattens the string before the cap
    const size = Number(/VmSize:\\s+(\\d+) kB/.exec(require('fs').readFileSync('/proc/self/status', 'utf8'))[1]);
    // Room for the text's copy, not for the parse that follows.
    const cap = (size + 700 * 1024) * 1024;
    const set = require('child_process').spawnSync('prlimit', ['--pid', String(process.pid), '--as=' + cap]);
    if (set.status !== 0) throw new Error('prlimit failed: ' + set.stderr);
    let error = null;
    try {
      b.generateEscPosCommands('[{"type":"text","elements":[{"rule":"{{name}}"}]}]', data, 80);
    } catch (e) {
      error = { name: e.name, message: e.message };
    }
    const markup = b.generateWifiCommands('[{"type":"text","elements":[{"rule":"{{name}}"}]}]', data, 80, 0);
    const after = b.generateEscPosCommands('[]', '{}', 80).toString('hex');
    console.log(JSON.stringify({ error, markup, after }));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  assert.deepStrictEqual(out.error, { name: 'TypeError', message: 'error result' });
  assert.strictEqual(out.markup, '');
  assert.strictEqual(out.after, '1b401d564200');
});

test('500 MB that are no picture give a receipt without one, under a cap that leaves no room for a copy', (t) => {
  if (spawnSync('prlimit', ['--version']).status !== 0) return t.skip('no prlimit');
  const run = runChild(`
    const logo = require('fs').readFileSync(${JSON.stringify(LOGO)});
    const withLogo = b.generateEscPosCommands('[]', '{}', 80, logo).toString('hex');
    const zeros = Buffer.alloc(500e6);
    const text = Buffer.alloc(300e6, 'TOTAL 9.90 thank you ');
    // Headers that ask for too much ahead of 500 MB: a PNG of 4001 x 4000, a top-down BMP of
    // 26016 x 27080.
    const png = Buffer.alloc(500e6);
    Buffer.from('89504e470d0a1a0a' + '0000000d' + '49484452' + '00000fa1' + '00000fa0', 'hex').copy(png);
    const bmp = Buffer.alloc(500e6);
    Buffer.from('424d' + '00000000' + '00000000' + '36000000' + '28000000' + 'a0650000' + '3896ffff', 'hex').copy(bmp);
    const size = Number(/VmSize:\\s+(\\d+) kB/.exec(require('fs').readFileSync('/proc/self/status', 'utf8'))[1]);
    // Less room than the smallest of them: not one copy fits.
    const cap = (size + 200 * 1024) * 1024;
    const set = require('child_process').spawnSync('prlimit', ['--pid', String(process.pid), '--as=' + cap]);
    if (set.status !== 0) throw new Error('prlimit failed: ' + set.stderr);
    const out = {};
    for (const [name, picture] of Object.entries({ zeros, text, png, bmp })) {
      try {
        out[name] = b.generateEscPosCommands('[]', '{}', 80, picture).toString('hex');
      } catch (e) {
        out[name] = e.message;
      }
    }
    out.logo = b.generateEscPosCommands('[]', '{}', 80, logo).toString('hex') === withLogo;
    console.log(JSON.stringify(out));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  for (const name of ['zeros', 'text', 'png', 'bmp']) assert.strictEqual(out[name], '1b401b61011d564200', name);
  assert.strictEqual(out.logo, true);
});

// Runs in the child: caps its address space at what it has now plus `extra` bytes.
const CAP = `
  const capAt = (extra) => {
    const size = Number(/VmSize:\\s+(\\d+) kB/.exec(require('fs').readFileSync('/proc/self/status', 'utf8'))[1]);
    const set = require('child_process').spawnSync('prlimit', ['--pid', String(process.pid), '--as=' + (size * 1024 + extra)]);
    if (set.status !== 0) throw new Error('prlimit failed: ' + set.stderr);
  };
`;

test('a QR text longer than any symbol holds is refused at once, as a too-long one always was', () => {
  const run = runChild(`
    const tmpl = '[{"type":"qrcode","elements":[{"key":"t"}]}]';
    const out = {};
    for (const n of [7090, 8e6]) {
      const data = JSON.stringify({ t: '7'.repeat(n) });
      const start = process.hrtime.bigint();
      const receipt = b.generateEscPosCommands(tmpl, data, 80).toString('hex');
      out[n] = { receipt, ms: Number(process.hrtime.bigint() - start) / 1e6 };
    }
    console.log(JSON.stringify(out));
  `);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  assert.strictEqual(out[7090].receipt, '1b401d564200');
  assert.strictEqual(out[8e6].receipt, '1b401d564200');
  assert.strictEqual(run.stderr, 'Failed to encode the input data: Input data too large\n'.repeat(2));
  // libqrencode took seconds and gigabytes over eight million digits.
  assert.ok(out[8e6].ms < 500, `${out[8e6].ms} ms`);
});

test('an XML model longer than a script string gives "", within bounded memory', (t) => {
  if (spawnSync('prlimit', ['--version']).status !== 0) return t.skip('no prlimit');
  // A 10 MB member printed by 60 text elements: 600 MB, past the 2^29 - 24 bytes a string holds.
  const run = runChild(`
    ${CAP}
    const data = JSON.stringify({ name: 'x'.repeat(10e6) });
    const tmpl = JSON.stringify(Array.from({ length: 60 }, () => ({ type: 'text', elements: [{ key: 'name' }] })));
    capAt(2 * 1024 ** 3);
    const out = {};
    for (const platform of [-1, 0]) {
      try {
        out[platform] = b.generateWifiCommands(tmpl, data, 80, platform);
      } catch (e) {
        out[platform] = { name: e.name, message: e.message };
      }
    }
    out.after = b.generateWifiCommands('[{"type":"separator"}]', '{}', 58, 0);
    console.log(JSON.stringify(out));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  const out = JSON.parse(run.stdout);
  assert.deepStrictEqual(out, { '-1': '', 0: '', after: '-'.repeat(32) + '\n' });
});

test('a rule that would fill about 100 GB fails the call under an address-space cap, and the process goes on', (t) => {
  if (spawnSync('prlimit', ['--version']).status !== 0) return t.skip('no prlimit');
  // A million {{name}} placeholders over a 100 kB member: the receipt's line used to be left out.
  const run = runChild(`
    ${CAP}
    const data = JSON.stringify({ name: 'n'.repeat(100000) });
    const tmpl = JSON.stringify([{ type: 'text', elements: [{ rule: 'TOTAL 9.90' }] },
      { type: 'text', elements: [{ rule: '{{name}}'.repeat(1e6) }] }]);
    capAt(512 * 1024 ** 2);
    let error = null;
    try {
      b.generateEscPosCommands(tmpl, data, 80);
    } catch (e) {
      error = { name: e.name, message: e.message };
    }
    const xml = b.generateWifiCommands(tmpl, data, 80, -1);
    const markup = b.generateWifiCommands(tmpl, data, 80, 0);
    const after = b.generateEscPosCommands('[]', '{}', 80).toString('hex');
    console.log(JSON.stringify({ error, xml, markup, after }));
  `);
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.deepStrictEqual(JSON.parse(run.stdout),
    { error: { name: 'TypeError', message: 'error result' }, xml: '', markup: '', after: '1b401d564200' });
});
