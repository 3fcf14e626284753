import { ChevronDown, ChevronRight, File, FileText, Folder, FolderOpen, Image, Loader2, Quote, Wrench, X } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import type { AgentMessage } from '../../agent/types'
import type { SidebarArtifact } from '../../../../lib/artifact'
import { AGENT_SERVER_URL } from '../../../../services/app-constants'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import {
  deriveMcpTools,
  deriveUploadedArtifacts,
  deriveWrittenFiles,
  usedSkillNames as usedSkillNamesOf,
  type McpToolUse,
} from './artifact-derivation'
import {
  hydrateArtifactContent,
  loadTreeFileIntoPreview,
  openContainingFolder,
  openFolderInSystem,
  openPathInSystem,
  parentFolder,
  readDirViaApi,
  type TreeNode,
} from './sidebar-api'

const ARTIFACTS_SHOWN = 10
const TOOLS_SHOWN = 5
const OUTPUT_SHOWN = 5000

export function SectionPanel({ title, defaultExpanded, children }: { title: string; defaultExpanded: boolean; children: ReactNode }) {
  const [open, setOpen] = useState(defaultExpanded)
  return (
    <section className="border-b">
      <button className="flex w-full items-center justify-between px-3 py-2 text-sm font-medium" onClick={() => setOpen(!open)} aria-expanded={open}>
        {title}
        {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
      </button>
      {/* The padding sits inside the clipped box: on it, a closed section kept a sliver of its body. */}
      <div className={mergeClassNames('grid transition-[grid-template-rows] duration-300', open ? 'grid-rows-[1fr]' : 'grid-rows-[0fr]')}>
        <div className="overflow-hidden">
          <div className="px-2 pb-2">{children}</div>
        </div>
      </div>
    </section>
  )
}

export function EmptyHint({ icon, description }: { icon: ReactNode; description: string }) {
  return (
    <div className="flex items-center gap-2 px-1 py-2 text-xs text-muted-foreground">
      <span className="opacity-60">{icon}</span>
      <span className="truncate">{description}</span>
    </div>
  )
}

function iconFor(type: string) {
  return type === 'image' ? <Image className="size-4 shrink-0" /> : <FileText className="size-4 shrink-0" />
}

function ShowMore({ hidden, all, toggle }: { hidden: number; all: boolean; toggle: () => void }) {
  if (hidden <= 0) return null
  return (
    <button className="px-1 py-1 text-xs text-primary" onClick={toggle}>
      {all ? 'Show less' : `Show ${hidden} more`}
    </button>
  )
}

function ArtifactsSection(props: {
  messages: AgentMessage[]
  artifacts: SidebarArtifact[]
  selectedArtifact: SidebarArtifact | null
  onSelectArtifact: (artifact: SidebarArtifact) => void
  onQuoteArtifact?: (artifact: SidebarArtifact) => void
}) {
  const { t } = useLanguage()
  const [all, setAll] = useState(false)
  const list = props.artifacts.length > 0 ? props.artifacts : deriveWrittenFiles(props.messages)
  const shown = all ? list : list.slice(0, ARTIFACTS_SHOWN)
  return (
    <SectionPanel title={t.task.artifacts} defaultExpanded>
      {list.length === 0 ? (
        <EmptyHint icon={<FileText className="size-4" />} description={t.task.noArtifacts} />
      ) : (
        <>
          <ul className={mergeClassNames(all && 'max-h-[300px] overflow-y-auto')} data-testid="artifact-list">
            {shown.map((artifact) => (
              <li
                key={artifact.id}
                className={mergeClassNames('group flex items-center gap-1 rounded px-1 py-1 text-sm', props.selectedArtifact?.id === artifact.id && 'bg-accent')}
              >
                <button className="flex min-w-0 flex-1 items-center gap-2 text-left" title={artifact.name} onClick={() => props.onSelectArtifact(artifact)}>
                  {iconFor(artifact.type)}
                  <span className="truncate">{artifact.name}</span>
                </button>
                {artifact.path && (
                  <>
                    <button title={t.preview.quoteInChat} aria-label={t.preview.quoteInChat} onClick={() => props.onQuoteArtifact?.(artifact)}>
                      <Quote className="size-3.5" />
                    </button>
                    <button title={t.preview.openInFolder} aria-label={t.preview.openInFolder} onClick={() => void openContainingFolder(artifact.path!)}>
                      <FolderOpen className="size-3.5" />
                    </button>
                  </>
                )}
              </li>
            ))}
          </ul>
          <ShowMore hidden={list.length - ARTIFACTS_SHOWN} all={all} toggle={() => setAll(!all)} />
        </>
      )}
    </SectionPanel>
  )
}

function UploadedMaterialsSection({ messages, onSelectArtifact }: { messages: AgentMessage[]; onSelectArtifact: (artifact: SidebarArtifact) => void }) {
  const { t } = useLanguage()
  const [open, setOpen] = useState(true)
  const uploads = deriveUploadedArtifacts(messages)
  const folders = new Set(uploads.filter((upload) => upload.path).map((upload) => parentFolder(upload.path!)))
  const sharedFolder = folders.size === 1 ? [...folders][0] : null
  return (
    <SectionPanel title={t.task.workspace} defaultExpanded>
      <div className="flex items-center justify-between px-1 text-xs text-muted-foreground">
        <button className="flex items-center gap-1" onClick={() => setOpen(!open)} aria-expanded={open}>
          {open ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />}
          {t.task.uploadedMaterials}
        </button>
        {sharedFolder && (
          <button title={t.preview.openInFolder} aria-label={t.preview.openInFolder} onClick={() => void openFolderInSystem(sharedFolder)}>
            <FolderOpen className="size-3.5" />
          </button>
        )}
      </div>
      {open &&
        (uploads.length === 0 ? (
          <EmptyHint icon={<File className="size-4" />} description={t.task.uploadedMaterialsDesc} />
        ) : (
          <ul className="max-h-[200px] overflow-y-auto">
            {uploads.map((upload) => (
              <li key={upload.id} className="flex items-center gap-1 px-1 py-1 text-sm">
                <button
                  className="flex min-w-0 flex-1 items-center gap-2 text-left"
                  title={upload.name}
                  onClick={() => void hydrateArtifactContent(upload).then(onSelectArtifact)}
                >
                  {iconFor(upload.type)}
                  <span className="truncate">{upload.name}</span>
                </button>
                {upload.path && (
                  <>
                    <button title={t.preview.openInSystemApp} aria-label={t.preview.openInSystemApp} onClick={() => void openPathInSystem(upload.path!)}>
                      <File className="size-3.5" />
                    </button>
                    <button title={t.preview.openInFolder} aria-label={t.preview.openInFolder} onClick={() => void openContainingFolder(upload.path!)}>
                      <FolderOpen className="size-3.5" />
                    </button>
                  </>
                )}
              </li>
            ))}
          </ul>
        ))}
    </SectionPanel>
  )
}

function serialised(input: unknown): string {
  try {
    return JSON.stringify(input, null, 2) ?? String(input)
  } catch {
    return String(input)
  }
}

export function truncatedOutput(output: string): string {
  return output.length > OUTPUT_SHOWN ? `${output.slice(0, OUTPUT_SHOWN)}\n\n... (truncated)` : output
}

export function ToolDetailModal({ tool, onClose }: { tool: McpToolUse; onClose: () => void }) {
  const { t } = useLanguage()
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={onClose} data-testid="tool-detail-overlay">
      <div
        role="dialog"
        aria-label={tool.name}
        className="flex max-h-[80vh] w-[600px] max-w-[90vw] flex-col gap-3 overflow-auto rounded-lg bg-background p-4 shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center gap-2">
          <Wrench className="size-4" />
          <span className="min-w-0 flex-1 truncate font-medium">{tool.name}</span>
          {tool.isError && <span className="rounded bg-destructive/10 px-1.5 text-xs text-destructive">Error</span>}
          <button aria-label={t.common.close} onClick={onClose}>
            <X className="size-4" />
          </button>
        </div>
        <div className="text-xs font-medium">Input</div>
        <pre className="max-h-[200px] overflow-auto rounded bg-muted p-2 text-xs whitespace-pre-wrap">
          {tool.input === undefined ? 'No input' : serialised(tool.input)}
        </pre>
        <div className="text-xs font-medium">Output</div>
        <pre className={mergeClassNames('max-h-[300px] overflow-auto rounded p-2 text-xs whitespace-pre-wrap', tool.isError ? 'bg-destructive/10' : 'bg-muted')}>
          {tool.output === undefined ? 'No output' : truncatedOutput(tool.output)}
        </pre>
      </div>
    </div>
  )
}

