// A line client of the JSON IPC and the players it talks to (the qov
// program and an embedding program), shared by the IPC tests.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const out = process.env.QRB_OUT_DIR;
export const qov = path.join(out, 'bin', 'qov');
export const host = path.join(out, 'tests', 'engine_ipc_host');

export function tmpDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'qov-ipc-'));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until cond() holds or `ms` have passed; the bounds are generous, for
// a loaded machine and the sanitizer builds. Answers the last cond().
export async function until(cond, ms = 60000) {
  const end = Date.now() + ms;
  while (!cond() && Date.now() < end) await sleep(25);
  return cond();
}

// Players a failed test left running are ended with the file.
const running = new Set();
after(() => { for (const child of running) child.kill('SIGKILL'); });

// Starts a player; resolves once its socket accepts connections.
export async function startPlayer(kind, sock, extra = []) {
  const env = { ...process.env, QOV_HOME: path.dirname(sock) };
  const child = kind === 'program'
    ? spawn(qov, ['--no-config', '--idle=yes', `--input-ipc-server=${sock}`, ...extra], { env })
    : spawn(host, [sock], { env });
  running.add(child);
  let log = '';
  let ended = false;
  child.stdout.on('data', (d) => { log += d; });
  child.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((resolve) => child.on('exit', (code) => {
    ended = true;
    running.delete(child);
    resolve(code);
  }));
  await until(() => ended || fs.existsSync(sock));
  assert.ok(!ended, `the player ended before listening: ${log}`);
  return { child, exited, log: () => log };
}

// A line client: send() writes, next() waits for the next reply line and
// event() for the next event of a name. The player's own events (such as
// "idle" when the connection came before the player went idle) are kept
// apart from the replies.
export async function connect(sock) {
  // The socket exists from its binding, a moment before it listens.
  for (let n = 0; ; n++) {
    try {
      return await connectOnce(sock);
    } catch (error) {
      if (error.code !== 'ECONNREFUSED' || n === 100) throw error;
      await sleep(50);
    }
  }
}

export function connectOnce(sock) {
  return new Promise((resolve, reject) => {
    const c = net.createConnection(sock);
    const queues = { reply: { lines: [], waiters: [] }, event: { lines: [], waiters: [] } };
    let buf = '';
    c.on('data', (d) => {
      buf += d;
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = JSON.parse(buf.slice(0, nl));
        buf = buf.slice(nl + 1);
        const q = 'event' in line ? queues.event : queues.reply;
        if (q.waiters.length) q.waiters.shift()(line);
        else q.lines.push(line);
      }
    });
    const take = (q, ms) => q.lines.length ? Promise.resolve(q.lines.shift()) : new Promise((r, j) => {
      const waiter = (l) => { clearTimeout(t); r(l); };
      const t = setTimeout(() => {
        q.waiters.splice(q.waiters.indexOf(waiter), 1);
        j(new Error('no reply'));
      }, ms);
      q.waiters.push(waiter);
    });
    const closed = new Promise((r) => c.on('close', r));
    c.on('error', reject);
    c.on('connect', () => resolve({
      send: (text) => c.write(text),
      next: (ms = 30000) => take(queues.reply, ms),
      event: async (name, ms = 30000) => {
        for (;;) {
          const e = await take(queues.event, ms);
          if (e.event === name) return e;
        }
      },
      pending: () => queues.reply.lines.length,
      end: () => c.end(),
      closed,
    }));
  });
}

export const request = (obj) => JSON.stringify(obj) + '\n';
