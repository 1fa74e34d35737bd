'use strict';
// Work that follows what is printed, and the bounds of oversized calls, through the add-on:
//   node bench/bounded-work.js [--reps=3] [--only=name,name] [--timeout=180] [--list]
// Every call runs in a child process of its own (under prlimit --as=8000000000 and /usr/bin/time -v
// where they exist), one at a time, so that each peak resident size is that call's alone. Ratios are
// taken between the two sides of a case timed in turns in the same run, repetition by repetition,
// and their median reported. Times are those of the call alone (it parses the JSON texts); peaks
// are of the whole child, Node and the data text included, shown beside a child that makes the
// same data and prints the template []. GB here is 10^9 bytes.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawn, spawnSync } = require('child_process');

const addon = process.env.BUSINESS_ADDON || path.join(__dirname, '..', 'build', 'business.node');

const opts = { reps: 3, only: '', timeout: 180, list: false };
for (const arg of process.argv.slice(2)) {
  const m = /^--(reps|only|timeout|list)(?:=(.*))?$/.exec(arg);
  if (!m) {
    console.error(`unknown argument ${arg}\nusage: node bench/bounded-work.js [--reps=3] [--only=name,name] ` +
      '[--timeout=180] [--list]');
    process.exit(2);
  }
  opts[m[1]] = m[1] === 'only' ? m[2] || '' : m[1] === 'list' ? true : Number(m[2]);
}
if (!(opts.reps >= 1) || !(opts.timeout > 0)) {
  console.error('--reps and --timeout take positive numbers');
  process.exit(2);
}

const AS_LIMIT = 8000000000;
const MB50 = 50000000;
const items = (n, type) => JSON.stringify(Array.from({ length: n }, () => ({ type, elements: [{ key: 'q' }] })));

// expect: 'repeat' — N items are the 1-item output with the item's bytes inserted N - 1 times;
// 'empty' — "" on both sides.
const ratioCases = [
  { name: 'receipt-barcode', what: 'receipt, N barcode items of 50 MB', type: 'barcode', platform: null, expect: 'repeat' },
  { name: 'receipt-qrcode', what: 'receipt, N qrcode items of 50 MB', type: 'qrcode', platform: null, expect: 'repeat',
    stderrPerItem: 'Failed to encode the input data: Input data too large' },
  { name: 'wifi-text-p3', what: 'platform 3, N text items of 50 MB', type: 'text', platform: 3, expect: 'repeat' },
  { name: 'wifi-text-p0', what: 'YLY, N text items of 50 MB', type: 'text', platform: 0, expect: 'empty' },
  { name: 'wifi-text-p-1', what: 'XML model, N text items of 50 MB', type: 'text', platform: -1, expect: 'empty' },
  { name: 'wifi-barcode-p1', what: '365, N barcode items of 50 MB', type: 'barcode', platform: 1, expect: 'repeat' },
].map((c) => ({ ...c, kind: 'ratio', qBytes: MB50, small: 20, large: 300, goal: 1.5 }));

// Two elements of 10,000 placeholders each: 2 GB of text from 100 kB of data.
const rules200k = JSON.stringify([{ type: 'text', elements: [0, 1].map(() =>
  ({ rule: '{{q}}'.repeat(10000), style: { width: '0.5' } })) }]);
// A 1-character column beside a wide one: 60 MB of data become 60 million lines.
const narrow = JSON.stringify([{ type: 'text', elements: [
  { rule: 'x', style: { width: '0.979' } }, { key: 'q', style: { width: '0.021' } }] }]);