function McpToolsSection({ messages }: { messages: AgentMessage[] }) {
  const { t } = useLanguage()
  const [all, setAll] = useState(false)
  const [open, setOpen] = useState<McpToolUse | null>(null)
  const tools = deriveMcpTools(messages)
  return (
    <SectionPanel title={t.task.tools} defaultExpanded={false}>
      {tools.length === 0 ? (
        <EmptyHint icon={<Wrench className="size-4" />} description={t.task.noTools} />
      ) : (
        <>
          <ul className={mergeClassNames(all && 'max-h-[300px] overflow-y-auto')}>
            {(all ? tools : tools.slice(0, TOOLS_SHOWN)).map((tool) => (
              <li key={tool.id}>
                <button
                  className={mergeClassNames('flex w-full items-center gap-2 px-1 py-1 text-left text-sm', tool.isError && 'text-destructive')}
                  title={tool.name}
                  onClick={() => setOpen(tool)}
                >
                  <Wrench className="size-4 shrink-0" />
                  <span className="truncate">{tool.displayName}</span>
                  {tool.isError && <span className="rounded bg-destructive/10 px-1 text-[10px]">Error</span>}
                </button>
              </li>
            ))}
          </ul>
          <ShowMore hidden={tools.length - TOOLS_SHOWN} all={all} toggle={() => setAll(!all)} />
        </>
      )}
      {open && <ToolDetailModal tool={open} onClose={() => setOpen(null)} />}
    </SectionPanel>
  )
}

