// For every plug-in: each export and each method of the objects it hands
// out, with the valid arguments (made from the walk's context) that the
// repeated and out-of-order calls use, the kind of object a call hands out
// (`returns`), whether it answers with a promise (`promise`), and the start,
// stop and dispose calls of its life cycle. Each kind of object is made by
// the valid call of the export it comes `from`. An entry `{}`
// is a call that needs no arguments.
// An object kind that only the main thread is given is `mainThreadOnly`.
// `kept` is work the main thread starts before a worker loads the same
// plug-in and ends: `check` answers whether it still runs afterwards.

import { execFileSync } from 'node:child_process';

// The context the walk's valid arguments are made from: the platform's
// controls and a few simulated objects. Made in the walk's own process; a
// worker adds its objects to those of the main thread.
export function makeContext({ loadTestNative, isMainThread }) {
  const platform = loadTestNative('qrb_platform_testing');
  const probe = loadTestNative('compositor_probe');
  if (isMainThread) {
    platform.resetWindowServer();
    platform.resetStudioSystem();
    platform.decklinkReset();
  }
  platform.addDisplay({ builtin: true, width: 1440, height: 900 });
  const win = platform.createWindow({ cocoaFrame: { x: 100, y: 100, width: 800, height: 600 }, title: 'Studio' });
  const source = probe.createSource(64, 36);
  source.fill(10, 20, 30, 255);
  source.publish();
  const surface = platform.createSurface(256, 16, 'BGRA');
  platform.audioAddDevice({ uid: 'walk-in', name: 'Walk input', inputChannels: 2 });
  platform.decklinkAddDevice({ persistentId: 1, displayName: 'Walk card', displayModes: ['Hp50'] });
  const pid = 3_900_000;
  platform.audioAddProcess({ pid, bundleId: 'com.microsoft.Powerpoint', signal: { kind: 'tone', frequency: 440, amplitude: 0.25 } });
  const png = execFileSync('ffmpeg', ['-v', 'error', '-f', 'lavfi', '-i', 'color=c=red:s=4x4', '-frames:v', '1',
    '-f', 'image2pipe', '-c:v', 'png', '-']);
  return {
    platform, source, pid, png,
    handle: win.contentView,
    provider: source.handle(),
    surfaceHandle: surface.handle,
    bounds: { x: 0, y: 0, width: 320, height: 180 },
    textureInfo: () => ({ codedSize: { width: 256, height: 16 }, pixelFormat: 'bgra', handle: { ioSurface: surface.handle } }),
    frame() {
      return { textureInfo: this.textureInfo() };
    },
  };
}

const none = {};
const audioStop = { valid: () => ['walk'] };

const compositorMethods = {
  stopAsync: { promise: true },
  reserve: { valid: () => [1, 1] },
  releaseReservation: { valid: () => [null] },
  getCommittedHandle: none,
  accept: { valid: () => [1] },
  acceptTransition: { valid: () => [1] },
  begin: none,
  frameToken: { valid: () => [1] },
  start: { valid: (c) => [c.provider, null, 64, 36, 30] },
  stop: none,
  getHandle: none,
  getFrame: none,
  diagnostics: none,
};
const compositorLife = { start: ['start'], stop: ['stop', 'stopAsync'] };

const appTapExports = {
  listAudioProcesses: none,
  setAudible: { valid: (c) => [c.pid, true] },
  release: { valid: (c) => [c.pid] },
  releaseAll: none,
  cleanupOrphanedAggregates: none,
  windowIdsForPid: { valid: (c) => [c.pid] },
  windowOwner: { valid: () => [1] },
  listWindows: none,
  windowSnapshotPng: { valid: () => [1] },
  keepWindowVisible: { valid: (c) => [1, c.pid, 'Slide Show'] },
  postKey: { valid: (c) => [c.pid, 'next'] },
  activateApplication: { valid: (c) => [c.pid] },
  postMouseClick: { valid: (c) => [c.pid, 1, 0.5, 0.5] },
  beginControlOverlay: { valid: (c) => [c.handle, c.pid, 1, c.bounds] },
  endControlOverlay: none,
  startStreamPcmMix: { valid: (c) => [[c.pid], false, 'main'] },
  readStreamPcm: { valid: () => [256] },
  stopStreamPcmMix: none,
};
const appTapLife = { start: ['startStreamPcmMix', 'setAudible'], stop: ['stopStreamPcmMix', 'releaseAll'] };


