import { describe, expect, test } from 'vitest';
import {
  arrangedDevices, fitView, isolatedDevices, layoutToSave, placedRects, placeMissing, sharedEdges, sideBySide,
  snapAndResolve,
} from '../../page/arrangement/geometry.js';
import { LocalLayout } from '../../page/arrangement/local-layout.svelte.js';

const screen = (width, height, x = 0, y = 0, id = 's-1') => ({ id, name: id, x, y, width, height, scale: 1, primary: x === 0 && y === 0 });
const computer = (id, screens, extra = {}) => ({ id, name: id, os: 'linux', screens, status: 'connected', enabled: true, ...extra });
const hd = (id) => computer(id, [screen(1920, 1080)]);

// Placed devices for snapAndResolve: one device and the others' rectangles at given positions.
function scene(list, positions) {
  const devices = arrangedDevices(null, list);
  return { devices, rects: placedRects(devices, positions) };
}

describe('which computers are drawn', () => {
  test('this computer first, then paired ones with screens, each id once; online only when connected and enabled', () => {
    const me = computer('me', [screen(1512, 982)]);
    const list = arrangedDevices(me, [
      computer('off', [screen(800, 600)], { status: 'offline' }),
      computer('blank', []),
      computer('paused', [screen(800, 600)], { enabled: false }),
      computer('me', [screen(640, 480)]),
    ]);
    expect(list.map((d) => [d.id, d.isMe, d.online])).toEqual([
      ['me', true, true], ['off', false, false], ['paused', false, false],
    ]);
    expect(arrangedDevices(computer('me', []), [])).toEqual([]);
  });

  test('a computer without a position goes right of everything placed, centred, in id order', () => {
    const devices = arrangedDevices(computer('m', [screen(1000, 800)]), [
      computer('b', [screen(500, 400)]),
      computer('a', [screen(200, 200)]),
      computer('c', [screen(100, 100)]),
    ]);
    const stored = { m: { x: 0, y: 0 }, c: { x: Number.NaN, y: 0 }, gone: { x: 5, y: 5 } };
    expect(placeMissing(devices, stored)).toEqual({
      m: { x: 0, y: 0 }, a: { x: 1000, y: 300 }, b: { x: 1200, y: 200 }, c: { x: 1700, y: 350 },
    });
    expect(placeMissing(devices.slice(1, 2), {})).toEqual({ b: { x: 0, y: 0 } });
  });

  test('screens are placed relative to their bounding box', () => {
    const { rects } = scene([computer('w', [screen(2560, 1440, -2560, 0, 'l'), screen(1920, 1080, 0, 360, 'r')])], { w: { x: 10, y: 20 } });
    expect(rects.map(({ x, y, w, h }) => [x, y, w, h])).toEqual([[10, 20, 2560, 1440], [2570, 380, 1920, 1080]]);
  });
});

describe('the fitted view', () => {
  test.each([
    ['one screen: the scale is capped at 0.2', [[0, 1920]], 800, 500, { s: 0.2, tx: 208, ty: 142 }],
    ['three side by side fill the width', [[0, 1920], [1920, 1920], [3840, 1920]], 800, 500, { s: 688 / 5760, tx: 56, ty: 185.5 }],
    ['nothing placed', [], 800, 500, { s: 0.1, tx: 0, ty: 0 }],
    ['a canvas not measured yet', [[0, 1920]], 0, 500, { s: 0.1, tx: 0, ty: 0 }],
  ])('%s', (_, boxes, w, h, want) => {
    const rects = boxes.map(([x, width]) => ({ x, y: 0, w: width, h: 1080 }));
    const view = fitView(rects, w, h);
    expect(view.s).toBeCloseTo(want.s, 9);
    expect(view.tx).toBeCloseTo(want.tx, 9);
    expect(view.ty).toBeCloseTo(want.ty, 9);
  });
});

