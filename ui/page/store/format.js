// Pure formatters shared by every view: sizes, rates, times, names and key labels.
// Sizes are powers of 1000. A unit is picked before rounding, so a value just under the next
// unit reads as 1000 of the smaller one (999,999 B is "1000 KB", 59.2 s is "60 s").

const sizeUnits = ['B', 'KB', 'MB', 'GB', 'TB'];

function trimZero(text) {
  return text.includes('.') ? text.replace(/\.?0+$/, '') : text;
}

export function formatBytes(n, digits) {
  if (!Number.isFinite(n) || n <= 0) return '0 KB';
  let value = n;
  let unit = 0;
  while (value >= 1000 && unit < sizeUnits.length - 1) {
    value /= 1000;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} B`;
  const places = digits ?? (value >= 100 ? 0 : 1);
  return `${trimZero(value.toFixed(places))} ${sizeUnits[unit]}`;
}

export function formatRate(bytesPerSecond) {
  if (bytesPerSecond == null || !(bytesPerSecond >= 1)) return '—';
  return `${formatBytes(bytesPerSecond)}/s`;
}

export function formatDuration(seconds) {
  if (!Number.isFinite(seconds) || seconds < 0) return '—';
  if (seconds < 1) return 'less than a second';
  if (seconds < 60) return `${Math.ceil(seconds)} s`;
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes} min`;
  return `${Math.floor(minutes / 60)} h ${minutes % 60} min`;
}

const twoDigits = (n) => String(n).padStart(2, '0');

export function formatUptime(seconds) {
  const total = Math.max(0, Math.floor(Number(seconds) || 0));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  if (h > 0) return `${h}h ${twoDigits(m)}m`;
  return `${m}m ${twoDigits(total % 60)}s`;
}

export function formatAgo(time, now = Date.now()) {
  if (!time) return 'never';
  const d = Math.max(0, now - time) / 1000;
  if (d < 45) return 'just now';
  if (d < 90) return 'a minute ago';
  const m = Math.floor(d / 60 + 0.5);
  if (m < 60) return `${m} min ago`;
  const h = Math.round(m / 60);
  if (h < 24) return `${h} h ago`;
  const days = Math.round(h / 24);
  if (days === 1) return 'yesterday';
  if (days < 30) return `${days} days ago`;
  return new Date(time).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

export function plural(n, word, pluralForm = `${word}s`) {
  return `${n} ${n === 1 ? word : pluralForm}`;
}

export function osName(os) {
  if (os === 'macos') return 'macOS';
  if (os === 'windows') return 'Windows';
  return 'Linux';
}

export function thisComputerName(os) {
  if (os === 'macos') return 'This Mac';
  if (os === 'windows') return 'This PC';
  return 'This computer';
}

export function screensBounds(screens) {
  if (!screens?.length) return { x: 0, y: 0, w: 0, h: 0 };
  const left = Math.min(...screens.map((s) => s.x));
  const top = Math.min(...screens.map((s) => s.y));
  const right = Math.max(...screens.map((s) => s.x + s.width));
  const bottom = Math.max(...screens.map((s) => s.y + s.height));
  return { x: left, y: top, w: right - left, h: bottom - top };
}

export function displaySummary(screens) {
  if (!screens?.length) return 'No displays';
  const main = screens.find((s) => s.primary) ?? screens[0];
  const count = screens.length === 1 ? '1 display' : `${screens.length} displays`;
  return `${count} · ${main.width}×${main.height}`;
}

export const modifierOrder = ['ctrl', 'alt', 'shift', 'meta'];

const macModifiers = {
  ctrl: ['⌃', '⌃ Control'],
  alt: ['⌥', '⌥ Option'],
  shift: ['⇧', '⇧ Shift'],
  meta: ['⌘', '⌘ Command'],
};

export function modifierLabel(modifier, os, long = false) {
  if (os === 'macos') return macModifiers[modifier]?.[long ? 1 : 0] ?? '';
  if (modifier === 'meta') return os === 'windows' ? 'Win' : 'Super';
  return { ctrl: 'Ctrl', alt: 'Alt', shift: 'Shift' }[modifier] ?? '';
}

const macKeyGlyphs = {
  Return: '↩',
  Backspace: '⌫',
  Delete: '⌦',
  Tab: '⇥',
  Esc: '⎋',
  'Caps Lock': '⇪',
};

export function keyLabel(usage, keys, os) {
  if (!usage) return '';
  const row = keys?.find((k) => k.hid === usage);
  if (!row) return `#${usage.toString(16)}`;
  return (os === 'macos' && macKeyGlyphs[row.label]) || row.label;
}

export function hotkeyChips(hotkey, keys, os) {
  if (!hotkey?.key) return [];
  const chips = modifierOrder.filter((m) => hotkey[m]).map((m) => modifierLabel(m, os));
  chips.push(keyLabel(hotkey.key, keys, os));
  return chips;
}

export function peerStatusLabel(peer) {
  if (peer.paired && !peer.enabled) return 'Disabled';
  return (
    { connected: 'Connected', connecting: 'Connecting…', offline: 'Offline' }[peer.status] ??
    'Nearby'
  );
}

export function transferTitle(transfer) {
  const files = transfer.files ?? [];
  if (transfer.purpose === 'clipboard') return files[0]?.name ?? 'Clipboard';
  const names = files.slice(0, 2).map((f) => f.name);
  if (transfer.fileCount <= 1) return names[0] ?? '1 file';
  if (transfer.fileCount > names.length) {
    return `${names.join(', ')} and ${transfer.fileCount - names.length} more`;
  }
  return names.join(', ');
}

export function transferSecondsLeft(transfer) {
  if (transfer.state !== 'active' || !transfer.bytesPerSec) return undefined;
  return Math.max(0, (transfer.totalBytes - transfer.doneBytes) / transfer.bytesPerSec);
}

const finishedStates = new Set(['done', 'failed', 'cancelled', 'declined']);

export function isFinished(transfer) {
  return finishedStates.has(transfer.state);
}

export function baseName(path) {
  const parts = String(path).split(/[\\/]/).filter(Boolean);
  return parts.length ? parts[parts.length - 1] : String(path);
}

const homePatterns = [/^\/Users\/[^/]+/, /^\/home\/[^/]+/, /^[A-Za-z]:\\Users\\[^\\]+/i];

export function shortenHome(path) {
  for (const pattern of homePatterns) {
    if (pattern.test(path)) return path.replace(pattern, '~');
  }
  return path;
}
