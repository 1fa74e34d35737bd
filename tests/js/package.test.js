'use strict';
// The package as a user gets it: `npm pack`, then `npm install` of the tarball into a new project,
// whose install step builds the add-ons; there CommonJS, an ES module and a type-checked
// TypeScript file each make a receipt, and a copy of that project rebuilds the package. Also the
// entry point without a build, the install step's reports of what it is missing, and tools/build.sh.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = path.join(__dirname, '..', '..');
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pos-package-'));
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

// Neither ctest's add-on paths nor the settings of an npm that runs this test reach the user's npm.
const userEnv = Object.fromEntries(
  Object.entries(process.env).filter(([k]) => !/^(npm_|BUSINESS_ADDON$|KEY_ADDON$)/i.test(k)),
);

function run(command, args, cwd, env = userEnv) {
  const r = spawnSync(command, args, { cwd, env, encoding: 'utf8', maxBuffer: 64 << 20 });
  assert.strictEqual(r.status, 0, `${command} ${args.join(' ')}\n${r.stdout}\n${r.stderr}`);
  return r.stdout;
}

// The bytes of "Total" in the receipt; ESC/POS receipts start with ESC @ and end with the cut.
const TEMPLATE = JSON.stringify([
  { type: 'text', elements: [{ rule: 'Total {{total}}', style: { fontWeight: 'bold' } }] },
  { type: 'separator' },
]);
const DATA = JSON.stringify({ total: '12.50' });
function assertReceipt(hex, who) {
  const bytes = Buffer.from(hex.trim(), 'hex');
  assert.deepStrictEqual(bytes.subarray(0, 2), Buffer.from([0x1b, 0x40]), who);
  assert.deepStrictEqual(bytes.subarray(-4), Buffer.from([0x1d, 0x56, 0x42, 0x00]), who);
  assert.ok(bytes.includes(Buffer.from('Total 12.50')), who);
  assert.ok(bytes.includes(Buffer.from('-'.repeat(48))), who);
}

