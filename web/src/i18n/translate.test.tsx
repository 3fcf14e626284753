import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ClientConfigProvider } from '../services/client-config/ClientConfigProvider'
import { createDefaultSettings } from '../services/settings/model'
import { getSettings, saveSettings, saveSettingsChange } from '../services/settings/store'
import { resetPage } from '../test/native'
import { enUS } from './en-US'
import { LanguageProvider, useLanguage } from './LanguageProvider'
import { detectLanguage, translate } from './translate'
import { zhCN } from './zh-CN'

function flatten(table: object, prefix = ''): [string, string][] {
  return Object.entries(table).flatMap(([key, value]) =>
    typeof value === 'string' ? [[prefix + key, value] as [string, string]] : flatten(value as object, `${prefix}${key}.`),
  )
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{(\w+)\}/g)].map((match) => match[1]).sort()
}

describe('string tables', () => {
  const en = flatten(enUS)
  const zh = flatten(zhCN)

  it('have the same keys in the same order, in ten namespaces', () => {
    expect(zh.map(([key]) => key)).toEqual(en.map(([key]) => key))
    expect(Object.keys(enUS)).toEqual(['common', 'nav', 'home', 'task', 'preview', 'settings', 'library', 'knowledge', 'setup', 'sidebar'])
    expect(en.every(([, text]) => text.trim().length > 0)).toBe(true)
    expect(zh.every(([, text]) => text.trim().length > 0)).toBe(true)
  })

  it('carry placeholders exactly where the interface fills them', () => {
    const withPlaceholders = (entries: [string, string][]) =>
      Object.fromEntries(entries.filter(([, text]) => placeholders(text).length).map(([key, text]) => [key, placeholders(text)]))
    const expected: Record<string, string[]> = {
      'common.errors.requestFailed': ['message'],
      'common.errors.retrying': ['attempt', 'max'],
      'common.errors.internalError': ['logPath'],
      'common.errors.customApiError': ['baseUrl', 'logPath'],
      'common.errors.agentStoppedWithReason': ['reason'],
      'home.selectedCount': ['count'],
      'task.showSteps': ['count'],
      'task.stepsCount': ['count'],
      'preview.openInApp': ['app'],
      'preview.pdfCannotOpen': ['reason'],
      'preview.pdfPageFailed': ['page'],
      'preview.tableRows': ['count'],
      'preview.tableRowsAtLeast': ['count'],
      'preview.pdfMatchPages': ['count'],
      'settings.directoryStructure': ['path'],
      'settings.dataFileRefused': ['path'],
      'settings.dataFileWriteFailed': ['path', 'reason'],
      'settings.dataFileReadFailed': ['path', 'reason'],
      'settings.importProviderModelCount': ['count', 'plural'],
      'settings.skillsPackageUrlMissing': ['name'],
      'settings.skillsInstalledSuccess': ['name'],
      'settings.skillsImportedSuccess': ['name'],
      'library.chatsCount': ['count'],
      'library.chatsCountPlural': ['count'],
      'library.minuteAgo': ['count'],
      'library.minutesAgo': ['count'],
      'library.hourAgo': ['count'],
      'library.hoursAgo': ['count'],
      'library.daysAgo': ['count'],
      'knowledge.uploadProgress.uploading': ['current', 'filename', 'total'],
      'knowledge.uploadProgress.success': ['count'],
    }
    expect(withPlaceholders(en)).toEqual(expected)
    // Chinese has no plural form to fill.
    expect(withPlaceholders(zh)).toEqual({ ...expected, 'settings.importProviderModelCount': ['count'] })
  })

  it('name the product with the replaceable names', () => {
    expect(enUS.setup.title).toBe('Welcome to Lumendesk')
    expect(zhCN.setup.title).toBe('欢迎使用知微研读')
    expect(zhCN.sidebar.productDescription).toContain('知微 研读')
  })
})

