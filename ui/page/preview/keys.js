// The key table the preview hands out, in the shell's row form: hid is the HID usage page
// shifted left by 16 bits plus the usage.

const keyboard = (usage, code, label = code) => ({ hid: 0x70000 + usage, code, label });
const consumer = (usage, code, label) => ({ hid: 0xc0000 + usage, code, label });

const letters = Array.from({ length: 26 }, (_, i) => {
  const ch = String.fromCharCode(65 + i);
  return keyboard(0x04 + i, `Key${ch}`, ch);
});
const digits = Array.from({ length: 10 }, (_, i) => {
  const d = String((i + 1) % 10);
  return keyboard(0x1e + i, `Digit${d}`, d);
});
const fKeys = (first, from, to) =>
  Array.from({ length: to - from + 1 }, (_, i) => keyboard(first + i, `F${from + i}`));
const numpad = Array.from({ length: 10 }, (_, i) => {
  const d = String((i + 1) % 10);
  return keyboard(0x59 + i, `Numpad${d}`, `Num ${d}`);
});

export const keyTable = [
  ...letters,
  ...digits,
  ...[
    [0x28, 'Enter', 'Return'], [0x29, 'Escape', 'Esc'], [0x2a, 'Backspace'], [0x2b, 'Tab'],
    [0x2c, 'Space'], [0x2d, 'Minus', '-'], [0x2e, 'Equal', '='], [0x2f, 'BracketLeft', '['],
    [0x30, 'BracketRight', ']'], [0x31, 'Backslash', '\\'], [0x33, 'Semicolon', ';'],
    [0x34, 'Quote', "'"], [0x35, 'Backquote', '`'], [0x36, 'Comma', ','], [0x37, 'Period', '.'],
    [0x38, 'Slash', '/'], [0x39, 'CapsLock', 'Caps Lock'],
  ].map(([u, c, l]) => keyboard(u, c, l)),
  ...fKeys(0x3a, 1, 12),
  ...[
    [0x46, 'PrintScreen', 'Print Screen'], [0x47, 'ScrollLock', 'Scroll Lock'], [0x48, 'Pause'],
    [0x49, 'Insert'], [0x4a, 'Home'], [0x4b, 'PageUp', 'Page Up'], [0x4c, 'Delete'], [0x4d, 'End'],
    [0x4e, 'PageDown', 'Page Down'], [0x4f, 'ArrowRight', '→'], [0x50, 'ArrowLeft', '←'],
    [0x51, 'ArrowDown', '↓'], [0x52, 'ArrowUp', '↑'], [0x53, 'NumLock', 'Num Lock'],
    [0x54, 'NumpadDivide', 'Num /'], [0x55, 'NumpadMultiply', 'Num *'],
    [0x56, 'NumpadSubtract', 'Num -'], [0x57, 'NumpadAdd', 'Num +'],
    [0x58, 'NumpadEnter', 'Num Enter'],
  ].map(([u, c, l]) => keyboard(u, c, l)),
  ...numpad,
  ...[
    [0x63, 'NumpadDecimal', 'Num .'], [0x64, 'IntlBackslash', '§'], [0x65, 'ContextMenu', 'Menu'],
    [0x67, 'NumpadEqual', 'Num ='],
  ].map(([u, c, l]) => keyboard(u, c, l)),
  ...fKeys(0x68, 13, 24),
  ...[
    [0x85, 'NumpadComma', 'Num ,'], [0x87, 'IntlRo', 'Ro'], [0x88, 'KanaMode', 'Kana'],
    [0x89, 'IntlYen', '¥'], [0x8a, 'Convert'], [0x8b, 'NonConvert'], [0x90, 'Lang1'],
    [0x91, 'Lang2'], [0xe0, 'ControlLeft', 'Ctrl'], [0xe1, 'ShiftLeft', 'Shift'],
    [0xe2, 'AltLeft', 'Alt'], [0xe3, 'MetaLeft', 'Meta'], [0xe4, 'ControlRight', 'Right Ctrl'],
    [0xe5, 'ShiftRight', 'Right Shift'], [0xe6, 'AltRight', 'Right Alt'],
    [0xe7, 'MetaRight', 'Right Meta'],
  ].map(([u, c, l]) => keyboard(u, c, l)),
  consumer(0xcd, 'MediaPlayPause', 'Play/Pause'),
  consumer(0xb5, 'MediaTrackNext', 'Next Track'),
  consumer(0xb6, 'MediaTrackPrevious', 'Previous Track'),
  consumer(0xb7, 'MediaStop', 'Stop'),
  consumer(0xe2, 'AudioVolumeMute', 'Mute'),
  consumer(0xe9, 'AudioVolumeUp', 'Volume Up'),
  consumer(0xea, 'AudioVolumeDown', 'Volume Down'),
  consumer(0x6f, 'BrightnessUp', 'Brightness Up'),
  consumer(0x70, 'BrightnessDown', 'Brightness Down'),
];
