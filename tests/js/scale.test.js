'use strict';
// ConnectComScale, getScaleConnectStatus, getComScaleWeight and onOpenTouchBoard. The scale runs
// in child processes on a pseudo-terminal (tests/js/pty_relay.cpp) reached as COM3: its
// diagnostics go to standard output, and a fault in a reader thread cannot take the runner down.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode } = require('./child');
const { Business } = require('./addon').load();

const ADDON_JS = path.join(__dirname, 'addon.js');
const RELAY = process.env.BUSINESS_PTY_RELAY || path.join(__dirname, '..', '..', 'build', 'tests', 'js', 'pty_relay');

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'scale-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Helpers for the child: `relay` drives a pseudo-terminal linked as com3 in BUSINESS_DEVICE_DIR;
// `until` polls a condition; report(value) sends the result back on descriptor 3.
const CHILD_HELPERS = `
  const fs = require('fs');
  const path = require('path');
  const { spawn } = require('child_process');
  const report = (value) => fs.writeSync(3, JSON.stringify(value));
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function until(condition, ms = 3000) {
    const end = Date.now() + ms;
    while (!condition() && Date.now() < end) await sleep(5);
    return condition();
  }
  function openRelay() {
    const child = spawn(${JSON.stringify(RELAY)}, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    let buffered = '';
    const waiting = [];
    child.stdout.on('data', (d) => {
      buffered += d;
      for (let at; (at = buffered.indexOf('\\n')) >= 0;) {
        const line = buffered.slice(0, at);
        buffered = buffered.slice(at + 1);
        waiting.shift()(line);
      }
    });
    const next = () => new Promise((resolve) => waiting.push(resolve));
    const ask = (command) => { const answer = next(); child.stdin.write(command + '\\n'); return answer; };
    return {
      name: next(),
      send: (text) => ask('w ' + Buffer.from(text, 'latin1').toString('hex')),
      settings: () => ask('t'),
      hangUp: () => ask('h'),
      close: () => child.stdin.end(),
      // Keeps the port open without keeping this process alive; the relay ends after it.
      release: () => { child.unref(); child.stdin.unref(); child.stdout.unref(); },
    };
  }
  async function comPort(link = 'com3') {
    const relay = openRelay();
    fs.symlinkSync(await relay.name, path.join(process.env.BUSINESS_DEVICE_DIR, link));
    return relay;
  }
`;

// Runs `body` (async) in a fresh node process. With `preload`, the process has loaded the
// add-on and made `b`, a new Business, before the body runs.
function runChild(body, { env = {}, preload = true } = {}) {
  const source = `
    ${CHILD_HELPERS}
    ${preload ? `const { Business } = require(${JSON.stringify(ADDON_JS)}).load(); const b = new Business();` : ''}
    (async () => { ${body} })().catch((e) => { console.error(e); process.exit(70); });
  `;
  return runNode(source, { env, encoding: 'latin1' });
}

test('ConnectComScale checks its arguments', () => {
  const b = new Business();
  const length = { name: 'TypeError', message: 'params length error' };
  const params = { name: 'TypeError', message: 'error params' };
  assert.throws(() => b.ConnectComScale(), length);
  assert.throws(() => b.ConnectComScale('COM3'), length);
  assert.throws(() => b.ConnectComScale(3, 9600), params);
  assert.throws(() => b.ConnectComScale('COM3', '9600'), params);
  assert.throws(() => b.ConnectComScale(new String('COM3'), 9600), params);
  assert.strictEqual(b.getScaleConnectStatus(1, 2), false);
  assert.strictEqual(b.getComScaleWeight('x'), 0);
});

test('a scale on COM3 delivers its weights until the port hangs up', async (t) => {
  const dir = tempDir(t);
  const run = await runChild(`
    const relay = await comPort();
    const r = {};
    r.early = typeof b.ConnectComScale('COM3', 19200);  // within the first second after load
    await sleep(1100);
    // Refused before it reaches the scale: it neither starts a reader nor counts for the debounce.
    try { b.ConnectComScale('COM3', '19200'); } catch (e) { r.stringBaud = e.message; }
    r.returned = typeof b.ConnectComScale('COM3', 19200);
    r.connected = await until(() => b.getScaleConnectStatus());
    r.settings = await relay.settings();
    await relay.send('  12\\r\\n  34\\r\\n  56');
    await sleep(300);
    r.beforeThirdCr = b.getComScaleWeight();
    await relay.send('\\r');
    r.third = await until(() => b.getComScaleWeight() === 56);
    await relay.send('\\n-  12\\r\\n');
    r.negative = await until(() => b.getComScaleWeight() === -12);
    await relay.send('  1.234 kg\\r\\n');
    r.decimal = await until(() => b.getComScaleWeight() === 1234);
    const other = new Business();
    r.other = [other.getComScaleWeight(), other.getScaleConnectStatus(), other.getComScaleWeight()];
    await relay.hangUp();
    // Watched through the other object, whose status calls leave b's weight alone.
    r.ended = await until(() => !other.getScaleConnectStatus());
    r.afterHangUp = [b.getComScaleWeight(), b.getScaleConnectStatus(), b.getComScaleWeight()];
    relay.close();
    report(r);
  `, { env: { BUSINESS_DEVICE_DIR: dir } });
  assert.strictEqual(run.status, 0, run.stderr);
  assert.deepStrictEqual(run.result, {
    early: 'undefined',
    stringBaud: 'error params',
    returned: 'undefined',
    connected: true,
    settings: '19200 8 0 1',
    beforeThirdCr: 0,
    third: true,
    negative: true,
    decimal: true,
    other: [0, true, 0],
    ended: true,
    afterHangUp: [1234, false, 0],
  });
  assert.strictEqual(run.stdout, 'igore\n');
});

