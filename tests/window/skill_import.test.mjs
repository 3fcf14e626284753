// window-test-session: private-network
// Importing a skill from the page in the real program: the preview of a ZIP
// archive runs the shipped validator and answers its risk summary; the
// staged skill can then be renamed by its token, and a preview that is not
// installed drops its staging. The start removes what earlier runs left in
// the data folder (their stagings, the half-written files of a killed
// writer) and nothing else.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("notes-helper/SKILL.md", "---\\nname: Notes helper\\ndescription: Sorts notes.\\n---\\n\\n# Notes helper\\n\\nSorts notes.\\n")
`;

// Left in the data folder an hour before the start: paths below it.
const gone = spawnSync('true').pid; // a writer that has ended
const EARLIER = {
  // What users and skills keep, however much it looks like a leftover.
  kept: [
    'notes.txt', 'notes.txt.tmp',
    'skills/keeper/SKILL.md', 'skills/keeper/data.json', 'skills/keeper/data.json.tmp',
    'knowledge/paper.pdf', 'knowledge/paper.pdf.tmp',
    'sessions/task-1/page.json', 'sessions/task-1/page.json.tmp',
  ],
  // What earlier runs of ours left.
  removed: [
    'tmp/skill-installs/skill-import-20200101000000000/source/old-skill/SKILL.md',
    'tmp/skill-installs/skill-remote-download-20200101000000000/skill.zip',
    `.settings.json.lumendesk-${gone}-1.tmp`,
    `skills/keeper/.data.json.lumendesk-${gone}-2.tmp`,
    'knowledge/.paper.pdf.lumendesk-page-k1.tmp',
  ],
};

describe('skill import', () => {
  let program;
  let archive;

  before(async () => {
    program = await startProgram({
      prepare(home) {
        archive = join(home, 'notes-helper.zip');
        execFileSync('python3', ['-c', MAKE_ZIP, archive]);
        const hourAgo = new Date(Date.now() - 3600 * 1000);
        for (const path of [...EARLIER.kept, ...EARLIER.removed]) {
          const file = join(home, '.lumendesk', path);
          mkdirSync(dirname(file), { recursive: true });
          writeFileSync(file, path.endsWith('SKILL.md') ? '---\nname: Keeper\ndescription: Keeps.\n---\n' : `left ${path}`);
          utimesSync(file, hourAgo, hourAgo);
        }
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

  test('the start removes what earlier runs left, and only that', { timeout: TEST_TIMEOUT }, async () => {
    const data = join(program.home, '.lumendesk');
    const stagings = join(data, 'tmp', 'skill-installs');
    await waitFor(() => EARLIER.removed.every((path) => !existsSync(join(data, path))), {
      timeoutMs: 20000,
      what: 'the leftovers of earlier runs to go',
    });
    assert.ok(!existsSync(join(stagings, 'skill-import-20200101000000000')));
    for (const path of EARLIER.kept) assert.ok(existsSync(join(data, path)), `${path} is kept`);
    assert.equal(readFileSync(join(data, 'notes.txt.tmp'), 'utf8'), 'left notes.txt.tmp');
  });

  test('a preview that is not installed drops its own staging', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const stagings = join(home, '.lumendesk', 'tmp', 'skill-installs');
    const previews = [];
    for (let i = 0; i < 2; i += 1) {
      const preview = await session.invoke('preview_skill_import', { sourcePath: archive });
      assert.equal(preview.ok, true, JSON.stringify(preview));
      previews.push(preview.value.importToken);
    }
    const discarded = await session.invoke('discard_skill_import_preview', { importToken: previews[0] });
    assert.deepEqual(discarded, { ok: true, value: null });
    assert.ok(!existsSync(join(stagings, previews[0])), 'the discarded staging is gone');
    assert.ok(existsSync(join(stagings, previews[1], 'source')), 'the other preview keeps its staging');
    const refused = await session.invoke('discard_skill_import_preview', { importToken: '../skills' });
    assert.deepEqual(refused, { ok: false, error: 'Invalid import token: ../skills', type: 'string' });
  });
});
