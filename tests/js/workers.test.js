'use strict';
// The add-on in worker threads: loaded one after another, used by several at once, and ended while
// inside its methods. Each scenario runs 20 times, each time in a child process (a crash fails the
// test, not the runner) whose main thread keeps making receipts all along.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { runNode } = require('./child');

const ADDON_JS = path.join(__dirname, 'addon.js');
const EXAMPLES = path.join(__dirname, '..', '..', 'examples');
const RUNS = 20;
const AT_ONCE = 4;

// Shared by the child's main thread and its workers: the add-on and the sample receipt.
const PRELUDE = `
  const fs = require('fs');
  const path = require('path');
  const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');
  const { Business } = require(${JSON.stringify(ADDON_JS)}).load();
  const read = (f) => fs.readFileSync(path.join(${JSON.stringify(EXAMPLES)}, f));
  const template = read('receipt-template.json').toString();
  const sample = JSON.parse(read('receipt-data.json'));
  const logo = read('logo.png');
  const receiptFor = (b, orderNo) =>
    b.generateEscPosCommands(template, JSON.stringify({ ...sample, orderNo }), 80, logo);
`;

// The child's main thread: makes receipts until the scenario ends, and checks that each is the
// same; `scenario` is an async function body that gets `startWorker(source, data)`.
function childSource(scenario) {
  return `${PRELUDE}
    const b = new Business();
    const expected = receiptFor(b, 'main');
    let receipts = 0, making = true;
    const keepMaking = () => {
      if (!making) return;
      if (!receiptFor(b, 'main').equals(expected)) { console.error('the main receipt changed'); process.exit(2); }
      ++receipts;
      setImmediate(keepMaking);
    };
    keepMaking();
    const startWorker = (source, data) =>
      new Worker(${JSON.stringify(PRELUDE)} + source, { eval: true, workerData: data });
    const exited = (w) => new Promise((resolve) => w.once('exit', resolve));
    const message = (w) => new Promise((resolve, reject) => {
      w.once('message', resolve);
      w.once('error', reject);
    });
    (async () => { ${scenario} })().then(() => {
      making = false;
      if (receipts === 0) { console.error('no receipt made by the main thread'); process.exit(2); }
      if (typeof gc === 'function') gc();
    }, (e) => { console.error(e); process.exit(2); });
  `;
}

function runChild(source, env) {
  return runNode(source, { env, execArgv: ['--expose-gc'], timeout: 45000, stdout: 'ignore' });
}

// Runs the child RUNS times, AT_ONCE at a time; every run must end with status 0.
async function runRepeatedly(source, { env = {}, beforeEach = () => ({}), afterEach = () => {} } = {}) {
  const failures = [];
  let next = 0;
  const lane = async () => {
    while (next < RUNS) {
      const i = next++;
      const extra = beforeEach(i);
      const run = await runChild(source, { ...env, ...extra });
      if (run.status !== 0) failures.push(`run ${i}: status ${run.status}, signal ${run.signal}\n${run.stderr}`);
      else afterEach(i, extra);
    }
  };
  await Promise.all(Array.from({ length: AT_ONCE }, lane));
  assert.deepStrictEqual(failures, []);
}

function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'workers-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

test('six workers load the add-on one after another', async () => {
  await runRepeatedly(childSource(`
    for (let i = 0; i < 6; i++) {
      const w = startWorker(\`
        const kick = new Business().generateOpenMoneyBoxCommand();
        parentPort.postMessage(Buffer.from(kick).toString('hex'));
      \`);
      const [hex, code] = await Promise.all([message(w), exited(w)]);
      if (hex !== '1b70003c78' || code !== 0) throw new Error(\`worker \${i}: \${hex}, exit \${code}\`);
      if (typeof gc === 'function') gc();
    }
  `));
});

test('six workers at once each print their own receipt to their own file', async (t) => {
  const dir = tempDir(t);
  await runRepeatedly(childSource(`
    const dir = process.env.RECEIPT_DIR;
    const workers = [];
    for (let i = 0; i < 6; i++) {
      const file = path.join(dir, 'receipt-' + i);
      fs.writeFileSync(file, '');
      const w = startWorker(\`
        const b = new Business();
        const receipt = receiptFor(b, 'worker-' + workerData.i);
        b.PrintRaw(workerData.file, receipt);
        parentPort.postMessage('queued');
      \`, { i, file });
      workers.push(Promise.all([message(w), exited(w)]));
    }
    await Promise.all(workers);
    const expected = Array.from({ length: 6 }, (_, i) => receiptFor(b, 'worker-' + i));
    const files = expected.map((_, i) => path.join(dir, 'receipt-' + i));
    // The spooler writes one job at a time with a pause after each.
    const until = Date.now() + 20000;
    while (!files.every((f, i) => fs.readFileSync(f).equals(expected[i])) && Date.now() < until)
      await new Promise((r) => setTimeout(r, 20));
    files.forEach((f, i) => {
      if (!fs.readFileSync(f).equals(expected[i])) throw new Error(f + ' does not hold its receipt');
    });
    for (let i = 0; i < 6; i++)
      for (let k = 0; k < i; k++)
        if (expected[i].equals(expected[k])) throw new Error('two workers made the same receipt');
  `), {
    beforeEach: (i) => {
      const runDir = path.join(dir, String(i));
      fs.mkdirSync(runDir);
      return { RECEIPT_DIR: runDir };
    },
  });
});

// Ends the workers inside any method: each loops over the receipt, printing and device listing.
const LOOPING_WORKER = `
  const b = new Business();
  const kick = b.generateOpenMoneyBoxCommand();
  let first = true;
  for (;;) {
    const receipt = receiptFor(b, 'loop');
    b.PrintRaw(workerData.file, kick);
    b.GetDeviceList();
    if (first) { first = false; parentPort.postMessage(receipt.length); }
  }
`;

test('four workers terminated while they loop over the methods', async (t) => {
  const file = path.join(tempDir(t), 'printer');
  fs.writeFileSync(file, '');
  await runRepeatedly(childSource(`
    const ends = [];
    for (let i = 0; i < 4; i++) {
      const w = startWorker(${JSON.stringify(LOOPING_WORKER)}, { file: process.env.PRINTER });
      await message(w);
      ends.push(new Promise((r) => setTimeout(r, Math.random() * 30)).then(() => w.terminate()));
    }
    await Promise.all(ends);
  `), { env: { PRINTER: file } });
});

test('the process exits while four workers loop over the methods', async (t) => {
  const file = path.join(tempDir(t), 'printer');
  fs.writeFileSync(file, '');
  await runRepeatedly(childSource(`
    for (let i = 0; i < 4; i++) await message(startWorker(${JSON.stringify(LOOPING_WORKER)}, { file: process.env.PRINTER }));
    await new Promise((r) => setTimeout(r, Math.random() * 30));
    process.exit(0);
  `), { env: { PRINTER: file } });
});
