// window-test-session: private-network
// Importing a skill from the page in the real program: the preview of a ZIP
// archive runs the shipped validator and answers its risk summary; the
// staged skill can then be renamed by its token.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("notes-helper/SKILL.md", "---\\nname: Notes helper\\ndescription: Sorts notes.\\n---\\n\\n# Notes helper\\n\\nSorts notes.\\n")
`;

describe('skill import', () => {
  let program;
  let archive;

  before(async () => {
    program = await startProgram({
      prepare(home) {
        archive = join(home, 'notes-helper.zip');
        execFileSync('python3', ['-c', MAKE_ZIP, archive]);
      },
    });
  });

  after(async () => {
    await program?.stop();
  });

  test('previews a ZIP archive and renames the staged skill', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const preview = await session.invoke('preview_skill_import', { sourcePath: archive });
    assert.equal(preview.ok, true, JSON.stringify(preview));
    const value = preview.value;
    // Key order is checked by the core tests; the WebDriver answer does not keep it.
    assert.deepEqual(Object.keys(value).sort(), [
      'importToken', 'sourcePath', 'sourceKind', 'skillCode', 'skillName', 'stagedPath', 'score', 'level', 'summary',
      'canInstall', 'requiresConfirmation', 'conflict', 'completenessIssues', 'securityFindings', 'dependencyInfo',
    ].sort());
    assert.match(value.importToken, /^skill-import-\d{17}$/);
    assert.equal(value.sourcePath, archive);
    assert.equal(value.sourceKind, 'zip');
    assert.equal(value.skillCode, 'notes-helper');
    assert.equal(value.skillName, 'Notes helper');
    assert.equal(value.conflict, null);
    assert.equal(typeof value.score, 'number');
    assert.ok(['low', 'medium', 'high', 'blocked'].includes(value.level), value.level);
    assert.equal(typeof value.summary, 'string');
    const staging = join(home, '.lumendesk', 'tmp', 'skill-installs', value.importToken, 'source');
    assert.equal(value.stagedPath, join(staging, 'notes-helper'));

    const renamed = await session.invoke('rename_skill_import_preview', {
      importToken: value.importToken,
      newSkillCode: 'notes-helper-2',
    });
    assert.equal(renamed.ok, true, JSON.stringify(renamed));
    assert.equal(renamed.value.importToken, value.importToken);
    assert.equal(renamed.value.skillCode, 'notes-helper-2');
    assert.equal(renamed.value.sourceKind, 'prepared');
    assert.equal(renamed.value.sourcePath, staging);
    assert.ok(existsSync(join(staging, 'notes-helper-2', 'SKILL.md')));

    const refused = await session.invoke('rename_skill_import_preview', {
      importToken: value.importToken,
      newSkillCode: 'Notes',
    });
    assert.deepEqual(refused, { ok: false, error: 'Invalid skill code Notes. Expected lowercase kebab-case', type: 'string' });
  });
});
