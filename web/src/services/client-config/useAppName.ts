import { useCallback } from 'react'
import { useLanguage } from '../../i18n/LanguageProvider'
import { replaceAppNameWith } from './client-config'
import { useClientConfig } from './ClientConfigProvider'

export interface AppNameValue {
  appName: string
  appNameZh: string
  appNameEn: string
  replaceAppName: (text: string) => string
}

export function useAppName(): AppNameValue {
  const { config } = useClientConfig()
  const { language } = useLanguage()
  const appNameZh = config.appName.zh
  const appNameEn = config.appName.en
  const replaceAppName = useCallback((text: string) => replaceAppNameWith(text, appNameZh, appNameEn), [appNameZh, appNameEn])
  return { appName: language === 'en-US' ? appNameEn : appNameZh, appNameZh, appNameEn, replaceAppName }
}