describe('moving a computer', () => {
  const [a, b] = arrangedDevices(null, [hd('a'), hd('b')]);
  const others = placedRects([a], { a: { x: 0, y: 0 } });

  test('snaps to a neighbour’s edge; the first of equal candidates gives the guide', () => {
    const moved = snapAndResolve(b, { x: 1925, y: 30 }, others, 140);
    expect(moved).toEqual({ valid: true, pos: { x: 1920, y: 0 }, guides: [{ axis: 'x', at: 1920 }, { axis: 'y', at: 0 }] });
    const rects = placedRects([a, b], { a: { x: 0, y: 0 }, b: moved.pos });
    expect(sharedEdges(rects)).toEqual([{ a: 'a', b: 'b', x1: 1920, y1: 0, x2: 1920, y2: 1080 }]);
  });

  test('an overlap is pushed apart along its smaller side', () => {
    const moved = snapAndResolve(b, { x: 1000, y: 200 }, others, 140);
    expect(moved).toEqual({ valid: true, pos: { x: 1000, y: 1080 }, guides: [] });
    const rects = placedRects([a, b], { a: { x: 0, y: 0 }, b: moved.pos });
    expect(sharedEdges(rects)).toEqual([{ a: 'a', b: 'b', x1: 1000, y1: 1080, x2: 1920, y2: 1080 }]);
  });

  test('half a pixel of overlap does not count, and the position is rounded half up', () => {
    expect(snapAndResolve(b, { x: 1919.5, y: 0 }, others, 0).pos).toEqual({ x: 1920, y: 0 });
  });

  test('a move that stays overlapping after eight pushes is refused', () => {
    // A 100 px gap is too narrow for a 150 px wide computer: every push lands on the other side.
    const [gapA, gapC, small] = arrangedDevices(null, [
      computer('a', [screen(100, 100)]), computer('c', [screen(100, 100)]), computer('d', [screen(150, 100)]),
    ]);
    const walls = placedRects([gapA, gapC], { a: { x: 0, y: 0 }, c: { x: 200, y: 0 } });
    expect(snapAndResolve(small, { x: 80, y: 0 }, walls, 0)).toMatchObject({ valid: false, guides: [] });
  });
});

describe('edges and isolated computers', () => {
  const rect = (id, x, y, w = 100, h = 100) => ({ id, x, y, w, h });

  test.each([
    ['screens less than 1 px apart touch', [rect('a', 0, 0), rect('b', 100.8, 0)], 1],
    ['a gap of 2 px is no edge', [rect('a', 0, 0), rect('b', 102, 0)], 0],
    ['1 px of common extent is not enough', [rect('a', 0, 0), rect('b', 100, 99)], 0],
    ['screens of one computer never make an edge', [rect('a', 0, 0), rect('a', 100, 0)], 0],
    ['stacked screens make a horizontal edge', [rect('a', 0, 0), rect('b', 50, 100)], 1],
  ])('%s', (_, rects, count) => {
    expect(sharedEdges(rects)).toHaveLength(count);
  });

  test('a computer that touches nobody is isolated, with fewer than two none is', () => {
    const devices = arrangedDevices(null, [hd('a'), hd('b'), hd('far')]);
    const rects = placedRects(devices, { a: { x: 0, y: 0 }, b: { x: 1920, y: 0 }, far: { x: 9000, y: 0 } });
    expect(isolatedDevices(devices, rects, sharedEdges(rects)).map((d) => d.id)).toEqual(['far']);
    const alone = devices.slice(2);
    expect(isolatedDevices(alone, placedRects(alone, { far: { x: 0, y: 0 } }), [])).toEqual([]);
  });
});

describe('saving', () => {
  test('side by side: this computer first, then by name, vertically centred', () => {
    const devices = arrangedDevices(computer('m', [screen(1000, 800)]), [
      { ...computer('z', [screen(500, 1200)]), name: 'Zed' },
      { ...computer('y', [screen(300, 301)]), name: 'alpha' },
    ]);
    expect(sideBySide(devices)).toEqual({ m: { x: 0, y: 200 }, y: { x: 1000, y: 450 }, z: { x: 1300, y: 0 } });
  });

  test('only drawn computers are saved, in whole pixels', () => {
    const devices = arrangedDevices(null, [hd('a'), computer('blank', [])]);
    expect(layoutToSave(devices, { a: { x: 1.5, y: -2.5 }, blank: { x: 0, y: 0 } })).toEqual({ a: { x: 2, y: -2 } });
  });

  test('two saves under way: the newest positions stay until the engine has taken both', () => {
    const local = new LocalLayout();
    local.saving({ a: { x: 10, y: 0 } }, 7);
    local.saving({ a: { x: 20, y: 0 } }, 7);
    local.seen(8);
    expect(local.positions).toEqual({ a: { x: 20, y: 0 } });
    local.seen(9);
    expect(local.positions).toEqual({});
    // A save made after the engine caught up waits for one more revision only.
    local.saving({ a: { x: 30, y: 0 } }, 9);
    local.seen(9);
    expect(local.positions).toEqual({ a: { x: 30, y: 0 } });
    local.seen(11);
    expect(local.positions).toEqual({});
  });

  test('a failed save returns to the engine’s layout; a catch-up keeps the computer being dragged', () => {
    const local = new LocalLayout();
    local.saving({ a: { x: 10, y: 0 }, b: { x: 0, y: 0 } }, 3);
    local.failed();
    expect(local.positions).toEqual({});
    local.seen(4); // nothing waits any more
    local.saving({ a: { x: 10, y: 0 }, b: { x: 0, y: 0 } }, 3);
    local.move('b', { x: 5, y: 5 });
    local.seen(4, 'b');
    expect(local.positions).toEqual({ b: { x: 5, y: 5 } });
    local.seen(5); // no save waiting: moves not yet saved stay
    expect(local.positions).toEqual({ b: { x: 5, y: 5 } });
  });
});
