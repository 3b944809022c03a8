// Settings wording that depends on the operating system.
import { modifierLabel } from '../store/format.js';

// Where the tray icon lives.
export const trayPlace = (os) => (os === 'macos' ? 'menu bar' : 'notification area');

// The key of the window's own shortcuts: ⌘ on a Mac, Ctrl elsewhere.
export const commandKey = (os) => modifierLabel(os === 'macos' ? 'meta' : 'ctrl', os);

export const requiredKeyOptions = (os) => [
  { value: 'none', label: 'No key needed' },
  ...['shift', 'ctrl', 'alt', 'meta'].map((m) => ({ value: m, label: modifierLabel(m, os, true) })),
];
