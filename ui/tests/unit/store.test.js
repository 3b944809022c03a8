import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { errorText } from '../../page/store/api.js';
import { physicalToCss } from '../../page/store/bridge-common.js';
import { PageStore } from '../../page/store/store.svelte.js';
import { fakeBridge, sampleState } from './fake-bridge.js';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function started(answers, options) {
  const bridge = fakeBridge(answers);
  const store = new PageStore(bridge, { monoNow: () => 42, ...options });
  await store.init();
  // The root view reports the settings it was handed; that is not an edit.
  store.settingsChanged(JSON.stringify(store.settings));
  return { bridge, store };
}

// A promise the test settles by hand, to hold a command under way.
function held() {
  let settle;
  const promise = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  return { promise, ...settle };
}

const edit = (store, change) => {
  change(store.settings);
  store.settingsChanged(JSON.stringify(store.settings));
};

describe('init', () => {
  test('fetches everything, keeps it and stays idle', async () => {
    const { store, bridge } = await started();
    expect(store.ready).toBe(true);
    expect(store.os).toBe('windows');
    expect(store.keys).toHaveLength(1);
    expect(store.saveStatus).toBe('idle');
    expect(store.loadError).toBeNull();
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.commands('set_settings')).toHaveLength(0);
  });

  test.each(['get_state', 'get_settings', 'get_app_info', 'key_table'])(
    'a failing %s leaves the page on the splash with its text',
    async (command) => {
      const { store } = await started({
        [command]: () => {
          throw new Error(`${command} broke`);
        },
      });
      expect(store.loadError).toBe(`${command} broke`);
      expect(store.ready).toBe(false);
    },
  );

  test('a snapshot the views cannot read is a start-up failure', async () => {
    const { store } = await started({ get_state: () => ({ me: null }) });
    expect(store.loadError).toMatch(/cannot read/);
  });

  test('the snapshot fetched at start replaces one that an event brought meanwhile', async () => {
    const bridge = fakeBridge();
    const answer = held();
    bridge.invoke = async (name) => (name === 'get_state' ? answer.promise : fakeBridge().invoke(name));
    const store = new PageStore(bridge);
    const init = store.init();
    await vi.advanceTimersByTimeAsync(0);
    bridge.emit('quolla://state', { ...sampleState(), paused: true });
    expect(store.state.paused).toBe(true);
    answer.resolve(sampleState());
    await init;
    expect(store.state.paused).toBe(false);
  });

  test('shown again, the page asks for the state as it is now', async () => {
    const doc = Object.assign(new EventTarget(), { visibilityState: 'hidden' });
    let paused = false;
    const { store, bridge } = await started({ get_state: () => ({ ...sampleState(), paused }) }, { doc });
    paused = true;
    doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.commands('get_state')).toHaveLength(1);
    doc.visibilityState = 'visible';
    doc.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.commands('get_state')).toHaveLength(2);
    expect(store.state.paused).toBe(true);
  });

  test('files handed over by the shell open the send picker', async () => {
    const { store } = await started({ take_send_request: () => ['/a', 7, '/b'] });
    expect(store.sendPaths).toEqual(['/a', '/b']);
  });
});

