'use strict';
// index.d.ts as TypeScript users see it, with and without Node's own types (tsc --noEmit; the
// users in types/ also hold the mistakes that the types must refuse).
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const path = require('path');

const root = path.join(__dirname, '..', '..');
const tsc = path.join(root, 'node_modules', 'typescript', 'bin', 'tsc');

for (const [name, project] of [
  ['without @types/node', 'tsconfig.json'],
  ['with @types/node, CommonJS and ES module users', 'tsconfig.node.json'],
]) {
  test(`the types check a TypeScript user ${name}`, () => {
    const run = spawnSync(process.execPath, [tsc, '--noEmit', '-p', path.join(__dirname, 'types', project)], {
      encoding: 'utf8',
    });
    assert.strictEqual(run.status, 0, run.stdout + run.stderr);
  });
}