test('a second ConnectComScale while the scale is silent returns promptly and takes over', async (t) => {
  const dir = tempDir(t);
  const run = await runChild(`
    const first = await comPort('com3'), second = await comPort('com4');
    const other = new Business();
    await sleep(1100);
    b.ConnectComScale('COM3', 9600);
    await until(() => b.getScaleConnectStatus());
    await sleep(1100);
    const start = Date.now();
    other.ConnectComScale('COM4', 9600);
    const took = Date.now() - start;
    const connected = await until(() => other.getScaleConnectStatus());
    await first.send('\\r\\r\\n 1\\r');
    await second.send('\\r\\r\\n 2\\r');
    await until(() => other.getComScaleWeight() === 2);
    await sleep(200);
    report({ took, connected, weights: [b.getComScaleWeight(), other.getComScaleWeight()] });
    first.close(); second.close();
  `, { env: { BUSINESS_DEVICE_DIR: dir } });
  assert.strictEqual(run.status, 0, run.stderr);
  assert.ok(run.result.took < 250, `${run.result.took} ms`);
  // Weights go only to the object of the latest request.
  assert.deepStrictEqual([run.result.connected, run.result.weights], [true, [0, 2]]);
  assert.strictEqual(run.stdout, '');
});

test('a process or worker thread that ends with a scale connected ends at once', async (t) => {
  const connectAndWait = `
    await sleep(1100);
    b.ConnectComScale('COM3', 9600);
    if (!(await until(() => b.getScaleConnectStatus()))) throw new Error('not connected');
  `;
  const inWorker = (preload) => `
    const relay = await comPort();
    const { Worker } = require('worker_threads');
    const worker = new Worker(${JSON.stringify(`
      (async () => {
        ${CHILD_HELPERS}
        const { Business } = require(${JSON.stringify(ADDON_JS)}).load();
        const b = new Business();
        ${connectAndWait}
        require('worker_threads').parentPort.postMessage('connected');
      })();
    `)}, { eval: true });
    await new Promise((resolve) => worker.once('message', resolve));
    const start = Date.now();
    await worker.terminate();
    report({ workerEnded: Date.now() - start ${preload ? ', connected: b.getScaleConnectStatus()' : ''} });
    process.exit(0);
  `;
  const cases = [
    { name: 'process.exit', preload: true,
      body: `const relay = await comPort(); ${connectAndWait} setTimeout(() => process.exit(4), 50);`, status: 4 },
    { name: 'end of the script', preload: true,
      body: `const relay = await comPort(); ${connectAndWait} relay.release(); process.exitCode = 5;`, status: 5 },
    { name: 'worker, add-on loaded by the worker only', preload: false, body: inWorker(false), status: 0 },
    { name: 'worker, add-on loaded by the main thread too', preload: true, body: inWorker(true), status: 0 },
  ];
  for (const c of cases) {
    const run = await runChild(c.body, { env: { BUSINESS_DEVICE_DIR: tempDir(t) }, preload: c.preload });
    assert.strictEqual(run.signal, null, c.name);
    assert.strictEqual(run.status, c.status, `${c.name}: ${run.stderr}`);
    assert.doesNotMatch(run.stderr, /terminate|abort|Assertion/i, c.name);
    // The 1100 ms pause before connecting, and well under a second more.
    assert.ok(run.elapsed < 4000, `${c.name}: ${run.elapsed} ms`);
    if (run.result) assert.ok(run.result.workerEnded < 1000, `${c.name}: ${run.result.workerEnded} ms`);
    // The reader is the process's: it outlives the worker while the add-on stays loaded.
    if (run.result && 'connected' in run.result) assert.strictEqual(run.result.connected, true, c.name);
  }
});

test('onOpenTouchBoard returns a boolean and prints the version line first', async (t) => {
  const dir = tempDir(t);
  const marker = path.join(dir, 'started');
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  const run = await runChild(`
    const without = b.onOpenTouchBoard();
    fs.writeFileSync(path.join(${JSON.stringify(bin)}, 'onboard'),
      '#!/bin/sh\\necho started > ' + ${JSON.stringify(JSON.stringify(marker))} + '\\n', { mode: 0o755 });
    const withProgram = b.onOpenTouchBoard(1, 'ignored');
    const started = await until(() => fs.existsSync(${JSON.stringify(marker)}));
    report({ without, withProgram, started });
  `, { env: { PATH: bin } });
  assert.strictEqual(run.status, 0, run.stderr);
  // No onboard on PATH, then a program of that name.
  assert.deepStrictEqual(run.result, { without: false, withProgram: true, started: true });
  // "0， 0\n" with the comma in GBK (A3 AC), once per call.
  assert.strictEqual(run.stdout, '0\xa3\xac 0\n'.repeat(2));
});

test('the scale and keyboard methods are registered after PrintRaw', () => {
  const names = Object.getOwnPropertyNames(Business.prototype);
  const order = ['PrintRaw', 'ConnectComScale', 'getScaleConnectStatus', 'getComScaleWeight', 'onOpenTouchBoard']
    .map((n) => names.indexOf(n));
  assert.ok(order.every((i, k) => i >= 0 && (k === 0 || i > order[k - 1])), names.join(','));
  for (const name of ['ConnectComScale', 'getScaleConnectStatus', 'getComScaleWeight', 'onOpenTouchBoard']) {
    const d = Object.getOwnPropertyDescriptor(Business.prototype, name);
    assert.deepStrictEqual([typeof d.value, d.writable, d.enumerable, d.configurable],
      ['function', false, false, false], name);
  }
});
