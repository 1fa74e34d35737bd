'use strict';
// Runs a script in a fresh node process, for tests whose calls print diagnostics on standard
// output or could take the test runner down.
const { spawn } = require('node:child_process');
const { StringDecoder } = require('node:string_decoder');

// Runs `source` with `node [execArgv] -e source`. Resolves with the exit `status` and `signal`,
// `stdout` and `stderr` as text (stdout decoded as `encoding`), `elapsed` milliseconds, and
// `result`: the JSON the child wrote on descriptor 3, if any. With `until`, a pattern, the child
// is ended (SIGTERM) as soon as its standard output matches; one still running after `timeout`
// milliseconds is killed. With `stdout: 'ignore'`, standard output is thrown away unread.
function runNode(source, { env = {}, execArgv = [], encoding = 'utf8', until, timeout = 30000, stdout = 'pipe' } = {}) {
  return new Promise((resolve, reject) => {
    const started = Date.now();
    const child = spawn(process.execPath, [...execArgv, '-e', source], {
      env: { ...process.env, ...env },
      stdio: ['ignore', stdout, 'pipe', 'pipe'],
    });
    const decoder = new StringDecoder(encoding);
    const out = { stdout: '', stderr: '', report: '' };
    if (child.stdout) {
      child.stdout.on('data', (d) => {
        out.stdout += decoder.write(d);
        if (until && until.test(out.stdout)) child.kill();
      });
    }
    child.stderr.on('data', (d) => { out.stderr += d; });
    child.stdio[3].on('data', (d) => { out.report += d; });
    const killer = setTimeout(() => child.kill('SIGKILL'), timeout);
    child.on('error', reject);
    child.on('close', (status, signal) => {
      clearTimeout(killer);
      resolve({
        status, signal, stdout: out.stdout + decoder.end(), stderr: out.stderr, elapsed: Date.now() - started,
        result: out.report ? JSON.parse(out.report) : undefined,
      });
    });
  });
}

module.exports = { runNode };
