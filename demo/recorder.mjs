// Records the program: each new program frame is handed to the video encoder
// as a shared texture (released once its conversion is done), and the
// encoder's packets are polled into an .mp4. The encoder keeps its own 60 fps
// frame clock, repeating the last frame while no new one has come, so the
// file's timing does not depend on how fast this machine composes.
import { openMp4Writer } from './mp4_writer.mjs';
import { WIDTH, HEIGHT, FPS } from './program.mjs';

const MAX_CONVERSIONS = 2;

export async function startRecorder({ relayModule, view, programHandle, file, bitrateKbps = 12000 }) {
  const encoder = relayModule.createVideoEncoder({ width: WIDTH, height: HEIGHT, fps: FPS, videoBitrateKbps: bitrateKbps,
    videoCodec: 'h264', hardwareAcceleration: 'hardware' });
  await encoder.prepare();
  const mp4 = openMp4Writer(file, FPS);
  const stats = { submitted: 0, poolFull: 0 };
  let lastGeneration = 0;
  let conversions = 0;
  let failure = null;

  // Hands every program frame newer than the last one submitted to the encoder.
  function feed() {
    while (!failure && conversions < MAX_CONVERSIONS) {
      const frame = view.acquireFrameProviderSharedTexture(programHandle, lastGeneration);
      if (!frame) return;
      let conversion;
      try {
        conversion = encoder.submit(frame.textureInfo, frame.generation, frame.topDown);
      } catch (e) {
        frame.release();
        if (e.message !== 'VIDEO_ENCODER_PIXEL_POOL_FULL') throw e;
        stats.poolFull += 1;  // the encoder's back-pressure: try the same frame again on the next round
        return;
      }
      lastGeneration = frame.generation;
      stats.submitted += 1;
      conversions += 1;
      conversion.catch((e) => { failure ??= e; }).finally(() => {
        frame.release();
        conversions -= 1;
      });
    }
  }

  // Moves the packets waiting in the encoder into the file; throws the encoder's error.
  function drain() {
    if (failure) throw failure;
    for (;;) {
      const packets = encoder.poll(120);
      for (const p of packets) mp4.write(p);
      if (packets.length < 120) return;
    }
  }

  return {
    stats,
    mp4Stats: mp4.stats,
    step() {
      feed();
      drain();
    },
    diagnostics: () => encoder.diagnostics(),
    // Stops the frame clock now, flushes the encoder and completes the file.
    async finish() {
      let flushError = null;
      const stopping = encoder.stop().catch((e) => { flushError = e; });
      let stopped = false;
      stopping.finally(() => { stopped = true; });
      try {
        while (!stopped) {
          drain();
          await new Promise((resolve) => setTimeout(resolve, 5));
        }
        drain();
      } finally {
        await stopping;
        while (conversions > 0) await new Promise((resolve) => setTimeout(resolve, 5));
        await mp4.close();
      }
      if (flushError) throw flushError;
    },
  };
}
