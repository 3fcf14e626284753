// The branding of one build: application names, contact, share address and
// logo, from "/client-config.json" over these compiled-in defaults.

export interface ClientConfig {
  schemaVersion: string
  appName: { zh: string; en: string; defaultLocale: 'zh' | 'en' }
  wechat: { id: string; qrCode?: string }
  wechatId: string
  clientApp: string
  qrCodePath: string
  shareUrl: string
  logoPath: string
}

const CONTACT_ID = 'lumendesk-assistant'

export const DEFAULT_CLIENT_CONFIG: Readonly<ClientConfig> = Object.freeze({
  schemaVersion: '1',
  appName: Object.freeze({ zh: '知微研读', en: 'Lumendesk', defaultLocale: 'zh' as const }),
  wechat: Object.freeze({ id: CONTACT_ID, qrCode: 'contact.jpg' }),
  wechatId: CONTACT_ID,
  clientApp: 'lumendesk',
  qrCodePath: '/imgs/contact.jpg',
  shareUrl: 'https://lumendesk.example',
  logoPath: '/app-icon.png',
})

function isRecord(value: unknown): value is Record<string, unknown> {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value)
}

function present(value: unknown, fallback: string): string {
  return typeof value === 'string' && value !== '' ? value : fallback
}

export function normalizeClientConfig(value: unknown): ClientConfig {
  const defaults = DEFAULT_CLIENT_CONFIG
  if (!isRecord(value)) {
    return {
      ...defaults,
      appName: { ...defaults.appName },
      wechat: { id: defaults.wechatId },
    }
  }
  const appName = isRecord(value.appName) ? value.appName : {}
  const wechat = isRecord(value.wechat) ? value.wechat : {}
  const contactId = present(value.wechatId, present(wechat.id, defaults.wechatId))
  return {
    schemaVersion: present(value.schemaVersion, defaults.schemaVersion),
    appName: {
      zh: present(appName.zh, defaults.appName.zh),
      en: present(appName.en, defaults.appName.en),
      defaultLocale: appName.defaultLocale === 'en' ? 'en' : 'zh',
    },
    wechat: { id: contactId },
    wechatId: contactId,
    clientApp: present(value.clientApp, defaults.clientApp),
    qrCodePath: present(value.qrCodePath, defaults.qrCodePath),
    shareUrl: present(value.shareUrl, defaults.shareUrl),
    logoPath: present(value.logoPath, defaults.logoPath),
  }
}

// The configuration with the names the user set in the settings, where not
// blank.
export function withSettingsNames(config: ClientConfig, names: { appNameZh?: string; appNameEn?: string }): ClientConfig {
  const zh = names.appNameZh?.trim()
  const en = names.appNameEn?.trim()
  return { ...config, appName: { ...config.appName, zh: zh || config.appName.zh, en: en || config.appName.en } }
}

// Turns the product names written into fixed texts into the names in force.
export function replaceAppNameWith(text: string, appNameZh: string, appNameEn: string): string {
  if (!text) return text
  return text.replaceAll('知微研读', appNameZh).replaceAll('Lumendesk', appNameEn).replaceAll('Lumen Desk', appNameEn)
}
