// Sample computers, transfers and settings for the preview. Made-up values, not the defaults.

const port = 24727;

export const computers = {
  mac: {
    id: 'd-4a1f09c2',
    name: 'Mina’s MacBook Air',
    os: 'macos',
    version: '1.0.0',
    fingerprint: '7F3A-19C2-B04E-5D81',
    screens: [
      { id: 's-1', name: 'Built-in Retina Display', x: 0, y: 0, width: 1512, height: 982, scale: 2, primary: true },
    ],
    addresses: [`192.168.1.23:${port}`, `[fe80::1c2a:4bff:fe10:9a3e]:${port}`],
    position: { x: 0, y: 458 },
  },
  win: {
    id: 'd-9c03b7e5',
    name: 'Studio PC',
    os: 'windows',
    version: '1.0.0',
    fingerprint: 'C41D-8E07-2A9B-F362',
    screens: [
      { id: 's-1', name: 'DELL U2723QE', x: 0, y: 0, width: 2560, height: 1440, scale: 1, primary: true },
      { id: 's-2', name: 'LG 24MP60', x: 2560, y: 360, width: 1920, height: 1080, scale: 1, primary: false },
    ],
    addresses: [`192.168.1.40:${port}`],
    position: { x: 1512, y: 0 },
  },
  older: {
    id: 'd-2be84d10',
    name: 'Living Room iMac',
    os: 'macos',
    version: '0.9.4',
    fingerprint: '0B6E-D2F4-93A1-7C58',
    screens: [
      { id: 's-1', name: 'iMac Display', x: 0, y: 0, width: 2560, height: 1440, scale: 2, primary: true },
    ],
    addresses: [],
    position: null,
  },
  linux: {
    id: 'd-61f2a8c4',
    name: 'ThinkPad X1',
    os: 'linux',
    version: '1.0.0',
    fingerprint: '5A90-E3B7-46CD-1F28',
    screens: [
      { id: 's-1', name: 'eDP-1', x: 0, y: 0, width: 1920, height: 1200, scale: 1.25, primary: true },
    ],
    addresses: [`192.168.1.57:${port}`],
    position: { x: 0, y: 0 },
  },
};

export const homes = {
  macos: { home: '/Users/mina', sep: '/', logs: '/Users/mina/Library/Logs/Quolla' },
  windows: { home: 'C:\\Users\\Mina', sep: '\\', logs: 'C:\\Users\\Mina\\AppData\\Roaming\\Quolla\\logs' },
  linux: { home: '/home/mina', sep: '/', logs: '/home/mina/.config/Quolla/logs' },
};

export const pairingCode = '482913';

const MB = 1_000_000;

export function sampleTransfers(partner, older, saveDir, now) {
  return [
    {
      id: 't-1', peerId: partner.id, peerName: partner.name, direction: 'send', purpose: 'files',
      files: [
        { name: 'Launch film — final cut.mov', size: 1_840 * MB },
        { name: 'Storyboard.pdf', size: 310 * MB },
        { name: 'Voice-over.wav', size: 160 * MB },
      ],
      fileCount: 5, totalBytes: 2_350 * MB, doneBytes: 987 * MB, bytesPerSec: 84 * MB,
      state: 'active', error: null, startedAt: now - 14_000, finishedAt: null, savePath: null,
      currentFile: 'Launch film — final cut.mov',
    },
    {
      id: 't-2', peerId: partner.id, peerName: partner.name, direction: 'receive', purpose: 'files',
      files: [
        { name: 'IMG_4021.HEIC', size: 6_400_000 },
        { name: 'IMG_4022.HEIC', size: 6_100_000 },
        { name: 'IMG_4023.HEIC', size: 5_900_000 },
      ],
      fileCount: 48, totalBytes: 312 * MB, doneBytes: 0, bytesPerSec: 0, state: 'awaiting',
      error: null, startedAt: now - 4_000, finishedAt: null, savePath: null, currentFile: null,
    },
    {
      id: 't-3', peerId: partner.id, peerName: partner.name, direction: 'receive', purpose: 'files',
      files: [{ name: 'Quarterly report.xlsx', size: 2_300_000 }],
      fileCount: 1, totalBytes: 2_300_000, doneBytes: 2_300_000, bytesPerSec: 0, state: 'done',
      error: null, startedAt: now - 3_700_000, finishedAt: now - 3_690_000, savePath: saveDir,
      currentFile: null,
    },
    {
      id: 't-4', peerId: partner.id, peerName: partner.name, direction: 'receive', purpose: 'clipboard',
      files: [{ name: 'Clipboard image.png', size: 1_400_000 }],
      fileCount: 1, totalBytes: 1_400_000, doneBytes: 1_400_000, bytesPerSec: 0, state: 'done',
      error: null, startedAt: now - 610_000, finishedAt: now - 609_000, savePath: null,
      currentFile: null,
    },
    {
      id: 't-5', peerId: older.id, peerName: older.name, direction: 'send', purpose: 'files',
      files: [{ name: 'Holiday photos.zip', size: 860 * MB }],
      fileCount: 1, totalBytes: 860 * MB, doneBytes: 212 * MB, bytesPerSec: 0, state: 'failed',
      error: `${older.name} went offline`, startedAt: now - 7_300_000, finishedAt: now - 7_200_000,
      savePath: null, currentFile: null,
    },
  ];
}

export function sampleSettings({ theme, flavor, onboarded, showStats }) {
  return {
    general: {
      deviceName: '', launchAtLogin: true, startMinimized: false, closeToTray: true,
      notifications: true, sounds: false, theme, flavor, reduceMotion: false,
      translucentWindow: true, onboarded,
    },
    switching: {
      enabled: true, delayMs: 120, doubleTap: false, doubleTapWindowMs: 400, cornerSize: 24,
      corners: { topLeft: true, topRight: true, bottomLeft: false, bottomRight: true },
      blockWhileDragging: true, requiredModifier: 'none', blockFullscreen: true,
      edgeMapping: 'proportional', localInputTakesOver: true,
    },
    mouse: {
      pointerSpeed: 1.2, scrollSpeed: 1.5, invertVertical: false, invertHorizontal: false,
      smoothScrolling: true, relativeMovement: false,
    },
    keyboard: {
      macToPc: { ctrl: 'meta', alt: 'alt', meta: 'ctrl' },
      pcToMac: { ctrl: 'meta', alt: 'alt', meta: 'ctrl' },
      forwardMediaKeys: true, syncCapsLock: true,
    },
    hotkeys: {
      lockToScreen: { ctrl: true, shift: true, alt: true, meta: false, key: 0x7000f },
      bringHome: { ctrl: true, shift: true, alt: true, meta: false, key: 0x7000b },
      nextDevice: { ctrl: true, shift: true, alt: true, meta: false, key: 0x70011 },
      pauseSharing: { ctrl: true, shift: true, alt: true, meta: false, key: 0x70013 },
    },
    clipboard: {
      enabled: true, mode: 'instant', text: true, richText: true, images: true, files: false,
      maxImageMb: 48, maxFilesMb: 512,
    },
    files: {
      saveDir: '', autoAccept: false, conflict: 'rename', revealWhenDone: true,
      preserveTimestamps: true, bandwidthLimitMbps: 0,
    },
    network: {
      discovery: true, port: 24727, manualPeers: ['192.168.1.80'], heartbeatTimeoutSecs: 8,
    },
    advanced: { logLevel: 'info', showStats },
  };
}
