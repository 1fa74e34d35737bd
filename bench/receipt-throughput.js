'use strict';
// Receipts through the add-on, from a script, as ratios against references timed in the same run:
//   node bench/receipt-throughput.js [calls per run] [runs]
// The add-on exposes no QR encoder, so libqrencode's encoding of the receipt's QR text (the floor)
// is timed by the native benchmark (build/bench/bench_receipt, case BM_QrEncodeFloor), run in turns
// with the script's own runs.
const path = require('path');
const { spawnSync } = require('child_process');
const { sampleLike, bigTextElement } = require('./inputs');

const build = path.join(__dirname, '..', 'build');
const addon = process.env.BUSINESS_ADDON || path.join(build, 'business.node');
const nativeBench = process.env.BUSINESS_BENCH || path.join(build, 'bench', 'bench_receipt');
const { Business } = require(addon);

const calls = Number(process.argv[2] || 2000);
const runs = Number(process.argv[3] || 7);
const business = new Business();

// Microseconds per call of fn over n calls, after a warm-up of a quarter as many.
function time(n, fn) {
  let bytes = 0;
  for (let i = 0; i < Math.ceil(n / 4); i++) bytes += fn().length;
  const start = process.hrtime.bigint();
  for (let i = 0; i < n; i++) bytes += fn().length;
  if (!bytes) throw new Error('no output');
  return Number(process.hrtime.bigint() - start) / 1e3 / n;
}

// libqrencode's time for the QR text, from one short run of the native benchmark; null without it.
function floorOnce() {
  const run = spawnSync(nativeBench, ['--benchmark_filter=BM_QrEncodeFloor$', '--benchmark_format=json',
    '--benchmark_min_time=0.2'], { encoding: 'utf8' });
  if (run.status !== 0) return null;
  const b = JSON.parse(run.stdout).benchmarks[0];
  return b.real_time * { ns: 1e-3, us: 1, ms: 1e3 }[b.time_unit];
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const s = sampleLike();
const noLogo = () => business.generateEscPosCommands(s.template, s.data, 80);
const withLogo = () => business.generateEscPosCommands(s.template, s.data, 80, s.logo);
// Receipts and floor in turns, so that both see the same load on the machine; the ratios are
// taken turn by turn and their median reported.
const turns = [];
for (let r = 0; r < runs; r++) {
  const floor = floorOnce();
  // The first loop after the native run is slower, whichever it is (the processor settles back
  // on the script): one untimed loop takes that.
  time(calls, noLogo);
  turns.push({ floor, noLogo: time(calls, noLogo), withLogo: time(calls, withLogo) });
}
const big = bigTextElement();
const bigCalls = Math.max(5, Math.ceil(calls / 100));
const text = time(bigCalls, () => business.generateEscPosCommands(big.template, big.data, 80));
const mb = Buffer.byteLength(big.template) / 1e6;

const us = (x) => `${x.toFixed(1)} µs`;
console.log(`sample-like receipt (60-character QR text), no logo: ${us(median(turns.map((t) => t.noLogo)))}`);
console.log(`the same with the sample logo:                     ${us(median(turns.map((t) => t.withLogo)))} ` +
  `(${median(turns.map((t) => t.withLogo / t.noLogo)).toFixed(2)}x without)`);
console.log(`one text element of ${mb.toFixed(2)} MB:                  ${(text / 1e3).toFixed(2)} ms ` +
  `(${(mb / (text / 1e6)).toFixed(0)} MB/s)`);
if (turns.some((t) => t.floor === null)) {
  console.log(`(no floor: ${nativeBench} did not run)`);
} else {
  console.log(`libqrencode encoding the QR text (floor):         ${us(median(turns.map((t) => t.floor)))}`);
  console.log(`receipt / floor: ${median(turns.map((t) => t.noLogo / t.floor)).toFixed(2)} (no logo), ` +
    `${median(turns.map((t) => t.withLogo / t.floor)).toFixed(2)} (logo)`);
}
