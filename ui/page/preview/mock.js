// The preview backend: stands in for the shell when the page is opened in a plain browser.
// It answers the page's commands from sample data and runs a small simulation (the pointer
// sweeping across the arrangement, transfer progress, statistics). Query switches in the page's
// address pick the scene (docs/architecture.md lists them).

import { keyTable } from './keys.js';
import { computers, homes, pairingCode, sampleSettings, sampleTransfers } from './samples.js';

const copy = (v) => (v === undefined ? null : structuredClone(v));
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const MB = 1_000_000;

function readSwitches(search) {
  const q = new URLSearchParams(search);
  const on = (key) => q.has(key) && q.get(key) !== '0';
  return { q, on };
}

export function createPreview(search = '') {
  const { q, on } = readSwitches(search);
  const now = Date.now();
  const os = ['windows', 'linux'].includes(q.get('os')) ? q.get('os') : 'macos';
  const empty = on('empty');
  const still = on('still');

  const self = { macos: computers.mac, windows: computers.win, linux: computers.linux }[os];
  const partner = os === 'windows' ? computers.mac : computers.win;
  const nearbySample = os === 'linux' ? computers.mac : computers.linux;
  const older = computers.older;
  const place = os === 'linux' ? { sep: '/', ...homes.linux } : homes[os];
  const join = (...parts) => parts.join(place.sep);
  const saveDir = join(place.home, 'Downloads', 'Quolla');

  const peerView = (c, paired, status, extra = {}) => ({
    id: c.id, name: c.name, os: c.os, paired, status,
    address: status === 'offline' ? null : (c.addresses[0] ?? null),
    rttMs: status === 'connected' ? 3 : null, screens: copy(c.screens),
    fingerprint: c.fingerprint, lastSeen: now, enabled: true, version: c.version,
    controlling: false, controllingMe: false, ...extra,
  });

  const nearbyPeer = peerView(nearbySample, false, 'nearby');
  const peers = empty
    ? [nearbyPeer]
    : [
        peerView(partner, true, 'connected'),
        peerView(older, true, 'offline', { lastSeen: now - 2.2 * 3_600_000 }),
        nearbyPeer,
      ];

  const positions =
    os === 'linux'
      ? { [self.id]: { ...self.position } }
      : { [computers.mac.id]: { ...computers.mac.position }, [computers.win.id]: { ...computers.win.position } };

  const pairingStage = q.get('pairing');
  const permDenied = q.get('perm') === 'denied';

  const state = {
    me: {
      id: self.id, name: self.name, os: self.os, version: self.version,
      fingerprint: self.fingerprint, screens: copy(self.screens), addresses: [...self.addresses],
    },
    peers,
    layout: { rev: 7, author: self.id, positions },
    focus: { kind: 'local' },
    locked: false,
    paused: false,
    transfers: empty ? [] : sampleTransfers(partner, older, saveDir, now),
    permissions: {
      accessibility: permDenied && os === 'macos' ? 'denied' : os === 'macos' ? 'granted' : 'notRequired',
      capture: permDenied ? 'failed' : 'running',
      detail: permDenied ? 'Accessibility access is off for Quolla.' : null,
    },
    pairing: pairingStage
      ? {
          peerId: nearbySample.id, peerName: nearbySample.name, peerOs: nearbySample.os,
          role: pairingStage === 'showCode' ? 'responder' : 'initiator', stage: pairingStage,
          code: pairingStage === 'showCode' ? pairingCode : undefined,
          error:
            pairingStage === 'failed'
              ? `The code didn't match. Check the code shown on ${nearbySample.name} and try again.`
              : null,
        }
      : null,
    warnings: on('warning')
      ? [{
          id: 'w-version', level: 'warn', title: `${older.name} runs an older Quolla`,
          body: 'Update it to 1.0 so clipboard images and file transfers work in both directions.',
        }]
      : [],
    stats: { eventsPerSec: 0, bytesSent: 18_400_000, bytesReceived: 6_200_000, uptimeSecs: 8040 },
  };

  const theme = ['light', 'dark'].includes(q.get('theme')) ? q.get('theme') : 'system';
  let settings = sampleSettings({
    theme,
    flavor: q.get('flavor') || 'classic',
    onboarded: !on('onboarding'),
    showStats: on('stats'),
  });

  const info = {
    version: '1.0.0', os, windowEffects: on('effects'), saveDir, logDir: place.logs,
  };

  // Events: every handler gets its own copy of the payload.
  const handlers = new Map();
  function emit(name, payload) {
    const list = handlers.get(name);
    if (!list?.size) return;
    const sent = copy(payload);
    for (const handler of list) handler(sent);
  }
  const publish = () => emit('quolla://state', state);
  const toast = (kind, title, body) => emit('quolla://toast', { kind, title, body });

  const peerById = (id) => state.peers.find((p) => p.id === id);
  const requirePeer = (id) => {
    const p = peerById(id);
    if (!p) throw new Error(`Unknown device ${id}`);
    return p;
  };
  const focusBack = (id) => {
    if (state.focus.kind === 'remote' && state.focus.peerId === id) state.focus = { kind: 'local' };
  };
  const sendPaths = () => ['Desktop', 'Documents', 'Downloads'].map((dir, i) =>
    join(place.home, dir, ['Pitch deck.key', 'Budget 2026.xlsx', 'Site photos.zip'][i]));

  let transferSeq = 10;

  const commands = {
    get_state() {
      startSimulation();
      return state;
    },
    get_settings: () => settings,
    set_settings({ settings: next }) {
      settings = clampSettings(next);
      const name = settings.general.deviceName || self.name;
      if (name !== state.me.name) {
        state.me.name = name;
        publish();
      }
      return settings;
    },
    get_app_info: () => info,
    key_table: () => keyTable,
    pair_start({ peerId }) {
      const p = requirePeer(peerId);
      const pairing = {
        peerId: p.id, peerName: p.name, peerOs: p.os, role: 'initiator', stage: 'connecting', error: null,
      };
      state.pairing = pairing;
      publish();
      setTimeout(() => {
        if (state.pairing === pairing) {
          pairing.stage = 'enterCode';
          publish();
        }
      }, 900);
    },
    async pair_submit({ code }) {
      const pairing = state.pairing;
      if (!pairing) return;
      pairing.stage = 'verifying';
      publish();
      await sleep(1100);
      if (state.pairing !== pairing) return;
      const p = peerById(pairing.peerId);
      if (code === pairingCode) {
        pairing.stage = 'success';
        if (p) Object.assign(p, { paired: true, status: 'connected', rttMs: 4 });
        publish();
        toast('success', `Paired with ${pairing.peerName}`, 'Move your cursor across the edge to switch.');
      } else {
        pairing.stage = 'failed';
        pairing.error = `The code didn't match. Check the code shown on ${pairing.peerName} and try again.`;
        publish();
      }
    },
    pair_cancel() {
      state.pairing = null;
      publish();
    },
    unpair({ peerId }) {
      const p = requirePeer(peerId);
      if (p.status === 'connected' || p.status === 'connecting') {
        Object.assign(p, { paired: false, status: 'nearby', controlling: false, controllingMe: false });
      } else {
        state.peers = state.peers.filter((x) => x !== p);
      }
      delete state.layout.positions[peerId];
      focusBack(peerId);
      publish();
      toast('info', `Unpaired ${p.name}`, 'It will need a new code to connect again.');
    },
    set_peer_enabled({ peerId, enabled }) {
      const p = requirePeer(peerId);
      p.enabled = enabled;
      if (!enabled) {
        p.controlling = false;
        focusBack(peerId);
      }
      publish();
    },
    set_layout({ positions: next }) {
      state.layout = { rev: state.layout.rev + 1, author: self.id, positions: copy(next) };
      publish();
    },
    send_files({ peerId, paths }) {
      const p = requirePeer(peerId);
      const files = paths.map((path) => ({
        name: path.split(/[\\/]/).filter(Boolean).pop() ?? path,
        size: Math.round((4 + Math.random() * 180) * MB),
      }));
      const transfer = {
        id: `t-${++transferSeq}`, peerId: p.id, peerName: p.name, direction: 'send', purpose: 'files',
        files: files.slice(0, 3), fileCount: files.length,
        totalBytes: files.reduce((sum, f) => sum + f.size, 0), doneBytes: 0, bytesPerSec: 0,
        state: 'pending', error: null, startedAt: Date.now(), finishedAt: null, savePath: null,
        currentFile: files[0]?.name ?? null,
      };
      state.transfers.unshift(transfer);
      publish();
      setTimeout(() => {
        if (transfer.state === 'pending') {
          Object.assign(transfer, { state: 'active', bytesPerSec: 40 * MB });
          publish();
        }
      }, 700);
    },
    cancel_transfer({ id }) {
      const t = state.transfers.find((x) => x.id === id);
      if (t && ['pending', 'awaiting', 'active'].includes(t.state)) {
        Object.assign(t, { state: 'cancelled', finishedAt: Date.now(), bytesPerSec: 0 });
      }
      publish();
    },
    answer_transfer({ id, accept }) {
      const t = state.transfers.find((x) => x.id === id);
      if (t?.state === 'awaiting') {
        if (accept) Object.assign(t, { state: 'active', bytesPerSec: 50 * MB, currentFile: t.files[0]?.name ?? null });
        else Object.assign(t, { state: 'declined', finishedAt: Date.now() });
      }
      publish();
    },
    clear_transfers() {
      state.transfers = state.transfers.filter((t) => !['done', 'failed', 'cancelled', 'declined'].includes(t.state));
      publish();
    },
    reveal_path: ({ path }) => toast('info', 'Reveal in folder', path),
    open_save_dir: () => toast('info', 'Open folder', settings.files.saveDir || info.saveDir),
    toggle_lock() {
      state.locked = !state.locked;
      publish();
    },
    toggle_pause() {
      state.paused = !state.paused;
      publish();
    },
    request_permissions() {
      setTimeout(() => {
        if (state.permissions.accessibility !== 'denied') return;
        state.permissions = { accessibility: 'granted', capture: 'running', detail: null };
        publish();
        toast('success', 'Accessibility is on', 'Quolla can now share your keyboard and mouse.');
      }, 700);
    },
    open_permission_settings: () =>
      toast('info', 'System Settings', 'Privacy & Security → Accessibility would open here.'),
    async connect_address({ address }) {
      const text = String(address ?? '').trim();
      await sleep(1200);
      if (!isAddress(text)) throw new Error(`“${text}” is not a valid address`);
      if (state.peers.some((p) => p.address?.startsWith(text))) return;
      const full = /:/.test(text) ? text : `${text}:24727`;
      const found = {
        id: `d-${randomHex(8)}`, name: 'Linux workstation', os: 'linux', paired: false, status: 'nearby',
        address: full, rttMs: null,
        screens: [{ id: 's-1', name: 'HDMI-1', x: 0, y: 0, width: 1920, height: 1080, scale: 1, primary: true }],
        fingerprint: fingerprint(), lastSeen: Date.now(), enabled: true, version: '1.0.0',
        controlling: false, controllingMe: false,
      };
      state.peers.push(found);
      publish();
      toast('success', `Found ${found.name}`, `at ${full} — pair it to start sharing.`);
    },
    regenerate_identity() {
      state.me.fingerprint = fingerprint();
      for (const p of state.peers) {
        Object.assign(p, {
          paired: false, status: p.status === 'offline' ? 'offline' : 'nearby',
          controlling: false, controllingMe: false,
        });
      }
      state.peers = state.peers.filter((p) => p.status !== 'offline');
      state.focus = { kind: 'local' };
      publish();
      toast('warn', 'New identity created', 'Pair your other computers again.');
    },
    open_logs: () => toast('info', 'Open logs', info.logDir),
    quit_app: () => toast('info', 'Quit', 'Quolla would quit now.'),
  };

  // The simulation: a pointer sweeping across the arrangement, transfers, statistics.
  let simulating = false;
  let phase = 0.18;
  let transferClock = 0;
  let statsClock = 0;

  const placedScreens = (id) => {
    const pos = state.layout.positions[id];
    const c = id === self.id ? state.me : peerById(id);
    if (!pos || !c?.screens?.length) return [];
    const minX = Math.min(...c.screens.map((s) => s.x));
    const minY = Math.min(...c.screens.map((s) => s.y));
    return c.screens.map((s) => ({
      screen: s, x: pos.x + s.x - minX, y: pos.y + s.y - minY, width: s.width, height: s.height,
    }));
  };
  const contains = (r, x, y) => x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  const focusedId = () => (state.focus.kind === 'remote' ? state.focus.peerId : self.id);

  function pointerStep(dt) {
    const p = peerById(partner.id);
    if (empty || os === 'linux' || !(p?.status === 'connected' && p.enabled)) return;
    phase = (phase + dt / 15) % 1;
    const s = 0.5 - 0.5 * Math.cos(2 * Math.PI * phase);
    let x = 520 + s * s * (3 - 2 * s) * 4580;
    const y = 860 + 300 * Math.sin(2 * Math.PI * 2 * phase + 0.6) + 80 * Math.sin(2 * Math.PI * 5 * phase);

    let target = Object.keys(state.layout.positions).find((id) =>
      placedScreens(id).some((r) => contains(r, x, y)));
    const held = state.locked || state.paused || !settings.switching.enabled;
    if (held && target !== focusedId()) {
      const rects = placedScreens(focusedId());
      if (rects.length) {
        const left = Math.min(...rects.map((r) => r.x));
        const right = Math.max(...rects.map((r) => r.x + r.width)) - 1;
        x = Math.min(Math.max(x, left), right);
      }
      target = focusedId();
    }
    if (!target) return;

    if (target !== focusedId()) {
      state.focus = target === self.id ? { kind: 'local' } : { kind: 'remote', peerId: target };
      for (const peer of state.peers) peer.controlling = peer.id === target;
      publish();
    }
    const first = placedScreens(target)[0];
    if (!first) return;
    emit('quolla://pointer', {
      device: target,
      x: x - first.x + first.screen.x,
      y: y - first.y + first.screen.y,
    });
  }

  function transferStep(t) {
    let any = false;
    for (const tr of state.transfers) {
      if (tr.state !== 'active') continue;
      any = true;
      const base = (tr.direction === 'send' ? 84 : 62) * MB;
      tr.bytesPerSec = 0.8 * tr.bytesPerSec + 0.2 * base * (0.85 + Math.random() * 0.3);
      const before = tr.doneBytes;
      tr.doneBytes = Math.min(tr.totalBytes, tr.doneBytes + tr.bytesPerSec * t);
      if (tr.direction === 'send') state.stats.bytesSent += Math.round(tr.doneBytes - before);
      else state.stats.bytesReceived += Math.round(tr.doneBytes - before);
      if (tr.doneBytes >= tr.totalBytes) {
        Object.assign(tr, { state: 'done', finishedAt: Date.now(), bytesPerSec: 0, currentFile: null });
        if (tr.direction === 'receive') tr.savePath = saveDir;
        const verb = tr.direction === 'send' ? 'Sent to' : 'Received from';
        const count = tr.fileCount === 1 ? '1 file' : `${tr.fileCount} files`;
        toast('success', `${verb} ${tr.peerName}`, `${count} · ${(tr.totalBytes / 1e9).toFixed(1)} GB`);
      }
    }
    if (any) publish();
  }

  const randomInt = (n) => Math.floor(Math.random() * (n + 1));

  function statsStep() {
    const remote = state.focus.kind === 'remote';
    state.stats.eventsPerSec = remote ? 110 + randomInt(40) : randomInt(6);
    state.stats.uptimeSecs += 1;
    state.stats.bytesSent += remote ? 9000 + randomInt(4000) : 400;
    state.stats.bytesReceived += 1200 + randomInt(600);
    const p = peerById(partner.id);
    if (p?.status === 'connected') p.rttMs = 2 + randomInt(2);
    publish();
  }

  function tick(dt) {
    pointerStep(dt);
    transferClock += dt;
    while (transferClock >= 0.25) {
      transferClock -= 0.25;
      transferStep(0.25);
    }
    statsClock += dt;
    while (statsClock >= 1) {
      statsClock -= 1;
      statsStep();
    }
  }

  function startSimulation() {
    if (simulating || still) return;
    simulating = true;
    let last = performance.now();
    setTimeout(() => {
      setInterval(() => {
        const at = performance.now();
        const dt = Math.min(0.1, (at - last) / 1000);
        last = at;
        tick(dt);
      }, 33);
    }, 400);
    if (on('send')) setTimeout(() => emit('quolla://send-request', { paths: sendPaths() }), 900);
  }

  // The still scene: this computer drives its partner, one pointer report, no simulation.
  if (still && !empty && os !== 'linux') {
    state.focus = { kind: 'remote', peerId: partner.id };
    peerById(partner.id).controlling = true;
    const at = partner === computers.win ? { x: 1880, y: 1010 } : { x: 1130, y: 720 };
    setTimeout(() => {
      emit('quolla://pointer', { device: partner.id, ...at });
      if (on('send')) emit('quolla://send-request', { paths: sendPaths() });
    }, 300);
  }

  const quick = new Set(['get_state', 'get_settings']);

  return {
    async mockInvoke(command, args) {
      const run = Object.hasOwn(commands, command) ? commands[command] : null;
      if (!run) throw new Error(`mock: unknown command ${command}`);
      await sleep(quick.has(command) ? 0 : 30);
      return copy(await run(args ?? {}));
    },
    mockListen(event, handler) {
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return () => handlers.get(event)?.delete(handler);
    },
    mockPickFiles: async () => {
      await sleep(150);
      return ['Moodboard.png', 'Contract draft.pdf', 'Demo reel.mp4'].map((n) => join(place.home, 'Desktop', n));
    },
    mockPickFolder: async () => {
      await sleep(150);
      return join(place.home, 'Documents', 'Quolla Inbox');
    },
    mockHints: { page: q.get('page'), section: q.get('section') },
  };
}

