// One line of the project's table of figures: bench/run-all runs every side-by-side benchmark and
// collects these lines into one table, each figure beside its goal and the machine's load.
// `value` and `goal` end in their unit ("1.23x", "85 ms").
export const figure = (name, value, goal) => console.log(`figure: ${name} | ${value} | ${goal}`);

// "1.23x" from two medians.
export const times = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : '-');
