// Work a plug-in leaves pending when its environment ends: each scenario's
// `start` runs in the environment that is then torn down and resolves once
// the work is under way (a stop or read in flight, a loop of reads going).
import { ffmpegClip } from '../../scripts/test-support/fixtures.mjs';
import { loadNative, loadTestNative } from '../../scripts/test-support/native.mjs';

const platform = () => loadTestNative('qrb_platform_testing');

// Reads `read` on every turn of the event loop until the environment ends.
function keepReading(read) {
  const again = () => {
    read();
    setImmediate(again);
  };
  setImmediate(again);
}

function appTap(name) {
  return async () => {
    const tap = loadNative(name);
    const pid = 3_950_000 + (name.length % 7);
    platform().audioAddProcess({ pid, signal: { kind: 'tone', frequency: 440, amplitude: 0.25 } });
    if (!tap.setAudible(pid, false).ok) throw new Error('no tap');
    if (!tap.startStreamPcmMix([pid], true, 'teardown').ok) throw new Error('no stream mix');
    keepReading(() => tap.readStreamPcm(256));
  };
}

export const scenarios = {
  'zt_pptx_audio_tap mid-read': appTap('zt_pptx_audio_tap'),
  'zt_stream_air_audio_tap mid-read': appTap('zt_stream_air_audio_tap'),
  'zt_screen_audio mid-read': async () => {
    const screen = loadNative('zt_screen_audio');
    screen.start('teardown', undefined, false);
    keepReading(() => screen.read('teardown', 256));
  },
  'qrb_program_compositor mid-stop': async () => {
    const compositor = loadNative('qrb_program_compositor');
    const source = loadTestNative('compositor_probe').createSource(640, 360);
    source.fill(1, 2, 3, 255);
    source.publish();
    source.produce(60);
    compositor.start(source.handle(), null, 640, 360, 60);
    while (compositor.diagnostics().submitted < 2) await new Promise((r) => setTimeout(r, 5));
    compositor.stopAsync();
    compositor.stopAsync();
  },
  'qrb_frame_relay encoder mid-stop': async () => {
    const relay = loadNative('qrb_frame_relay');
    const encoder = relay.createVideoEncoder({ width: 320, height: 180, fps: 30, videoBitrateKbps: 2000 });
    await encoder.prepare();
    const surface = platform().createSurface(320, 180, 'BGRA');
    const texture = { codedSize: { width: 320, height: 180 }, pixelFormat: 'bgra', handle: { ioSurface: surface.handle } };
    for (let n = 0; n < 4; n++) encoder.submit(texture, n, true).catch(() => {});
    platform().releaseSurface(surface.id);
    encoder.stop().catch(() => {});
  },
  'qrb_video_source mid-play': async () => {
    const source = loadNative('qrb_video_source');
    const clip = ffmpegClip(['-f', 'lavfi', '-i', 'testsrc2=size=320x180:rate=30', '-t', '10', '-pix_fmt', 'yuv420p',
      '-c:v', 'libx264', '-preset', 'ultrafast'], '.mp4');
    source.create(true);
    while (!source.status().contextReady) await new Promise((r) => setTimeout(r, 5));
    source.subscribeFrames(() => {});
    source.load(clip, 320, 180);
    while (source.status().generation < 1) await new Promise((r) => setTimeout(r, 5));
    source.property('pause', false);
    while (source.status().generation < 3) await new Promise((r) => setTimeout(r, 5));
  },
  'qrb_gpu_frame_tag mid-read': async () => {
    const tags = loadNative('qrb_gpu_frame_tag');
    const surface = platform().createSurface(256, 16, 'BGRA');
    for (let i = 0; i < 8; i++) tags.readTag(surface.handle, 0, 0).catch(() => {});
    platform().releaseSurface(surface.id);
  },
};

// The taps and aggregate devices of process `pid` in the audio server, which
// outlive the process that made them.
export function leftBy(pid) {
  const p = platform();
  const own = (o) => o.owner === pid;
  return { taps: p.audioTaps().filter(own).length, aggregateDevices: p.audioDevices().filter((d) => own(d) && d.aggregate).length };
}

// What of the process's simulated system is alive: surfaces, pixel buffers,
// this process's taps and aggregate devices, and IO callbacks.
export function liveObjects() {
  const p = platform();
  return {
    surfaces: p.liveSurfaceCount(),
    pixelBuffers: p.livePixelBufferCount(),
    ...leftBy(process.pid),
    ioCallbacks: p.audioDevices().reduce((n, d) => n + d.ioProcs, 0),
  };
}
