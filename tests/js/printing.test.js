'use strict';
// GetDeviceList, DisConnect and PrintRaw. Calls that enumerate or print run in child processes:
// their diagnostics go to standard output, which the test runner reads for its own protocol.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { runNode } = require('./child');
const { Business } = require('./addon').load();

const ADDON_JS = path.join(__dirname, 'addon.js');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'printing-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Runs `body` in a fresh node process with `b`, a new Business. What the body writes with
// report(value) comes back as `result`; standard output and error come back as text. With
// `until`, the child is ended as soon as its standard output matches.
function runChild(body, env = {}, { until } = {}) {
  const source = `
    const fs = require('fs');
    const { Business } = require(${JSON.stringify(ADDON_JS)}).load();
    const b = new Business();
    const report = (value) => fs.writeSync(3, JSON.stringify(value));
    ${body}
  `;
  return runNode(source, { env, until });
}

// The child polls until `file` holds `bytes`, then goes on with `then`.
function whenFileHolds(file, bytes, then) {
  return `
    const until = Date.now() + 5000;
    const timer = setInterval(() => {
      const got = fs.readFileSync(${JSON.stringify(file)}, 'latin1');
      if (got === ${JSON.stringify(bytes)} || Date.now() > until) { clearInterval(timer); ${then} }
    }, 10);
  `;
}

// A sysfs-like tree with relative links, as the kernel lays it out.
function fakeSysfs(root) {
  const write = (p, text) => {
    fs.mkdirSync(path.dirname(path.join(root, p)), { recursive: true });
    fs.writeFileSync(path.join(root, p), `${text}\n`);
  };
  const link = (p, target) => {
    const from = path.join(root, p);
    fs.mkdirSync(path.dirname(from), { recursive: true });
    fs.mkdirSync(path.join(root, target), { recursive: true });
    fs.symlinkSync(path.relative(path.dirname(from), path.join(root, target)), from);
  };
  const hub = 'sys/devices/pci0000:00/0000:00:14.0/usb1';
  const usb = (name, manufacturer, product, devnum, driver) => {
    const dev = `${hub}/${name}`;
    write(`${dev}/idVendor`, '0416');
    if (manufacturer) write(`${dev}/manufacturer`, manufacturer);
    if (product) write(`${dev}/product`, product);
    write(`${dev}/busnum`, '1');
    write(`${dev}/devnum`, String(devnum));
    link(`${dev}/${name}:1.0/driver`, `sys/bus/usb/drivers/${driver}`);
    link(`sys/bus/usb/devices/${name}`, dev);
    link(`sys/bus/usb/devices/${name}:1.0`, `${dev}/${name}:1.0`);
  };
  usb('1-1', 'Acme', 'Receipt Printer', 5, 'usblp');
  fs.mkdirSync(path.join(root, hub, '1-1/1-1:1.0/usbmisc/lp0'), { recursive: true });
  usb('1-2', 'Generic', null, 7, 'usbhid');

  const serial = 'sys/devices/platform/serial8250';
  link(`${serial}/driver`, 'sys/bus/platform/drivers/serial8250');
  for (const [port, type] of [['ttyS0', '4'], ['ttyS1', '0']]) {
    write(`${serial}/tty/${port}/type`, type);
    link(`${serial}/tty/${port}/device`, serial);
    link(`sys/class/tty/${port}`, `${serial}/tty/${port}`);
  }
}

test('GetDeviceList lists the devices of a class from sysfs', async (t) => {
  const root = tempDir(t);
  fakeSysfs(root);
  const run = await runChild(`
    const lists = [b.GetDeviceList(), b.GetDeviceList('USB'), b.GetDeviceList('COM'),
                   b.GetDeviceList('LPT'), b.GetDeviceList('COM', 'ignored', 3)];
    report({ lists, keys: lists.flat().map((d) => Object.keys(d)) });
  `, { BUSINESS_SYSFS_ROOT: root });
  assert.strictEqual(run.status, 0, run.stderr);
  const [none, usb, com, lpt, comAgain] = run.result.lists;
  assert.deepStrictEqual(usb, [
    { path: '/dev/usb/lp0', name: 'Receipt Printer', desc: 'Acme Receipt Printer', service: 'usblp' },
    { path: '/dev/bus/usb/001/007', name: 'Unknown', desc: 'Generic', service: 'usbhid' },
  ]);
  assert.deepStrictEqual(none, usb);
  assert.deepStrictEqual(com, [
    { path: '/dev/ttyS0', name: 'Unknown', desc: 'Unknown', service: 'serial8250' },
  ]);
  assert.deepStrictEqual(comAgain, com);
  assert.deepStrictEqual(lpt, []);
  for (const keys of run.result.keys) assert.deepStrictEqual(keys, ['path', 'name', 'desc', 'service']);
  const closing = (n) => `enum devices failed 259, count is ${n}`;
  assert.strictEqual(run.stdout, [2, 2, 1, 0, 1].map(closing).join(''));
});

