// Enter, leave and reorder transitions for the views, honouring reduced motion.

export function prefersReducedMotion() {
  if (document.documentElement.dataset.reduceMotion === 'true') return true;
  return globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;
}

export const cubicOut = (t) => (t - 1) ** 3 + 1;
export const strongOut = (t) => 1 - (1 - t) ** 3.4;

export function rise(node, { y = 6, x = 0, scale = 1, duration = 220, delay = 0, opacity = 0 } = {}) {
  if (prefersReducedMotion()) {
    return { duration: 120, delay, css: (t) => `opacity: ${t}` };
  }
  const own = getComputedStyle(node).transform;
  const base = own === 'none' ? '' : own;
  return {
    duration,
    delay,
    easing: strongOut,
    css: (t, u) =>
      `opacity: ${opacity + (1 - opacity) * t}; transform: ${base} translate(${x * u}px, ${y * u}px) scale(${1 - (1 - scale) * u})`,
  };
}

export function fade(node, { duration = 160, delay = 0 } = {}) {
  return {
    duration: prefersReducedMotion() ? 1 : duration,
    delay,
    easing: cubicOut,
    css: (t) => `opacity: ${t}`,
  };
}

// Zoom of the element and its ancestors, so a move is measured in the element's own pixels.
function zoomOf(node) {
  let zoom = 1;
  for (let n = node; n instanceof Element; n = n.parentElement) {
    const z = parseFloat(getComputedStyle(n).zoom);
    if (z > 0) zoom *= z;
  }
  return zoom;
}

export function flip(node, { from, to }, { duration, delay = 0 } = {}) {
  const zoom = zoomOf(node);
  const dx = (from.left - to.left) / zoom;
  const dy = (from.top - to.top) / zoom;
  const sx = to.width ? from.width / to.width : 1;
  const sy = to.height ? from.height / to.height : 1;
  const distance = Math.sqrt(dx * dx + dy * dy);
  const own = getComputedStyle(node).transform;
  const base = own === 'none' ? '' : own;
  return {
    delay,
    duration: typeof duration === 'function' ? duration(distance) : (duration ?? 120 * Math.sqrt(distance)),
    easing: cubicOut,
    css: (t, u) =>
      `transform: ${base} translate(${u * dx}px, ${u * dy}px) scale(${t + (1 - t) * sx}, ${t + (1 - t) * sy})`,
  };
}
