import { parseFrontmatter } from '../../../lib/frontmatter'

export function parseCsv(text: string): string[][] {
  return text
    .trim()
    .split('\n')
    .map((line) => {
      const cells: string[] = []
      let cell = ''
      let quoted = false
      for (const character of line) {
        if (character === '"') quoted = !quoted
        else if (character === ',' && !quoted) {
          cells.push(cell.trim())
          cell = ''
        } else cell += character
      }
      cells.push(cell.trim())
      return cells
    })
}

// The prompt documents' reader of the block; a block without pairs is not
// front matter here, so the preview keeps it as part of the text.
export function parseFrontMatter(text: string): { frontmatter: Record<string, string> | null; content: string } {
  const { frontmatter, body } = parseFrontmatter(text)
  return frontmatter ? { frontmatter, content: body } : { frontmatter: null, content: text.trim() }
}

const SYSTEM_APPS: Record<string, string> = {
  html: 'Browser', presentation: 'Microsoft PowerPoint', document: 'Microsoft Word', spreadsheet: 'Microsoft Excel',
  csv: 'Microsoft Excel', pdf: 'Preview', audio: 'Music Player', video: 'Video Player', image: 'Image Viewer', font: 'Font Viewer',
}

export function systemAppForType(type: string): { name: string } | null {
  const name = SYSTEM_APPS[type]
  return name ? { name } : null
}
