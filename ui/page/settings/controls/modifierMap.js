// The two ready-made ways of translating modifier keys between a Mac and a PC.

export const presets = {
  swap: { ctrl: 'meta', alt: 'alt', meta: 'ctrl' },
  same: { ctrl: 'ctrl', alt: 'alt', meta: 'meta' },
};

const sources = ['ctrl', 'alt', 'meta'];

export function presetOf(map) {
  for (const [id, preset] of Object.entries(presets)) {
    if (sources.every((s) => map?.[s] === preset[s])) return id;
  }
  return 'custom';
}