const boundCases = [
  { name: 'yly-200kB-rules', what: 'YLY, 200 kB of rules over 100 kB of data', template: rules200k, qBytes: 100000,
    platform: 0, expect: { empty: true }, goal: { s: 3, gb: 1.2 } },
  { name: 'xml-200kB-rules', what: 'XML model, 200 kB of rules over 100 kB of data', template: rules200k,
    qBytes: 100000, platform: -1, expect: { empty: true }, goal: { s: 3, gb: 1.2 } },
  { name: 'receipt-60MB-column', what: 'receipt, 60 MB in a 1-character column', template: narrow, qBytes: 60000000,
    platform: null, expect: { threw: 'TypeError: error result' }, goal: { gb: 3.2 } },
].map((c) => ({ ...c, kind: 'bound' }));

const filters = opts.only.split(',').filter(Boolean);
const selected = [...ratioCases, ...boundCases].filter((c) => !filters.length || filters.some((f) => c.name.includes(f)));
if (opts.list) {
  for (const c of [...ratioCases, ...boundCases]) console.log(`${c.name.padEnd(20)} ${c.what}`);
  process.exit(0);
}
if (!selected.length) {
  console.error(`no case matches ${opts.only} (--list shows them)`);
  process.exit(2);
}
if (!fs.existsSync(addon)) {
  console.error(`${addon} is missing: build it (BUILD_TARGETS='business addon' bash tools/build.sh) or set BUSINESS_ADDON`);
  process.exit(2);
}

// The child: makes the data, times the one call, keeps the output in a file when asked.
const CHILD = `'use strict';
const fs = require('fs');
const job = JSON.parse(fs.readFileSync(process.argv[1], 'utf8'));
const business = new (require(job.addon).Business)();
const data = JSON.stringify({ q: 'a'.repeat(job.qBytes) });
let out = null;
let threw = null;
const start = process.hrtime.bigint();
try {
  out = job.platform === null ? business.generateEscPosCommands(job.template, data, 80)
    : business.generateWifiCommands(job.template, data, 80, job.platform);
} catch (e) {
  threw = (e && e.constructor ? e.constructor.name : typeof e) + ': ' + (e && e.message);
}
const ms = Number(process.hrtime.bigint() - start) / 1e6;
let saved = false;
if (job.save && out !== null && out.length <= job.saveMax) {
  fs.writeFileSync(job.save, out);
  saved = true;
}
const res = { ms, threw, saved, maxRssKB: process.resourceUsage().maxRSS,
  output: out === null ? null : typeof out === 'string' ? 'string' : 'bytes', length: out === null ? 0 : out.length };
process.stdout.write('\\n' + JSON.stringify(res) + '\\n');
`;

const haveTime = fs.existsSync('/usr/bin/time');
const havePrlimit = spawnSync('prlimit', ['--version'], { stdio: 'ignore' }).status === 0;
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'bounded-work-'));
let seq = 0;
let running = null;

// Ctrl-C reaches only this process: the child runs in its own process group.
process.on('SIGINT', () => {
  if (running) try { process.kill(-running.pid, 'SIGKILL'); } catch (e) { /* already gone */ }
  fs.rmSync(tmp, { recursive: true, force: true });
  process.exit(130);
});

