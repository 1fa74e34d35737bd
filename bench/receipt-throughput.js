'use strict';
// Receipts through the add-on, from a script, as ratios against references timed in the same run:
//   node bench/receipt-throughput.js [calls per run] [runs]
// The add-on exposes no QR encoder, so libqrencode's encoding of the receipt's QR text (the floor)
// is timed by the native benchmark (build/bench/bench_receipt, case BM_QrEncodeFloor), run right
// after the script's own runs; the ratio divides the two medians.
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

// Median microseconds per call of fn over `runs` runs of n calls, after a warm-up.
function time(n, fn) {
  let bytes = 0;
  for (let i = 0; i < Math.ceil(n / 4); i++) bytes += fn().length;
  const perCall = [];
  for (let r = 0; r < runs; r++) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < n; i++) bytes += fn().length;
    perCall.push(Number(process.hrtime.bigint() - start) / 1e3 / n);
  }
  if (!bytes) throw new Error('no output');
  perCall.sort((a, b) => a - b);
  return perCall[Math.floor(perCall.length / 2)];
}

const s = sampleLike();
const noLogo = time(calls, () => business.generateEscPosCommands(s.template, s.data, 80));
const withLogo = time(calls, () => business.generateEscPosCommands(s.template, s.data, 80, s.logo));
const big = bigTextElement();
const bigCalls = Math.max(5, Math.ceil(calls / 100));
const text = time(bigCalls, () => business.generateEscPosCommands(big.template, big.data, 80));
const mb = Buffer.byteLength(big.template) / 1e6;

console.log(`sample-like receipt (60-character QR text), no logo: ${noLogo.toFixed(1)} µs`);
console.log(`the same with the sample logo:                     ${withLogo.toFixed(1)} µs ` +
  `(${(withLogo / noLogo).toFixed(2)}x without)`);
console.log(`one text element of ${mb.toFixed(2)} MB:                  ${(text / 1e3).toFixed(2)} ms ` +
  `(${(mb / (text / 1e6)).toFixed(0)} MB/s)`);

const run = spawnSync(nativeBench, ['--benchmark_filter=BM_QrEncodeFloor$', '--benchmark_format=json',
  `--benchmark_repetitions=${runs}`, '--benchmark_report_aggregates_only=true'], { encoding: 'utf8' });
if (run.status !== 0) {
  console.log(`(no floor: ${nativeBench} did not run${run.error ? ': ' + run.error.message : ''})`);
  process.exit(0);
}
const median = JSON.parse(run.stdout).benchmarks.find((b) => b.aggregate_name === 'median');
const floor = median.real_time * { ns: 1e-3, us: 1, ms: 1e3 }[median.time_unit];
console.log(`libqrencode encoding the QR text (floor):         ${floor.toFixed(1)} µs`);
console.log(`receipt / floor: ${(noLogo / floor).toFixed(2)} (no logo), ${(withLogo / floor).toFixed(2)} (logo)`);