describe('autosave', () => {
  test('an edit is saved after 300 ms, shown as saved, then idle', async () => {
    const { store, bridge } = await started();
    edit(store, (s) => (s.mouse.pointerSpeed = 2));
    expect(store.saveStatus).toBe('saving');
    await vi.advanceTimersByTimeAsync(299);
    expect(bridge.commands('set_settings')).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    const [[, { settings }]] = bridge.commands('set_settings');
    expect(settings.mouse.pointerSpeed).toBe(2);
    expect(store.saveStatus).toBe('saved');
    await vi.advanceTimersByTimeAsync(1800);
    expect(store.saveStatus).toBe('idle');
  });

  test('an edit undone within 300 ms sends nothing and ends idle', async () => {
    const { store, bridge } = await started();
    edit(store, (s) => (s.mouse.pointerSpeed = 2));
    edit(store, (s) => (s.mouse.pointerSpeed = 1));
    await vi.advanceTimersByTimeAsync(1000);
    expect(bridge.commands('set_settings')).toHaveLength(0);
    expect(store.saveStatus).toBe('idle');
  });

  test('values the engine clamped show at once', async () => {
    const { store } = await started({
      set_settings: ({ settings }) => ({ ...settings, mouse: { pointerSpeed: 5 } }),
    });
    edit(store, (s) => (s.mouse.pointerSpeed = 80));
    await vi.advanceTimersByTimeAsync(300);
    expect(store.settings.mouse.pointerSpeed).toBe(5);
    expect(store.lastSaved).toBe(JSON.stringify(store.settings));
  });

  test('one save at a time; an edit made during a save is kept and sent after it', async () => {
    const answers = [];
    const { store, bridge } = await started({
      set_settings: ({ settings }) => {
        const answer = held();
        answers.push(answer);
        return answer.promise.then(() => settings);
      },
    });
    edit(store, (s) => (s.general.deviceName = 'One'));
    await vi.advanceTimersByTimeAsync(300);
    edit(store, (s) => (s.general.deviceName = 'Two'));
    await vi.advanceTimersByTimeAsync(300);
    expect(bridge.commands('set_settings')).toHaveLength(1);

    answers[0].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.settings.general.deviceName).toBe('Two');
    const sent = bridge.commands('set_settings');
    expect(sent).toHaveLength(2);
    expect(sent[1][1].settings.general.deviceName).toBe('Two');

    answers[1].resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(store.saveStatus).toBe('saved');
    expect(JSON.parse(store.lastSaved).general.deviceName).toBe('Two');
  });

  test('a failed save shows as failed, keeps the edits and saves with the next edit', async () => {
    let fail = true;
    const { store, bridge } = await started({
      set_settings: ({ settings }) => {
        if (fail) throw new Error('disk full');
        return settings;
      },
    });
    edit(store, (s) => (s.mouse.pointerSpeed = 2));
    await vi.advanceTimersByTimeAsync(300);
    expect(store.saveStatus).toBe('error');
    expect(store.toasts.at(-1)).toMatchObject({ kind: 'error', title: 'Couldn’t save settings', body: 'disk full' });
    expect(store.settings.mouse.pointerSpeed).toBe(2);
    await vi.advanceTimersByTimeAsync(5000);
    expect(store.saveStatus).toBe('error');

    fail = false;
    edit(store, (s) => (s.mouse.pointerSpeed = 3));
    await vi.advanceTimersByTimeAsync(300);
    expect(store.saveStatus).toBe('saved');
    expect(bridge.commands('set_settings').at(-1)[1].settings.mouse.pointerSpeed).toBe(3);
  });

  test('flushSettings saves at once and settles when the save is done', async () => {
    const { store, bridge } = await started();
    store.settings.general.onboarded = false;
    await store.flushSettings();
    expect(bridge.commands('set_settings')).toHaveLength(1);
    expect(store.saveStatus).toBe('saved');
  });
});

