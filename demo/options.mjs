// The demo's command line: --input FILE, --seconds N, --out DIR.
import { accessSync, constants, mkdirSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');

export const USAGE = 'usage: ./run demo [--input FILE] [--seconds N] [--out DIR]';

// A problem the user can fix: printed as one line, exit status 2.
export class UsageError extends Error {}

// Options from argv (without node and the script); throws UsageError.
export function parseOptions(argv) {
  const options = { input: null, seconds: 8, out: path.join(root, 'build', 'demo') };
  for (let i = 0; i < argv.length; ++i) {
    const [name, inline] = splitOption(argv[i]);
    if (name === '--help' || name === '-h') throw new UsageError(USAGE);
    if (!['--input', '--seconds', '--out'].includes(name)) throw new UsageError(`unknown option ${argv[i]}\n${USAGE}`);
    const value = inline ?? argv[i + 1];
    if (inline === undefined) i += 1;
    if (!value || (inline === undefined && value.startsWith('--'))) throw new UsageError(`${name} needs a value\n${USAGE}`);
    if (name === '--input') options.input = path.resolve(value);
    if (name === '--out') options.out = path.resolve(value);
    if (name === '--seconds') options.seconds = parseSeconds(value);
  }
  return options;
}

// "--name=value" as [name, value]; anything else as [argument, undefined].
function splitOption(arg) {
  const at = arg.indexOf('=');
  return arg.startsWith('--') && at > 0 ? [arg.slice(0, at), arg.slice(at + 1)] : [arg, undefined];
}

function parseSeconds(text) {
  const seconds = Number(text);
  if (!/^\d+(\.\d+)?$/.test(text) || !(seconds >= 1 && seconds <= 3600)) {
    throw new UsageError(`--seconds must be a number from 1 to 3600, not "${text}"`);
  }
  return seconds;
}

// The input must be a readable regular file (whether it decodes is checked by the source).
export function checkInput(file) {
  let info;
  try {
    info = statSync(file);
  } catch {
    throw new UsageError(`--input ${file}: no such file`);
  }
  if (!info.isFile()) throw new UsageError(`--input ${file}: not a regular file`);
  try {
    accessSync(file, constants.R_OK);
  } catch {
    throw new UsageError(`--input ${file}: not readable`);
  }
}

// The output folder is made when missing and must be writable.
export function prepareOutput(dir) {
  try {
    mkdirSync(dir, { recursive: true });
    accessSync(dir, constants.W_OK | constants.X_OK);
  } catch (e) {
    throw new UsageError(`--out ${dir}: cannot write there (${e.code ?? e.message})`);
  }
  if (!statSync(dir).isDirectory()) throw new UsageError(`--out ${dir}: not a folder`);
}
