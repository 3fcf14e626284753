// window-test-session: private-network
// The machine side a fresh start sets up for skills, seen from the page: the
// agent's skills folder links to ours, and a skill that needs private
// configuration goes from "missing" to "ready" through the page's commands.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { lstatSync, mkdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(60000);

const SKILL_MD = `---
name: keys
description: Reads its API key from a private file.
private-config-required: true
private-config-required-files: config.json
private-config-template-files: config.json=config.template.json
---

# Keys
`;

const FORM = {
  title: 'Keys',
  files: [
    {
      file: 'config.json',
      label: 'Config',
      required: true,
      fields: [{ path: 'api.key', label: 'API key', required: true }],
    },
  ],
};

describe('skills set-up in the running program', () => {
  let program;

  before(async () => {
    program = await startProgram();
  });

  after(async () => {
    await program?.stop();
  });

  test("the agent's skills folder is a link to the data folder's skills", { timeout: TEST_TIMEOUT }, () => {
    const link = join(program.home, '.claude', 'skills');
    assert.ok(lstatSync(link).isSymbolicLink());
    assert.equal(resolve(join(program.home, '.claude'), readlinkSync(link)), join(program.home, '.lumendesk', 'skills'));
  });

  test('a skill with private configuration is initialised and saved from the page', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const dir = join(home, '.lumendesk', 'skills', 'keys');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'SKILL.md'), SKILL_MD);
    // Templates sit in the skill's storage folder beside the files made from them.
    mkdirSync(join(dir, '.skilldata'));
    writeFileSync(join(dir, '.skilldata', 'config.template.json'), '{ "api": { "key": "" } }\n');
    writeFileSync(join(dir, 'private-config.form.json'), JSON.stringify(FORM));

    const refreshed = await session.invoke('refresh_installed_skills_registry', {});
    assert.equal(refreshed.ok, true, JSON.stringify(refreshed));

    const before = await session.invoke('get_installed_skill_private_config_status', { skillCode: 'keys' });
    assert.equal(before.ok, true, JSON.stringify(before));
    assert.equal(before.value.status, 'missing');

    const init = await session.invoke('init_installed_skill_private_config', { skillCode: 'keys' });
    assert.equal(init.ok, true, JSON.stringify(init));
    assert.deepEqual(init.value.initializedFiles, ['~/.lumendesk/skills/keys/.skilldata/config.json']);

    const saved = await session.invoke('save_installed_skill_private_config_form', {
      skillCode: 'keys',
      values: [{ file: 'config.json', path: 'api.key', value: 'sk-window' }],
    });
    assert.equal(saved.ok, true, JSON.stringify(saved));
    assert.equal(saved.value.privateConfig.status, 'ready');

    const file = join(dir, '.skilldata', 'config.json');
    assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { api: { key: 'sk-window' } });
    assert.equal(statSync(file).mode & 0o777, 0o600);

    const after = await session.invoke('get_installed_skill_private_config_status', { skillCode: 'keys' });
    assert.equal(after.value.status, 'ready');
  });
});
