// One studio process in a transport test: loads the plug-in (and the probe
// plug-ins a test needs) and runs the operations its parent sends over the
// IPC channel, answering each with its result or its error.
import crypto from 'node:crypto';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

const transport = loadNative('qrb_frame_transport');
const providers = loadTestNative('frame_provider_probe_a');
const probe = loadTestNative('transport_probe');
const platform = loadTestNative('qrb_platform_testing');

const digest = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Frames delivered to onFrame, summarised; kept (unreleased) on request.
const delivered = [];
const kept = new Map();
let keepFrames = false;
let ring = null;
let copying = null;
const watchers = new Map();

function summarise(frame) {
  const info = frame.textureInfo;
  return {
    keys: Object.keys(frame),
    textureKeys: Object.keys(info),
    sourceId: frame.sourceId,
    sequence: frame.sequence,
    generation: frame.generation,
    topDown: frame.topDown,
    senderPid: frame.senderPid,
    width: info.codedSize.width,
    height: info.codedSize.height,
    pixelFormat: info.pixelFormat,
    handleBytes: info.handle.ioSurface.length,
    hasLease: 'nativeReadLease' in frame,
    pixels: digest(probe.readSurface(info.handle.ioSurface)),
  };
}

function onFrame(frame) {
  const summary = summarise(frame);
  summary.index = delivered.length;
  delivered.push(summary);
  if (keepFrames) kept.set(summary.index, frame);
  else frame.release();
}

// Reads each new frame of a native source's provider as a reader does:
// takes it, checks every pixel against its generation, gives it back.
function watch(token, handle) {
  const consumer = providers.consume(handle);
  const seen = [];
  let last = 0;
  const timer = setInterval(() => {
    const frame = consumer.acquire('current');
    if (!frame) return;
    if (frame.generation !== last) {
      seen.push({ generation: frame.generation, stamp: frame.stampNow(), surfaceId: frame.surfaceId });
      last = frame.generation;
    }
    frame.release();
  }, 1);
  watchers.set(token, { timer, seen, consumer });
}

// Pixels that differ per seed and per byte.
function pattern(width, height, seed) {
  const bytes = Buffer.alloc(width * height * 4);
  for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7 + seed * 13) & 0xff;
  return bytes;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const ops = {
  pid: () => process.pid,
  createReceiver: () => transport.createReceiver(onFrame),
  allowSource: (name, token, pid) => transport.allowSource(name, token, pid),
  openNativeSource: (name, token, pid, watched = true) => {
    const handle = transport.openNativeSource(name, token, pid);
    if (watched) watch(token, handle);
    return true;
  },
  seen: (token) => watchers.get(token).seen,
  // Answers whether a copy's lease was given back by the time the close
  // settled.
  closeNativeSource: async (name, token) => {
    const watcher = watchers.get(token);
    if (watcher) clearInterval(watcher.timer);
    await transport.closeNativeSource(name, token);
    return { copyLeaseReleased: copying ? providers.leaseReleased(copying.lease) : null };
  },
  closeReceiver: async (name) => {
    await transport.closeReceiver(name);
    return true;
  },
  diagnostics: () => transport.diagnostics(),
  keepFrames: (on) => { keepFrames = on; return true; },
  delivered: () => delivered,
  releaseKept: (index) => { kept.get(index).release(); kept.delete(index); return true; },
  // A relay-style copy from a kept notice frame under its read lease; the
  // frame's release() is called while the copy runs, which only asks the
  // copy to give the frame back when it ends.
  startCopyThenRelease: (index, ms) => {
    const frame = kept.get(index);
    copying = { lease: frame.nativeReadLease, copy: providers.copyFromLease(frame.nativeReadLease, ms) };
    frame.release();
    kept.delete(index);
    return { releasedDuringCopy: providers.leaseReleased(copying.lease) };
  },
  copyResult: async () => ({ ...(await copying.copy), released: providers.leaseReleased(copying.lease) }),
  ring: (width, height, slots) => { ring = providers.createRingWriter(width, height, slots); return ring.surfaceIds(); },
  startPublisher: (name, token) => transport.startPublisher(ring.handle(), name, token) ?? true,
  publisherState: () => transport.publisherState(),
  stopPublisher: () => transport.stopPublisher() ?? true,
  // Writes `count` ring frames `intervalMs` apart, sampling the publisher's
  // frames in flight after every millisecond.
  writeFrames: async (count, intervalMs) => {
    const generations = [];
    let maxInFlight = 0;
    for (let i = 0; i < count; i++) {
      generations.push(ring.write());
      for (let t = 0; t < intervalMs; t++) {
        await sleep(1);
        const s = transport.publisherState();
        maxInFlight = Math.max(maxInFlight, s.forwardedFrames - s.returnedFrames);
      }
    }
    return { generations, maxInFlight };
  },
  sendFrame: (name, token, sequence, generation, topDown, width, height, seed) => {
    const surface = platform.createSurface(width, height, 'BGRA');
    const pixels = pattern(width, height, seed);
    platform.writeSurfacePlane(surface.id, 0, pixels);
    try {
      return { sent: transport.sendFrame(name, token, sequence, generation, topDown, surface.handle), pixels: digest(pixels) };
    } finally {
      platform.releaseSurface(surface.id);
    }
  },
  // Buffers cross the IPC channel as {type, data}.
  sendRaw: (name, spec) => probe.sendRaw(name, spec.token?.type === 'Buffer' ? { ...spec, token: Buffer.from(spec.token.data) } : spec),
  takeReturns: () => probe.takeReturns(),
  listen: () => probe.listen(),
  takeFrames: () => probe.takeFrames(),
  answer: (sequence, id, returnedSequence) => probe.answer(sequence, id, returnedSequence),
  sendRawMany: (name, spec, count) => {
    const statuses = [];
    for (let i = 0; i < count; i++) statuses.push(probe.sendRaw(name, { ...spec, sequence: spec.sequence + i }));
    return statuses;
  },
  // Answers, then keeps the host's thread busy in the same turn of the loop
  // until the plug-in has received `count` frames (or `maxMs` passed), so
  // deliveries pile up in the plug-in's queue however slowly the sender gets
  // to send, and none can reach the host between the answer and the block.
  blockUntilReceived: (count, maxMs, answer) => {
    setTimeout(() => {
      answer(true);
      const until = Date.now() + maxMs;
      const received = () => transport.diagnostics().reduce((sum, d) => sum + d.received, 0);
      while (received() < count && Date.now() < until);
    }, 0);
  },
  exit: () => setImmediate(() => process.exit(0)),
};

process.on('message', async ({ id, op, args }) => {
  try {
    if (op === 'blockUntilReceived') {
      ops[op](...args, (result) => process.send({ id, result }));
      return;
    }
    const result = await ops[op](...args);
    process.send({ id, result: result === undefined ? null : result });
  } catch (error) {
    process.send({ id, error: { message: error.message, code: error.code, nativeStatus: error.nativeStatus } });
  }
});
// The test process went away: so does this one.
process.on('disconnect', () => process.exit(0));
process.send({ ready: process.pid });
