// window-test-session: keyring
// The skills page in the real program, driven like a user with the stand-in
// server beside it: a skill ZIP picked in the GTK file chooser is previewed
// with its risk summary and installed, switched off and on, its private
// configuration filled in from its template and saved, and uninstalled; the
// registry and the skill folders on disk follow each step. Screenshots of the
// skills page, its configuration form and the MCP page go to the artifacts
// folder.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { clickButton, fillField, OWN_ORIGIN, startProgram, textShown, waitForPage } from './program.mjs';
import { openInChooser, signInWithPhoneCode } from './shell_support.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(150000);

const CODE = 'paper-keys';
const NAME = 'Paper keys';
const ARCHIVE = `${CODE}.zip`;

const SKILL_MD = `---
name: ${NAME}
description: Looks papers up with a private API key.
private-config-required: true
private-config-required-files: config.json
private-config-template-files: config.json=config.template.json
---

# ${NAME}

Looks papers up with a private API key.
`;

const FORM = {
  title: 'Paper keys',
  files: [
    {
      file: 'config.json',
      label: 'Config',
      required: true,
      fields: [
        { path: 'api.key', label: 'API key', required: true },
        { path: 'api.base_url', label: 'Base address' },
        { path: 'timeout', label: 'Timeout' },
      ],
    },
  ],
};

const MAKE_ZIP = `
import sys, zipfile
code, skill_md, form = sys.argv[2:5]
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr(code + "/SKILL.md", skill_md)
    archive.writestr(code + "/private-config.form.json", form)
    archive.writestr(code + "/.skilldata/config.template.json", '{\\r\\n  "api": { "key": "", "base_url": "https://api.example.org/v1" },\\r\\n  "timeout": 30\\r\\n}\\r\\n')
`;

// The chooser opens on its recent files: the archive is listed there as if
// it had been downloaded a moment ago.
function listAsRecent(home, file) {
  const stamp = new Date().toISOString();
  writeFileSync(
    join(home, '.local', 'share', 'recently-used.xbel'),
    `<?xml version="1.0" encoding="UTF-8"?>
<xbel version="1.0" xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">
  <bookmark href="${pathToFileURL(file).href}" added="${stamp}" modified="${stamp}" visited="${stamp}">
    <info>
      <metadata owner="http://freedesktop.org">
        <mime:mime-type type="application/zip"/>
        <bookmark:applications>
          <bookmark:application name="browser" exec="&apos;browser %u&apos;" modified="${stamp}" count="1"/>
        </bookmark:applications>
      </metadata>
    </info>
  </bookmark>
</xbel>
`,
  );
}

const HAS_SESSION_BUS = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

const registryEntry = (home) =>
  JSON.parse(readFileSync(join(home, '.lumendesk', 'skills-registry.json'), 'utf8')).skills.find((skill) => skill.code === CODE);

const CARD = `[data-skill-code="${CODE}"]`;
const SWITCH = `[role=switch][aria-label="${NAME} 启用开关"]`;

/** Clicks the card's own button showing `text`. */
async function clickOnCard(session, text) {
  await waitFor(
    () =>
      session.execute(
        `const button = [...(document.querySelector(arguments[0])?.querySelectorAll('button') ?? [])]
           .find((candidate) => !candidate.disabled && candidate.textContent.trim() === arguments[1]);
         button?.click();
         return Boolean(button);`,
        [CARD, text],
      ),
    { what: `the button "${text}" on the card` },
  );
}

const cardText = (session) => session.execute(`return document.querySelector(arguments[0])?.innerText ?? null`, [CARD]);

/** Waits until the card's badges include `badge`. */
async function cardShows(session, badge) {
  await waitFor(async () => (await cardText(session))?.includes(badge), { what: `"${badge}" on the card` });
}

/** Flips the card's switch and waits until the page shows the new position. */
async function flipSwitch(session, on) {
  await waitFor(
    () =>
      session.execute(
        `const toggle = document.querySelector(arguments[0]);
         if (!toggle || toggle.disabled) return false;
         toggle.click();
         return true;`,
        [SWITCH],
      ),
    { what: 'the enable switch' },
  );
  await waitFor(
    () => session.execute(`const toggle = document.querySelector(arguments[0]); return toggle?.getAttribute('aria-checked') === arguments[1] && !toggle.disabled`, [SWITCH, String(on)]),
    { what: `the switch ${on ? 'on' : 'off'}` },
  );
}

/**
 * Saves a screenshot once nothing on the page is animating and two frames
 * have been drawn since: a dialog opened just before the file chooser is
 * only painted after the chooser has gone.
 */
async function saveScreenshot(session, name) {
  await waitFor(() => session.execute(`return document.getAnimations().every((animation) => animation.playState !== 'running')`), {
    what: 'the page to stop animating',
  });
  await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => done(true)))');
  writeFileSync(join(ARTIFACTS, name), await session.screenshot());
}

// The values the open dialog's fields show, in their order.
const fieldValues = (session) => session.execute(`return [...document.querySelectorAll('[role=dialog] label input')].map((input) => input.value)`);

const noDialog = (session) => waitFor(() => session.execute(`return document.querySelectorAll('[role=dialog]').length === 0`), { what: 'no dialog open' });

