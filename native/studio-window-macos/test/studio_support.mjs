// Shared helpers of the studio-window plug-in's tests: the plug-in, the
// platform layer's controls, a fresh desk with one studio window.
import { sleep, waitFor } from '../../../scripts/test-support/fixtures.mjs';
import { inspect as describe } from 'node:util';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const studio = loadNative('qrb_studio_window');
export const platform = loadTestNative('qrb_platform_testing');
export { sleep, waitFor };

// A built-in display of 1440 x 900 points and a studio window on it.
export function freshDesk({ frame = { x: 100, y: 100, width: 800, height: 600 }, display = {} } = {}) {
  platform.resetWindowServer();
  platform.resetStudioSystem();
  const builtin = platform.addDisplay({ builtin: true, width: 1440, height: 900, ...display });
  const win = platform.createWindow({ cocoaFrame: frame, title: 'Studio' });
  return { builtin, handle: win.contentView, number: win.windowNumber };
}

export function isPending(promise) {
  return describe(promise).includes('<pending>');
}


// A Buffer holding a pointer value, as a host handle does.
export function pointerBuffer(value, length = 8) {
  const b = Buffer.alloc(length);
  if (length >= 8) b.writeBigUInt64LE(BigInt(value));
  return b;
}

// Asserts an Error that carries only its message.
export function messageOnly(message) {
  return (e) => e instanceof Error && !(e instanceof TypeError) && e.message === message && !('code' in e);
}
