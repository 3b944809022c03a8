// A bridge that answers commands from a table and lets a test fire the shell's events.

export function sampleSettings() {
  return {
    general: { deviceName: '', theme: 'system', flavor: 'classic', reduceMotion: false, translucentWindow: true, onboarded: true },
    mouse: { pointerSpeed: 1 },
  };
}

const peer = (id, name, status, extra = {}) => ({
  id, name, os: 'windows', paired: status !== 'nearby', status, enabled: true,
  controlling: false, controllingMe: false, ...extra,
});

export function sampleState() {
  return {
    me: { id: 'me', name: 'Desk', os: 'linux', screens: [] },
    peers: [
      peer('p-on', 'Studio PC', 'connected'),
      peer('p-off', 'Attic iMac', 'offline'),
      peer('p-near', 'Laptop', 'nearby'),
    ],
    layout: { rev: 1, author: 'me', positions: {} },
    focus: { kind: 'local' },
    locked: false,
    paused: false,
    transfers: [],
    permissions: { accessibility: 'notRequired', capture: 'running', detail: null },
    pairing: null,
    warnings: [],
    stats: {},
  };
}

export function fakeBridge(answers = {}) {
  const handlers = new Map();
  const calls = [];
  const table = {
    get_state: sampleState,
    get_settings: sampleSettings,
    get_app_info: () => ({ version: '1.0.0', os: 'windows', windowEffects: false, saveDir: '/s', logDir: '/l' }),
    key_table: () => [{ hid: 0x70004, code: 'KeyA', label: 'A' }],
    take_send_request: () => [],
    set_settings: ({ settings }) => settings,
    ...answers,
  };
  return {
    inApp: true,
    calls,
    async invoke(name, args) {
      calls.push([name, args]);
      const answer = table[name];
      return answer ? answer(args) : null;
    },
    listen: async (name, handler) => {
      handlers.set(name, handler);
      return () => handlers.delete(name);
    },
    onFileDrag: async (handler) => {
      handlers.set('file-drag', handler);
      return () => handlers.delete('file-drag');
    },
    emit: (name, payload) => handlers.get(name)?.(payload),
    hints: async () => null,
    pickFiles: async () => ['/home/me/a.txt', '/home/me/b.txt'],
    pickFolder: async () => '/home/me/In',
    commands: (name) => calls.filter(([n]) => n === name),
  };
}
