// The plug-ins the demo drives, loaded from the build output as the studio's
// host loads them, and the platform layer's simulation controls, which stand
// in for the Mac's displays and the host's own GPU textures.
import { loadNative, loadTestNative, outDir } from '../scripts/test-support/native.mjs';

export function loadPlugins() {
  try {
    return {
      compositor: loadNative('qrb_program_compositor'),
      view: loadNative('zt_qov_output_view'),
      relay: loadNative('qrb_frame_relay'),
      videoSource: loadNative('qrb_video_source'),
      platform: loadTestNative('qrb_platform_testing'),
    };
  } catch (e) {
    throw new Error(`the plug-ins are not built in ${outDir} (${e.message.split('\n')[0]}); run ./run build`);
  }
}