test('GetDeviceList without sysfs reports an invalid handle and lists nothing', async (t) => {
  const run = await runChild('report(b.GetDeviceList("USB"));',
    { BUSINESS_SYSFS_ROOT: path.join(tempDir(t), 'missing') });
  assert.deepStrictEqual(run.result, []);
  assert.strictEqual(run.stdout, 'invalid handler');
});

test('GetDeviceList rejects other arguments', () => {
  const b = new Business();
  for (const arg of [1, null, undefined, new String('USB'), ['USB']]) {
    assert.throws(() => b.GetDeviceList(arg), { name: 'TypeError', message: 'error params' });
  }
  for (const arg of ['usb', 'Usb', 'USB ', 'Ports', '']) {
    assert.throws(() => b.GetDeviceList(arg),
      { name: 'TypeError', message: 'Wrong type, must be Usb or Ports' });
  }
});

test('DisConnect answers true whatever it is given', () => {
  const b = new Business();
  assert.strictEqual(b.DisConnect(), true);
  assert.strictEqual(b.DisConnect(1, 2), true);
});

test('PrintRaw checks its arguments', () => {
  const b = new Business();
  const length = { name: 'TypeError', message: 'params length error' };
  const params = { name: 'TypeError', message: 'error params' };
  assert.throws(() => b.PrintRaw(), length);
  assert.throws(() => b.PrintRaw(Buffer.from('x')), length);
  assert.throws(() => b.PrintRaw(1, Buffer.from('x')), params);
  assert.throws(() => b.PrintRaw(new String('/dev/null'), Buffer.from('x')), params);
  assert.throws(() => b.PrintRaw('/dev/null', 'text'), params);
  assert.throws(() => b.PrintRaw('/dev/null', [1, 2]), params);
});

test('PrintRaw queues the bytes, and nothing for data that is no Buffer', async (t) => {
  const dir = tempDir(t);
  const [rejected, empty, printed] = ['rejected', 'empty', 'printed'].map((n) => path.join(dir, n));
  for (const f of [rejected, empty, printed]) fs.writeFileSync(f, '');
  const run = await runChild(`
    let message;
    try { b.PrintRaw(${JSON.stringify(rejected)}, 'text'); } catch (e) { message = e.message; }
    const returned = b.PrintRaw(${JSON.stringify(empty)}, Buffer.alloc(0));
    const bytes = Buffer.from([0x1b, 0x40, 0x00, 0xff, 0x0a]);
    b.PrintRaw(${JSON.stringify(printed)}, bytes);
    bytes.fill(0);  // the job holds its own copy
    report({ message, returned: returned === undefined });
    ${whenFileHolds(printed, '\x1b\x40\x00\xff\x0a', 'process.exit(0);')}
  `);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.deepStrictEqual(run.result, { message: 'error params', returned: true });
  assert.deepStrictEqual(fs.readFileSync(printed), Buffer.from([0x1b, 0x40, 0x00, 0xff, 0x0a]));
  assert.strictEqual(fs.readFileSync(rejected).length, 0);
  const lines = run.stdout.split('\n');
  assert.match(lines[0], /^CompletionRoutine: Transferred: 0 Bytes, AddrOverlapped: 0x[0-9a-f]+$/);
  assert.strictEqual(lines[1], 'Write Completed');
  assert.match(lines[2], /^CompletionRoutine: Transferred: 5 Bytes, AddrOverlapped: 0x[0-9a-f]+$/);
  assert.strictEqual(lines[3], 'Write Completed');
  assert.deepStrictEqual(lines.slice(4), ['']);
});

