// Gives the keyboard to what has just opened (a dialog, a menu, a step's field) as it opens, so
// that a key pressed before the page draws its next frame (typed ahead, or on a busy machine)
// reaches it and not what had the focus before. Not at once: a portal moves the node after its
// actions run, which would drop its focus; a microtask still comes before any key or frame.
// The first element in `node` that matches `selector` takes it, else `node` itself; a focus
// already inside stays where it is.
export function takeFocus(node, selector) {
  let open = true;
  queueMicrotask(() => {
    if (!open || node.contains(document.activeElement)) return;
    const first = selector ? node.querySelector(selector) : null;
    (first ?? node).focus({ preventScroll: true });
  });
  return {
    destroy() {
      open = false;
    },
  };
}