test('npm pack, npm install of the tarball, then require, import and TypeScript, and a copied project rebuilds', { timeout: 600000 }, () => {
  const packed = JSON.parse(run('npm', ['pack', '--json', '--pack-destination', tmp], root, userEnv));
  const tarball = path.join(tmp, packed[0].filename);
  const files = packed[0].files.map((f) => f.path);
  for (const wanted of ['index.js', 'index.mjs', 'index.d.ts', 'CMakeLists.txt', 'cpp/business.cpp', 'addon/addon.cpp', 'tools/install.sh'])
    assert.ok(files.includes(wanted), wanted);
  const unwanted = files.filter((f) => /^(tests|bench|\.ci|build|examples|node_modules)\//.test(f));
  assert.deepStrictEqual(unwanted, []);

  const app = path.join(tmp, 'app');
  fs.mkdirSync(app);
  fs.writeFileSync(path.join(app, 'package.json'), JSON.stringify({ name: 'app', version: '1.0.0', private: true }));
  run('npm', ['install', '--no-audit', '--no-fund', '--prefer-offline', tarball], app);

  // The install step built the two add-ons in Release, and no tests or benchmarks.
  const installed = path.join(app, 'node_modules', 'pos-printing-backend');
  const built = path.join(installed, 'build', 'Release');
  assert.ok(fs.existsSync(path.join(built, 'business.node')));
  assert.ok(fs.existsSync(path.join(built, 'addon.node')));
  assert.match(fs.readFileSync(path.join(built, 'CMakeCache.txt'), 'utf8'), /^CMAKE_BUILD_TYPE:STRING=Release$/m);
  assert.ok(!fs.existsSync(path.join(built, 'tests')) && !fs.existsSync(path.join(built, 'bench')));

  fs.writeFileSync(path.join(app, 'cjs.js'), `
    const { Business, GetPrivateKey, GetPublicKey } = require('pos-printing-backend');
    if (GetPrivateKey() !== undefined || GetPublicKey() !== undefined) throw new Error('a key without configuration');
    const receipt = new Business().generateEscPosCommands(${JSON.stringify(TEMPLATE)}, ${JSON.stringify(DATA)}, 80);
    console.log(receipt.toString('hex'));`);
  assertReceipt(run(process.execPath, ['cjs.js'], app), 'require');

  fs.writeFileSync(path.join(app, 'esm.mjs'), `
    import { Business } from 'pos-printing-backend';
    import backend from 'pos-printing-backend';
    if (backend.Business !== Business) throw new Error('two copies of the add-on');
    const receipt = new Business().generateEscPosCommands(${JSON.stringify(TEMPLATE)}, ${JSON.stringify(DATA)}, 80);
    console.log(Buffer.from(receipt).toString('hex'));`);
  assertReceipt(run(process.execPath, ['esm.mjs'], app), 'import');

  fs.writeFileSync(path.join(app, 'receipt.ts'), `
    import { Business } from 'pos-printing-backend';
    import type { ReceiptData, Template } from 'pos-printing-backend';
    const template: Template = ${TEMPLATE};
    const data: ReceiptData = ${DATA};
    const receipt = new Business().generateEscPosCommands(JSON.stringify(template), JSON.stringify(data), 80);
    console.log(Array.from(receipt, (b) => b.toString(16).padStart(2, '0')).join(''));`);
  fs.writeFileSync(path.join(app, 'tsconfig.json'), JSON.stringify({
    compilerOptions: { strict: true, module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', lib: ['es2022', 'dom'], types: [], outDir: 'out' },
    files: ['receipt.ts'],
  }));
  run(process.execPath, [tsc, '-p', app], app);
  assertReceipt(run(process.execPath, [path.join('out', 'receipt.js')], app), 'TypeScript');

  // A copied project (into a container image, say) rebuilds the package in its own folder.
  const copied = path.join(tmp, 'app-copy');
  fs.cpSync(app, copied, { recursive: true, verbatimSymlinks: true });
  run('npm', ['rebuild', 'pos-printing-backend'], copied);
  const copiedBuild = path.join(copied, 'node_modules', 'pos-printing-backend', 'build', 'Release');
  assert.ok(fs.readFileSync(path.join(copiedBuild, 'CMakeCache.txt'), 'utf8')
    .includes(`\nCMAKE_HOME_DIRECTORY:INTERNAL=${path.dirname(path.dirname(copiedBuild))}\n`));
  assertReceipt(run(process.execPath, ['cjs.js'], copied), 'a copied project');
});

test('the entry point without a build says how to build', () => {
  const bare = path.join(tmp, 'bare');
  fs.mkdirSync(bare);
  fs.copyFileSync(path.join(root, 'index.js'), path.join(bare, 'index.js'));
  fs.copyFileSync(path.join(root, 'index.mjs'), path.join(bare, 'index.mjs'));
  assert.throws(() => require(path.join(bare, 'index.js')), (e) => {
    assert.strictEqual(e.code, 'POS_ADDON_NOT_BUILT');
    assert.match(e.message, /business\.node is not built/);
    assert.match(e.message, /npm rebuild pos-printing-backend/);
    assert.match(e.message, /`npm install-scripts approve pos-printing-backend`/);
    assert.match(e.message, /`npm approve-scripts pos-printing-backend`/);
    assert.match(e.message, /npm run build/);
    return true;
  });
  const esm = spawnSync(process.execPath, ['--input-type=module', '-e', `import ${JSON.stringify(path.join(bare, 'index.mjs'))}`], { encoding: 'utf8' });
  assert.notStrictEqual(esm.status, 0);
  assert.match(esm.stderr, /business\.node is not built/);
});

// A copy of the install step and tools/build.sh, with node-addon-api when `withAddonApi`, and
// shims on PATH: a cmake that fails, as it does on a machine where two of the build's packages
// are missing, and writes where it was run.
function failingInstall(name, { withAddonApi }) {
  const pkg = path.join(tmp, name);
  const shims = path.join(pkg, 'shims');
  fs.mkdirSync(path.join(pkg, 'tools'), { recursive: true });
  fs.mkdirSync(shims);
  for (const f of ['install.sh', 'build.sh']) fs.copyFileSync(path.join(root, 'tools', f), path.join(pkg, 'tools', f));
  if (withAddonApi) {
    fs.mkdirSync(path.join(pkg, 'node_modules', 'node-addon-api'), { recursive: true });
    fs.writeFileSync(path.join(pkg, 'node_modules', 'node-addon-api', 'index.js'), 'exports.include_dir = ".";\n');
  }
  fs.writeFileSync(path.join(shims, 'cmake'),
    `#!/bin/sh\necho ran >> ${JSON.stringify(path.join(pkg, 'cmake-ran'))}\necho "Could NOT find PkgConfig" >&2\nexit 1\n`, { mode: 0o755 });
  fs.writeFileSync(path.join(shims, 'dpkg-query'),
    '#!/bin/sh\nfor p; do :; done\ncase "$p" in libqrencode-dev|pkg-config) exit 1;; esac\nprintf "install ok installed"\n', { mode: 0o755 });
  return (env = {}) => {
    const r = spawnSync('bash', [path.join(pkg, 'tools', 'install.sh')],
      { env: { ...userEnv, ...env, PATH: `${shims}:${process.env.PATH}` }, encoding: 'utf8' });
    return { ...r, cmakeRan: fs.existsSync(path.join(pkg, 'cmake-ran')) };
  };
}

test('a failed install build names the missing Debian packages and what to run next', () => {
  const install = failingInstall('failing', { withAddonApi: true });
  // npm takes a failed install back, so only a failed rebuild leaves a package to rebuild.
  for (const [npmCommand, next] of [
    [undefined, 'then run the same npm install command again.'],
    ['install', 'then run the same npm install command again.'],
    ['ci', 'then run the same npm ci command again.'],
    ['rebuild', 'then run npm rebuild pos-printing-backend.'],
  ]) {
    const r = install(npmCommand ? { npm_command: npmCommand } : {});
    assert.strictEqual(r.status, 1, r.stderr);
    assert.match(r.stderr, /needed and not installed: pkg-config libqrencode-dev$/m);
    assert.ok(r.stderr.includes(`(as root: apt-get update && apt-get install pkg-config libqrencode-dev), ${next}\n`), `${npmCommand}: ${r.stderr}`);
  }
});

test('the install step without node-addon-api (npm links a folder) says so and builds nothing', () => {
  const r = failingInstall('linked', { withAddonApi: false })({ npm_command: 'install' });
  assert.strictEqual(r.status, 1, r.stderr);
  assert.ok(!r.cmakeRan, 'cmake ran');
  assert.match(r.stderr, /node-addon-api, which they are built with, is not installed/);
  assert.ok(r.stderr.includes(`npm install --install-links ${path.join(tmp, 'linked')}, `), r.stderr);
  assert.doesNotMatch(r.stderr, /Debian/);
});

test('tools/build.sh configures again when it is given options, and only then', () => {
  const dir = path.join(tmp, 'build-options');
  const env = { ...userEnv, BUILD_DIR: dir };
  const cache = () => fs.readFileSync(path.join(dir, 'CMakeCache.txt'), 'utf8');
  const build = (...options) => run('bash', [path.join(root, 'tools', 'build.sh'), ...options], root, env);
  build('-DBUSINESS_ADDONS=OFF', '-DBUSINESS_TESTS=OFF', '-DBUSINESS_BENCH=OFF', '-DCMAKE_BUILD_TYPE=Debug');
  assert.match(cache(), /^CMAKE_BUILD_TYPE:STRING=Debug$/m);
  build('-DCMAKE_BUILD_TYPE=Release');
  assert.match(cache(), /^CMAKE_BUILD_TYPE:STRING=Release$/m);
  assert.match(cache(), /^BUSINESS_TESTS:BOOL=OFF$/m, 'earlier options stay');
  const before = fs.statSync(path.join(dir, 'CMakeCache.txt')).mtimeMs;
  assert.doesNotMatch(build(), /Configuring done/);
  assert.strictEqual(fs.statSync(path.join(dir, 'CMakeCache.txt')).mtimeMs, before);
});

test('tools/build.sh starts afresh in a build folder that another source folder configured', () => {
  // A project of one target that notes the source folder it was built from.
  const first = path.join(tmp, 'first');
  fs.mkdirSync(path.join(first, 'tools'), { recursive: true });
  fs.copyFileSync(path.join(root, 'tools', 'build.sh'), path.join(first, 'tools', 'build.sh'));
  fs.writeFileSync(path.join(first, 'CMakeLists.txt'), `cmake_minimum_required(VERSION 3.20)
project(moved NONE)
add_custom_target(from ALL COMMAND \${CMAKE_COMMAND} -E echo \${CMAKE_SOURCE_DIR} > from.txt)
`);
  const build = (dir, ...options) => run('bash', [path.join(dir, 'tools', 'build.sh'), ...options], tmp);
  const builtFrom = (dir) => fs.readFileSync(path.join(dir, 'build', 'from.txt'), 'utf8').trim();
  build(first, '-DCMAKE_BUILD_TYPE=Release');
  assert.strictEqual(builtFrom(first), first);
  // A copy while the first folder stays (as the install step runs: with options), then a
  // renamed folder (as a clone's build runs: without).
  const copy = path.join(tmp, 'copy');
  fs.cpSync(first, copy, { recursive: true });
  build(copy, '-DCMAKE_BUILD_TYPE=Release');
  assert.strictEqual(builtFrom(copy), copy);
  const renamed = path.join(tmp, 'renamed');
  fs.renameSync(first, renamed);
  build(renamed);
  assert.strictEqual(builtFrom(renamed), renamed);
  assert.match(fs.readFileSync(path.join(renamed, 'build', 'CMakeCache.txt'), 'utf8'),
    new RegExp(`^CMAKE_HOME_DIRECTORY:INTERNAL=${renamed}$`, 'm'));
});

test('npm run demo builds the two add-ons, and no test or benchmark program', { timeout: 600000 }, () => {
  // The demo's build command, as package.json gives it, into a folder of its own; its run of the
  // example is the example test's.
  const [build, example] = require(path.join(root, 'package.json')).scripts.demo.split(' && ');
  assert.strictEqual(example, 'node examples/print-receipt.js');
  const dir = path.join(tmp, 'demo-build');
  run('sh', ['-c', build], root, { ...userEnv, BUILD_DIR: dir });
  for (const addon of ['business.node', 'addon.node']) assert.ok(fs.existsSync(path.join(dir, addon)), addon);
  const programs = (folder) => fs.readdirSync(path.join(root, folder))
    .filter((f) => /^(test|bench)_.*\.cpp$/.test(f)).map((f) => path.join(folder, path.basename(f, '.cpp')));
  const unwanted = [...programs('tests/native'), ...programs('bench'), 'tests/js/pty_relay'];
  assert.ok(unwanted.length > 20);
  assert.deepStrictEqual(unwanted.filter((p) => fs.existsSync(path.join(dir, p))), []);
});

test('ctest runs the two 4 GiB print jobs alone, and every script file', (t) => {
  const buildDir = path.dirname(require('./addon').businessPath());
  if (!fs.existsSync(path.join(buildDir, 'CTestTestfile.cmake'))) return t.skip('no ctest tree beside the add-on');
  const listed = JSON.parse(run('ctest', ['--test-dir', buildDir, '--show-only=json-v1'], root)).tests;
  const serial = listed.filter((entry) => (entry.properties || []).some((p) => p.name === 'RUN_SERIAL' && p.value))
    .map((entry) => entry.name);
  assert.deepStrictEqual(serial.sort(), ['Spooler.JobPast4GiBKeepsItsWholeLength', 'js.printing']);
  const scriptFiles = listed.filter((entry) => /^js(\.|$)/.test(entry.name))
    .flatMap((entry) => entry.command.slice(2).map((f) => path.basename(f)));
  const onDisk = fs.readdirSync(__dirname).filter((f) => /\.test\.[cm]?js$/.test(f));
  assert.deepStrictEqual(scriptFiles.sort(), onDisk.sort());
});
