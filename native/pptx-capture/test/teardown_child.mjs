// Starts captures and leaves them running; the process then ends with them.
import { capture, consumer, makeWindow, until } from './capture_support.mjs';

const win = makeWindow(640, 360);
capture.ensureProducer(win.id, 60);
const reader = consumer(win.id);
await until(() => reader.status().generation >= 3, 'frames');
const held = reader.acquire('current');
capture.ensureProducer('window:777777', 10);
process.stdout.write(`frames ${held.generation}\n`);
// 'natural': the event loop simply runs dry; a number: process.exit with it.
if (process.argv[2] !== 'natural') process.exit(Number(process.argv[2]));