describe('lookup', () => {
  it.each([
    ['knowledge.uploadProgress.uploading', { current: 2, total: 5, filename: 'a.pdf' }, 'Uploading 2/5: a.pdf'],
    ['common.errors.retrying', { attempt: 1 }, 'Retrying (1/{max})...'],
    ['knowledge.uploadProgress', undefined, 'knowledge.uploadProgress'],
    ['knowledge.nothing.here', undefined, 'knowledge.nothing.here'],
    ['nav.settings.deeper', undefined, 'nav.settings.deeper'],
    ['nav.toString', undefined, 'nav.toString'],
    ['nav.settings', { unused: 'x' }, 'Settings'],
  ])('%s with %o gives %s', (key, params, expected) => {
    expect(translate(enUS, key, params)).toBe(expected)
  })

  it('fills only the first occurrence of a placeholder', () => {
    const table = { ...enUS, nav: { ...enUS.nav, settings: '{n} and {n}' } }
    expect(translate(table, 'nav.settings', { n: 1 })).toBe('1 and {n}')
  })
})

describe('language detection', () => {
  it.each([
    [{ language: 'zh-TW' }, 'zh-CN'],
    [{ language: 'zh' }, 'zh-CN'],
    [{ language: 'en-GB' }, 'en-US'],
    [{ language: 'fr' }, 'en-US'],
    [{ language: '', userLanguage: 'zh-HK' }, 'zh-CN'],
    [undefined, 'en-US'],
  ])('%o selects %s', (nav, expected) => {
    expect(detectLanguage(nav)).toBe(expected)
  })
})

function Probe() {
  const { language, setLanguage, t, tt } = useLanguage()
  return (
    <div>
      <span data-testid="language">{language}</span>
      <span data-testid="text">{t.nav.settings}</span>
      <span data-testid="tt">{tt('home.selectedCount', { count: 3 })}</span>
      <button onClick={() => setLanguage('en-US')}>english</button>
    </div>
  )
}

function renderProbe() {
  return render(
    <ClientConfigProvider>
      <LanguageProvider>
        <Probe />
      </LanguageProvider>
    </ClientConfigProvider>,
  )
}

describe('provider', () => {
  beforeEach(() => {
    vi.stubGlobal('fetch', vi.fn(() => Promise.reject(new TypeError('offline'))))
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    vi.spyOn(navigator, 'language', 'get').mockReturnValue('zh-TW')
  })

  afterEach(async () => {
    vi.unstubAllGlobals()
    await resetPage()
  })

  it('detects the language once, stores it, and sets the document language and title', () => {
    saveSettings(createDefaultSettings())
    renderProbe()
    expect(screen.getByTestId('language')).toHaveTextContent('zh-CN')
    expect(screen.getByTestId('text')).toHaveTextContent('设置')
    expect(screen.getByTestId('tt')).toHaveTextContent('已选择 3 个文件')
    expect(getSettings().language).toBe('zh-CN')
    expect(document.documentElement.lang).toBe('zh-CN')
    expect(document.title).toBe('知微研读')
  })

  it('keeps a stored language whatever the browser says', () => {
    saveSettings({ ...createDefaultSettings(), language: 'en-US' })
    renderProbe()
    expect(screen.getByTestId('language')).toHaveTextContent('en-US')
  })

  it('switches the title to the English name at once and saves the choice', () => {
    saveSettings({ ...createDefaultSettings(), language: 'zh-CN' })
    renderProbe()
    act(() => screen.getByText('english').click())
    expect(screen.getByTestId('text')).toHaveTextContent('Settings')
    expect(document.title).toBe('Lumendesk')
    expect(document.documentElement.lang).toBe('en-US')
    expect(JSON.parse(localStorage.getItem('lumendesk_settings') ?? '{}').language).toBe('en-US')
  })

  it('follows the stored language when a page with an older copy of the settings saves its own change', () => {
    saveSettings({ ...createDefaultSettings(), language: 'zh-CN' })
    const olderCopy = getSettings()
    renderProbe()
    act(() => screen.getByText('english').click())
    act(() => void saveSettingsChange(olderCopy, { ...olderCopy, skillsEnabled: false }))
    expect(getSettings()).toMatchObject({ language: 'en-US', skillsEnabled: false })
    expect(screen.getByTestId('text')).toHaveTextContent('Settings')
    // Whoever stores another language, the provider shows it.
    act(() => saveSettings({ ...getSettings(), language: 'zh-CN' }))
    expect(screen.getByTestId('text')).toHaveTextContent('设置')
  })

  it('fails outside its provider with a text naming both', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(() => render(<Probe />)).toThrow('useLanguage must be used within a LanguageProvider')
  })
})
