// Small pieces shared by the native bridge and the preview bridge.

// A registry of event handlers by name; subscriptions last until their remover is called.
export function makeEventHub() {
  const handlers = new Map();
  return {
    on(name, handler) {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name).add(handler);
      return () => handlers.get(name)?.delete(handler);
    },
    emit(name, payload) {
      for (const handler of handlers.get(name) ?? []) handler(payload);
    },
  };
}

// The shell reports drag positions in physical pixels; the page hit-tests in CSS pixels.
export function physicalToCss(event, ratio) {
  const scale = ratio > 0 ? ratio : 1;
  const out = { type: event.type };
  if (Array.isArray(event.paths)) out.paths = event.paths.filter((p) => typeof p === 'string');
  if (Number.isFinite(event.x) && Number.isFinite(event.y)) {
    out.x = event.x / scale;
    out.y = event.y / scale;
  }
  return out;
}

export function resizeListener(win, handler) {
  win.addEventListener('resize', handler);
  return () => win.removeEventListener('resize', handler);
}
