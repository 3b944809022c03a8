// The percentage a progress bar shows for a fraction: clamped to 0..100, one decimal place.
export function barPercent(value) {
  const v = Math.min(1, Math.max(0, Number(value) || 0));
  return Math.round(v * 1000) / 10;
}
