// Shared pieces of the capture tests: the plug-in, the platform controls,
// a provider reader, windows of the simulated window server and polling.
import { sleep, waitFor } from '../../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../../scripts/test-support/native.mjs';

export const capture = loadNative('zt_pptx_capture');
export const platform = loadTestNative('qrb_platform_testing');
export const probe = loadTestNative('frame_provider_probe_a');

export const BGRA = 0x42475241;
export const F420V = 0x34323076;

// Polls (letting the main queue run) until `check` gives a truthy value.
export function until(check, what, limitMs = 20000) {
  return waitFor(what, check, limitMs);
}

// A few turns of the event loop, for "nothing happened meanwhile" checks.
export async function turns(n = 20) {
  for (let i = 0; i < n; i++) await sleep(2);
}

// A window on screen: its source id, CGWindowID and content view handle.
export function makeWindow(width = 1920, height = 1080) {
  const w = platform.createWindow({ cocoaFrame: { x: 0, y: 0, width, height }, title: 'Slides' });
  return { id: `window:${w.windowNumber}`, number: w.windowNumber, view: w.contentView };
}

// The streams capturing a window (or, with 'displayId', a display), oldest first.
export function streamsOf(number, field = 'windowId') {
  return platform.captureStreams().filter((s) => s[field] === number);
}

export function streamOf(number, field = 'windowId') {
  return streamsOf(number, field).at(-1);
}

export async function running(source) {
  await until(() => capture.status(source.id).appliedFps > 0 && streamOf(source.number)?.running, `${source.id} running`);
  return streamOf(source.number);
}

export function consumer(sourceId) {
  return probe.consume(capture.getFrameProviderHandle(sourceId));
}