function isAddress(text) {
  const host = /^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*(:\d{1,5})?$/;
  const ipv6 = /^\[[0-9A-Fa-f:.%A-Za-z0-9]+\](:\d{1,5})?$/;
  return host.test(text) || ipv6.test(text);
}

function randomHex(n) {
  return Array.from({ length: n }, () => Math.floor(Math.random() * 16).toString(16)).join('');
}

function fingerprint() {
  return Array.from({ length: 4 }, () => randomHex(4).toUpperCase()).join('-');
}

const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// The preview stores settings clamped to the engine's ranges, so clamped values show.
export function clampSettings(input) {
  const s = copy(input);
  const finite = (v, fallback) => (Number.isFinite(v) ? v : fallback);
  s.mouse.pointerSpeed = clamp(finite(s.mouse.pointerSpeed, 1), 0.1, 5);
  s.mouse.scrollSpeed = clamp(finite(s.mouse.scrollSpeed, 1), 0.1, 10);
  s.switching.delayMs = clamp(Math.round(finite(s.switching.delayMs, 0)), 0, 5000);
  s.switching.doubleTapWindowMs = clamp(Math.round(finite(s.switching.doubleTapWindowMs, 450)), 100, 2000);
  s.switching.cornerSize = clamp(Math.round(finite(s.switching.cornerSize, 0)), 0, 500);
  const port = s.network.port;
  if (!Number.isInteger(port) || port < 1024 || port > 65535) s.network.port = 24727;
  s.network.heartbeatTimeoutSecs = clamp(Math.round(finite(s.network.heartbeatTimeoutSecs, 6)), 2, 60);
  s.general.deviceName = Array.from(String(s.general.deviceName ?? '').trim()).slice(0, 64).join('');
  s.network.manualPeers = (s.network.manualPeers ?? []).map((p) => String(p).trim()).filter(Boolean);
  return s;
}

const preview = createPreview(globalThis.location?.search ?? '');

export const { mockInvoke, mockListen, mockPickFiles, mockPickFolder, mockHints } = preview;
