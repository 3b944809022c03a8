// Moves an element to the end of the document body, out of clipping and stacking contexts.
export function portal(node) {
  document.body.appendChild(node);
  return { destroy: () => node.remove() };
}
