// A small collector's decoder of frame-trace record files.
import fs from 'node:fs';

export const RECORD_FILE_SIZE = 16777280;
export const RECORD_CAPACITY = 262144;
const HEADER = 64;
const FIELDS = ['timeNs', 'threadId', 'code', 'a', 'b', 'c', 'd', 'e'];

// Writes the control file's window (nanoseconds on the trace clock).
export function writeControl(dir, startNs, endNs) {
  const control = Buffer.alloc(4096);
  control.writeBigUInt64LE(BigInt(startNs), 0);
  control.writeBigUInt64LE(BigInt(endNs), 8);
  fs.writeFileSync(`${dir}/control`, control, { mode: 0o600 });
}

// { count, headerReservedZero, records } with min(count, capacity) records
// of BigInt fields, in claim order.
export function decodeRecordFile(path) {
  const bytes = fs.readFileSync(path);
  const count = bytes.readBigUInt64LE(0);
  const headerReservedZero = bytes.subarray(8, HEADER).every((byte) => byte === 0);
  const n = Number(count < BigInt(RECORD_CAPACITY) ? count : BigInt(RECORD_CAPACITY));
  const records = [];
  for (let i = 0; i < n; i++) {
    const record = {};
    FIELDS.forEach((field, k) => { record[field] = bytes.readBigUInt64LE(HEADER + 64 * i + 8 * k); });
    records.push(record);
  }
  const unusedZero = bytes.subarray(HEADER + 64 * n).every((byte) => byte === 0);
  return { size: bytes.length, count, headerReservedZero, unusedZero, records };
}
