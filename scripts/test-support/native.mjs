// Loads built plug-ins from the build output (QRB_OUT_DIR, set by ./run).
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');

export const outDir = process.env.QRB_OUT_DIR ?? path.join(root, 'build/default/out');

// A deliverable plug-in from out/native/<name>/<name>.node.
export function loadNative(name) {
  return require(path.join(outDir, 'native', name, `${name}.node`));
}

// A test-only plug-in from out/test-native/<name>/<name>.node.
export function loadTestNative(name) {
  return require(path.join(outDir, 'test-native', name, `${name}.node`));
}