function runChild(job) {
  const id = seq++;
  const jobFile = path.join(tmp, `job-${id}.json`);
  const timeFile = path.join(tmp, `time-${id}.txt`);
  fs.writeFileSync(jobFile, JSON.stringify({ addon, saveMax: 256 << 20, ...job }));
  const argv = [];
  if (haveTime) argv.push('/usr/bin/time', '-v', '-o', timeFile);
  if (havePrlimit) argv.push('prlimit', `--as=${AS_LIMIT}`);
  argv.push(process.execPath, '-e', CHILD, jobFile);
  return new Promise((resolve) => {
    const child = spawn(argv[0], argv.slice(1), { detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
    running = child;
    let stdout = '';
    let stderr = '';
    let timedOut = false;
    child.stdout.on('data', (b) => { stdout += b; });
    child.stderr.on('data', (b) => { if (stderr.length < 1 << 20) stderr += b; });
    // The whole group: /usr/bin/time would leave Node running on its own SIGTERM.
    const timer = setTimeout(() => {
      timedOut = true;
      try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* already gone */ }
    }, opts.timeout * 1000);
    child.on('close', (code, signal) => {
      clearTimeout(timer);
      running = null;
      const lines = stdout.trim().split('\n');
      let res = null;
      try { res = JSON.parse(lines[lines.length - 1]); } catch (e) { /* the child died before its line */ }
      let rssKB = res ? res.maxRssKB : null;
      if (haveTime && fs.existsSync(timeFile)) {
        const m = /Maximum resident set size \(kbytes\): (\d+)/.exec(fs.readFileSync(timeFile, 'utf8'));
        if (m) rssKB = Number(m[1]);
      }
      const errLines = stderr.split('\n').filter(Boolean);
      resolve({ ...(res || {}), ok: !!res, timedOut, code, signal, rssKB, errLines });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const sec = (ms) => (ms < 100 ? `${ms.toFixed(1)} ms` : `${(ms / 1e3).toFixed(ms < 1e4 ? 2 : 1)} s`);
const gb = (kB) => (kB === null || kB === undefined ? '?' : `${(kB * 1024 / 1e9).toFixed(2)} GB`);
const progress = (s) => process.stderr.write(`  ${s}\n`);

// Why a child gave no figure.
function failure(r) {
  if (r.timedOut) return `timed out after ${opts.timeout} s`;
  if (!r.ok) return `died (${r.signal || 'exit ' + r.code}): ${r.errLines.slice(-1)[0] || 'no message'}`;
  return null;
}

// outN is out1 with the item's bytes (out2 less out1) inserted N - 1 times at one place.
function repeats(o1, o2, on, n) {
  const L = o2.length - o1.length;
  if (L < 0 || on.length !== o1.length + (n - 1) * L) return false;
  let s = 0;
  while (s < o1.length && o1[o1.length - 1 - s] === o2[o2.length - 1 - s]) s++;
  const k = o1.length - s;
  if (!o1.subarray(0, k).equals(o2.subarray(0, k))) return false;
  const item = o2.subarray(k, k + L);
  return Buffer.concat([o1.subarray(0, k), ...Array(n - 1).fill(item), o1.subarray(k)]).equals(on);
}

const baselines = new Map();
async function baseline(c) {
  const key = `${c.qBytes}:${c.platform === null ? 'escpos' : 'wifi'}`;
  if (!baselines.has(key)) {
    const runs = [];
    for (let r = 0; r < opts.reps; r++) {
      runs.push(await runChild({ template: '[]', qBytes: c.qBytes, platform: c.platform === null ? null : 0 }));
    }
    const good = runs.filter((x) => !failure(x));
    const b = {
      label: `${c.qBytes / 1e6} MB of data, template [], ${c.platform === null ? 'receipt' : 'markup'}`,
      ms: good.length ? median(good.map((x) => x.ms)) : null,
      rssKB: good.length ? Math.max(...good.map((x) => x.rssKB)) : null,
    };
    console.log(`baseline (${b.label}): call ${b.ms === null ? '?' : sec(b.ms)}, peak ${gb(b.rssKB)}`);
    baselines.set(key, b);
  }
  return baselines.get(key);
}

async function ratioCase(c) {
  const base = await baseline(c);
  const job = (n, save) => ({ template: items(n, c.type), qBytes: c.qBytes, platform: c.platform, save });
  const file = (n) => path.join(tmp, `${c.name}-${n}.out`);
  const problems = [];
  const checkRun = (n, r) => {
    const f = failure(r);
    if (f) return f;
    if (r.threw) problems.push(`N=${n} threw ${r.threw}`);
    if (c.expect === 'empty' && r.length !== 0) problems.push(`N=${n} gave ${r.length} characters, not ""`);
    if (c.stderrPerItem) {
      const hits = r.errLines.filter((l) => l === c.stderrPerItem).length;
      if (hits !== n || r.errLines.length !== n) problems.push(`N=${n}: ${r.errLines.length} stderr lines, ${hits} expected ones`);
    }
    return null;
  };
  // The 1- and 2-item outputs give the bytes of one item.
  const few = {};
  if (c.expect === 'repeat') {
    for (const n of [1, 2]) {
      const r = await runChild(job(n, file(n)));
      const f = checkRun(n, r);
      if (f) problems.push(`N=${n} ${f}`);
      few[n] = r;
    }
  }
  const sides = { [c.small]: [], [c.large]: [] };
  const dead = {};
  for (let rep = 0; rep < opts.reps; rep++) {
    for (const n of rep % 2 ? [c.large, c.small] : [c.small, c.large]) {
      if (dead[n]) continue;
      const r = await runChild(job(n, rep === 0 ? file(n) : null));
      const f = checkRun(n, r);
      const errs = c.stderrPerItem ? `, ${r.errLines.length} stderr lines` : '';
      progress(`${c.name} N=${n} (${rep + 1}/${opts.reps}): ${f || `${sec(r.ms)}, ${gb(r.rssKB)}, ${r.length} ${r.output}${errs}`}`);
      if (f) {
        dead[n] = { text: f, rep, timedOut: r.timedOut };
        if (!r.timedOut) problems.push(`N=${n} ${f}`);
      } else {
        sides[n].push({ ...r, rep });
      }
    }
  }
  const s = sides[c.small];
  const l = sides[c.large];
  // A side that timed out (and is skipped after) counts as the timeout: the ratio is then a lower bound.
  const at = (n, rep) => {
    const x = sides[n].find((y) => y.rep === rep);
    if (x) return { ms: x.ms, bound: false };
    if (dead[n] && dead[n].rep <= rep && dead[n].timedOut) return { ms: opts.timeout * 1e3, bound: true };
    return null;
  };
  const byRep = [];
  for (let rep = 0; rep < opts.reps; rep++) {
    const a = at(c.small, rep) || (s.length ? { ms: median(s.map((y) => y.ms)), bound: false } : null);
    const b = at(c.large, rep);
    if (a && b && !a.bound) byRep.push({ v: b.ms / a.ms, bound: b.bound });
  }
  let ratio = null;
  let ratioText = 'n/a';
  if (byRep.length) {
    ratio = median(byRep.map((x) => x.v));
    ratioText = `${byRep.some((x) => x.bound) ? '>= ' : ''}${ratio.toFixed(2)}`;
  }
  // What the outputs should be.
  let check = '';
  if (c.expect === 'repeat' && few[1] && few[1].saved && few[2] && few[2].saved) {
    const o1 = fs.readFileSync(file(1));
    const o2 = fs.readFileSync(file(2));
    const item = o2.length - o1.length;
    const seen = [];
    const unchecked = [];
    for (const n of [c.small, c.large]) {
      const first = sides[n].find((x) => x.rep === 0);
      if (!first) { unchecked.push(n); continue; }
      if (!first.saved) { problems.push(`N=${n} output not kept (${first.length})`); continue; }
      if (!repeats(o1, o2, fs.readFileSync(file(n)), n)) problems.push(`N=${n} is not head + ${n} x item + tail`);
      else seen.push(n);
    }
    check = o2.length === 0 && seen.length === 2 ? 'all outputs empty'
      : `item ${item} B, head+tail ${o1.length - item} B${seen.length ? `, N=${seen.join(',')} repeat it` : ''}` +
        `${unchecked.length ? `, N=${unchecked.join(',')} not checked (no output)` : ''}`;
  } else if (c.expect === 'empty') {
    check = 'both ""';
  }
  const peak = (xs) => (xs.length ? Math.max(...xs.map((x) => x.rssKB)) : null);
  const side = (n, xs) => `N=${n}: ${xs.length ? sec(median(xs.map((x) => x.ms))) : dead[n].text}` +
    `${xs.length && dead[n] ? ` (then ${dead[n].text})` : ''}, ` +
    `${gb(peak(xs))}, ${xs.length ? `${xs[0].length} ${xs[0].output === 'string' ? 'chars' : 'B'}` : '-'}` +
    `${c.stderrPerItem && xs.length ? `, ${xs[0].errLines.length} stderr lines` : ''}`;
  const met = ratio !== null && !ratioText.startsWith('>') && ratio <= c.goal;
  console.log(`${c.name}: ${c.what}: ratio ${c.large}/${c.small} ${ratioText} (goal <= ${c.goal}${met ? ', met' : ''}); ` +
    `${side(c.small, s)}; ${side(c.large, l)}; base ${gb(base.rssKB)}; ` +
    `${problems.length ? 'CHECK FAILED: ' + [...new Set(problems)].join('; ') : check ? 'check ok: ' + check : 'check ok'}`);
  return { c, row: ratioText, goal: `<= ${c.goal}`, base };
}

async function boundCase(c) {
  const base = await baseline(c);
  const runs = [];
  const problems = [];
  for (let rep = 0; rep < opts.reps; rep++) {
    const r = await runChild({ template: c.template, qBytes: c.qBytes, platform: c.platform });
    const f = failure(r);
    progress(`${c.name} (${rep + 1}/${opts.reps}): ${f || `${sec(r.ms)}, ${gb(r.rssKB)}, ${r.threw || `${r.length} ${r.output}`}`}`);
    if (f) {
      if (!r.timedOut) problems.push(f);
      runs.push({ failed: f, rssKB: r.rssKB });
      if (r.timedOut) break;
      continue;
    }
    if (c.expect.empty && (r.threw || r.length !== 0)) problems.push(r.threw || `${r.length} characters, not ""`);
    if (c.expect.threw && r.threw !== c.expect.threw) problems.push(r.threw || `no error but ${r.length} bytes`);
    runs.push(r);
  }
  const good = runs.filter((x) => !x.failed);
  const peakKB = Math.max(...runs.map((x) => x.rssKB || 0)) || null;
  const timeText = good.length ? sec(median(good.map((x) => x.ms))) : runs[0].failed;
  const goalText = [c.goal.s && `<= ${c.goal.s} s`, c.goal.gb && `<= ${c.goal.gb} GB peak`].filter(Boolean).join(', ');
  const met = good.length === runs.length && (!c.goal.s || median(good.map((x) => x.ms)) <= c.goal.s * 1e3) &&
    peakKB !== null && peakKB * 1024 <= c.goal.gb * 1e9;
  const result = c.expect.empty ? '""' : c.expect.threw;
  console.log(`${c.name}: ${c.what}: ${timeText}, peak ${gb(peakKB)} (base ${gb(base.rssKB)}; goal ${goalText}` +
    `${met ? ', met' : ''}); ${problems.length ? 'CHECK FAILED: ' + [...new Set(problems)].join('; ') : `check ok: ${result}`}`);
  return { c, row: `${timeText}, ${gb(peakKB)} peak`, goal: goalText, base };
}

(async () => {
  console.log(`add-on ${addon}; ${opts.reps} repetitions, ${opts.timeout} s per child` +
    `${havePrlimit ? `, prlimit --as=${AS_LIMIT}` : ', no prlimit'}${haveTime ? ', /usr/bin/time -v' : ', maxRSS from the child'}`);
  const rows = [];
  for (const c of selected) rows.push(await (c.kind === 'ratio' ? ratioCase(c) : boundCase(c)));
  console.log('\n| case | ratio | goal |\n|---|---|---|');
  for (const { c, row, goal } of rows) console.log(`| ${c.what} (\`${c.name}\`) | ${row} | ${goal} |`);
  for (const b of baselines.values()) console.log(`| baseline: ${b.label} | ${b.ms === null ? '?' : sec(b.ms)}, ${gb(b.rssKB)} peak | - |`);
  fs.rmSync(tmp, { recursive: true, force: true });
})();
