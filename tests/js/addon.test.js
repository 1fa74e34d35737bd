'use strict';
// The key add-on: PEM texts from the deployment's key files, in the main thread and in workers.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync, execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { keyAddonPath } = require('./addon');

// Runs in the probe process and in its worker: both calls of each function (undefined as null).
function callAll(file) {
  const addon = require(file);
  const r = (v) => (v === undefined ? null : v);
  return {
    names: Object.keys(addon).sort(),
    priv: [r(addon.GetPrivateKey()), r(addon.GetPrivateKey(1, {}, 'x'))],
    pub: [r(addon.GetPublicKey()), r(addon.GetPublicKey(null, [2]))],
  };
}

// Loads the add-on in a fresh process with the given environment (undefined removes a variable),
// in the main thread and then in a worker thread of that process.
function probe(addonFile, env) {
  const childEnv = { ...process.env };
  delete childEnv.ADDON_PRIVATE_KEY_FILE;
  delete childEnv.ADDON_PUBLIC_KEY_FILE;
  Object.assign(childEnv, env);
  const script = `
    const { Worker } = require('worker_threads');
    const callAll = ${callAll};
    const file = process.argv[1];
    const main = callAll(file);
    const worker = new Worker(
      'const { parentPort, workerData } = require("worker_threads");' +
        'parentPort.postMessage((' + callAll + ')(workerData));',
      { eval: true, workerData: file });
    worker.once('message', (inWorker) => console.log(JSON.stringify({ main, inWorker })));
    worker.once('error', (e) => { console.error(e); process.exitCode = 2; });
  `;
  const run = spawnSync(process.execPath, ['-e', script, addonFile], { encoding: 'utf8', env: childEnv });
  assert.strictEqual(run.status, 0, run.stderr);
  const { main, inWorker } = JSON.parse(run.stdout);
  assert.deepStrictEqual(inWorker, main, 'a worker thread sees what the main thread sees');
  assert.deepStrictEqual(main.names, ['GetPrivateKey', 'GetPublicKey']);
  return main;
}

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'key-addon-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// A fresh pair: PKCS#1 private key, SubjectPublicKeyInfo public key, as openssl writes them
// (each file ends with a line feed).
const keys = path.join(tmp, 'keys');
fs.mkdirSync(keys);
const privateFile = path.join(keys, 'client-private.pem');
const publicFile = path.join(keys, 'client-public.pem');
execFileSync('openssl', ['genrsa', '-traditional', '-out', privateFile, '2048'], { stdio: 'pipe' });
execFileSync('openssl', ['rsa', '-in', privateFile, '-pubout', '-out', publicFile], { stdio: 'pipe' });
const privateText = fs.readFileSync(privateFile, 'utf8');
const publicText = fs.readFileSync(publicFile, 'utf8');

function assertPem(text, label) {
  assert.strictEqual(typeof text, 'string');
  assert.ok(!text.endsWith('\n'), 'no final line feed');
  const lines = text.split('\n');
  assert.strictEqual(lines[0], `-----BEGIN ${label}-----`);
  assert.strictEqual(lines[lines.length - 1], `-----END ${label}-----`);
}

test('the configured key files are returned without their final line feed', () => {
  assert.ok(privateText.endsWith('-----\n') && publicText.endsWith('-----\n'));
  const got = probe(keyAddonPath(), { ADDON_PRIVATE_KEY_FILE: privateFile, ADDON_PUBLIC_KEY_FILE: publicFile });
  assert.deepStrictEqual(got.priv, [privateText.slice(0, -1), privateText.slice(0, -1)]);
  assert.deepStrictEqual(got.pub, [publicText.slice(0, -1), publicText.slice(0, -1)]);
  assertPem(got.priv[0], 'RSA PRIVATE KEY');
  assertPem(got.pub[0], 'PUBLIC KEY');

  // The public key is the private key's own.
  const privateKey = crypto.createPrivateKey(got.priv[0]);
  const publicKey = crypto.createPublicKey(got.pub[0]);
  assert.strictEqual(publicKey.asymmetricKeyType, 'rsa');
  const message = Buffer.from('receipt 0001');
  const signature = crypto.sign('sha256', message, privateKey);
  assert.ok(crypto.verify('sha256', message, publicKey, signature));
  assert.strictEqual(
    crypto.createPublicKey(privateKey).export({ type: 'spki', format: 'pem' }),
    publicText,
  );
});

