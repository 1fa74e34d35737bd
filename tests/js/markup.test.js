'use strict';
// generateWifiCommands and generateBarcodeWithPlatformType as a script calls them.
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('child_process');
const { Business } = require('./addon').load();

// An XML document as libxml2's reader sees it: well-formed, or the reader's complaint.
function assertWellFormed(xml) {
  const run = spawnSync('xmllint', ['--noout', '-'], { input: xml, encoding: 'utf8' });
  assert.strictEqual(run.error, undefined, 'xmllint (libxml2-utils) is needed');
  assert.strictEqual(run.status, 0, run.stderr + xml);
}

const b = new Business();
const separator = '[{"type": "separator"}]';
const barcode = (text) => JSON.stringify([{ type: 'barcode', elements: [{ rule: text }] }]);
const text = (rule) => JSON.stringify([{ type: 'text', elements: [{ rule }] }]);

test('the platform number selects the markup', () => {
  const cases = [
    [0, '-'.repeat(32) + '\n'],
    [1, '-'.repeat(32) + '<BR>'],
    [2, '-'.repeat(32) + '<BR>'],
    [3, '-'.repeat(32)],
    [-2, ''],
  ];
  for (const [platform, expected] of cases) {
    assert.strictEqual(b.generateWifiCommands(separator, '{}', 58, platform), expected, String(platform));
  }
  const xml = b.generateWifiCommands(separator, '{}', 58, -1);
  assert.ok(xml.startsWith('<?xml version="1.0" encoding="utf-8"?>\n<model>\n'), xml);
  assert.ok(xml.includes(`<text>${'-'.repeat(32)}</text>\n<cutpaper/>\n</model>\n`), xml);
  assertWellFormed(xml);
});

test('numbers are converted to 32-bit integers', () => {
  assert.strictEqual(b.generateWifiCommands(separator, '{}', 58.9, 0.7), '-'.repeat(32) + '\n');
  assert.strictEqual(b.generateWifiCommands(separator, '{}', 2 ** 32 + 58, 2 ** 32 + 1), '-'.repeat(32) + '<BR>');
  assert.strictEqual(b.generateWifiCommands(separator, '{}', 80, NaN), '-'.repeat(48) + '\n');
  assert.strictEqual(b.generateBarcodeWithPlatformType(2 ** 32, '62'), 'M01');
});

test('data that is no JSON object gives an empty string', () => {
  for (const data of ['[]', 'x', '', 'null']) {
    for (const platform of [0, 1, 2, 3, -1]) assert.strictEqual(b.generateWifiCommands(separator, data, 80, platform), '');
  }
});

test('FeiE barcodes hold the printer command bytes', () => {
  const out = b.generateWifiCommands(barcode('ABC'), '{}', 80, 2);
  const head = [0x1b, 0x61, 0x01, 0x1d, 0x48, 0x32, 0x1d, 0x68, 0x40, 0x1d, 0x77, 0x02, 0x1d, 0x6b, 0x49, 0x05];
  assert.strictEqual(out, String.fromCharCode(...head) + '{BABC');
  assert.strictEqual(out.length, 21);
});

test('zero bytes of a FeiE barcode command stay in the string', () => {
  // Sixteen digits go in code set C: the pair 00 is the byte 00.
  const out = b.generateWifiCommands(barcode('0000000000001234'), '{}', 80, 2);
  const data = [0x7b, 0x43, 0, 0, 0, 0, 0, 0, 12, 34];
  assert.strictEqual(out.slice(15), String.fromCharCode(0x0a, ...data));
});

test('texts keep their characters', () => {
  assert.strictEqual(b.generateWifiCommands(text('老街茶馆'), '{}', 80, 0), '老街茶馆\n');
  const xml = b.generateWifiCommands(text('茶 & <b>'), '{}', 80, -1);
  assert.ok(xml.includes('<text>茶 &amp; &lt;b&gt;</text>\n'), xml);
  assertWellFormed(xml);
});

test('barcode texts in base 62', () => {
  assert.strictEqual(b.generateBarcodeWithPlatformType(0, '0'), 'M');
  assert.strictEqual(b.generateBarcodeWithPlatformType(0, '123456789'), 'MxK0m8');
  assert.strictEqual(b.generateBarcodeWithPlatformType(0, '-1'), 'Mfyha61AhGYl');
  assert.strictEqual(b.generateBarcodeWithPlatformType(1, '62'), '');
  assert.strictEqual(b.generateBarcodeWithPlatformType(-1, '62'), '');
});

test('argument checks', () => {
  const lengthError = { name: 'TypeError', message: 'params length error' };
  const typeError = { name: 'TypeError', message: 'error params' };
  assert.throws(() => b.generateWifiCommands(separator, '{}', 80), lengthError);
  // Too few arguments wins over wrong types.
  assert.throws(() => b.generateWifiCommands(1, 2, 3), lengthError);
  for (const args of [[1, '{}', 80, 0], [separator, null, 80, 0], [separator, '{}', '80', 0],
    [separator, '{}', 80, '0'], [new String(separator), '{}', 80, 0], [separator, '{}', 80, undefined]]) {
    assert.throws(() => b.generateWifiCommands(...args), typeError, String(args));
  }
  assert.throws(() => b.generateBarcodeWithPlatformType(0), lengthError);
  assert.throws(() => b.generateBarcodeWithPlatformType(), lengthError);
  assert.throws(() => b.generateBarcodeWithPlatformType('62', 0), typeError);
  assert.throws(() => b.generateBarcodeWithPlatformType(0, 62), typeError);
  assert.throws(() => b.generateBarcodeWithPlatformType(new Number(0), '62'), typeError);
  // Arguments beyond those read are ignored.
  assert.strictEqual(b.generateBarcodeWithPlatformType(0, '62', 'extra'), 'M01');
});
