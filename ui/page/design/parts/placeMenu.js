// Where a pop-up menu goes: below its trigger, unless the room there is short and the room
// above is larger; kept 8 px inside the window.

const gap = 6;
const edge = 8;
export const menuWidth = 236;

export function menuHeight(items) {
  return items.reduce(
    (h, item) => h + (item.kind === 'separator' ? 9 : item.kind === 'info' ? 48 : 32),
    10,
  );
}

export function placeMenu(rect, height, align, view, width = menuWidth) {
  const below = view.height - rect.bottom - gap - edge;
  const up = below < height && rect.top > below;
  const left = align === 'start' ? rect.left : rect.right - width;
  const x = Math.min(Math.max(left, edge), view.width - width - edge);
  const y = Math.min(
    Math.max(up ? rect.top - height - gap : rect.bottom + gap, edge),
    view.height - height - edge,
  );
  return { x: Math.round(x), y: Math.round(y), up };
}
