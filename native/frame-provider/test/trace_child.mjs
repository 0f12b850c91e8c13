// One traced process: loads both probe plug-ins (after preparing what the
// mode needs) and records events; prints one JSON line about itself.
import fs from 'node:fs';
import { loadTestNative } from '../../../scripts/test-support/native.mjs';

const [mode, arg] = process.argv.slice(2);
const dir = process.env.QRB_FRAME_TRACE_DIR;
const recordPath = `${dir}/${process.pid}.bin`;

if (mode === 'symlink') fs.symlinkSync(arg, recordPath);
if (mode === 'foreign-file') {
  fs.writeFileSync(recordPath, '');
  fs.chownSync(recordPath, 65534, 65534);
}

const platform = loadTestNative('qrb_platform_testing');
const a = loadTestNative('frame_provider_probe_a');
const b = loadTestNative('frame_provider_probe_b');
const nowNs = () => (platform.absoluteTime() * 125n) / 3n;
const setWindow = (start, end) => {
  const fd = fs.openSync(`${dir}/control`, 'r+');
  const window = Buffer.alloc(16);
  window.writeBigUInt64LE(start, 0);
  window.writeBigUInt64LE(end, 8);
  fs.writeSync(fd, window, 0, 16, 0);
  fs.closeSync(fd);
};

const out = { pid: process.pid, threadId: String(a.threadId()), enabled: [a.traceEnabled(), b.traceEnabled()] };
out.startNs = String(nowNs());
switch (mode) {
  case 'interleave':
    for (let i = 0; i < 6; i++) (i % 2 ? b : a).trace(i % 2 ? 21 : 20, i, 100 + i, 200 + i, 300 + i, 400 + i);
    break;
  case 'window':
    for (let i = 0; i < 3; i++) a.trace(61, i);
    setWindow(0n, 0n);
    for (let i = 3; i < 5; i++) b.trace(61, i);
    setWindow(0n, 0xffffffffffffffffn);
    b.trace(61, 5);
    break;
  case 'overflow': {
    a.traceRepeat(262144, 61);
    const before = fs.readFileSync(recordPath);
    b.trace(62, 7);
    const after = fs.readFileSync(recordPath);
    out.sameExceptCount = before.subarray(8).equals(after.subarray(8));
    break;
  }
  default:
    a.trace(20, 1);
    b.trace(21, 2);
}
out.endNs = String(nowNs());
console.log(JSON.stringify(out));
