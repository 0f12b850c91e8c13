import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { studio, platform, freshDesk, waitFor } from './studio_support.mjs';

const POWERPOINT = 'com.microsoft.Powerpoint';
const SYSTEM_EVENTS = 'com.apple.systemevents';

test('automation permission answers for the presentation application and System Events', async () => {
  const cases = [
    ['not installed', () => {}, false, ['unavailable', 'unavailable']],
    ['installed, not running', () => {
      platform.addInstalledApplication(POWERPOINT, '/Applications/Microsoft PowerPoint.app');
      platform.addInstalledApplication(SYSTEM_EVENTS, '/System/Library/CoreServices/System Events.app');
    }, false, ['not-running', 'not-running']],
    ['running, never asked', () => {
      platform.addApplication({ pid: 7001, bundleId: POWERPOINT, executable: '/p' });
      platform.addApplication({ pid: 7002, bundleId: SYSTEM_EVENTS, executable: '/s' });
    }, false, ['not-determined', 'not-determined']],
    ['asked: the user allows one and refuses the other', () => {
      platform.addApplication({ pid: 7001, bundleId: POWERPOINT, executable: '/p' });
      platform.addApplication({ pid: 7002, bundleId: SYSTEM_EVENTS, executable: '/s' });
      platform.setAutomationConsent(POWERPOINT, 'not-asked', true);
      platform.setAutomationConsent(SYSTEM_EVENTS, 'not-asked', false);
    }, true, ['granted', 'denied'], 2],
    ['any other status', () => {
      platform.forceAutomationStatus(POWERPOINT, -50);
      platform.forceAutomationStatus(SYSTEM_EVENTS, -1712);
    }, false, ['unverified', 'unverified']],
  ];
  for (const [what, setup, prompt, want, prompts = 0] of cases) {
    freshDesk();
    setup();
    assert.deepEqual(await studio.inspectPowerPointAutomation(prompt), want, what);
    assert.equal(platform.automationPrompts(), prompts, what);
  }
  // Not a boolean: no prompt.
  freshDesk();
  platform.addApplication({ pid: 7001, bundleId: POWERPOINT, executable: '/p' });
  assert.deepEqual(await studio.inspectPowerPointAutomation('yes'), ['not-determined', 'unavailable']);
  assert.equal(platform.automationPrompts(), 0);
});

test('permissionIdentity writes the code-directory hash as lower-case hex', () => {
  freshDesk();
  platform.setCodeIdentity(Buffer.from([0x0a, 0xff, 0x00, 0x12, 0xc3]));
  assert.equal(studio.permissionIdentity(), '0aff0012c3');
  platform.setCodeIdentity(Buffer.alloc(0));
  assert.equal(studio.permissionIdentity(), null, 'an empty hash');
  platform.setCodeIdentity(null);
  assert.equal(studio.permissionIdentity(), null, 'no signing information');
  platform.setCodeIdentity(false);
  assert.equal(studio.permissionIdentity(), null, 'no code object');
});

test('the chip temperature is the highest accepted die sensor value', async () => {
  freshDesk();
  assert.equal(await studio.sampleChipTemperature(), null, 'no sensors');
  platform.setTemperatureSensors([
    ...[-5, 0, 141, Infinity, 45.5, 52.25].map((temperature, i) => ({ product: `PMU tdie${i}`, temperature })),
    { product: 'PMU tdev1', temperature: 90 },
    { product: 'PMU tdie9', temperature: 95, usagePage: 0xff01 },
    { product: 'PMU tdie10', temperature: 96, usage: 6 },
    { temperature: 97 },
    { product: 'PMU tdie11' },
  ]);
  assert.equal(await studio.sampleChipTemperature(), 52.25);
  platform.setTemperatureSensors([{ product: 'PMU tdie1', temperature: 141 }, { product: 'PMU tdie2', temperature: -1 }]);
  assert.equal(await studio.sampleChipTemperature(), null, 'nothing accepted');
  platform.setTemperatureSensors([{ product: 'PMU tdie1', temperature: 40 }]);
  platform.setPrivateFunctionAvailable('IOHIDServiceClientCopyEvent', false);
  assert.equal(await studio.sampleChipTemperature(), null, 'a private function is missing');
  platform.setPrivateFunctionAvailable('IOHIDServiceClientCopyEvent', true);
  assert.equal(await studio.sampleChipTemperature(), 40);
});

