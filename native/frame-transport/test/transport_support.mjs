// Peers of the transport tests: real Node.js processes that load the plug-in
// and run operations on request, as two studio processes whose host carries
// names, tokens and process ids between them.
import { fork } from 'node:child_process';
import { sleep, waitFor as sharedWaitFor } from '../../../scripts/test-support/fixtures.mjs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const peerScript = path.join(path.dirname(fileURLToPath(import.meta.url)), 'transport_peer.mjs');

export class PeerError extends Error {
  constructor({ message, code, nativeStatus }) {
    super(message);
    this.code = code;
    this.nativeStatus = nativeStatus;
  }
}

// Peers still running; a test that fails midway leaves its peers here.
const live = new Set();

export async function killPeers() {
  await Promise.all([...live].map((peer) => peer.kill()));
}

export async function startPeer(env = {}) {
  const child = fork(peerScript, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'inherit', 'inherit', 'ipc'] });
  const pending = new Map();
  let next = 0;
  const pid = await new Promise((resolve, reject) => {
    child.once('message', (m) => resolve(m.ready));
    child.once('exit', (code) => reject(new Error(`peer exited with ${code}`)));
  });
  child.on('message', ({ id, result, error }) => {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    if (error) waiter.reject(new PeerError(error));
    else waiter.resolve(result);
  });
  // A peer that never answers fails the call instead of hanging the test.
  const call = (op, ...args) =>
    new Promise((resolve, reject) => {
      const id = next++;
      const timer = setTimeout(() => {
        pending.delete(id);
        reject(new Error(`peer ${child.pid} did not answer ${op}`));
      }, 60000);
      const settle = (f) => (value) => { clearTimeout(timer); f(value); };
      pending.set(id, { resolve: settle(resolve), reject: settle(reject) });
      child.send({ id, op, args });
    });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const peer = {
    pid,
    call,
    kill: () => { child.kill('SIGKILL'); return exited; },
    close: async () => { child.send({ id: -1, op: 'exit', args: [] }); return exited; },
  };
  live.add(peer);
  exited.then(() => live.delete(peer));
  return peer;
}

// Polls `probe` until `accept` holds for its answer; the answer, or a
// failure naming the last answer after `limitMs`.
export async function waitFor(probe, accept, limitMs = 30000) {
  let last;
  await sharedWaitFor(() => `the condition; last: ${JSON.stringify(last)}`, async () => {
    last = await probe();
    return accept(last);
  }, limitMs);
  return last;
}

export { sleep };

// The sequences of the returns a peer's probe got: at least `count` of them,
// and whatever else came in a moment later.
export async function collectReturns(peer, count) {
  const all = [];
  await waitFor(async () => {
    all.push(...(await peer.call('takeReturns')));
    return all.length;
  }, (n) => n >= count);
  await sleep(50);
  all.push(...(await peer.call('takeReturns')));
  return all;
}

// Like waitFor, once the answer also stays the same for a while: counters of
// frames still on their way have settled.
export async function waitForSettled(probe, accept, limitMs = 30000) {
  let previous = null;
  return waitFor(async () => {
    const answer = await probe();
    const same = previous !== null && JSON.stringify(answer) === previous;
    previous = JSON.stringify(answer);
    await sleep(100);
    return { answer, same };
  }, ({ answer, same }) => same && accept(answer), limitMs).then(({ answer }) => answer);
}
