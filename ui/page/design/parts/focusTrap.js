// Keeps keyboard focus inside a dialog and gives it back when the dialog closes.

import { takeFocus } from './takeFocus.js';

const focusable =
  'a[href], button:not(:disabled), input:not(:disabled), select:not(:disabled), textarea:not(:disabled), [tabindex]:not([tabindex="-1"])';

export function focusTrap(node, initialFocus) {
  const before = document.activeElement;
  const taking = takeFocus(node, initialFocus);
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
  // When the focused element goes with a change of content (the code boxes once the code is
  // sent), the dialog keeps the focus, so that Escape still reaches it.
  const watch = new MutationObserver(() => {
    if (document.activeElement === document.body) node.focus({ preventScroll: true });
  });
  watch.observe(node, { childList: true, subtree: true });
  return {
    destroy() {
      taking.destroy();
      watch.disconnect();
      node.removeEventListener('keydown', onkeydown);
      // Only a focus that was still in the dialog goes back: when another dialog (the pairing
      // that an address started) took it meanwhile, it stays there.
      const now = document.activeElement;
      const ours = !now || now === document.body || node.contains(now);
      if (ours && before instanceof HTMLElement && before.isConnected) before.focus({ preventScroll: true });
    },
  };
}
