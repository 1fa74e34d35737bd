'use strict';
// The README's main job: the sample receipt script runs and shows the receipt, as ESC/POS and for
// network printers.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const path = require('path');
const fs = require('fs');

const examples = path.join(__dirname, '..', '..', 'examples');

test('the sample receipt script writes and shows the receipt', () => {
  const script = path.join(examples, 'print-receipt.js');
  const run = spawnSync(process.execPath, [script], { encoding: 'utf8', env: process.env });
  assert.strictEqual(run.status, 0, run.stderr);
  for (const text of ['老街茶馆', '西湖龙井', '合计', '谢谢惠顾', '-- cut --']) assert.ok(run.stdout.includes(text), text);
  const written = fs.readFileSync(path.join(examples, 'out', 'receipt.bin'));
  assert.deepStrictEqual(written.subarray(0, 2), Buffer.from([0x1b, 0x40]));
  assert.deepStrictEqual(written.subarray(written.length - 4), Buffer.from([0x1d, 0x56, 0x42, 0x00]));

  // The shop's name is a large, bold, centred line of the template.
  const yly = fs.readFileSync(path.join(examples, 'out', 'receipt.yly.txt'), 'utf8');
  assert.ok(yly.startsWith('<FB><FS><center>老街茶馆 Old Street Tea</center></FS></FB>'), yly);
  assert.ok(yly.includes('<BR3>20261231001</BR3>'), yly);
  const xml = fs.readFileSync(path.join(examples, 'out', 'receipt.xml'), 'utf8');
  assert.ok(xml.startsWith('<?xml version="1.0" encoding="utf-8"?>\n<model>\n'), xml);
  assert.ok(xml.includes('\n<text align="C" chfont="L" bold="TRUE">老街茶馆 Old Street Tea</text>\n'), xml);
  assert.ok(xml.endsWith('<cutpaper/>\n</model>\n'), xml);
  const lint = spawnSync('xmllint', ['--noout', '-'], { input: xml, encoding: 'utf8' });
  assert.strictEqual(lint.status, 0, lint.stderr);
  for (const shown of [yly, xml]) assert.ok(run.stdout.includes(shown), 'the markup is shown');
});
