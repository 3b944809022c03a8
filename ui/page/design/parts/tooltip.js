// One shared tooltip element for the whole page, shown after a short hover or on focus.
// Usage: <button use:tooltip={'Text'}> or use:tooltip={{ text, keys, placement }}.

const gap = 8;
const margin = 6;
let tip = null;
let pending = null;
let owner = null;
let warmUntil = 0;

function element() {
  if (!tip) {
    tip = document.createElement('div');
    tip.id = 'quolla-tooltip';
    tip.className = 'quolla-tooltip';
    tip.setAttribute('role', 'tooltip');
    document.body.appendChild(tip);
  }
  return tip;
}

const normalise = (value) => (typeof value === 'string' ? { text: value } : value || null);

// A text with line breaks (a list of names) shows one line each, every line cut to the width.
function render(content) {
  const el = element();
  const lines = String(content.text).split('\n');
  el.classList.toggle('lines', lines.length > 1);
  if (lines.length > 1) {
    el.replaceChildren(...lines.map((line) => {
      const row = document.createElement('span');
      row.textContent = line;
      return row;
    }));
  } else {
    el.replaceChildren(document.createTextNode(content.text));
  }
  for (const key of content.keys ?? []) {
    const cap = document.createElement('kbd');
    cap.textContent = key;
    el.appendChild(cap);
  }
}

function place(node, placement = 'top') {
  const el = element();
  const r = node.getBoundingClientRect();
  const t = el.getBoundingClientRect();
  let x;
  let y;
  if (placement === 'left' || placement === 'right') {
    x = placement === 'right' ? r.right + gap : r.left - gap - t.width;
    y = r.top + (r.height - t.height) / 2;
  } else {
    x = r.left + (r.width - t.width) / 2;
    y = r.top - gap - t.height;
    if (placement === 'bottom' || y < margin) y = r.bottom + gap;
  }
  x = Math.min(Math.max(x, margin), innerWidth - t.width - margin);
  y = Math.min(Math.max(y, margin), innerHeight - t.height - margin);
  el.style.left = `${Math.round(x)}px`;
  el.style.top = `${Math.round(y)}px`;
}

function hide(node) {
  clearTimeout(pending);
  pending = null;
  if (owner === node) {
    owner = null;
    node.removeAttribute('aria-describedby');
    tip?.classList.remove('shown');
    warmUntil = performance.now() + 500;
  }
}

// The content is read when the tooltip appears, not when it was asked for: a button whose
// state (and so its text) changed during the delay shows its new text.
function show(node, read) {
  clearTimeout(pending);
  const delay = performance.now() < warmUntil || owner ? 60 : 450;
  pending = setTimeout(() => {
    const content = read();
    if (!node.isConnected || !content) return;
    if (owner && owner !== node) owner.removeAttribute('aria-describedby');
    owner = node;
    render(content);
    const el = element();
    el.classList.remove('shown');
    el.style.left = '-9999px';
    requestAnimationFrame(() => {
      if (owner !== node) return;
      place(node, read()?.placement);
      el.classList.add('shown');
      node.setAttribute('aria-describedby', 'quolla-tooltip');
      warmUntil = Infinity;
    });
  }, delay);
}

export function tooltip(node, value) {
  let content = normalise(value);
  const enter = () => content && show(node, () => content);
  const leave = () => hide(node);
  const events = { pointerenter: enter, focusin: enter, pointerleave: leave, focusout: leave, pointerdown: leave };
  for (const [name, fn] of Object.entries(events)) node.addEventListener(name, fn);
  return {
    update(next) {
      content = normalise(next);
      if (owner !== node) return;
      if (!content) hide(node);
      else {
        render(content);
        place(node, content.placement);
      }
    },
    destroy() {
      hide(node);
      for (const [name, fn] of Object.entries(events)) node.removeEventListener(name, fn);
    },
  };
}
