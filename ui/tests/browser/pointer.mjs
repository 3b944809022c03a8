// The live pointer as the page's tests drive it: samples put into the store as the shell's
// events put them, and where things are drawn.

import assert from 'node:assert/strict';

// A pointer sample for the computer `device` at (x, y) in its own desktop pixels, as if it had
// come `age` ms ago.
export const sample = (page, device, x, y, age = 0) => page.evaluate(([device, x, y, age]) => {
  const s = window.quollaPreviewStore;
  s.pointer = { device, x, y, t: s.monoNow() - age };
}, [device, x, y, age]);

export const centre = (locator) => locator.evaluate((e) => {
  const r = e.getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height / 2];
});

// The centre of the last element a selector matches, found and measured in one step: a locator
// finds its element first and measures it in a second step, by when a trail's dot that faded out
// may have taken the last element with it.
export const lastCentre = (page, selector) => page.evaluate((selector) => {
  const r = [...document.querySelectorAll(selector)].at(-1).getBoundingClientRect();
  return [r.x + r.width / 2, r.y + r.height / 2];
}, selector);

export const rect = (locator) => locator.evaluate((e) => {
  const r = e.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
});

export function near(at, want, what) {
  assert.ok(Math.abs(at[0] - want[0]) <= 1 && Math.abs(at[1] - want[1]) <= 1, `${what} at ${at}, not at ${want}`);
}

// Animations that never end: each keeps the window being drawn for as long as it runs.
export const endless = (page) => page.evaluate(() => document.getAnimations()
  .filter((a) => a.effect?.getComputedTiming().endTime === Infinity)
  .map((a) => `${a.animationName ?? a.transitionProperty} on ${a.effect.target?.className}`));
