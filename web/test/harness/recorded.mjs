// The core's recorded answers (written by the recorder into the build tree) with the provisional
// answers that stand in, from the committed texts, for actions whose handler is not built yet.
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const testDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const scenarioDir = path.join(testDir, 'scenarios');
const provisionalDir = path.join(testDir, 'provisional');

// What the router answers for an action whose handler is not part of the build.
export const NOT_BUILT = new Set(['未知本地操作', '未知操作']);

function answersDir() {
  const dir = process.env.STALLHAND_WEB_ANSWERS;
  if (!dir) throw new Error('STALLHAND_WEB_ANSWERS names no answer folder (run the tests through CTest)');
  return dir;
}

const readJson = (file) => JSON.parse(readFileSync(file, 'utf8'));

export function scenarioNames() {
  return readdirSync(scenarioDir).filter((f) => f.endsWith('.json')).map((f) => f.slice(0, -5)).sort();
}

// The steps of a scenario as the page tests use them: {label, action, answer | error,
// provisional}; a provisional entry replaces an answer that says the handler is not built.
export function loadScenario(name) {
  const recorded = readJson(path.join(answersDir(), `${name}.json`));
  const provisionalFile = path.join(provisionalDir, `${name}.json`);
  const provisional = existsSync(provisionalFile) ? readJson(provisionalFile) : {};
  return recorded.map((step) => {
    const stand = provisional[step.label];
    if (stand && 'error' in step && NOT_BUILT.has(step.error)) {
      return { label: step.label, action: step.action, ...stand, provisional: true };
    }
    return { ...step, provisional: false };
  });
}

// What is wrong between the recorded and the provisional answers: a provisional entry for a step
// the core now answers itself, or for a step no scenario has.
export function provisionalProblems() {
  const problems = [];
  for (const name of scenarioNames()) {
    const recorded = readJson(path.join(answersDir(), `${name}.json`));
    const provisionalFile = path.join(provisionalDir, `${name}.json`);
    if (!existsSync(provisionalFile)) continue;
    for (const [label, stand] of Object.entries(readJson(provisionalFile))) {
      const step = recorded.find((s) => s.label === label);
      if (!step) {
        problems.push(`${name}/${label}: provisional answer for a step the scenario does not have`);
      } else if (!('error' in step && NOT_BUILT.has(step.error))) {
        const core = 'error' in step ? `the error ${JSON.stringify(step.error)}` : 'a value';
        problems.push(`${name}/${label}: the core answers ${step.action} now (${core}); ` +
          `remove the provisional answer ${JSON.stringify(stand)}`);
      }
    }
  }
  return problems;
}