test('without the variables the keys are private.pem and public.pem beside the library', () => {
  const deployed = path.join(tmp, 'deployed');
  fs.mkdirSync(deployed);
  const lib = path.join(deployed, 'addon.node');
  fs.copyFileSync(keyAddonPath(), lib);
  fs.copyFileSync(privateFile, path.join(deployed, 'private.pem'));
  fs.copyFileSync(publicFile, path.join(deployed, 'public.pem'));
  const got = probe(lib, {});
  assert.strictEqual(got.priv[0], privateText.slice(0, -1));
  assert.strictEqual(got.pub[0], publicText.slice(0, -1));

  // A variable, once set, is the only place looked at: no fallback to the files beside the library.
  const elsewhere = probe(lib, { ADDON_PRIVATE_KEY_FILE: path.join(tmp, 'missing.pem') });
  assert.deepStrictEqual(elsewhere.priv, [null, null]);
  assert.strictEqual(elsewhere.pub[0], publicText.slice(0, -1));
});

test('no configured or readable key gives undefined', () => {
  const bare = path.join(tmp, 'bare');
  fs.mkdirSync(bare);
  const lib = path.join(bare, 'addon.node');
  fs.copyFileSync(keyAddonPath(), lib);
  const cases = [
    ['nothing configured', {}],
    ['files that do not exist', { ADDON_PRIVATE_KEY_FILE: path.join(bare, 'no.pem'), ADDON_PUBLIC_KEY_FILE: path.join(bare, 'nope.pem') }],
    ['folders', { ADDON_PRIVATE_KEY_FILE: keys, ADDON_PUBLIC_KEY_FILE: bare }],
  ];
  for (const [name, env] of cases) {
    const got = probe(lib, env);
    assert.deepStrictEqual([got.priv, got.pub], [[null, null], [null, null]], name);
  }
});

test('only one final line end is dropped, CR LF reads as LF, and nothing else is changed', () => {
  const cases = [
    ['two line ends', 'A\r\nB\n\n', 'A\nB\n'],
    ['CRs not before a line feed', 'A\rB\r\r\n\r', 'A\rB\r\n\r'],
    ['no line feed', 'A\nB', 'A\nB'],
    ['empty file', '', ''],
    ['UTF-8 text', 'clé\n', 'clé'],
  ];
  for (const [name, content, expected] of cases) {
    const file = path.join(tmp, 'edge.pem');
    fs.writeFileSync(file, content);
    const got = probe(keyAddonPath(), { ADDON_PRIVATE_KEY_FILE: file, ADDON_PUBLIC_KEY_FILE: file });
    assert.deepStrictEqual([got.priv[0], got.pub[0]], [expected, expected], name);
  }
});

test('a key file with CR LF line ends gives the text of its lines joined by line feeds', () => {
  const lines = privateText.split('\n').slice(0, -1);
  assert.ok(lines.length > 20 && lines.every((l) => !l.includes('\r')));
  const expected = lines.join('\n');
  for (const eol of ['\n', '\r\n']) {
    for (const final of [true, false]) {
      const name = `${JSON.stringify(eol)} ${final ? 'with' : 'without'} a final line end`;
      const file = path.join(tmp, 'lines.pem');
      fs.writeFileSync(file, lines.join(eol) + (final ? eol : ''));
      const got = probe(keyAddonPath(), { ADDON_PRIVATE_KEY_FILE: file, ADDON_PUBLIC_KEY_FILE: file });
      assert.deepStrictEqual([got.priv[0], got.pub[0]], [expected, expected], name);
    }
  }
});

test('a FIFO without a writer gives undefined at once, like a folder', () => {
  const fifo = path.join(tmp, 'key.fifo');
  execFileSync('mkfifo', [fifo]);
  const script = `
    const addon = require(process.argv[1]);
    const started = process.hrtime.bigint();
    const priv = addon.GetPrivateKey(), pub = addon.GetPublicKey();
    const ms = Number(process.hrtime.bigint() - started) / 1e6;
    console.log(JSON.stringify({ priv: priv === undefined ? null : priv, pub: pub === undefined ? null : pub, ms }));
  `;
  const env = { ...process.env, ADDON_PRIVATE_KEY_FILE: fifo, ADDON_PUBLIC_KEY_FILE: tmp };
  const run = spawnSync(process.execPath, ['-e', script, keyAddonPath()], { encoding: 'utf8', env, timeout: 10000 });
  assert.strictEqual(run.signal, null, 'the child still waited after 10 s');
  assert.strictEqual(run.status, 0, run.stderr);
  const got = JSON.parse(run.stdout);
  assert.deepStrictEqual([got.priv, got.pub], [null, null]);
  assert.ok(got.ms < 1000, `${got.ms} ms`);
});
