import { describe, expect, it } from 'vitest';
import { defaultHotkeys, recordKey } from '../../page/settings/controls/hotkey.js';
import { presetOf } from '../../page/settings/controls/modifierMap.js';
import { fillFraction, nearestIndex, snap } from '../../page/settings/controls/slider.js';
import { isManualAddress, isPortText } from '../../page/settings/network.js';
import { keyTable } from '../../page/preview/keys.js';

const press = (code, key = code, mods = {}) => ({
  code, key, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods,
});

describe('slider', () => {
  it('sits on the nearest entry, the earlier one on a tie', () => {
    expect(nearestIndex([4, 8, 16, 32, 64], 48)).toBe(3);
    expect(nearestIndex([4, 8, 16, 32, 64], 50)).toBe(4);
    expect(nearestIndex([0, 5, 10], 9999)).toBe(2);
  });

  it('stores steps without long fractions', () => {
    expect(snap(1.1000000000000001, 0.05)).toBe(1.1);
    expect(snap(0.36, 0.05)).toBe(0.35);
    expect(snap(113, 25)).toBe(125);
  });

  it('fills within the track even for values outside it', () => {
    expect(fillFraction({ value: 9, min: 0.25, max: 3 })).toBe(1);
    expect(fillFraction({ value: 5, min: 5, max: 5 })).toBe(0);
    expect(fillFraction({ value: 48, values: [4, 8, 16, 32, 64] })).toBe(0.75);
  });
});

describe('shortcut recorder', () => {
  const cases = [
    ['Ctrl+Shift+K', press('KeyK', 'K', { ctrlKey: true, shiftKey: true }),
      { kind: 'set', hotkey: { ctrl: true, shift: true, alt: false, meta: false, key: 0x7000e } }],
    ['F5 alone', press('F5'), { kind: 'set', hotkey: { ctrl: false, shift: false, alt: false, meta: false, key: 0x7003e } }],
    ['K alone', press('KeyK', 'k'), { kind: 'refuse', message: 'Add a modifier, like Ctrl or Alt' }],
    ['Tab alone', press('Tab'), { kind: 'refuse', message: 'Add a modifier, like Ctrl or Alt' }],
    ['Escape alone', press('Escape'), { kind: 'cancel' }],
    ['Ctrl+Escape', press('Escape', 'Escape', { ctrlKey: true }), { kind: 'set', hotkey: { ctrl: true, shift: false, alt: false, meta: false, key: 0x70029 } }],
    ['Backspace alone', press('Backspace'), { kind: 'clear' }],
    ['a modifier alone', press('ControlLeft', 'Control', { ctrlKey: true }), { kind: 'modifier' }],
    ['an unknown key', press('Lang9', 'x', { ctrlKey: true }), { kind: 'refuse', message: 'That key can’t be used' }],
  ];
  it.each(cases)('%s', (_, event, result) => {
    expect(recordKey(event, keyTable, 'windows')).toEqual(result);
  });

  it('names the Mac modifiers in its message', () => {
    expect(recordKey(press('KeyK'), keyTable, 'macos').message).toBe('Add a modifier, like ⌃ or ⌥');
  });

  it('restores defaults from the key table, leaving a missing key unset', () => {
    const defaults = defaultHotkeys(keyTable);
    expect(Object.values(defaults).map((h) => h.key)).toEqual([0x7000f, 0x7000b, 0x70011, 0x70013]);
    expect(defaultHotkeys(keyTable.filter((k) => k.code !== 'KeyN')).nextDevice.key).toBe(0);
  });
});

it('names the modifier map preset', () => {
  expect(presetOf({ ctrl: 'meta', alt: 'alt', meta: 'ctrl' })).toBe('swap');
  expect(presetOf({ ctrl: 'ctrl', alt: 'alt', meta: 'meta' })).toBe('same');
  expect(presetOf({ ctrl: 'meta', alt: 'shift', meta: 'ctrl' })).toBe('custom');
});

it.each([
  ['[fe80::1]:24727', true], ['192.168.1.80', true], ['studio-pc.local:24727', true],
  ['studio pc', false], ['host:123456', false], ['', false],
])('address %j is accepted: %s', (text, ok) => {
  expect(isManualAddress(text)).toBe(ok);
});

it.each([['24728', true], ['1024', true], ['65535', true], ['80', false], ['70000', false], ['24a', false], ['', false]])(
  'port text %j is valid: %s', (text, ok) => {
    expect(isPortText(text)).toBe(ok);
  },
);
