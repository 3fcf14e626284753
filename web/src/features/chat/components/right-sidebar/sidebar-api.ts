import { readTextFile, stat } from '../../../../lib/native/fs'
import { localServerFetch } from '../../../../services/local-server'
import { openFileWithSystem, openPathWithSystem } from '../../../../services/open-file'
import type { SidebarArtifact, SidebarArtifactType } from '../../../../lib/artifact'
import { treeFileType } from './artifact-derivation'

export const TREE_TEXT_LIMIT = 10 * 1024 * 1024
const TREE_DEPTH = 3

export interface TreeNode {
  name: string
  path: string
  isDir: boolean
  children?: TreeNode[]
  isExpanded: boolean
}

function collapsed(nodes: TreeNode[]): TreeNode[] {
  return nodes.map((node) => ({ ...node, isExpanded: false, children: node.children ? collapsed(node.children) : node.children }))
}

export async function readDirViaApi(path: string): Promise<TreeNode[]> {
  try {
    const response = await localServerFetch('/files/readdir', { json: { path, maxDepth: TREE_DEPTH } })
    if (!response.ok) {
      console.error('[RightSidebar] Failed to read folder:', path, response.status)
      return []
    }
    const reply = (await response.json()) as { files?: unknown; error?: string }
    if (!Array.isArray(reply.files)) {
      console.error('[RightSidebar] Folder listing without files:', path, reply.error)
      return []
    }
    if (reply.error) console.warn('[RightSidebar] Folder listing reported:', reply.error)
    return collapsed(reply.files as TreeNode[])
  } catch (error) {
    console.error('[RightSidebar] Failed to read folder:', path, error)
    return []
  }
}

// Folders go to the system's file manager; files only through the preview's
// opener, which hands nothing but the known document and media types over.
export function openFolderInSystem(path: string): Promise<boolean> {
  return openPathWithSystem(path).then(
    () => true,
    (error: unknown) => {
      console.error('[RightSidebar] Failed to open:', path, error)
      return false
    },
  )
}

export const openPathInSystem = openFileWithSystem

export function parentFolder(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'))
  return cut <= 0 ? path.slice(0, cut + 1) || path : path.slice(0, cut)
}

export function openContainingFolder(path: string): Promise<boolean> {
  return openFolderInSystem(parentFolder(path))
}

const SELF_READING: SidebarArtifactType[] = ['audio', 'video', 'font', 'image', 'pdf', 'spreadsheet', 'presentation', 'document']
let currentTreeLoad: AbortController | null = null

// One text load at a time for the whole sidebar: a newer click aborts the
// older load, so only the last clicked file reaches the preview.
export async function loadTreeFileIntoPreview(
  node: Pick<TreeNode, 'name' | 'path'>,
  onSelectArtifact: (artifact: SidebarArtifact) => void,
  setLoading: (loading: boolean) => void,
): Promise<void> {
  const type = treeFileType(node.name)
  const base = { id: node.path, name: node.name, type, path: node.path }
  if (SELF_READING.includes(type)) {
    onSelectArtifact(base)
    return
  }
  currentTreeLoad?.abort()
  const load = new AbortController()
  currentTreeLoad = load
  setLoading(true)
  try {
    let fileSize: number | undefined
    try {
      const response = await localServerFetch('/files/stat', { json: { path: node.path }, signal: load.signal })
      const reply = response.ok ? ((await response.json()) as { exists?: boolean; size?: number }) : {}
      if (reply.exists === true && typeof reply.size === 'number') fileSize = reply.size
    } catch (error) {
      if (load.signal.aborted) return
      console.error('[RightSidebar] Failed to stat file:', error)
    }
    if (load.signal.aborted) return
    if (fileSize !== undefined && fileSize > TREE_TEXT_LIMIT) {
      onSelectArtifact({ ...base, fileSize, fileTooLarge: true })
      return
    }
    let content: string | undefined
    try {
      const response = await localServerFetch('/files/read', { json: { path: node.path }, signal: load.signal })
      const reply = response.ok ? ((await response.json()) as { success?: boolean; content?: string }) : {}
      if (reply.success === true && typeof reply.content === 'string') content = reply.content
    } catch (error) {
      if (load.signal.aborted) return
      console.error('[RightSidebar] Failed to read file:', error)
    }
    if (load.signal.aborted) return
    onSelectArtifact({ ...base, content, fileSize })
  } finally {
    setLoading(false)
    if (currentTreeLoad === load) currentTreeLoad = null
  }
}

const HYDRATED_TYPES: SidebarArtifactType[] = ['html', 'jsx', 'css', 'json', 'text', 'code', 'markdown', 'csv']
// The table viewer reads a local CSV itself, in pieces; its whole text is
// read beforehand (for the code view) only while it is this small.
export const CSV_TEXT_LIMIT = 1024 * 1024

export async function hydrateArtifactContent(artifact: SidebarArtifact): Promise<SidebarArtifact> {
  if (artifact.content || !artifact.path || !HYDRATED_TYPES.includes(artifact.type)) return artifact
  const path = artifact.path.trim()
  try {
    if (/^(https?:)?\/\//i.test(path)) {
      const response = await fetch(path.startsWith('//') ? `https:${path}` : path)
      if (!response.ok) throw new Error(`Failed to fetch artifact content: ${response.status} ${response.statusText}`)
      return { ...artifact, content: await response.text() }
    }
    if (artifact.type === 'csv' && (await stat(path)).size > CSV_TEXT_LIMIT) return artifact
    return { ...artifact, content: await readTextFile(path) }
  } catch (error) {
    console.error('[reviewable-files] Failed to hydrate artifact preview content:', error)
    return artifact
  }
}
