'use strict';
// Receipts per second for the sample receipt through the add-on, from a script:
// node bench/receipt-throughput.js [calls per run] [runs]. Prints the median of the runs.
const fs = require('fs');
const path = require('path');

const addon = process.env.BUSINESS_ADDON || path.join(__dirname, '..', 'build', 'business.node');
const { Business } = require(addon);
const read = (f) => fs.readFileSync(path.join(__dirname, '..', 'examples', f));
const template = read('receipt-template.json').toString('utf8');
const data = read('receipt-data.json').toString('utf8');
const logo = read('logo.png');

const calls = Number(process.argv[2] || 2000);
const runs = Number(process.argv[3] || 7);
const business = new Business();

function run(n, picture) {
  const start = process.hrtime.bigint();
  let bytes = 0;
  for (let i = 0; i < n; i++) {
    bytes += (picture ? business.generateEscPosCommands(template, data, 80, logo)
      : business.generateEscPosCommands(template, data, 80)).length;
  }
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (!bytes) throw new Error('no output');
  return n / seconds;
}

for (const picture of [true, false]) {
  run(Math.ceil(calls / 4), picture);  // warm-up
  const rates = Array.from({ length: runs }, () => run(calls, picture)).sort((a, b) => a - b);
  const median = rates[Math.floor(rates.length / 2)];
  console.log(`sample receipt${picture ? ' with logo' : ''}: ${median.toFixed(0)} receipts/s ` +
    `(median of ${runs} runs of ${calls}; ${(1e6 / median).toFixed(1)} µs each)`);
}
