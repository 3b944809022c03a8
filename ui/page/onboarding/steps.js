// The onboarding's small rules, kept pure for the tests.

// The first step from the preview address's `step` switch: 1 to 4, anything else 1.
export function firstStep(text) {
  const n = Number.parseInt(text ?? '', 10);
  if (!Number.isFinite(n) || n < 1) return 1;
  return Math.min(4, n);
}

// The name to store when the name step is left, or null to leave the stored name alone: an
// empty name, the stored one, or the system's own name (an empty setting means that) change nothing.
export function nameToStore(typed, stored, systemName) {
  const name = String(typed ?? '').trim();
  if (!name || name === stored || name === systemName) return null;
  return name;
}
