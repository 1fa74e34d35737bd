'use strict';
// The README's main job: the sample receipt script runs and shows the receipt.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const path = require('path');
const fs = require('fs');

test('the sample receipt script writes and shows the receipt', () => {
  const script = path.join(__dirname, '..', '..', 'examples', 'print-receipt.js');
  const run = spawnSync(process.execPath, [script], { encoding: 'utf8', env: process.env });
  assert.strictEqual(run.status, 0, run.stderr);
  for (const text of ['老街茶馆', '西湖龙井', '合计', '谢谢惠顾', '-- cut --']) assert.ok(run.stdout.includes(text), text);
  const written = fs.readFileSync(path.join(__dirname, '..', '..', 'examples', 'out', 'receipt.bin'));
  assert.deepStrictEqual(written.subarray(0, 2), Buffer.from([0x1b, 0x40]));
  assert.deepStrictEqual(written.subarray(written.length - 4), Buffer.from([0x1d, 0x56, 0x42, 0x00]));
});
