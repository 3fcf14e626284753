import { useCallback } from 'react'
import { useLanguage } from './LanguageProvider'
import { replaceAppNameWith } from '../services/client-config/client-config'
import { useClientConfig } from '../services/client-config/ClientConfigProvider'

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
