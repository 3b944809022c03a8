import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clampSettings, createPreview } from '../../page/preview/mock.js';
import { sampleSettings } from '../../page/preview/samples.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

// Runs a command to its end, timers included.
async function call(preview, command, args) {
  const answer = preview.mockInvoke(command, args);
  answer.catch(() => {});
  await vi.advanceTimersByTimeAsync(2000);
  return answer;
}

function recorder(preview) {
  const seen = [];
  for (const name of ['quolla://state', 'quolla://toast', 'quolla://pointer']) {
    preview.mockListen(name, (payload) => seen.push([name, payload]));
  }
  return seen;
}

describe('commands', () => {
  test('an unknown command, and an unknown device, fail with their texts', async () => {
    const preview = createPreview('?still=1');
    await expect(call(preview, 'format_disk')).rejects.toThrow('mock: unknown command format_disk');
    await expect(call(preview, 'toString')).rejects.toThrow('mock: unknown command toString');
    await expect(call(preview, 'unpair', { peerId: 'd-none' })).rejects.toThrow('Unknown device d-none');
  });

  test('pair_submit without a pairing answers null and emits nothing', async () => {
    const preview = createPreview('?still=1&empty=1');
    const seen = recorder(preview);
    expect(await call(preview, 'pair_submit', { code: '123456' })).toBeNull();
    expect(seen).toEqual([]);
  });

  test('a wrong code fails the pairing with the mismatch text', async () => {
    const preview = createPreview('?still=1&empty=1');
    const [nearby] = (await call(preview, 'get_state')).peers;
    await call(preview, 'pair_start', { peerId: nearby.id });
    expect((await call(preview, 'get_state')).pairing.stage).toBe('enterCode');
    await call(preview, 'pair_submit', { code: '000000' });
    const { pairing } = await call(preview, 'get_state');
    expect(pairing.stage).toBe('failed');
    expect(pairing.error).toMatch(/^The code didn't match/);
  });

  test('connect_address: bad text fails, a listed address adds nothing, a new one is found', async () => {
    const preview = createPreview('?still=1&empty=1');
    const seen = recorder(preview);
    await expect(call(preview, 'connect_address', { address: 'not an address' })).rejects.toThrow(
      '“not an address” is not a valid address',
    );
    await call(preview, 'connect_address', { address: ' 192.168.1.57 ' });
    expect(seen).toEqual([]);
    await call(preview, 'connect_address', { address: '[fe80::2]' });
    const { peers } = await call(preview, 'get_state');
    expect(peers.at(-1).address).toBe('[fe80::2]');
    expect(seen.at(-1)[1].title).toBe('Found Linux workstation');
  });

  test('answers are copies: changing one leaves the backend as it was', async () => {
    const preview = createPreview('?still=1');
    const state = await call(preview, 'get_state');
    state.peers.length = 0;
    expect((await call(preview, 'get_state')).peers.length).toBe(3);
  });
});

describe('scenes', () => {
  test('linux is alone in its layout and its pointer never moves', async () => {
    const preview = createPreview('?os=linux');
    const seen = recorder(preview);
    const state = await call(preview, 'get_state');
    expect(Object.keys(state.layout.positions)).toEqual([state.me.id]);
    await vi.advanceTimersByTimeAsync(3000);
    expect(seen.some(([name]) => name === 'quolla://pointer')).toBe(false);
  });

  test('the sweep moves the pointer; locked, it stays on this computer', async () => {
    const preview = createPreview('');
    const seen = recorder(preview);
    await call(preview, 'toggle_lock');
    const state = await call(preview, 'get_state');
    seen.length = 0;
    await vi.advanceTimersByTimeAsync(15_000);
    const pointers = seen.filter(([name]) => name === 'quolla://pointer').map(([, p]) => p);
    expect(pointers.length).toBeGreaterThan(100);
    expect(pointers.every((p) => p.device === state.me.id && p.x >= 0 && p.x <= 1511)).toBe(true);

    const free = createPreview('');
    const freeSeen = recorder(free);
    await call(free, 'get_state');
    await vi.advanceTimersByTimeAsync(15_000);
    const devices = new Set(freeSeen.filter(([name]) => name === 'quolla://pointer').map(([, p]) => p.device));
    expect(devices).toEqual(new Set([state.me.id, state.peers[0].id]));
  });

  test('the still scene drives the partner with one pointer report', async () => {
    const preview = createPreview('?still=1&os=windows');
    const seen = recorder(preview);
    const state = await call(preview, 'get_state');
    expect(state.focus.kind).toBe('remote');
    const pointers = seen.filter(([name]) => name === 'quolla://pointer');
    expect(pointers).toEqual([['quolla://pointer', { device: state.focus.peerId, x: 1130, y: 720 }]]);
  });

  test('switches pick the sample', async () => {
    const preview = createPreview('?empty=1&perm=denied&warning=1&theme=light&onboarding=1&page=settings&section=mouse');
    const state = await call(preview, 'get_state');
    expect(state.peers.map((p) => p.paired)).toEqual([false]);
    expect(state.transfers).toEqual([]);
    expect(state.permissions).toMatchObject({ accessibility: 'denied', capture: 'failed' });
    expect(state.warnings[0].id).toBe('w-version');
    const settings = await call(preview, 'get_settings');
    expect(settings.general).toMatchObject({ theme: 'light', onboarded: false });
    expect(preview.mockHints).toEqual({ page: 'settings', section: 'mouse' });
  });
});

test('stored settings are clamped', () => {
  const s = sampleSettings({ theme: 'system', flavor: 'classic', onboarded: true, showStats: false });
  Object.assign(s.mouse, { pointerSpeed: 9, scrollSpeed: 'fast' });
  Object.assign(s.switching, { delayMs: 7000.4, doubleTapWindowMs: 12, cornerSize: 3.6 });
  Object.assign(s.network, { port: 80, heartbeatTimeoutSecs: 99, manualPeers: [' a ', '  ', 'b'] });
  s.general.deviceName = `  ${'x'.repeat(70)}  `;
  const c = clampSettings(s);
  expect(c.mouse).toMatchObject({ pointerSpeed: 5, scrollSpeed: 1 });
  expect(c.switching).toMatchObject({ delayMs: 5000, doubleTapWindowMs: 100, cornerSize: 4 });
  expect(c.network).toMatchObject({ port: 24727, heartbeatTimeoutSecs: 60, manualPeers: ['a', 'b'] });
  expect(c.general.deviceName).toBe('x'.repeat(64));
});
