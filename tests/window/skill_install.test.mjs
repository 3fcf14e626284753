// window-test-session: private-network
// Installing and removing skills from the page in the real program: a
// staged preview is installed by its token and uninstalled again, and a
// package of the stand-in server's skill hub is installed by the remote
// install task while the page keeps running.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);
const HUB_PACKAGE = 'http://127.0.0.1:2620/hub-packages/reading-notes.zip';

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("field-notes/SKILL.md", "---\\nname: Field notes\\ndescription: Keeps field notes.\\n---\\n\\n# Field notes\\n\\nKeeps field notes.\\n")
`;

describe('skill install', () => {
  let program;
  let archive;

  before(async () => {
    program = await startProgram({
      prepare(home) {
        archive = join(home, 'field-notes.zip');
        execFileSync('python3', ['-c', MAKE_ZIP, archive]);
      },
    });
  });

  after(async () => {
    await program?.stop();
  });

  test('installs a staged preview and uninstalls it', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const skills = join(home, '.lumendesk', 'skills');
    const preview = await session.invoke('preview_skill_import', { sourcePath: archive });
    assert.equal(preview.ok, true, JSON.stringify(preview));
    assert.equal(preview.value.canInstall, true, JSON.stringify(preview.value));

    // The keys' order as the page sees it (the driver's own serialisation
    // does not keep it).
    const installed = await session.executeAsync(`
      window.__LUMENDESK_IPC__.invoke('install_skill_import', { importToken: ${JSON.stringify(preview.value.importToken)}, replaceExisting: false })
        .then((value) => done({ ok: true, value, keys: Object.keys(value) }), (error) => done({ ok: false, error: String(error) }));`);
    assert.equal(installed.ok, true, JSON.stringify(installed));
    assert.deepEqual(installed.keys, ['installedAt', 'importedSkill', 'skills']);
    assert.equal(installed.value.importedSkill.code, 'field-notes');
    assert.equal(installed.value.importedSkill.sourceType, 'external_imported');
    assert.equal(installed.value.importedSkill.validation.score, preview.value.score);
    assert.ok(installed.value.skills.some((skill) => skill.code === 'field-notes'));
    assert.ok(existsSync(join(skills, 'field-notes', 'SKILL.md')));
    assert.deepEqual(readdirSync(join(home, '.lumendesk', 'tmp', 'skill-installs')), []);

    const again = await session.invoke('install_skill_import', { importToken: preview.value.importToken, replaceExisting: false });
    assert.equal(again.ok, false);
    assert.match(again.error, /^Failed to read staged import source: /);

    const removed = await session.invoke('uninstall_installed_skill', { skillCode: 'field-notes' });
    assert.equal(removed.ok, true, JSON.stringify(removed));
    assert.equal(removed.value.find((skill) => skill.code === 'field-notes').status, 'missing');
    assert.equal(existsSync(join(skills, 'field-notes')), false);
    assert.deepEqual(readdirSync(join(home, '.lumendesk', 'skills-backups')).filter((name) => name.startsWith('field-notes')), []);

    const pinned = await session.invoke('uninstall_installed_skill', { skillCode: 'skill-validator' });
    assert.deepEqual(pinned, { ok: false, error: 'Skill skill-validator does not support uninstall and can only be disabled', type: 'string' });
  });

  test('installs a hub package as a task while the page keeps running', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    // The program starts the stand-in server during its setup.
    await waitFor(async () => {
      const probe = await session.invoke('install_remote_skill', { packageUrl: 'http://127.0.0.1:2620/hub-packages/unknown.zip' });
      return probe.error === 'Failed to download remote skill package: HTTP 404 Not Found';
    }, { timeoutMs: 30000, intervalMs: 250, what: 'the stand-in server' });

    const result = await session.executeAsync(`
      const ipc = window.__LUMENDESK_IPC__;
      let frames = 0;
      const countFrames = () => { frames++; if (frames < 1000) setTimeout(countFrames, 5); };
      setTimeout(countFrames, 5);
      ipc.invoke('install_remote_skill', { packageUrl: ${JSON.stringify(HUB_PACKAGE)}, expectedVersion: '1.0.1' }).then(
        (value) => done({ ok: true, value, frames }),
        (error) => done({ ok: false, error: String(error), frames }));`, [], { timeoutMs: 90000 });
    assert.equal(result.ok, true, JSON.stringify(result));
    assert.equal(result.value.importedSkill.code, 'reading-notes');
    assert.equal(result.value.importedSkill.sourceType, 'repo');
    assert.equal(result.value.importedSkill.version, '1.0.1');
    assert.ok(result.frames > 1, 'the page keeps running its timers');
    assert.ok(existsSync(join(home, '.lumendesk', 'skills', 'reading-notes', 'SKILL.md')));
    const downloads = readdirSync(join(home, '.lumendesk', 'tmp', 'skill-installs')).filter((name) => name.startsWith('skill-remote-download-'));
    assert.deepEqual(downloads, []);
  });
});
