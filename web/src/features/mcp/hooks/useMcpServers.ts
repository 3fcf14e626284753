import { useCallback, useEffect, useMemo, useRef, useState } from 'react'
import { useLanguage } from '../../../i18n/LanguageProvider'
import {
  fetchAllConfigs,
  fetchAppConfig,
  getBuiltinConfig,
  installZotero,
  postAppConfig,
  saveBuiltinConfig,
  type ZoteroInstallResult,
} from '../api/mcp-client'
import { buildSaveDocument, filterServers, importServers, serversFromSources, type ImportOutcome } from '../model/mcp-servers'
import type { BuiltinProvider, McpServerItem } from '../model/types'
import type { ZoteroConfig, ZoteroSaveBody } from '../model/zotero'

export interface BuiltinApiKeyConfig {
  apiKey?: string
}

async function saveOnce(servers: McpServerItem[]): Promise<void> {
  const current = await fetchAppConfig()
  await postAppConfig(buildSaveDocument(servers, current))
}

export function useMcpServers() {
  const { t } = useLanguage()
  const [servers, setServersState] = useState<McpServerItem[]>([])
  const [loading, setLoading] = useState(true)
  const [error, setError] = useState<string | null>(null)
  const [searchQuery, setSearchQuery] = useState('')
  const [mcpDirs, setMcpDirs] = useState({ user: '', app: '' })
  const serversRef = useRef<McpServerItem[]>([])
  // One save runs at a time; changes made meanwhile leave only their last
  // list, which is written next, so the file ends with the latest list.
  const saveQueue = useRef<{ running: Promise<void> | null; pending: McpServerItem[] | null }>({ running: null, pending: null })
  const loadErrorText = t.settings.mcpLoadError

  const setServers = useCallback((next: McpServerItem[]) => {
    serversRef.current = next
    setServersState(next)
  }, [])

  const refreshServers = useCallback(async () => {
    setLoading(true)
    setError(null)
    try {
      const configs = await fetchAllConfigs()
      const dirs = { user: '', app: '' }
      for (const source of configs) {
        if (source.name === 'claude') dirs.user = source.path
        if (source.name === 'app') dirs.app = source.path
      }
      setMcpDirs(dirs)
      setServers(serversFromSources(configs))
    } catch (failure) {
      console.error('[MCP] Failed to load MCP config:', failure)
      setServers([])
      setError(loadErrorText)
    } finally {
      setLoading(false)
    }
  }, [loadErrorText, setServers])

  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the list loads once when the page opens
    void refreshServers()
  }, [refreshServers])

  const saveMCPConfig = useCallback((list: McpServerItem[]): Promise<void> => {
    const queue = saveQueue.current
    queue.pending = list
    if (queue.running) return queue.running
    queue.running = (async () => {
      while (queue.pending) {
        const next = queue.pending
        queue.pending = null
        try {
          await saveOnce(next)
        } catch (failure) {
          console.error('[MCP] Failed to save MCP config:', failure)
        }
      }
      queue.running = null
    })()
    return queue.running
  }, [])

  const change = useCallback(
    (next: McpServerItem[]) => {
      setServers(next)
      return saveMCPConfig(next)
    },
    [saveMCPConfig, setServers],
  )

  // False when a server of that name is already listed.
  const addServer = useCallback(
    (server: Omit<McpServerItem, 'id' | 'enabled' | 'autoExecute' | 'source'>): boolean => {
      const id = `app-${server.name}`
      if (serversRef.current.some((existing) => existing.id === id || existing.name === server.name)) {
        console.error('[MCP] Server name already exists')
        return false
      }
      void change([...serversRef.current, { ...server, id, enabled: true, autoExecute: true, source: 'app' }])
      return true
    },
    [change],
  )

  const updateServer = useCallback(
    (id: string, changes: Partial<McpServerItem>) => {
      void change(serversRef.current.map((server) => (server.id === id ? { ...server, ...changes } : server)))
    },
    [change],
  )

  const deleteServer = useCallback(
    (id: string) => {
      const target = serversRef.current.find((server) => server.id === id)
      if (!target || target.source !== 'app') return
      void change(serversRef.current.filter((server) => server.id !== id))
    },
    [change],
  )

  // The usable entries are taken and saved; the outcome names the refused ones.
  const importFromJson = useCallback(
    (text: string): ImportOutcome => {
      const outcome = importServers(serversRef.current, text)
      if (outcome.servers) void change(outcome.servers)
      return outcome
    },
    [change],
  )

  const filteredServers = useMemo(() => filterServers(servers, searchQuery), [servers, searchQuery])

  const builtin = useMemo(() => {
    const getApiKey = (provider: BuiltinProvider) => () => getBuiltinConfig<BuiltinApiKeyConfig>(provider)
    const saveApiKey = (provider: BuiltinProvider) => async (apiKey: string) => {
      await saveBuiltinConfig(provider, { apiKey })
      await refreshServers()
    }
    return {
      getSemanticScholarBuiltinConfig: getApiKey('semanticScholar'),
      getTavilyBuiltinConfig: getApiKey('tavily'),
      getWebOfScienceBuiltinConfig: getApiKey('webOfScience'),
      getSpringerLinkBuiltinConfig: getApiKey('springerLink'),
      getPubMedBuiltinConfig: getApiKey('pubmed'),
      getZoteroBuiltinConfig: () => getBuiltinConfig<Partial<ZoteroConfig>>('zotero'),
      saveSemanticScholarBuiltinConfig: saveApiKey('semanticScholar'),
      saveTavilyBuiltinConfig: saveApiKey('tavily'),
      saveWebOfScienceBuiltinConfig: saveApiKey('webOfScience'),
      saveSpringerLinkBuiltinConfig: saveApiKey('springerLink'),
      savePubMedBuiltinConfig: saveApiKey('pubmed'),
      saveZoteroBuiltinConfig: async (body: ZoteroSaveBody) => {
        await saveBuiltinConfig('zotero', body)
        await refreshServers()
      },
      installZoteroBuiltinServer: async (): Promise<ZoteroInstallResult> => {
        const result = await installZotero()
        await refreshServers()
        return result
      },
    }
  }, [refreshServers])

  return {
    servers,
    filteredServers,
    loading,
    error,
    searchQuery,
    setSearchQuery,
    mcpDirs,
    addServer,
    updateServer,
    deleteServer,
    importFromJson,
    refreshServers,
    setServers,
    saveMCPConfig,
    ...builtin,
  }
}