test('a process that exits with print jobs under way or queued ends at once', async (t) => {
  const dir = tempDir(t);
  const fifo = path.join(dir, 'undrained');
  execFileSync('mkfifo', [fifo]);
  const big = 'Buffer.alloc(1 << 20, 0x41)';
  // A reader that never reads: the FIFO opens, then fills.
  const reader = `fs.openSync(${JSON.stringify(fifo)}, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);`;
  const cases = [
    { name: 'exits right after PrintRaw', status: 0,
      body: `${reader} b.PrintRaw(${JSON.stringify(fifo)}, ${big});` },
    { name: 'exits with its own status during a write, jobs queued', status: 3,
      body: `${reader} for (let i = 0; i < 3; i++) b.PrintRaw(${JSON.stringify(fifo)}, ${big});
             setTimeout(() => process.exit(3), 300);` },
  ];
  for (const c of cases) {
    const run = await runChild(c.body);
    assert.strictEqual(run.signal, null, c.name);
    assert.strictEqual(run.status, c.status, `${c.name}: ${run.stderr}`);
    assert.doesNotMatch(run.stderr, /terminate|abort/i, c.name);
    // Abandoned writes leave no outcome line.
    assert.strictEqual(run.stdout, '', c.name);
    // Far below the 8000 ms that one write may wait.
    assert.ok(run.elapsed < 4000, `${c.name}: ${run.elapsed} ms`);
  }
});

test('PrintRaw reads every view that passes the Buffer test, whole', async (t) => {
  const dir = tempDir(t);
  const files = ['dataview', 'offset', 'wide'].map((n) => path.join(dir, n));
  for (const f of files) fs.writeFileSync(f, '');
  const run = await runChild(`
    const backing = new ArrayBuffer(16);
    new Uint8Array(backing).set([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16]);
    b.PrintRaw(${JSON.stringify(files[0])}, new DataView(backing, 2, 5));
    b.PrintRaw(${JSON.stringify(files[1])}, Buffer.from(backing).subarray(10, 13));
    b.PrintRaw(${JSON.stringify(files[2])}, new Uint16Array(backing, 4, 2));
    ${whenFileHolds(files[2], '', 'process.exit(0);')}
  `);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.deepStrictEqual(files.map((f) => [...fs.readFileSync(f)]), [[3, 4, 5, 6, 7], [11, 12, 13], [5, 6, 7, 8]]);
});

test('PrintRaw to a FIFO without a reader or a path with a zero byte writes nothing', async (t) => {
  const dir = tempDir(t);
  const fifo = path.join(dir, 'no-reader');
  execFileSync('mkfifo', [fifo]);
  const [cut, after] = ['cut', 'after'].map((n) => path.join(dir, n));
  for (const f of [cut, after]) fs.writeFileSync(f, '');
  const run = await runChild(`
    b.PrintRaw(${JSON.stringify(fifo)}, Buffer.from('lost'));
    b.PrintRaw(${JSON.stringify(cut)} + '\\0.bak', Buffer.from('lost'));
    b.PrintRaw(${JSON.stringify(after)}, Buffer.from('after'));
    ${whenFileHolds(after, 'after', 'process.exit(0);')}
  `);
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(fs.readFileSync(after, 'latin1'), 'after');
  assert.strictEqual(fs.readFileSync(cut).length, 0);
  // Only the last job reached a device.
  assert.match(run.stdout, /^CompletionRoutine: Transferred: 5 Bytes, AddrOverlapped: 0x[0-9a-f]+\nWrite Completed\n$/);
});

// 4 GiB is the longest Buffer the host makes. Untouched it takes no memory, but the job's copy
// does.
test('PrintRaw with a 4 GiB Buffer queues all of it', async () => {
  const { constants } = require('node:buffer');
  const length = 2 ** 32;
  assert.ok(constants.MAX_LENGTH >= length);
  const run = await runChild(`
    b.PrintRaw('/dev/null', Buffer.alloc(${length}));
    setInterval(() => {}, 1000);  // until the outcome has come
  `, {}, { until: /Write Completed\n/ });
  assert.match(run.stdout, new RegExp(`^CompletionRoutine: Transferred: ${length} Bytes, AddrOverlapped: 0x[0-9a-f]+\nWrite Completed\n$`));
});

test('the printing methods are registered after generateOpenMoneyBoxCommand', () => {
  const names = Object.getOwnPropertyNames(Business.prototype);
  const order = ['generateOpenMoneyBoxCommand', 'GetDeviceList', 'DisConnect', 'PrintRaw']
    .map((n) => names.indexOf(n));
  assert.ok(order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])), names.join(','));
  for (const name of ['GetDeviceList', 'DisConnect', 'PrintRaw']) {
    const d = Object.getOwnPropertyDescriptor(Business.prototype, name);
    assert.deepStrictEqual([typeof d.value, d.writable, d.enumerable, d.configurable],
      ['function', false, false, false], name);
  }
});
