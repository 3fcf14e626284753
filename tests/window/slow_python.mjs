// A copy of the program whose skill validator takes its time: the copy gets
// resources of its own (the shipped ones, linked) with an interpreter that
// marks the validator's start in $HOME/validator-started and sleeps before
// handing over to the system's python3. The validator runs as a child of
// that interpreter, so every command that validates waits on it.
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { PROGRAM } from './program.mjs';

/** Makes the copy inside `folder`; answers the copy's executable. */
export function programWithSlowValidator(folder, seconds) {
  const real = execFileSync('sh', ['-c', 'command -v python3']).toString().trim();
  const built = dirname(PROGRAM);
  const copy = join(folder, 'program');
  mkdirSync(join(copy, 'resources', 'python', 'bin'), { recursive: true });
  copyFileSync(PROGRAM, join(copy, 'lumendesk'));
  chmodSync(join(copy, 'lumendesk'), 0o755);
  for (const entry of readdirSync(join(built, 'resources'))) {
    if (entry !== 'python') symlinkSync(join(built, 'resources', entry), join(copy, 'resources', entry));
  }
  if (existsSync(join(built, 'lumendesk-api'))) symlinkSync(join(built, 'lumendesk-api'), join(copy, 'lumendesk-api'));
  const shim = join(copy, 'resources', 'python', 'bin', 'python3');
  writeFileSync(shim, `#!/bin/sh
case "$*" in *validate.py*) : > "$HOME/validator-started"; sleep ${seconds};; esac
exec ${real} "$@"
`);
  chmodSync(shim, 0o755);
  return join(copy, 'lumendesk');
}
