import { describe, expect, test } from 'vitest';
import { freshSample, groupCode, isAddressText, systemLine, visualScale } from '../../page/devices/visual.js';
import { firstStep, nameToStore } from '../../page/onboarding/steps.js';

describe('device drawing', () => {
  test('a 1920×1080 screen in a 260×98 box is held to 92 % of the box height', () => {
    expect(visualScale({ x: 0, y: 0, w: 1920, h: 1080 }, 260, 98)).toBeCloseTo(86 / 1080, 6);
  });

  test('no screens, or screens without area, draw nothing', () => {
    expect(visualScale({ x: 0, y: 0, w: 0, h: 0 }, 260, 98)).toBe(0);
    expect(visualScale({ x: 0, y: 0, w: 1920, h: 0 }, 260, 98)).toBe(0);
  });

  test('a pointer sample shows while younger than 2.5 s, or newer than the card clock', () => {
    expect(freshSample({ t: 1000 }, 3499)).toBe(true);
    expect(freshSample({ t: 1000 }, 3500)).toBe(false);
    expect(freshSample({ t: 9000 }, 3500)).toBe(true);
    expect(freshSample(null, 0)).toBe(false);
  });

  test('a missing version never reads as text', () => {
    expect(systemLine('Linux', null)).toBe('Linux');
    expect(systemLine('Linux', '')).toBe('Linux');
    expect(systemLine('Linux', '1.2.0')).toBe('Linux · Quolla 1.2.0');
  });
});

describe('pairing code and address', () => {
  test('the code is grouped from its digits alone', () => {
    for (const sent of ['123456', '123 456', '123-456', ' 12 34 56 ']) expect(groupCode(sent)).toBe('123 456');
  });

  test.each([
    ['192.168.1.20', true], ['192.168.1.20:24727', true], ['[fe80::1]:9000', true], ['desk_pc', true],
    ['desk-pc:80000', true], ['  desk-pc  ', true],
    ['fe80::1', false], ['desk-pc:123456', false], ['', false], ['   ', false], ['desk pc', false],
    ['bürö', false], ['[fe80::1', false], ['desk:', false],
  ])('address %j is %s', (text, ok) => {
    expect(isAddressText(text)).toBe(ok);
  });
});

describe('onboarding', () => {
  test.each([[null, 1], ['', 1], ['0', 1], ['x', 1], ['2', 2], ['4', 4], ['9', 4], ['-3', 1]])('step switch %j starts at %i', (text, step) => {
    expect(firstStep(text)).toBe(step);
  });

  test('the name is stored only when it is new', () => {
    expect(nameToStore(' Edit bay ', '', 'Studio PC')).toBe('Edit bay');
    expect(nameToStore(' Studio PC ', '', 'Studio PC')).toBeNull();
    expect(nameToStore('Desk', 'Desk', 'Studio PC')).toBeNull();
    expect(nameToStore('   ', 'Desk', 'Studio PC')).toBeNull();
  });
});
