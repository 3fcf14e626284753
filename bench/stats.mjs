// The one statistic every bench prints: the median of its runs with their
// spread (lowest and highest), and ratios taken run by run from alternating
// pairs, so a change in the machine's load falls on both sides of a pair.

export function median(values) {
  if (!values.length) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// "12.3 ms (11.9–13.0)": the median and the spread of the runs.
export function summary(values, { digits = 1, unit = ' ms' } = {}) {
  if (!values.length) return 'n/a';
  const low = Math.min(...values);
  const high = Math.max(...values);
  return `${median(values).toFixed(digits)}${unit} (${low.toFixed(digits)}–${high.toFixed(digits)})`;
}

// The ratios of pairs measured side by side (ours[i] against base[i]).
export function pairRatios(ours, base) {
  return ours.map((value, i) => (base[i] > 0 ? value / base[i] : NaN)).filter(Number.isFinite);
}

export function ratioSummary(ours, base, digits = 2) {
  return summary(pairRatios(ours, base), { digits, unit: '' });
}

// Runs `first` and `second` in alternating order, `runs` pairs of them.
export async function alternate(runs, first, second) {
  for (let run = 0; run < runs; run++) {
    if (run % 2 === 0) {
      await first(run);
      await second(run);
    } else {
      await second(run);
      await first(run);
    }
  }
}