const children = [];
after(() => children.forEach((c) => c.kill('SIGKILL')));

function child(command, args) {
  const c = spawn(command, args, { stdio: 'ignore' });
  children.push(c);
  return c;
}

// The /proc children of a pid.
async function childrenOf(pid) {
  const { readFileSync, readdirSync } = await import('node:fs');
  return readdirSync(`/proc/${pid}/task`).flatMap((t) =>
    readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
}

test('system health over this process tree with spawned children, one of them unreadable', async () => {
  freshDesk();
  const alone = await studio.sampleSystemHealth();
  assert.deepEqual(Object.keys(alone), ['hostMemory', 'memoryCapacityBytes', 'pressure', 'unreadableProcesses', 'processes']);
  assert.deepEqual(Object.keys(alone.hostMemory), ['pageSize', 'totalBytes', 'anonymous', 'wired', 'compressed', 'purgeable', 'free']);
  assert.equal(alone.processes[0].pid, process.pid);
  assert.equal(alone.processes[0].name, 'node');
  assert.match(alone.processes[0].startId, /^\d+$/);
  assert.ok(alone.processes[0].memoryBytes > 0 && alone.processes[0].cpuTimeMs >= 0);
  assert.ok(alone.memoryCapacityBytes > 0 && alone.hostMemory.totalBytes === alone.memoryCapacityBytes);
  assert.equal(alone.pressure, 1);

  const sleeper = child('sleep', ['30']);
  const shell = child('sh', ['-c', 'sleep 30 & sleep 31 & wait']);
  const hidden = child('sh', ['-c', 'sleep 32 & wait']);
  await Promise.all([sleeper, shell, hidden].map((c) => once(c, 'spawn')));
  // Both of the shell's children have become sleep (a fork is named sh until it runs sleep).
  const { readFileSync } = await import('node:fs');
  const named = (pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').trim() === 'sleep';
  for (const end = Date.now() + 5000; ;) {
    const inner = await childrenOf(shell.pid);
    if (inner.length === 2 && inner.every(named)) break;
    assert.ok(Date.now() < end, 'the shell started its two sleeps');
    await new Promise((r) => setTimeout(r, 5));
  }
  const hiddenChild = await waitFor('the hidden grandchild', async () => (await childrenOf(hidden.pid))[0]);
  platform.refuseProcessUsage(hidden.pid, 1 /* EPERM */);
  platform.refuseProcessUsage(sleeper.pid, 3 /* ESRCH: as if it had exited */);

  const health = await studio.sampleSystemHealth();
  const pids = health.processes.map((p) => p.pid);
  assert.equal(health.unreadableProcesses, 1);
  assert.ok(hiddenChild > 0 && !pids.includes(hidden.pid) && !pids.includes(hiddenChild), 'the refused child and its own children are missing');
  assert.ok(!pids.includes(sleeper.pid), 'an exited child is skipped silently');
  const shellAt = pids.indexOf(shell.pid);
  const inner = await childrenOf(shell.pid);
  assert.ok(shellAt > 0 && inner.every((p) => pids.indexOf(p) > shellAt), 'breadth first: children after their parent');
  assert.deepEqual(inner.map((p) => health.processes[pids.indexOf(p)].name), ['sleep', 'sleep']);
  assert.equal(new Set(pids).size, pids.length);
});

test('system health with host memory unreadable and the pressure level simulated', async () => {
  freshDesk();
  platform.setMemoryPressure(4);
  platform.setHostStatisticsAvailable(false);
  let h = await studio.sampleSystemHealth();
  assert.equal(h.hostMemory, null);
  assert.ok(h.memoryCapacityBytes > 0);
  assert.equal(h.pressure, 4);
  platform.setHostStatisticsAvailable(true);
  platform.setSysctlAvailable('hw.memsize', false);
  platform.setSysctlAvailable('kern.memorystatus_vm_pressure_level', false);
  h = await studio.sampleSystemHealth();
  assert.deepEqual([h.hostMemory, h.memoryCapacityBytes, h.pressure], [null, 0, 0]);
  assert.equal(h.processes[0].pid, process.pid);
});
