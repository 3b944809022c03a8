// The arrangement's geometry, kept pure: which computers are drawn, where their screens lie in the
// shared space, the fitted view, snapping and pushing a moved computer out of overlaps, the
// edges the cursor can cross and the computers it cannot reach.
//
// A computer's position is the top-left corner of its screens' bounding box in the shared space;
// its screens are in its own desktop pixels. Rounding is to the nearest whole number, halves up.

import { screensBounds } from '../store/format.js';

const margin = { left: 56, right: 56, top: 64, bottom: 64 };
const maxScale = 0.2;
const maxPushes = 8;
// Screens whose sides are this close touch; an edge needs more common extent than this.
const touch = 1;
// Overlaps of this much or less on an axis do not count.
const overlapSlack = 0.5;

const isPos = (p) => p !== null && typeof p === 'object' && Number.isFinite(p.x) && Number.isFinite(p.y);

// This computer first, then every paired computer in snapshot order; a computer without screens
// is left out, and so is one claiming an id already listed.
export function arrangedDevices(me, paired) {
  const list = [];
  const add = (d, isMe, online) => {
    const screens = Array.isArray(d?.screens) ? d.screens : [];
    if (!screens.length || list.some((x) => x.id === d.id)) return;
    list.push({ id: d.id, name: d.name, os: d.os, screens, isMe, online, bounds: screensBounds(screens) });
  };
  if (me) add(me, true, true);
  for (const p of paired) add(p, false, p.status === 'connected' && p.enabled === true);
  return list;
}

function union(boxes) {
  const left = Math.min(...boxes.map((b) => b.x));
  const top = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.w));
  const bottom = Math.max(...boxes.map((b) => b.y + b.h));
  return { x: left, y: top, w: right - left, h: bottom - top };
}

// The snapshot's positions of the listed computers; each one without a position goes to the
// right of everything placed so far, vertically centred on it, in ascending order of id.
export function placeMissing(devices, stored) {
  const placed = {};
  for (const d of devices) if (isPos(stored?.[d.id])) placed[d.id] = { x: stored[d.id].x, y: stored[d.id].y };
  const missing = devices.filter((d) => !placed[d.id]).sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  for (const d of missing) {
    const boxes = devices.filter((o) => placed[o.id]).map((o) => ({ ...placed[o.id], w: o.bounds.w, h: o.bounds.h }));
    if (!boxes.length) {
      placed[d.id] = { x: 0, y: 0 };
      continue;
    }
    const u = union(boxes);
    placed[d.id] = { x: u.x + u.w, y: Math.round(u.y + (u.h - d.bounds.h) / 2) };
  }
  return placed;
}

// A computer's screens placed at position p.
export function rectsAt(device, p) {
  return device.screens.map((s) => ({
    id: device.id, screen: s,
    x: p.x + s.x - device.bounds.x, y: p.y + s.y - device.bounds.y, w: s.width, h: s.height,
  }));
}

// Every screen of every listed computer that has a position, in list and screen order.
export function placedRects(devices, positions) {
  return devices.flatMap((d) => (positions[d.id] ? rectsAt(d, positions[d.id]) : []));
}

// Scale and translation that fit every placed screen into the canvas, centred, within the
// margins, never more than one canvas pixel per five desktop pixels.
export function fitView(rects, width, height) {
  if (!rects.length || !(width > 0) || !(height > 0)) return { s: 0.1, tx: 0, ty: 0 };
  const u = union(rects);
  const roomW = width - margin.left - margin.right;
  const roomH = height - margin.top - margin.bottom;
  const s = Math.min(roomW / u.w, roomH / u.h, maxScale);
  return {
    s,
    tx: margin.left + (roomW - u.w * s) / 2 - u.x * s,
    ty: margin.top + (roomH - u.h * s) / 2 - u.y * s,
  };
}

// Offset and guide coordinate of each way an edge of e can meet an edge of t on one axis.
function candidates(e, t, pos, size) {
  const a = e[pos];
  const aw = e[size];
  const b = t[pos];
  const bw = t[size];
  return [
    [b + bw - a, b + bw], // e's near edge on t's far edge
    [b - (a + aw), b], // e's far edge on t's near edge
    [b - a, b], // near edges aligned
    [b + bw - (a + aw), b + bw], // far edges aligned
    [b + bw / 2 - (a + aw / 2), b + bw / 2], // centres aligned
  ];
}

function overlapOf(r, o) {
  return {
    x: Math.min(r.x + r.w, o.x + o.w) - Math.max(r.x, o.x),
    y: Math.min(r.y + r.h, o.y + o.h) - Math.max(r.y, o.y),
  };
}

