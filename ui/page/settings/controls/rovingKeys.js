// Arrow keys over a radio group: right and down go to the next option, left and up to the
// previous, wrapping round. Answers the new index, or null for a key the group ignores.
export function rovingIndex(key, at, count) {
  const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[key];
  if (!step || !count) return null;
  return (at + step + count) % count;
}
