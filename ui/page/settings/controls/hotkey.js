// What a key press does to a shortcut being recorded. Pure, so the rules can be tested alone.

import { modifierLabel } from '../../store/format.js';

export const modifierCodes = new Set([
  'ControlLeft', 'ControlRight', 'ShiftLeft', 'ShiftRight', 'AltLeft', 'AltRight',
  'MetaLeft', 'MetaRight', 'OSLeft', 'OSRight',
]);

export const clearedHotkey = () => ({ ctrl: false, shift: false, alt: false, meta: false, key: 0 });

// Keys that make sense as a shortcut on their own.
function worksAlone(code) {
  return /^F\d{1,2}$/.test(code) || ['Pause', 'ScrollLock', 'PrintScreen', 'Insert'].includes(code) ||
    code.startsWith('Media') || code.startsWith('AudioVolume');
}

const unknownKey = 'That key can’t be used';
const needsModifier = (os) => `Add a modifier, like ${modifierLabel('ctrl', os)} or ${modifierLabel('alt', os)}`;

// Every text the recorder may show in place of its prompt.
export const refusals = (os) => [unknownKey, needsModifier(os)];

// Answers one of: { kind: 'modifier' } (keep recording), { kind: 'cancel' }, { kind: 'clear' },
// { kind: 'refuse', message } (keep recording) or { kind: 'set', hotkey }.
export function recordKey(event, keys, os) {
  const held = { ctrl: event.ctrlKey, shift: event.shiftKey, alt: event.altKey, meta: event.metaKey };
  const any = held.ctrl || held.shift || held.alt || held.meta;
  if (modifierCodes.has(event.code)) return { kind: 'modifier' };
  if (!any && event.key === 'Escape') return { kind: 'cancel' };
  if (!any && (event.key === 'Backspace' || event.key === 'Delete')) return { kind: 'clear' };
  const row = keys.find((k) => k.code === event.code);
  if (!row) return { kind: 'refuse', message: unknownKey };
  if (!any && !worksAlone(event.code)) return { kind: 'refuse', message: needsModifier(os) };
  return { kind: 'set', hotkey: { ...held, key: row.hid } };
}

// The four shortcuts as they come out of the box: Ctrl+Shift+Alt with L, H, N and P.
export function defaultHotkeys(keys) {
  const combo = (code) => ({
    ctrl: true, shift: true, alt: true, meta: false,
    key: keys.find((k) => k.code === code)?.hid ?? 0,
  });
  return {
    lockToScreen: combo('KeyL'),
    bringHome: combo('KeyH'),
    nextDevice: combo('KeyN'),
    pauseSharing: combo('KeyP'),
  };
}
