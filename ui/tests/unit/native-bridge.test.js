import { describe, expect, test } from 'vitest';
import { createNativeBridge } from '../../page/store/native-bridge.js';

// A stand-in for the web view: a message handler whose replies the test chooses, and the
// window's own event listeners.
function fakeWindow(reply) {
  const posted = [];
  const listeners = {};
  const win = {
    devicePixelRatio: 2,
    webkit: {
      messageHandlers: {
        quolla: {
          postMessage: async (message) => {
            posted.push(message);
            return reply(message);
          },
        },
      },
    },
    addEventListener: (name, fn) => (listeners[name] = fn),
    removeEventListener: () => {},
  };
  return { win, posted, listeners };
}

describe('commands', () => {
  test('the answer is JSON text; a rejection keeps the shell text', async () => {
    const { win, posted } = fakeWindow(({ command }) => {
      if (command === 'get_state') return '{"paused":true}';
      if (command === 'toggle_lock') return 'null';
      throw 'Quolla’s engine stopped. Please restart Quolla.';
    });
    const bridge = createNativeBridge(win);
    expect(await bridge.invoke('get_state')).toEqual({ paused: true });
    expect(await bridge.invoke('toggle_lock')).toBeNull();
    await expect(bridge.invoke('get_settings')).rejects.toThrow('Quolla’s engine stopped. Please restart Quolla.');
    expect(posted[0]).toEqual({ command: 'get_state', args: {} });
  });

  test('dialogs: one path becomes a list, cancelling yields nothing', async () => {
    let answer = '"/home/me/a.txt"';
    const { win, posted } = fakeWindow(() => answer);
    const bridge = createNativeBridge(win);
    expect(await bridge.pickFiles('Choose files to send')).toEqual(['/home/me/a.txt']);
    expect(posted[0]).toEqual({
      command: 'dialog.open',
      args: { multiple: true, directory: false, title: 'Choose files to send' },
    });
    answer = 'null';
    expect(await bridge.pickFiles('x')).toBeUndefined();
    expect(await bridge.pickFolder('/home/me', 'Choose where received files go')).toBeUndefined();
    answer = '"/home/me/In"';
    expect(await bridge.pickFolder('/home/me', 'Choose where received files go')).toBe('/home/me/In');
    expect(posted.at(-1).args).toMatchObject({ directory: true, defaultPath: '/home/me' });
  });

  test('window operations; a failing maximize question reads as not maximized', async () => {
    const { win, posted } = fakeWindow(({ command }) => {
      if (command === 'window.is_maximized') throw 'no window';
      return 'null';
    });
    const bridge = createNativeBridge(win);
    bridge.windowApi.minimize();
    expect(await bridge.windowApi.isMaximized()).toBe(false);
    expect(posted.map((m) => m.command)).toEqual(['window.minimize', 'window.is_maximized']);
  });

  test('presses on drag regions move the window', async () => {
    const { win, posted, listeners } = fakeWindow(() => 'null');
    createNativeBridge(win);
    const inRegion = { closest: (sel) => (sel === '[data-drag-region]' ? {} : null) };
    listeners.mousedown({ button: 0, detail: 1, target: inRegion });
    listeners.mousedown({ button: 0, detail: 1, target: { closest: () => null } });
    listeners.mousedown({ button: 2, detail: 1, target: inRegion });
    listeners.dblclick({ target: inRegion });
    expect(posted.map((m) => m.command)).toEqual(['window.start_drag', 'window.toggle_maximize']);
  });
});

test('events arrive as JSON text; anything else is dropped', async () => {
  const { win } = fakeWindow(() => 'null');
  const bridge = createNativeBridge(win);
  const states = [];
  const drags = [];
  await bridge.listen('quolla://state', (s) => states.push(s));
  await bridge.onFileDrag((d) => drags.push(d));
  win.__quollaEvent('quolla://state', '{"paused":false}');
  win.__quollaEvent('quolla://state', '{broken');
  win.__quollaEvent('quolla://state', { paused: true });
  win.__quollaEvent('quolla://other', '{}');
  win.__quollaEvent('quolla://file-drag', '{"type":"drop","paths":["/a"],"x":300,"y":200}');
  expect(states).toEqual([{ paused: false }]);
  expect(drags).toEqual([{ type: 'drop', paths: ['/a'], x: 150, y: 100 }]);
});
