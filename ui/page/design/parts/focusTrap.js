// Keeps keyboard focus inside a dialog and gives it back when the dialog closes.

const focusable =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusTrap(node, initialFocus) {
  const before = document.activeElement;
  const frame = requestAnimationFrame(() => {
    if (node.contains(document.activeElement)) return;
    const first = initialFocus ? node.querySelector(initialFocus) : null;
    (first ?? node).focus({ preventScroll: true });
  });
  function onkeydown(e) {
    if (e.key !== 'Tab') return;
    const items = [...node.querySelectorAll(focusable)].filter((el) => el.getClientRects().length);
    if (!items.length) return;
    const first = items[0];
    const last = items[items.length - 1];
    if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault();
      first.focus();
    } else if (e.shiftKey && document.activeElement === first) {
      e.preventDefault();
      last.focus();
    }
  }
  node.addEventListener('keydown', onkeydown);
  return {
    destroy() {
      cancelAnimationFrame(frame);
      node.removeEventListener('keydown', onkeydown);
      if (before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    },
  };
}
