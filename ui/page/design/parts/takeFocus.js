// Gives the keyboard to what has just opened (a dialog, a menu, a step's field) as it opens, so
// that a key pressed before the page draws its next frame (typed ahead, or on a busy machine)
// reaches it and not what had the focus before. Not at once: a portal moves the node after its
// actions run, which would drop its focus; a microtask still comes before any key or frame.
// The first element in `node` that matches `selector` takes it, else `node` itself; a focus
// already inside stays where it is.
//
// An element that is closing is inert until its closing animation ends. Opened again before
// then, it is kept (its actions do not run again) and made live again: that is an open too.
export function takeFocus(node, selector) {
  let open = true;
  const take = () => {
    if (!open || node.inert || node.contains(document.activeElement)) return;
    const first = selector ? node.querySelector(selector) : null;
    (first ?? node).focus({ preventScroll: true });
  };
  queueMicrotask(take);
  const reopened = new MutationObserver(take);
  reopened.observe(node, { attributes: true, attributeFilter: ['inert'] });
  return {
    destroy() {
      open = false;
      reopened.disconnect();
    },
  };
}
