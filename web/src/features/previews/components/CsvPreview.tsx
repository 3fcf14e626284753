import { useEffect, useState, useSyncExternalStore } from 'react'
import { useLanguage } from '../../../i18n/LanguageProvider'
import type { Artifact } from '../../../lib/artifact'
import { isRemoteUrl } from '../../../lib/file-utils'
import { openFileWithSystem } from '../../../services/open-file'
import { CsvTable, memorySource, type CsvTableState } from '../model/csv-table'
import { errorText, openByteSource } from '../model/read-file'
import { PreviewError, PreviewLoading } from './PreviewStates'
import { VirtualTable } from './VirtualTable'

const IDLE: CsvTableState = { header: null, rows: 0, counting: true, error: null, version: 0 }
const noSubscription = () => () => undefined

// The table of a CSV file, read from its path in pieces (or from the text
// the artifact carries), its rows drawn only while in view.
function useCsvTable(path: string | undefined, content: string | undefined): { table: CsvTable | null; error: string | null } {
  const [opened, setOpened] = useState<{ key: string; table: CsvTable | null; error: string | null } | null>(null)
  const local = path && !isRemoteUrl(path) ? path : undefined
  const key = local ?? path ?? `content:${content ?? ''}`
  useEffect(() => {
    let current = true
    let table: CsvTable | null = null
    const source = local || !content ? openByteSource(local ?? path ?? '') : Promise.resolve(memorySource(new TextEncoder().encode(content)))
    source.then(
      (bytes) => {
        if (!current) return
        table = new CsvTable(bytes)
        setOpened({ key, table, error: null })
      },
      (error: unknown) => {
        console.error('[CSV Preview] Failed to open the file:', error)
        if (current) setOpened({ key, table: null, error: errorText(error) })
      },
    )
    return () => {
      current = false
      // The worker ends and the parsed rows go with the table.
      table?.dispose()
    }
    // `key` names the source; content only matters when there is no path.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key])
  return opened && opened.key === key ? opened : { table: null, error: null }
}

export function CsvPreview({ artifact }: { artifact: Artifact }) {
  const { t } = useLanguage()
  const { table, error } = useCsvTable(artifact.path, artifact.content)
  const state = useSyncExternalStore(table ? (listener) => table.subscribe(listener) : noSubscription, () => table?.state() ?? IDLE)
  const failure = error ?? state.error
  if (failure)
    return (
      <PreviewError
        name={artifact.name}
        error={failure}
        openLabel={artifact.path ? 'Open in Excel' : undefined}
        onOpen={artifact.path ? () => void openFileWithSystem(artifact.path!) : undefined}
      />
    )
  if (!table || (state.header === null && (state.counting || state.rows > 0))) return <PreviewLoading text="Loading CSV..." />
  const count = state.rows.toLocaleString()
  return (
    <VirtualTable
      data-testid="csv-preview"
      header={state.header ?? []}
      rowCount={state.rows}
      rowAt={(index) => table.row(index)}
      footer={state.counting ? t.preview.tableRowsAtLeast.replace('{count}', count) : t.preview.tableRows.replace('{count}', count)}
    />
  )
}
