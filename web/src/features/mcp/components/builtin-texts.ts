import type { TranslationTable } from '../../../i18n/en-US'
import type { BuiltinProvider } from '../model/types'

type SettingsKey = keyof TranslationTable['settings']

export interface BuiltinTexts {
  configured: SettingsKey
  notConfigured: SettingsKey
  hint: SettingsKey
}

const TEXTS: Record<BuiltinProvider, BuiltinTexts> = {
  semanticScholar: {
    configured: 'semanticScholarApiKeyConfigured',
    notConfigured: 'semanticScholarApiKeyNotConfigured',
    hint: 'semanticScholarFreeQuotaHint',
  },
  tavily: { configured: 'tavilyApiKeyConfigured', notConfigured: 'tavilyApiKeyNotConfigured', hint: 'tavilyApiKeyHint' },
  webOfScience: {
    configured: 'webOfScienceApiKeyConfigured',
    notConfigured: 'webOfScienceApiKeyNotConfigured',
    hint: 'webOfScienceApiKeyHint',
  },
  springerLink: {
    configured: 'springerLinkApiKeyConfigured',
    notConfigured: 'springerLinkApiKeyNotConfigured',
    hint: 'springerLinkApiKeyHint',
  },
  pubmed: { configured: 'pubmedApiKeyConfigured', notConfigured: 'pubmedApiKeyNotConfigured', hint: 'pubmedApiKeyHint' },
  zotero: { configured: 'zoteroConfigured', notConfigured: 'zoteroNotConfigured', hint: 'zoteroConfigHint' },
}

export function isBuiltinProvider(value: unknown): value is BuiltinProvider {
  return typeof value === 'string' && Object.hasOwn(TEXTS, value)
}

// Any other provider gets the Semantic Scholar texts.
export function builtinTexts(provider: string | undefined): BuiltinTexts {
  return isBuiltinProvider(provider) ? TEXTS[provider] : TEXTS.semanticScholar
}

export interface ApiKeyService {
  provider: Exclude<BuiltinProvider, 'zotero'>
  title: SettingsKey
  description: SettingsKey
  placeholder: string
  helpUrl: string
}

export const API_KEY_SERVICES: readonly ApiKeyService[] = [
  {
    provider: 'semanticScholar',
    title: 'semanticScholarConfigTitle',
    description: 'semanticScholarConfigDescription',
    placeholder: 's2k-...',
    helpUrl: 'https://www.semanticscholar.org/product/api',
  },
  {
    provider: 'tavily',
    title: 'tavilyConfigTitle',
    description: 'tavilyConfigDescription',
    placeholder: 'tvly-...',
    helpUrl: 'https://app.tavily.com/home',
  },
  {
    provider: 'webOfScience',
    title: 'webOfScienceConfigTitle',
    description: 'webOfScienceConfigDescription',
    placeholder: 'clarivate-api-key',
    helpUrl: 'https://developer.clarivate.com/apis',
  },
  {
    provider: 'springerLink',
    title: 'springerLinkConfigTitle',
    description: 'springerLinkConfigDescription',
    placeholder: 'springer-api-key',
    helpUrl: 'https://dev.springernature.com/subscription/',
  },
  {
    provider: 'pubmed',
    title: 'pubmedConfigTitle',
    description: 'pubmedConfigDescription',
    placeholder: 'ncbi-api-key',
    helpUrl: 'https://account.ncbi.nlm.nih.gov/settings/',
  },
]

export const ZOTERO_DOCS_URL = 'https://pypi.org/project/zotero-mcp-server/'
export const ZOTERO_API_KEYS_URL = 'https://www.zotero.org/settings/keys'
