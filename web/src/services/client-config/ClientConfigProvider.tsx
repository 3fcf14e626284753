import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react'
import { SETTINGS_UPDATED_EVENT, type Settings } from '../settings/model'
import { getSettings, SETTINGS_MIRROR_KEY } from '../settings/store'
import { DEFAULT_CLIENT_CONFIG, normalizeClientConfig, withSettingsNames, type ClientConfig } from './client-config'

export interface ClientConfigValue {
  config: ClientConfig
  loaded: boolean
}

const ClientConfigContext = createContext<ClientConfigValue | null>(null)

interface Names {
  appNameZh: string
  appNameEn: string
}

function namesOf(settings: Pick<Settings, 'appNameZh' | 'appNameEn'>): Names {
  return { appNameZh: settings.appNameZh, appNameEn: settings.appNameEn }
}

async function fetchClientConfig(): Promise<ClientConfig> {
  const response = await fetch('/client-config.json', { cache: 'no-store' })
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  return normalizeClientConfig(await response.json())
}

export function ClientConfigProvider({ children }: { children: ReactNode }) {
  const [loadedConfig, setLoadedConfig] = useState<ClientConfig>(() => normalizeClientConfig(DEFAULT_CLIENT_CONFIG))
  const [loaded, setLoaded] = useState(false)
  const [names, setNames] = useState<Names>(() => namesOf(getSettings()))

  useEffect(() => {
    let active = true
    fetchClientConfig()
      .then((config) => {
        if (active) setLoadedConfig(config)
      })
      .catch((error: unknown) => {
        console.warn('[ClientConfig] Failed to load /client-config.json, using defaults:', error)
      })
      .finally(() => {
        if (active) setLoaded(true)
      })
    return () => {
      active = false
    }
  }, [])

  useEffect(() => {
    const onSettingsUpdated = (event: Event) => {
      const detail = (event as CustomEvent<Settings | undefined>).detail
      setNames(namesOf(detail ?? getSettings()))
    }
    const onStorage = (event: StorageEvent) => {
      if (event.key === SETTINGS_MIRROR_KEY) setNames(namesOf(getSettings()))
    }
    window.addEventListener(SETTINGS_UPDATED_EVENT, onSettingsUpdated)
    window.addEventListener('storage', onStorage)
    return () => {
      window.removeEventListener(SETTINGS_UPDATED_EVENT, onSettingsUpdated)
      window.removeEventListener('storage', onStorage)
    }
  }, [])

  const value = useMemo(
    () => ({ config: withSettingsNames(loadedConfig, names), loaded }),
    [loadedConfig, names, loaded],
  )
  return <ClientConfigContext.Provider value={value}>{children}</ClientConfigContext.Provider>
}

export function useClientConfig(): ClientConfigValue {
  const value = useContext(ClientConfigContext)
  if (!value) throw new Error('useClientConfig must be used within ClientConfigProvider')
  return value
}
