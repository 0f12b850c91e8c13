// Runs the control overlay of both builds in a process of its own (the
// forwarded clicks write their lines to this process's standard error) and
// prints what it saw as one JSON line.
import { setTimeout as delay } from 'node:timers/promises';

import { platform, presentation, stream } from './app_tap_support.mjs';

const targetPid = 4_100_000;
const out = {};
const panels = () => platform.nativeWindows().filter((w) => (w.styleMask & 128) !== 0 && w.visible);

const host = platform.createWindow({ cocoaFrame: { x: 100, y: 200, width: 800, height: 600 }, title: 'Studio' });
let target = platform.addAppWindow({ ownerPid: targetPid, x: 1000, y: 100, width: 1280, height: 720 });

const fakeHandle = Buffer.alloc(8);
fakeHandle.writeBigUInt64LE(0x12345678n);
const rect = { x: 50, y: 40, width: 320, height: 180 };
out.refusals = [
  presentation.beginControlOverlay(Buffer.alloc(4), targetPid, target, rect),
  presentation.beginControlOverlay(Buffer.alloc(8), targetPid, target, rect),
  presentation.beginControlOverlay(fakeHandle, targetPid, target, rect),
  presentation.beginControlOverlay(host.contentView, 0, target, rect),
  presentation.beginControlOverlay(host.contentView, targetPid, 0, rect),
  presentation.beginControlOverlay(host.contentView, targetPid, target, 5),
  presentation.beginControlOverlay(host.contentView, targetPid, target),
];
out.panelsAfterRefusals = panels().length;

out.tiny = presentation.beginControlOverlay(host.contentView, targetPid, target, { x: 0, y: 0, width: 0, height: 0 });
out.tinyFrame = panels().map((p) => p.frame);

out.builds = {};
platform.setApplicationActive(false);
for (const [name, tap] of [['presentation', presentation], ['stream', stream]]) {
  const r = {};
  r.begin = tap.beginControlOverlay(host.contentView, targetPid, target, rect);
  r.again = tap.beginControlOverlay(host.contentView, targetPid, target, rect);
  const mine = panels().filter((p) => p.contentView.className !== (name === 'presentation' ? 'ZTDovezaVarControlOverlayView' : 'ZTPptxControlOverlayView'));
  r.panels = mine;
  platform.windowControlReset();
  r.clicks = [];
  for (const [x, y] of [[310, 670], [150, 759.5], [469.5, 580.5]]) {
    const click = platform.clickScreen(x, y);
    const before = platform.postedEvents(targetPid).length;
    await delay(60);
    r.clicks.push({ click, before, posted: platform.postedEvents(targetPid) });
    platform.windowControlReset();
  }
  platform.removeAppWindow(target);
  r.clickWithoutTarget = platform.clickScreen(310, 670);
  await delay(60);
  r.postedWithoutTarget = platform.postedEvents(targetPid).length;
  target = platform.addAppWindow({ ownerPid: targetPid, x: 1000, y: 100, width: 1280, height: 720 });
  r.end = tap.endControlOverlay();
  r.endAgain = tap.endControlOverlay();
  r.panelsAfterEnd = panels().length;
  out.builds[name] = r;
  // The other build's overlay stays until it is ended.
  tap.beginControlOverlay(host.contentView, targetPid, target, rect);
}
out.bothShown = panels().map((p) => p.contentView.className).sort();
presentation.endControlOverlay();
stream.endControlOverlay();
out.endOfAll = panels().length;
console.log(JSON.stringify(out));
