// What the transfers page says about each transfer, kept pure so it can be tested without a
// browser: the two lists, the detail line by state, the percentage and the names tooltip.

import { formatAgo, formatBytes, formatDuration, formatRate, isFinished, plural, transferSecondsLeft } from '../store/format.js';

// Unfinished transfers in snapshot order; finished ones newest first (no finish time counts as 0).
export function splitTransfers(transfers) {
  const unfinished = transfers.filter((t) => !isFinished(t));
  const finished = transfers
    .filter(isFinished)
    .map((t, i) => ({ t, i, at: Number(t.finishedAt) || 0 }))
    .sort((a, b) => b.at - a.at || a.i - b.i)
    .map(({ t }) => t);
  return { unfinished, finished };
}

export function transferPercent(t) {
  return Math.floor((t.doneBytes / Math.max(1, t.totalBytes)) * 100);
}

export function transferFraction(t) {
  return t.doneBytes / Math.max(1, t.totalBytes);
}

// The line under the title, by state, against the page's wall clock `now`.
export function transferDetail(t, now) {
  const sending = t.direction === 'send';
  const dir = `${sending ? 'To' : 'From'} ${t.peerName}`;
  const size = formatBytes(t.totalBytes);
  const when = formatAgo(t.finishedAt, now);
  switch (t.state) {
    case 'pending':
      return `${dir} · Waiting to start…`;
    case 'awaiting':
      return sending
        ? `Waiting for ${t.peerName} to accept · ${size}`
        : `${t.peerName} wants to send you ${plural(t.fileCount, 'file')} · ${size}`;
    case 'active': {
      const left = transferSecondsLeft(t);
      const parts = [dir, `${formatBytes(t.doneBytes)} of ${size}`, formatRate(t.bytesPerSec)];
      if (left !== undefined) parts.push(`${formatDuration(left)} left`);
      return parts.join(' · ');
    }
    case 'done':
      return `${sending ? 'Sent to' : 'From'} ${t.peerName} · ${size} · ${when}`;
    case 'failed':
      return t.error || 'The transfer failed';
    case 'cancelled':
      return `${dir} · Cancelled ${when}`;
    default:
      return `${dir} · Declined`;
  }
}

// A list of names for a tooltip, one per line. A long list shows its first names and ends with
// "and n more", n counting the names not shown out of `total` (which may exceed the names given).
export const tipNames = 12;

export function namesTip(names, total = names.length) {
  if (!names.length) return null;
  const shown = names.length > tipNames ? names.slice(0, tipNames - 1) : names;
  const rest = Math.max(total, names.length) - shown.length;
  return rest > 0 ? [...shown, `and ${rest} more`].join('\n') : shown.join('\n');
}

// Which action a row offers: answering an offer, cancelling, showing the files, or none.
export function transferAction(t) {
  if (t.state === 'awaiting' && t.direction === 'receive') return 'answer';
  if (!isFinished(t)) return 'cancel';
  if (t.state === 'done' && t.savePath) return 'reveal';
  return null;
}
