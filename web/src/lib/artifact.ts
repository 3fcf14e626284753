// What the preview panel and the viewers show: a file an agent produced or a
// user collected. `path` is a local path or a remote address; `content` holds
// the text for source views, or a data/http address for media.
export type ArtifactType =
  | 'code'
  | 'html'
  | 'markdown'
  | 'csv'
  | 'image'
  | 'pdf'
  | 'document'
  | 'spreadsheet'
  | 'presentation'
  | 'audio'
  | 'video'
  | 'font'
  | 'text'

export interface Artifact {
  id: string
  name: string
  type: ArtifactType
  content?: string
  path?: string
  fileSize?: number
  fileTooLarge?: boolean
}

// What the task's side panel lists: the preview's kinds and three more source
// kinds, shown as code.
export type SidebarArtifactType = ArtifactType | 'jsx' | 'css' | 'json'
export type SidebarArtifact = Omit<Artifact, 'type'> & { type: SidebarArtifactType }
