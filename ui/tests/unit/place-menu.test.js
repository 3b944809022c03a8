import { expect, test } from 'vitest';
import { menuHeight, placeMenu } from '../../page/design/parts/placeMenu.js';

const view = { width: 1000, height: 700 };
const rect = (left, top, size = 28) => ({ left, top, right: left + size, bottom: top + size });

test('height counts separators, information rows and items', () => {
  expect(menuHeight([{ kind: 'info' }, { kind: 'separator' }, {}, {}])).toBe(10 + 48 + 9 + 64);
});

test.each([
  ['below, ending at the trigger', rect(500, 100), 'end', { x: 292, y: 134, up: false }],
  ['below, starting at the trigger', rect(500, 100), 'start', { x: 500, y: 134, up: false }],
  ['upwards near the bottom', rect(500, 640), 'end', { x: 292, y: 434, up: true }],
  ['kept inside on the left', rect(10, 100), 'end', { x: 8, y: 134, up: false }],
  ['kept inside on the right', rect(980, 100), 'start', { x: 756, y: 134, up: false }],
])('%s', (_, trigger, align, place) => {
  expect(placeMenu(trigger, 200, align, view)).toEqual(place);
});

test('a menu taller than both rooms opens where there is more room, inside the window', () => {
  expect(placeMenu(rect(500, 400), 600, 'end', view)).toEqual({ x: 292, y: 8, up: true });
  expect(placeMenu(rect(500, 200), 600, 'end', view)).toEqual({ x: 292, y: 92, up: false });
});

test('a list of its own width keeps 8 px from the right edge', () => {
  expect(placeMenu(rect(900, 100), 200, 'start', view, 260)).toEqual({ x: 732, y: 134, up: false });
});
