// window-test-session: private-network
// The skills page's two commands in the real program: the listing answers
// the built-in skills, and the status command switches one off and on.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(60000);

describe('installed skills', () => {
  let program;

  before(async () => {
    program = await startProgram();
  });

  after(async () => {
    await program?.stop();
  });

  test('lists the two built-in skills and switches one off and on', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    // Payload members that the command does not read are ignored.
    const listed = await session.invoke('list_installed_skills', { extra: true });
    assert.equal(listed.ok, true, JSON.stringify(listed));
    assert.deepEqual(listed.value.map((skill) => [skill.code, skill.status, skill.isPinned]), [
      ['skill-creator', 'active', true],
      ['skill-validator', 'active', true],
    ]);
    assert.equal(listed.value[0].privateConfig.status, 'not_required');

    const off = await session.invoke('set_installed_skill_status', { skillCode: 'skill-validator', nextStatus: 'inactive' });
    assert.equal(off.ok, true, JSON.stringify(off));
    assert.equal(off.value.status, 'inactive');
    assert.equal(off.value.installPath, '~/.lumendesk/inactive-skills/skill-validator');
    assert.ok(existsSync(join(home, '.lumendesk', 'inactive-skills', 'skill-validator', 'SKILL.md')));

    const on = await session.invoke('set_installed_skill_status', { skillCode: 'skill-validator', nextStatus: 'active' });
    assert.equal(on.ok, true, JSON.stringify(on));
    assert.equal(on.value.status, 'active');
    assert.ok(existsSync(join(home, '.lumendesk', 'skills', 'skill-validator', 'SKILL.md')));

    const refused = await session.invoke('set_installed_skill_status', { skillCode: 'skill-validator', nextStatus: 'on' });
    assert.deepEqual(refused, { ok: false, error: 'Unsupported skill status: on', type: 'string' });
  });
});
