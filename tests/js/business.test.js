'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { Business } = require('./addon').load();

const METHODS = ['generateEscPosCommands', 'generateWifiCommands', 'generateOpenMoneyBoxCommand',
  'generateBarcodeWithPlatformType', 'GetDeviceList', 'DisConnect', 'PrintRaw', 'ConnectComScale',
  'getScaleConnectStatus', 'getComScaleWeight', 'onOpenTouchBoard'];

test('the module exports the Business class', () => {
  assert.strictEqual(typeof Business, 'function');
  assert.strictEqual(Business.name, 'Business');
});

test('Business cannot be called without new', () => {
  assert.throws(() => Business(), {
    name: 'TypeError',
    message: "Class constructors cannot be invoked without 'new'",
  });
});

test('constructor arguments are ignored', () => {
  assert.ok(new Business(1, 2) instanceof Business);
});

test('methods are neither enumerable nor replaceable', () => {
  assert.deepStrictEqual(Object.keys(Business.prototype), []);
  // Registered in the documented order.
  assert.deepStrictEqual(Object.getOwnPropertyNames(Business.prototype).filter((n) => n !== 'constructor'), METHODS);
  for (const name of METHODS) {
    const d = Object.getOwnPropertyDescriptor(Business.prototype, name);
    assert.ok(d, name);
    assert.strictEqual(typeof d.value, 'function');
    assert.deepStrictEqual([d.writable, d.enumerable, d.configurable], [false, false, false], name);
  }
  const b = new Business();
  const original = b.generateOpenMoneyBoxCommand;
  // Assignment to a non-writable inherited property is ignored outside strict mode, throws inside.
  assert.throws(() => { b.generateOpenMoneyBoxCommand = () => 'replaced'; }, TypeError);
  assert.strictEqual(b.generateOpenMoneyBoxCommand, original);
});

test('generateOpenMoneyBoxCommand returns a fresh drawer-kick Buffer', () => {
  const b = new Business();
  const expected = Buffer.from([0x1b, 0x70, 0x00, 0x3c, 0x78]);
  const first = b.generateOpenMoneyBoxCommand();
  const second = b.generateOpenMoneyBoxCommand('x', 3);
  assert.ok(Buffer.isBuffer(first));
  assert.deepStrictEqual(first, expected);
  assert.deepStrictEqual(second, expected);
  assert.notStrictEqual(first, second);
  first[0] = 0;
  assert.deepStrictEqual(b.generateOpenMoneyBoxCommand(), expected);
});