// Moves `device` towards `target`: snaps it to the others' edges within `snap` desktop pixels,
// then pushes it out of the largest overlap along its smaller side, up to eight times. Gives
// { valid, pos, guides }; a move still overlapping after eight pushes is not valid.
export function snapAndResolve(device, target, others, snap) {
  const best = { x: null, y: null };
  for (const e of rectsAt(device, target)) {
    for (const t of others) {
      for (const [axis, pos, size] of [['x', 'x', 'w'], ['y', 'y', 'h']]) {
        for (const [offset, at] of candidates(e, t, pos, size)) {
          if (Math.abs(offset) > snap) continue;
          if (best[axis] === null || Math.abs(offset) < Math.abs(best[axis].offset)) best[axis] = { offset, at };
        }
      }
    }
  }
  const p = { x: target.x + (best.x?.offset ?? 0), y: target.y + (best.y?.offset ?? 0) };
  const guides = ['x', 'y'].filter((axis) => best[axis]).map((axis) => ({ axis, at: best[axis].at }));

  for (let test = 0; test < maxPushes; test += 1) {
    let worst = null;
    for (const r of rectsAt(device, p)) {
      for (const o of others) {
        const ov = overlapOf(r, o);
        if (ov.x <= overlapSlack || ov.y <= overlapSlack) continue;
        if (!worst || ov.x * ov.y > worst.ov.x * worst.ov.y) worst = { r, o, ov };
      }
    }
    if (!worst) return { valid: true, pos: { x: Math.round(p.x), y: Math.round(p.y) }, guides };
    const { r, o, ov } = worst;
    if (ov.x < ov.y) p.x += r.x + r.w / 2 < o.x + o.w / 2 ? -ov.x : ov.x;
    else p.y += r.y + r.h / 2 < o.y + o.h / 2 ? -ov.y : ov.y;
  }
  return { valid: false, pos: p, guides: [] };
}

// The segments where screens of two different computers touch: the cursor crosses there.
export function sharedEdges(rects) {
  const edges = [];
  for (let i = 0; i < rects.length; i += 1) {
    for (let j = i + 1; j < rects.length; j += 1) {
      const a = rects[i];
      const b = rects[j];
      if (a.id === b.id) continue;
      const top = Math.max(a.y, b.y);
      const bottom = Math.min(a.y + a.h, b.y + b.h);
      if (bottom - top > touch) {
        if (Math.abs(a.x + a.w - b.x) <= touch) edges.push({ a: a.id, b: b.id, x1: b.x, y1: top, x2: b.x, y2: bottom });
        else if (Math.abs(b.x + b.w - a.x) <= touch) edges.push({ a: a.id, b: b.id, x1: a.x, y1: top, x2: a.x, y2: bottom });
      }
      const left = Math.max(a.x, b.x);
      const right = Math.min(a.x + a.w, b.x + b.w);
      if (right - left > touch) {
        if (Math.abs(a.y + a.h - b.y) <= touch) edges.push({ a: a.id, b: b.id, x1: left, y1: b.y, x2: right, y2: b.y });
        else if (Math.abs(b.y + b.h - a.y) <= touch) edges.push({ a: a.id, b: b.id, x1: left, y1: a.y, x2: right, y2: a.y });
      }
    }
  }
  return edges;
}

function liesAlong(r, e) {
  if (e.x1 === e.x2) {
    const side = Math.abs(r.x - e.x1) <= touch || Math.abs(r.x + r.w - e.x1) <= touch;
    return side && r.y < e.y2 && r.y + r.h > e.y1;
  }
  const side = Math.abs(r.y - e.y1) <= touch || Math.abs(r.y + r.h - e.y1) <= touch;
  return side && r.x < e.x2 && r.x + r.w > e.x1;
}

// The listed computers none of whose screens lies along a shared edge (none with fewer than two).
export function isolatedDevices(devices, rects, edges) {
  if (devices.length < 2) return [];
  return devices.filter((d) => !rects.some((r) => r.id === d.id && edges.some((e) => liesAlong(r, e))));
}

// Every computer in a row, this computer first and then by name, vertically centred.
export function sideBySide(devices, compare = (a, b) => a.localeCompare(b)) {
  const ordered = [
    ...devices.filter((d) => d.isMe),
    ...devices.filter((d) => !d.isMe).sort((a, b) => compare(a.name, b.name)),
  ];
  const tallest = Math.max(0, ...ordered.map((d) => d.bounds.h));
  const positions = {};
  let x = 0;
  for (const d of ordered) {
    positions[d.id] = { x, y: Math.round((tallest - d.bounds.h) / 2) };
    x += d.bounds.w;
  }
  return positions;
}

// The set_layout argument: each listed computer's position in `positions`, whole numbers.
export function layoutToSave(devices, positions) {
  const out = {};
  for (const d of devices) {
    const p = positions[d.id];
    if (p) out[d.id] = { x: Math.round(p.x), y: Math.round(p.y) };
  }
  return out;
}
