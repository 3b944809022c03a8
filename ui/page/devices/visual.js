// Geometry and wording of the devices page, kept pure so they can be tested without a browser.

import { thisComputerName } from '../store/format.js';

// Fits the screens' bounding box into a box of width × height with 6 px of room on each side,
// never drawing a 1080-pixel-high screen taller than 92 % of the box.
export function visualScale(bounds, width, height) {
  if (!(bounds.w > 0) || !(bounds.h > 0)) return 0;
  return Math.min((width - 12) / bounds.w, (height - 12) / bounds.h, (height * 0.92) / 1080);
}

// "This Mac" as it reads inside a sentence: "this Mac".
export function thisComputerInline(os) {
  return thisComputerName(os).replace(/^This/, 'this');
}

// A pointer sample is shown while it is younger than 2.5 s on the card's clock, or newer than it.
export function freshSample(sample, clock) {
  return Boolean(sample) && (clock - sample.t < 2500 || sample.t > clock);
}

// The second line under a computer's name: its system, and its version when it has one.
export function systemLine(osText, version) {
  return typeof version === 'string' && version ? `${osText} · Quolla ${version}` : osText;
}

// The pairing code as the user reads it: its six digits in two groups of three, whatever
// separator it came with.
export function groupCode(code) {
  const digits = String(code ?? '').replace(/\D/g, '');
  return digits.length > 3 ? `${digits.slice(0, 3)} ${digits.slice(3)}` : digits;
}

// A host name or address, optionally with a port: "192.168.1.20", "[fe80::1]:9000", "desk-pc:80".
const addressPattern = /^(\[[0-9A-Fa-f:]+\]|[A-Za-z0-9_.-]+)(:\d{1,5})?$/;

export function isAddressText(text) {
  return addressPattern.test(String(text ?? '').trim());
}
