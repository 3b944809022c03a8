import { describe, expect, test } from 'vitest';
import {
  baseName, displaySummary, formatAgo, formatBytes, formatDuration, formatRate, formatUptime,
  hotkeyChips, keyLabel, modifierLabel, peerStatusLabel, plural, screensBounds, shortenHome,
  transferSecondsLeft, transferTitle,
} from '../../page/store/format.js';

describe('formatBytes', () => {
  test.each([
    [0, '0 KB'], [-5, '0 KB'], [NaN, '0 KB'], [Infinity, '0 KB'],
    [512, '512 B'], [999, '999 B'], [1000, '1 KB'], [1536, '1.5 KB'], [150_000, '150 KB'],
    [999_999, '1000 KB'], [999_499, '999 KB'], [1_000_000, '1 MB'], [99_960, '100 KB'],
    [2_500_000_000, '2.5 GB'], [999_999_999_999_999, '1000 TB'], [5e15, '5000 TB'],
  ])('%s gives %s', (n, text) => expect(formatBytes(n)).toBe(text));

  test('digits override the default', () => {
    expect(formatBytes(2_345_678, 2)).toBe('2.35 MB');
    expect(formatBytes(2_000_000, 2)).toBe('2 MB');
  });
});

test.each([
  [undefined, '—'], [0.5, '—'], [84_000_000, '84 MB/s'], [999_999, '1000 KB/s'],
])('formatRate(%s) is %s', (rate, text) => expect(formatRate(rate)).toBe(text));

test.each([
  [NaN, '—'], [-1, '—'], [0.4, 'less than a second'], [1, '1 s'], [12.1, '13 s'], [59.2, '60 s'],
  [60, '1 min'], [119, '1 min'], [3599.5, '59 min'], [3600, '1 h 0 min'], [7_385, '2 h 3 min'],
])('formatDuration(%s) is %s', (s, text) => expect(formatDuration(s)).toBe(text));

test.each([
  [0, '0m 00s'], [245, '4m 05s'], [3725, '1h 02m'], [8040, '2h 14m'],
])('formatUptime(%s) is %s', (s, text) => expect(formatUptime(s)).toBe(text));

describe('formatAgo', () => {
  const now = 1_800_000_000_000;
  test.each([
    [0, 'never'], [44, 'just now'], [60, 'a minute ago'], [90, '2 min ago'], [3_570, '1 h ago'],
    [5 * 3600, '5 h ago'], [23.6 * 3600, 'yesterday'], [3 * 86_400, '3 days ago'],
  ])('%s s ago', (d, text) => expect(formatAgo(d ? now - d * 1000 : 0, now)).toBe(text));

  test('a future time reads as just now; an old one as a date', () => {
    expect(formatAgo(now + 60_000, now)).toBe('just now');
    expect(formatAgo(now - 40 * 86_400_000, now)).toMatch(/\d/);
  });
});

test('plural', () => {
  expect(plural(1, 'file')).toBe('1 file');
  expect(plural(3, 'file')).toBe('3 files');
  expect(plural(0, 'copy', 'copies')).toBe('0 copies');
});

test('screensBounds and displaySummary', () => {
  const screens = [
    { x: 0, y: 0, width: 2560, height: 1440, primary: false },
    { x: 2560, y: 360, width: 1920, height: 1080, primary: true },
  ];
  expect(screensBounds(screens)).toEqual({ x: 0, y: 0, w: 4480, h: 1440 });
  expect(screensBounds([])).toEqual({ x: 0, y: 0, w: 0, h: 0 });
  expect(displaySummary(screens)).toBe('2 displays · 1920×1080');
  expect(displaySummary(screens.slice(0, 1))).toBe('1 display · 2560×1440');
  expect(displaySummary([])).toBe('No displays');
});

describe('key labels', () => {
  const keys = [
    { hid: 0x70004, code: 'KeyA', label: 'A' },
    { hid: 0x70028, code: 'Enter', label: 'Return' },
  ];
  test.each([
    ['macos', 'meta', true, '⌘ Command'], ['macos', 'alt', false, '⌥'], ['windows', 'meta', false, 'Win'],
    ['linux', 'meta', false, 'Super'], ['windows', 'ctrl', true, 'Ctrl'],
  ])('%s %s long=%s is %s', (os, m, long, text) => expect(modifierLabel(m, os, long)).toBe(text));

  test('keyLabel', () => {
    expect(keyLabel(0, keys, 'macos')).toBe('');
    expect(keyLabel(0x70028, keys, 'macos')).toBe('↩');
    expect(keyLabel(0x70028, keys, 'windows')).toBe('Return');
    expect(keyLabel(0x7000f, keys, 'windows')).toBe('#7000f');
  });

  test('hotkeyChips lists modifiers as ctrl, alt, shift, meta', () => {
    const hotkey = { meta: true, shift: true, alt: true, ctrl: true, key: 0x70004 };
    expect(hotkeyChips(hotkey, keys, 'windows')).toEqual(['Ctrl', 'Alt', 'Shift', 'Win', 'A']);
    expect(hotkeyChips({ ...hotkey, key: 0 }, keys, 'windows')).toEqual([]);
    expect(hotkeyChips(undefined, keys, 'windows')).toEqual([]);
  });
});

test.each([
  [{ paired: true, enabled: false, status: 'connected' }, 'Disabled'],
  [{ paired: true, enabled: true, status: 'connecting' }, 'Connecting…'],
  [{ paired: true, enabled: true, status: 'offline' }, 'Offline'],
  [{ paired: false, enabled: false, status: 'nearby' }, 'Nearby'],
])('peerStatusLabel %#', (peer, text) => expect(peerStatusLabel(peer)).toBe(text));

describe('transfers', () => {
  const named = (...names) => names.map((name) => ({ name, size: 1 }));
  test.each([
    [{ purpose: 'files', files: named('a', 'b'), fileCount: 5 }, 'a, b and 3 more'],
    [{ purpose: 'files', files: named('a', 'b'), fileCount: 2 }, 'a, b'],
    [{ purpose: 'files', files: named('a'), fileCount: 1 }, 'a'],
    [{ purpose: 'files', files: [], fileCount: 1 }, '1 file'],
    [{ purpose: 'clipboard', files: named('shot.png'), fileCount: 1 }, 'shot.png'],
    [{ purpose: 'clipboard', files: [], fileCount: 0 }, 'Clipboard'],
  ])('title %#', (t, text) => expect(transferTitle(t)).toBe(text));

  test('seconds left only while active with a rate', () => {
    const t = { state: 'active', totalBytes: 1000, doneBytes: 400, bytesPerSec: 100 };
    expect(transferSecondsLeft(t)).toBe(6);
    expect(transferSecondsLeft({ ...t, doneBytes: 1200 })).toBe(0);
    expect(transferSecondsLeft({ ...t, bytesPerSec: 0 })).toBeUndefined();
    expect(transferSecondsLeft({ ...t, state: 'done' })).toBeUndefined();
  });
});

test.each([
  ['/Users/mina/Desktop/a.txt', 'a.txt'], ['C:\\Users\\Mina\\b.pdf', 'b.pdf'], ['/tmp/dir/', 'dir'],
  ['/', '/'],
])('baseName(%s)', (path, name) => expect(baseName(path)).toBe(name));

test.each([
  ['/Users/mina/Downloads/Quolla', '~/Downloads/Quolla'], ['/home/mina', '~'],
  ['c:\\users\\Mina\\Downloads', '~\\Downloads'], ['/var/log', '/var/log'], ['/Users', '/Users'],
])('shortenHome(%s)', (path, text) => expect(shortenHome(path)).toBe(text));
