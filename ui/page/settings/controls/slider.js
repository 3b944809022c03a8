// Where a slider's track sits and what a moved track stores, for both kinds of slider: stepped
// over a list of values, or continuous from min to max in steps.

export function isStepped(values) {
  return Array.isArray(values) && values.length >= 2;
}

// The entry nearest to the value; on a tie the earlier one.
export function nearestIndex(values, value) {
  let best = 0;
  for (let i = 1; i < values.length; i++) {
    if (Math.abs(values[i] - value) < Math.abs(values[best] - value)) best = i;
  }
  return best;
}

// The nearest multiple of step, kept to four decimals so 1.1 stays 1.1.
export function snap(position, step) {
  const stepped = step > 0 ? Math.round(position / step) * step : position;
  return Math.round(stepped * 1e4) / 1e4;
}

export function fillFraction({ value, min, max, values }) {
  const f = isStepped(values)
    ? nearestIndex(values, value) / (values.length - 1)
    : (value - min) / (max - min || 1);
  return Math.min(1, Math.max(0, Number.isFinite(f) ? f : 0));
}