export const fixtures = [
  {
    name: 'qrb_audio_input',
    exports: { list: none, start: { valid: () => ['walk-in'] }, read: { valid: () => ['walk-in'] }, stop: { valid: () => ['walk-in'] } },
    lifecycle: { start: ['start'], stop: ['stop'] },
    kept: { start: (m) => m.start('walk-in'), check: (m) => m.read('walk-in').sampleRate > 0 },
  },
  {
    name: 'qrb_decklink_input',
    exports: {
      list: none,
      start: { valid: () => ['decklink:1'] },
      read: { valid: () => ['decklink:1', true, true] },
      stop: { valid: () => ['decklink:1'] },
    },
    lifecycle: { start: ['start'], stop: ['stop'] },
    kept: { start: (m) => m.start('decklink:1'), check: (m) => typeof m.read('decklink:1', false, false) === 'object' },
  },
  {
    name: 'qrb_frame_relay',
    exports: {
      create: { valid: () => [], returns: 'copy relay' },
      createThumbnail: { valid: () => [], returns: 'copy relay' },
      createBorrowed: { valid: () => [], returns: 'borrowed relay' },
      createVideoEncoder: { valid: () => [{ width: 320, height: 180, fps: 30, videoBitrateKbps: 2000 }], returns: 'encoder' },
    },
    objects: {
      'copy relay': {
        from: 'create',
        methods: { copy: { valid: (c) => [c.frame()], promise: true }, dispose: none },
        lifecycle: { dispose: 'dispose' },
      },
      'borrowed relay': {
        from: 'createBorrowed',
        methods: { publish: { valid: (c) => [c.frame()] }, retire: none, dispose: none },
        lifecycle: { start: ['publish'], stop: ['retire'], dispose: 'dispose' },
      },
      encoder: {
        from: 'createVideoEncoder',
        methods: {
          prepare: { promise: true },
          submit: { valid: (c) => [c.textureInfo(), 1, true], promise: true },
          stop: { promise: true },
          requestKeyframe: none,
          setVideoBitrateKbps: { valid: () => [1500] },
          poll: { valid: () => [8] },
          diagnostics: none,
        },
        lifecycle: { start: ['prepare'], stop: ['stop'], dispose: 'stop' },
      },
    },
  },
  {
    name: 'qrb_frame_transport',
    exports: {
      publisherState: none,
      openNativeSource: { valid: () => ['walk.service', 'token', process.pid] },
      closeNativeSource: { valid: () => ['walk.service', 'token'], promise: true },
      startPublisher: { valid: (c) => [c.provider, 'walk.publisher', 'token'] },
      stopPublisher: none,
      createReceiver: { valid: () => [() => {}] },
      allowSource: { valid: () => ['receiver', 'token', process.pid] },
      closeReceiver: { valid: () => ['receiver'], promise: true },
      sendFrame: { valid: () => ['walk.service', 'token', 1, 1, true, Buffer.alloc(8)] },
      diagnostics: none,
    },
    lifecycle: { start: ['startPublisher', 'createReceiver'], stop: ['stopPublisher'] },
  },
  {
    name: 'qrb_gpu_frame_tag',
    exports: { readTag: { valid: (c) => [c.surfaceHandle, 0, 0], promise: true } },
  },
  {
    name: 'qrb_output_clock',
    exports: { sample: none },
  },
  {
    name: 'qrb_program_compositor',
    exports: { ...compositorMethods, createInstance: { returns: 'compositor' } },
    lifecycle: compositorLife,
    kept: {
      start: (m, c) => m.start(c.provider, null, 64, 36, 30),
      check: (m) => m.diagnostics().running,
    },
    objects: { compositor: { from: 'createInstance', methods: compositorMethods, lifecycle: compositorLife } },
  },
  {
    name: 'qrb_video_source',
    exports: {
      subscribeFrames: { valid: () => [() => {}] },
      create: { valid: () => [true] },
      load: { valid: () => ['/nonexistent/walk.mp4', 64, 36, { start: 0, silent: true }] },
      unload: none,
      resize: { valid: () => [64, 36] },
      property: { valid: () => ['pause', true] },
      status: none,
      getFrameProviderHandle: none,
      dispose: none,
    },
    lifecycle: { start: ['create', 'load'], stop: ['unload', 'dispose'] },
  },
  {
    name: 'qrb_studio_window',
    exports: {
      clickerHidDevices: none,
      clickerHidPermission: none,
      clickerHidStart: { valid: () => [{ id: 'USB:1:2:3', vendorId: 1, productId: 2, locationId: 3, builtIn: false }, () => {}] },
      clickerHidStop: none,
      clickerHidStatus: none,
      clickerHidPowerPointWindow: { valid: () => [1] },
      transition: { valid: (c) => [c.handle, true, 0], promise: true },
      setOperatorSystemChromeHidden: { valid: (c) => [c.handle, true] },
      operatorCameraCutout: { valid: (c) => [c.handle] },
      guardPreparation: { valid: (c) => [c.handle, true] },
      inspect: { valid: (c) => [c.handle] },
      watchAppFocus: { valid: () => [() => {}] },
      watchLicenseLid: { valid: () => [() => {}], returns: 'lid watch' },
      frontmostAppInfo: none,
      listRunningApplications: none,
      inspectPowerPointAutomation: { promise: true },
      permissionIdentity: none,
      sampleChipTemperature: { promise: true },
      sampleSystemHealth: { promise: true },
    },
    lifecycle: { start: ['clickerHidStart'], stop: ['clickerHidStop'] },
    objects: {
      'lid watch': {
        from: 'watchLicenseLid',
        mainThreadOnly: true,  // a worker's watch answers null
        methods: { read: none, stop: none },
        lifecycle: { dispose: 'stop' },
      },
    },
  },
  // No `kept`: cleanupOrphanedAggregates, which the walk calls, takes every
  // tap of the family down, the main thread's too.
  { name: 'zt_pptx_audio_tap', exports: appTapExports, lifecycle: appTapLife },
  { name: 'zt_stream_air_audio_tap', exports: appTapExports, lifecycle: appTapLife },
  {
    name: 'zt_pptx_capture',
    exports: {
      capabilities: none,
      ensureProducer: { valid: () => ['window:1', 5] },
      refreshGeometry: none,
      setProducerFps: { valid: () => ['window:1', 10] },
      status: { valid: () => ['window:1'] },
      getFrameProviderHandle: { valid: () => ['window:1'] },
      stopProducer: { valid: () => ['window:1'], promise: true },
    },
    lifecycle: { start: ['ensureProducer'], stop: ['stopProducer'] },
    // A source of its own: producers are the process's, one per source.
    kept: { start: (m) => m.ensureProducer('window:77', 5), check: (m) => m.status('window:77').message !== 'producer not found' },
  },
  {
    name: 'zt_process_audio',
    exports: {
      list: none,
      describeProcess: { valid: (c) => [c.pid] },
      start: { valid: (c) => ['walk', [{ pid: c.pid, startedAt: '0' }]] },
      read: { valid: () => ['walk', 256] },
      update: { valid: (c) => ['walk', [{ pid: c.pid, startedAt: '0' }]] },
      setSuppressed: { valid: () => ['walk', true] },
      stop: audioStop,
    },
    lifecycle: { start: ['start'], stop: ['stop'] },
  },
  {
    name: 'zt_qov_output_view',
    exports: {
      getHdmiAudioInventory: none,
      getNativeRetirementDiagnostics: none,
      getNativeOutputViewCapabilities: none,
      ensureIndependentExternalDisplay: none,
      probeOutputWindowHandle: { valid: (c) => [c.handle] },
      setOutputWindowProtection: { valid: (c) => [c.handle, true] },
      attachNativeOutputSurface: { valid: (c) => ['walk', c.handle, c.bounds, c.provider] },
      removeNativeOutputSurface: { valid: () => ['walk'] },
      setNativeOutputSurfaceVisible: { valid: () => ['walk', true] },
      setNativeOutputSurfaceOccluded: { valid: () => ['walk', false] },
      getNativeOutputSurfaceHandle: { valid: () => ['walk'] },
      upsertNativeSurface: { valid: (c) => ['keyed', c.handle, c.bounds] },
      upsertStaticImageSurface: { valid: (c) => ['still', c.handle, c.bounds, c.png] },
      createStaticImageFrameProvider: { valid: (c) => [c.png] },
      updateStaticImageFrameProvider: { valid: (c) => [c.provider, c.png] },
      updateStaticBitmapFrameProvider: { valid: (c) => [c.provider, Buffer.alloc(16), 2, 2] },
      acquireFrameProviderSharedTexture: { valid: (c) => [c.provider], returns: 'shared texture' },
      getFrameProviderIOSurfaceFrame: { valid: (c) => [c.provider] },
      upsertIOSurfaceSurface: { valid: (c) => ['surface', c.handle, c.bounds, 1] },
      bindFrameProviderSurface: { valid: (c) => ['bound', c.handle, c.bounds, c.provider] },
      setFrameProviderSurfaceTransform: { valid: () => ['bound', { scale: 1 }] },
      getNativeSurfaceDiagnostics: none,
      getPhysicalPresentationTrace: none,
      getNativeWindowVideoViews: { valid: (c) => [c.handle] },
      setKeyedNativeSurfaceVisible: { valid: () => ['keyed', true] },
      transitionKeyedNativeSurfaces: { valid: () => ['keyed', 'still', 'fade', 10] },
      transitionKeyedNativeSurface: { valid: () => ['keyed', 'fade', 10, 'in'] },
      transitionKeyedNativeSurfaceContent: { valid: () => ['keyed', 'fade', 10] },
      transitionOutputWindowContent: { valid: (c) => [c.handle, 'fade', 10] },
      setKeyedNativeSurfaceOcclusions: { valid: () => ['keyed', [{ x: 0, y: 0, width: 10, height: 10 }]] },
      removeKeyedNativeSurface: { valid: () => ['keyed'] },
      getKeyedNativeSurfaceHandle: { valid: () => ['keyed'] },
    },
    lifecycle: { start: ['bindFrameProviderSurface', 'upsertNativeSurface'], stop: ['removeKeyedNativeSurface'] },
    objects: {
      'shared texture': {
        from: 'acquireFrameProviderSharedTexture',
        methods: { release: none },
        lifecycle: { dispose: 'release' },
      },
    },
  },
  {
    name: 'zt_screen_audio',
    exports: {
      requestScreenAccess: none,
      start: { valid: () => ['walk', [], false] },
      read: { valid: () => ['walk', 256] },
      update: { valid: () => ['walk', []] },
      stop: audioStop,
    },
    lifecycle: { start: ['start'], stop: ['stop'] },
    kept: { start: (m) => m.start('kept', undefined, false), check: (m) => m.read('kept', 16).sampleRate > 0 },
  },
];
