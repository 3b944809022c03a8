import { describe, expect, test } from 'vitest';
import { barPercent } from '../../page/design/parts/progress.js';
import { namesTip, splitTransfers, transferAction, transferDetail, transferPercent } from '../../page/transfers/rows.js';

const now = 1_800_000_000_000;
const transfer = (fields) => ({
  id: 't', peerName: 'Studio PC', direction: 'send', purpose: 'files', files: [{ name: 'a.txt', size: 1 }],
  fileCount: 1, totalBytes: 2_000_000, doneBytes: 0, bytesPerSec: 0, state: 'pending', error: null,
  finishedAt: null, savePath: null, currentFile: null, ...fields,
});

describe('lists', () => {
  test('unfinished in snapshot order; finished newest first, ties in order, no time last', () => {
    const list = [
      transfer({ id: 'old', state: 'done', finishedAt: 10 }),
      transfer({ id: 'live', state: 'active' }),
      transfer({ id: 'none', state: 'failed', finishedAt: null }),
      transfer({ id: 'new', state: 'cancelled', finishedAt: 30 }),
      transfer({ id: 'offer', state: 'awaiting' }),
      transfer({ id: 'tie', state: 'declined', finishedAt: 30 }),
    ];
    const { unfinished, finished } = splitTransfers(list);
    expect(unfinished.map((t) => t.id)).toEqual(['live', 'offer']);
    expect(finished.map((t) => t.id)).toEqual(['new', 'tie', 'old', 'none']);
  });
});

describe('the detail line', () => {
  test.each([
    ['pending', {}, 'To Studio PC · Waiting to start…'],
    ['an offer to this computer', { state: 'awaiting', direction: 'receive', fileCount: 3, totalBytes: 312_000_000 }, 'Studio PC wants to send you 3 files · 312 MB'],
    ['an offer waiting for the other side', { state: 'awaiting' }, 'Waiting for Studio PC to accept · 2 MB'],
    ['active', { state: 'active', doneBytes: 500_000, bytesPerSec: 500_000 }, 'To Studio PC · 500 KB of 2 MB · 500 KB/s · 3 s left'],
    ['active without a rate', { state: 'active', direction: 'receive', doneBytes: 500_000 }, 'From Studio PC · 500 KB of 2 MB · —'],
    ['sent', { state: 'done', finishedAt: now - 5_000 }, 'Sent to Studio PC · 2 MB · just now'],
    ['received', { state: 'done', direction: 'receive', finishedAt: now - 600_000 }, 'From Studio PC · 2 MB · 10 min ago'],
    ['failed with a reason', { state: 'failed', error: 'Studio PC went offline' }, 'Studio PC went offline'],
    ['failed without one', { state: 'failed' }, 'The transfer failed'],
    ['cancelled', { state: 'cancelled', finishedAt: now - 1_000 }, 'To Studio PC · Cancelled just now'],
    ['declined', { state: 'declined', direction: 'receive' }, 'From Studio PC · Declined'],
  ])('%s', (_, fields, text) => {
    expect(transferDetail(transfer(fields), now)).toBe(text);
  });
});

describe('progress and actions', () => {
  test.each([
    [0.12345, 12.3], [1.7, 100], [-0.2, 0], [Number.NaN, 0], [0.9996, 100],
  ])('a bar for %s shows %s', (value, percent) => {
    expect(barPercent(value)).toBe(percent);
  });

  test('0 of 0 bytes is 0 %, and the percentage is rounded down', () => {
    expect(transferPercent(transfer({ totalBytes: 0 }))).toBe(0);
    expect(transferPercent(transfer({ totalBytes: 1000, doneBytes: 999 }))).toBe(99);
  });

  test.each([
    [{ state: 'awaiting', direction: 'receive' }, 'answer'],
    [{ state: 'awaiting' }, 'cancel'],
    [{ state: 'active' }, 'cancel'],
    [{ state: 'done', savePath: '/home/mina/Downloads/Quolla' }, 'reveal'],
    [{ state: 'done' }, null],
    [{ state: 'failed' }, null],
  ])('%o offers %s', (fields, action) => {
    expect(transferAction(transfer(fields))).toBe(action);
  });
});

describe('the names tooltip', () => {
  test('one name per line, with the files not listed counted at the end', () => {
    expect(namesTip(['a', 'b'])).toBe('a\nb');
    expect(namesTip(['a', 'b', 'c'], 48)).toBe('a\nb\nc\nand 45 more');
    expect(namesTip([], 0)).toBeNull();
  });

  test('a long list is cut to twelve lines, the last one saying how many more', () => {
    const names = Array.from({ length: 40 }, (_, i) => `file ${i}`);
    const lines = namesTip(names, 40).split('\n');
    expect(lines).toHaveLength(12);
    expect(lines.at(-2)).toBe('file 10');
    expect(lines.at(-1)).toBe('and 29 more');
  });
});