describe('toasts and questions', () => {
  test('five toasts leave the four newest; errors stay 3 s longer', async () => {
    const { store } = await started();
    for (let i = 1; i <= 5; i++) store.toast({ kind: i === 5 ? 'error' : 'info', title: `t${i}` });
    expect(store.toasts.map((t) => t.title)).toEqual(['t2', 't3', 't4', 't5']);
    await vi.advanceTimersByTimeAsync(5200);
    expect(store.toasts.map((t) => t.title)).toEqual(['t5']);
    await vi.advanceTimersByTimeAsync(2999);
    expect(store.toasts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(store.toasts).toHaveLength(0);
  });

  test('toasts from the shell are checked; pointer samples get their arrival time', async () => {
    const { store, bridge } = await started();
    bridge.emit('quolla://toast', { kind: 'shout', title: 'Hi', body: '' });
    bridge.emit('quolla://toast', { kind: 'info' });
    expect(store.toasts).toEqual([{ kind: 'info', title: 'Hi', body: undefined, id: 1 }]);
    bridge.emit('quolla://pointer', { device: 'p-on', x: 'a', y: 2 });
    expect(store.pointer).toBeNull();
    bridge.emit('quolla://pointer', { device: 'p-on', x: 1, y: 2 });
    expect(store.pointer).toEqual({ device: 'p-on', x: 1, y: 2, t: 42 });
    bridge.emit('quolla://state', { peers: 'none' });
    expect(store.state.peers).toHaveLength(3);
  });

  test('a second question answers the first one false', async () => {
    const { store } = await started();
    const first = store.ask({ title: 'One?' });
    const second = store.ask({ title: 'Two?' });
    expect(await first).toBe(false);
    expect(store.confirmReq.title).toBe('Two?');
    store.answer(true);
    expect(await second).toBe(true);
    expect(store.confirmReq).toBeNull();
  });

  test('run turns a failure into an error toast with the shell text', async () => {
    const { store } = await started();
    expect(await store.run(() => Promise.reject('Quolla’s engine stopped.'), 'Couldn’t unpair')).toBe(false);
    expect(store.toasts.at(-1)).toMatchObject({ kind: 'error', title: 'Couldn’t unpair', body: 'Quolla’s engine stopped.' });
    expect(await store.run(async () => {})).toBe(true);
  });
});

describe('derived values', () => {
  test('theme, warnings, focus and counts follow the snapshot and settings', async () => {
    const { store, bridge } = await started();
    store.systemDark = false;
    expect(store.theme).toBe('light');
    store.settings.general.theme = 'dark';
    expect(store.theme).toBe('dark');
    store.settings.general.theme = 'sepia';
    expect(store.theme).toBe('light');

    bridge.emit('quolla://state', {
      ...sampleState(),
      focus: { kind: 'remote', peerId: 'p-on' },
      warnings: [{ id: 'w1' }, { id: 'w2' }],
      transfers: ['active', 'pending', 'awaiting', 'done', 'failed'].map((state) => ({ state })),
    });
    expect(store.focusPeer.name).toBe('Studio PC');
    expect(store.activeTransferCount).toBe(3);
    store.dismissedWarnings.push('w1');
    expect(store.warnings.map((w) => w.id)).toEqual(['w2']);
    expect(store.connected.map((p) => p.id)).toEqual(['p-on']);
    expect(store.nearby.map((p) => p.id)).toEqual(['p-near']);
    expect(store.translucent).toBe(false);
  });
});

describe('sending files', () => {
  test('to an offline computer: a warning, nothing sent', async () => {
    const { store, bridge } = await started();
    await store.sendTo('p-off', ['/a']);
    expect(bridge.commands('send_files')).toHaveLength(0);
    expect(store.toasts.at(-1)).toMatchObject({ kind: 'warn', title: 'Attic iMac isn’t connected' });
  });

  test('to an id not in the list: sent, to "the other computer"', async () => {
    const { store, bridge } = await started();
    await store.sendTo('p-gone', ['/a']);
    expect(bridge.commands('send_files')[0][1]).toEqual({ peerId: 'p-gone', paths: ['/a'] });
    expect(store.toasts.at(-1)).toMatchObject({ title: 'Sending 1 file', body: 'to the other computer' });
  });

  test('chooseAndSend picks files, then sends to the peer', async () => {
    const { store, bridge } = await started();
    await store.chooseAndSend('p-on');
    expect(bridge.commands('send_files')[0][1].paths).toHaveLength(2);
    expect(store.toasts.at(-1)).toMatchObject({ title: 'Sending 2 files', body: 'to Studio PC' });
  });

  const dropAt = (store, bridge, target, paths = ['/a']) => {
    store.elementAt = () => (target ? { closest: () => ({ getAttribute: () => target }) } : null);
    bridge.emit('file-drag', { type: 'drop', paths, x: 1, y: 1 });
  };

  const withConnected = (n) => {
    const state = sampleState();
    state.peers[1].status = n >= 2 ? 'connected' : 'offline';
    state.peers[0].status = n >= 1 ? 'connected' : 'offline';
    return () => state;
  };

  test.each([
    [0, null, 'warn'],
    [1, null, 'send'],
    [2, null, 'picker'],
    [2, 'any', 'picker'],
    [2, 'peer:p-off', 'send'],
  ])('a drop with %i connected on target %s: %s', async (count, target, outcome) => {
    const { store, bridge } = await started({ get_state: withConnected(count) });
    dropAt(store, bridge, target);
    await vi.advanceTimersByTimeAsync(0);
    expect(store.drag).toEqual({ active: false, target: null, count: 0 });
    expect(bridge.commands('send_files').length > 0).toBe(outcome === 'send');
    expect(store.sendPaths !== null).toBe(outcome === 'picker');
    if (outcome === 'warn') expect(store.toasts.at(-1).title).toBe('No computers connected');
  });

  test('a drop while a pairing is shown does nothing', async () => {
    const state = sampleState();
    state.pairing = { stage: 'enterCode' };
    const { store, bridge } = await started({ get_state: () => state });
    dropAt(store, bridge, 'peer:p-on');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.commands('send_files')).toHaveLength(0);
    expect(store.toasts).toHaveLength(0);
  });

  test('a drag enters, follows its target and leaves', async () => {
    const { store, bridge } = await started();
    let target = 'peer:p-on';
    store.elementAt = () => ({ closest: () => (target ? { getAttribute: () => target } : null) });
    bridge.emit('file-drag', { type: 'over', x: 1, y: 1 });
    expect(store.drag).toEqual({ active: true, target: 'peer:p-on', count: 0 });
    bridge.emit('file-drag', { type: 'enter', paths: ['/a', '/b'], x: 1, y: 1 });
    expect(store.drag.count).toBe(2);
    target = null;
    bridge.emit('file-drag', { type: 'over', x: 1, y: 1 });
    expect(store.drag.target).toBeNull();
    bridge.emit('file-drag', { type: 'leave' });
    expect(store.drag).toEqual({ active: false, target: null, count: 0 });
  });
});

test('drag positions from the shell are divided by the device-pixel ratio', () => {
  const drop = physicalToCss({ type: 'drop', paths: ['/a', 3], x: 300, y: 200 }, 1.5);
  expect(drop.paths).toEqual(['/a']);
  expect(drop.x).toBe(200);
  expect(drop.y).toBeCloseTo(133.33, 2);
  expect(physicalToCss({ type: 'over', x: 10, y: 20 }, 0)).toEqual({ type: 'over', x: 10, y: 20 });
  expect(physicalToCss({ type: 'leave' }, 2)).toEqual({ type: 'leave' });
});

test.each([
  [new Error('boom'), 'boom'],
  ['plain', 'plain'],
  [{ code: 3 }, '{"code":3}'],
  [undefined, 'Something went wrong'],
])('errorText(%s)', (failure, text) => expect(errorText(failure)).toBe(text));
