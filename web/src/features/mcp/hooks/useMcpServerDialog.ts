import { useCallback, useState } from 'react'
import { fromKeyValueRows, toKeyValueRows } from '../model/mcp-servers'
import type { KeyValueRow, McpServerItem } from '../model/types'

export type TransportType = 'stdio' | 'http' | 'sse'

export interface McpServerDialogState {
  open: boolean
  mode: 'add' | 'edit'
  serverName: string
  transportType: TransportType
  command: string
  args: string[]
  env: KeyValueRow[]
  url: string
  headers: KeyValueRow[]
  editServerId?: string
}

export const INITIAL_DIALOG_STATE: McpServerDialogState = {
  open: false,
  mode: 'add',
  serverName: '',
  transportType: 'stdio',
  command: '',
  args: [],
  env: [],
  url: '',
  headers: [],
}

export interface BuiltServerConfig {
  name: string
  type: TransportType
  command?: string
  args?: string[]
  env?: Record<string, string>
  url?: string
  headers?: Record<string, string>
}

// The members of the chosen transport; those of the other one are left empty.
export function buildServerConfigFrom(state: McpServerDialogState): BuiltServerConfig {
  const config: BuiltServerConfig = { name: state.serverName, type: state.transportType }
  if (state.transportType === 'stdio') {
    config.command = state.command
    config.args = state.args
    const env = fromKeyValueRows(state.env)
    config.env = Object.keys(env).length ? env : undefined
    config.url = undefined
    config.headers = undefined
  } else {
    config.url = state.url
    const headers = fromKeyValueRows(state.headers)
    config.headers = Object.keys(headers).length ? headers : undefined
    config.command = undefined
    config.args = undefined
    config.env = undefined
  }
  return config
}

export function useMcpServerDialog() {
  const [configDialog, setConfigDialog] = useState<McpServerDialogState>(INITIAL_DIALOG_STATE)

  const openAddDialog = useCallback(() => setConfigDialog({ ...INITIAL_DIALOG_STATE, open: true }), [])

  const openEditDialog = useCallback((server: McpServerItem) => {
    setConfigDialog({
      open: true,
      mode: 'edit',
      serverName: server.name,
      transportType: server.type === 'http' || server.type === 'sse' ? server.type : 'stdio',
      command: server.command ?? '',
      args: [...(server.args ?? [])],
      env: toKeyValueRows(server.env),
      url: server.url ?? '',
      headers: toKeyValueRows(server.headers),
      editServerId: server.id,
    })
  }, [])

  const closeDialog = useCallback(() => setConfigDialog(INITIAL_DIALOG_STATE), [])

  const updateField = useCallback(<K extends keyof McpServerDialogState>(field: K, value: McpServerDialogState[K]) => {
    setConfigDialog((state) => ({ ...state, [field]: value }))
  }, [])

  const addArg = useCallback(() => setConfigDialog((state) => ({ ...state, args: [...state.args, ''] })), [])
  const updateArg = useCallback(
    (index: number, value: string) =>
      setConfigDialog((state) => ({ ...state, args: state.args.map((arg, position) => (position === index ? value : arg)) })),
    [],
  )
  const removeArg = useCallback(
    (index: number) => setConfigDialog((state) => ({ ...state, args: state.args.filter((_, position) => position !== index) })),
    [],
  )

  const rowOps = (field: 'env' | 'headers', prefix: string) => ({
    add: () =>
      setConfigDialog((state) => ({ ...state, [field]: [...state[field], { id: `${prefix}-${Date.now()}-${state[field].length}`, key: '', value: '' }] })),
    update: (id: string, part: 'key' | 'value', value: string) =>
      setConfigDialog((state) => ({ ...state, [field]: state[field].map((row) => (row.id === id ? { ...row, [part]: value } : row)) })),
    remove: (id: string) => setConfigDialog((state) => ({ ...state, [field]: state[field].filter((row) => row.id !== id) })),
  })
  const envOps = rowOps('env', 'env')
  const headerOps = rowOps('headers', 'header')

  const buildServerConfig = useCallback(() => buildServerConfigFrom(configDialog), [configDialog])

  return {
    configDialog,
    openAddDialog,
    openEditDialog,
    closeDialog,
    updateField,
    addArg,
    updateArg,
    removeArg,
    addEnv: envOps.add,
    updateEnv: envOps.update,
    removeEnv: envOps.remove,
    addHeader: headerOps.add,
    updateHeader: headerOps.update,
    removeHeader: headerOps.remove,
    buildServerConfig,
  }
}