describe('skills page in the program', { skip: !HAS_SESSION_BUS && 'needs the session bus of isolated-run.sh --keyring' }, () => {
  let program;
  let archive;

  before(async () => {
    program = await startProgram({
      language: 'zh-CN',
      prepare(home) {
        const downloads = join(home, 'Downloads');
        mkdirSync(downloads, { recursive: true });
        archive = join(downloads, ARCHIVE);
        execFileSync('python3', ['-c', MAKE_ZIP, archive, CODE, SKILL_MD, JSON.stringify(FORM)]);
        listAsRecent(home, archive);
      },
    });
    await signInWithPhoneCode(program);
  });

  after(async () => {
    await program?.stop();
  });

  test('imports a ZIP through the file chooser, switches it, configures it and uninstalls it', { timeout: TEST_TIMEOUT }, async (t) => {
    const { session, home, env } = program;
    const skillDir = join(home, '.lumendesk', 'skills', CODE);
    const inactiveDir = join(home, '.lumendesk', 'inactive-skills', CODE);
    mkdirSync(ARTIFACTS, { recursive: true });
    await session.navigate(`${OWN_ORIGIN}/skills`);
    await waitForPage(session, '/skills');
    // The two built-in skills, once the list has loaded.
    await waitFor(() => session.execute(`return document.querySelector('[data-testid=skills-count]')?.textContent.trim() === '2 / 2'`), {
      timeoutMs: 30000,
      what: 'the installed skills listed',
    });

    let shownSummary;
    await t.test('the picked ZIP is previewed with its risk summary', async () => {
      await clickButton(session, '导入');
      await textShown(session, '导入技能');
      await clickButton(session, '选择 ZIP', 'dialog');
      await openInChooser(env, String(program.pid()), ARCHIVE);
      const preview = await waitFor(
        () => session.execute(`return document.querySelector('[role=dialog] section[aria-label="导入预检"]')?.innerText ?? null`),
        { timeoutMs: 60000, what: 'the import preview' },
      );
      assert.match(preview, new RegExp(`${NAME}\\n${CODE} · zip`));
      assert.match(preview, /风险分: \d+/);
      assert.match(preview, /风险等级: (low|medium|high)/);
      assert.ok(preview.includes(`来源: ${archive}`), preview);
      shownSummary = await session.execute(`return document.querySelector('[role=dialog] section[aria-label="导入预检"] > p')?.textContent ?? ''`);
      assert.notEqual(shownSummary.trim(), '');
      await saveScreenshot(session, 'skills-import-preview.png');
    });

    await t.test('installing lists the skill as just imported and records the summary shown', async () => {
      await clickButton(session, '安装', 'dialog');
      await textShown(session, NAME);
      await noDialog(session);
      await cardShows(session, '刚导入');
      await cardShows(session, '待配置');
      assert.ok(existsSync(join(skillDir, 'SKILL.md')));
      const entry = registryEntry(home);
      assert.equal(entry.status, 'active');
      assert.equal(entry.validation.summary, shownSummary);
    });

    await t.test('the switch moves the skill out of the active folder and back', async () => {
      await flipSwitch(session, false);
      await cardShows(session, '已禁用');
      assert.equal(registryEntry(home).status, 'inactive');
      assert.ok(existsSync(join(inactiveDir, 'SKILL.md')) && !existsSync(skillDir));

      await flipSwitch(session, true);
      await cardShows(session, '已启用');
      assert.equal(registryEntry(home).status, 'active');
      assert.ok(existsSync(join(skillDir, 'SKILL.md')) && !existsSync(inactiveDir));
    });

    await t.test('the private configuration is initialised from its template and saved', async () => {
      await clickOnCard(session, '配置');
      await textShown(session, '已初始化 1 个本地配置文件。');
      assert.deepEqual(await fieldValues(session), ['', 'https://api.example.org/v1', '30']);
      assert.equal(await session.execute(`return document.querySelector('[role=dialog] input[aria-label="API key"]')?.type`), 'password');
      await saveScreenshot(session, 'skills-private-config.png');
      await fillField(session, 'API key', 'sk-from-the-form');
      await clickButton(session, '保存配置', 'dialog');
      await textShown(session, '配置已保存并通过校验。');
      const file = join(skillDir, '.skilldata', 'config.json');
      assert.deepEqual(JSON.parse(readFileSync(file, 'utf8')), { api: { key: 'sk-from-the-form', base_url: 'https://api.example.org/v1' }, timeout: 30 });
      assert.equal(statSync(file).mode & 0o777, 0o600);
      await clickButton(session, '取消', 'dialog');
      await noDialog(session);
      await cardShows(session, '已就绪');
      await clickOnCard(session, '编辑配置');
      await textShown(session, '已加载本地配置，可直接编辑。');
      assert.deepEqual(await fieldValues(session), ['sk-from-the-form', 'https://api.example.org/v1', '30']);
      await clickButton(session, '取消', 'dialog');
      await noDialog(session);
      await saveScreenshot(session, 'skills-page.png');
    });

    await t.test('uninstalling removes the folder and leaves the skill listed as missing', async () => {
      await clickOnCard(session, '卸载');
      await textShown(session, '确认卸载技能');
      await clickButton(session, '确认卸载', 'dialog');
      await textShown(session, `已卸载技能：${NAME}`);
      await noDialog(session);
      // The registry keeps the entry, so the skill can be installed again from the hub.
      await cardShows(session, '缺失');
      assert.equal(registryEntry(home).status, 'missing');
      assert.ok(!existsSync(skillDir) && !existsSync(inactiveDir));
    });

    await t.test('the MCP page shows its servers', async () => {
      await session.navigate(`${OWN_ORIGIN}/data-engine`);
      await waitForPage(session, '/data-engine');
      await waitFor(() => session.execute(`return document.querySelector('[data-testid=mcp-panel] article[data-mcp-server]') !== null`), {
        timeoutMs: 30000,
        what: 'the MCP servers listed',
      });
      await saveScreenshot(session, 'mcp-page.png');
    });
  });
});