export function FileTreeNode({ file, depth, onSelectArtifact }: { file: TreeNode; depth: number; onSelectArtifact: (artifact: SidebarArtifact) => void }) {
  const [expanded, setExpanded] = useState(file.isExpanded)
  const [loading, setLoading] = useState(false)
  const click = () => {
    if (file.isDir) setExpanded(!expanded)
    else void loadTreeFileIntoPreview(file, onSelectArtifact, setLoading)
  }
  return (
    <div>
      <button
        className={mergeClassNames('flex w-full items-center gap-1 py-0.5 text-left text-sm', loading && 'opacity-50')}
        style={{ paddingLeft: depth * 12 }}
        disabled={loading}
        title={file.name}
        onClick={click}
      >
        {file.isDir ? (expanded ? <ChevronDown className="size-3" /> : <ChevronRight className="size-3" />) : <span className="w-3" />}
        {loading ? <Loader2 className="size-4 animate-spin" /> : file.isDir ? <Folder className="size-4" /> : <File className="size-4" />}
        <span className="truncate">{file.name}</span>
      </button>
      {file.isDir && expanded && file.children?.map((child) => <FileTreeNode key={child.path} file={child} depth={depth + 1} onSelectArtifact={onSelectArtifact} />)}
    </div>
  )
}

interface SkillsGroup {
  name: string
  files: TreeNode[]
}

export function useSkillsDirs({ messages }: { messages: AgentMessage[] }) {
  const names = usedSkillNamesOf(messages)
  const count = names.size
  const [state, setState] = useState<{ count: number; groups: SkillsGroup[] } | null>(null)
  useEffect(() => {
    if (count === 0) return
    let current = true
    const wanted = usedSkillNamesOf(messages)
    ;(async () => {
      const groups: SkillsGroup[] = []
      try {
        const response = await fetch(`${AGENT_SERVER_URL}/files/skills-dir`)
        const reply = (await response.json()) as { directories?: { name: string; path: string; exists: boolean }[] }
        for (const directory of (reply.directories ?? []).filter((entry) => entry.exists)) {
          const files = (await readDirViaApi(directory.path)).filter((node) => node.isDir && wanted.has(node.name))
          if (files.length > 0) groups.push({ name: directory.name, files })
        }
      } catch (error) {
        console.error('[RightSidebar] Failed to read the skills folders:', error)
        groups.length = 0
      }
      if (current) setState({ count, groups })
    })()
    return () => {
      current = false
    }
    // read again only when the number of used skills changes
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [count])
  const loadingSkills = count > 0 && state?.count !== count
  return { skillsDirs: count === 0 || !state ? [] : state.groups, loadingSkills, usedSkillNames: names }
}

function SkillsUsedSection({ messages, onSelectArtifact }: { messages: AgentMessage[]; onSelectArtifact: (artifact: SidebarArtifact) => void }) {
  const { t } = useLanguage()
  const { skillsDirs, loadingSkills, usedSkillNames } = useSkillsDirs({ messages })
  let body: ReactNode
  if (loadingSkills)
    body = (
      <div className="flex items-center gap-2 px-1 py-2 text-xs text-muted-foreground">
        <Loader2 className="size-3 animate-spin" />
        {t.common.loading}
      </div>
    )
  else if (usedSkillNames.size === 0) body = <EmptyHint icon={<Wrench className="size-4" />} description={t.task.noSkills} />
  else if (skillsDirs.length === 0)
    body = (
      <ul className="max-h-[300px] overflow-y-auto">
        {[...usedSkillNames].map((name) => (
          <li key={name} className="truncate px-1 py-0.5 text-sm" title={name}>
            {name}
          </li>
        ))}
      </ul>
    )
  else
    body = (
      <div className="max-h-[300px] overflow-y-auto">
        {skillsDirs.flatMap((group) => group.files.map((file) => <FileTreeNode key={file.path} file={file} depth={0} onSelectArtifact={onSelectArtifact} />))}
      </div>
    )
  return (
    <SectionPanel title={t.task.skills} defaultExpanded={false}>
      {body}
    </SectionPanel>
  )
}

export function RightSidebar(props: {
  messages: AgentMessage[]
  artifacts: SidebarArtifact[]
  selectedArtifact: SidebarArtifact | null
  onSelectArtifact: (artifact: SidebarArtifact) => void
  onQuoteArtifact?: (artifact: SidebarArtifact) => void
}) {
  return (
    <div className="flex h-full w-full flex-col overflow-y-auto" data-testid="right-sidebar-sections">
      <UploadedMaterialsSection messages={props.messages} onSelectArtifact={props.onSelectArtifact} />
      <ArtifactsSection {...props} />
      <McpToolsSection messages={props.messages} />
      <SkillsUsedSection messages={props.messages} onSelectArtifact={props.onSelectArtifact} />
    </div>
  )
}
