import { render, screen } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { ArtifactPreview } from './ArtifactPreview'

const close = () => {}

describe('artifact preview bodies', () => {
  it('runs agent HTML in a frame that allows scripts but no shared origin', () => {
    render(<ArtifactPreview artifact={{ id: 'h', name: 'page.html', type: 'html', content: '<script>parent.x=1</script>' }} onClose={close} />)
    const frame = screen.getByTestId('html-preview')
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts')
    expect(frame.getAttribute('src')).toBeNull()
  })

  it('shows front matter as a table above the Markdown', async () => {
    render(<ArtifactPreview artifact={{ id: 'm', name: 'a.md', type: 'markdown', content: '---\ntitle: Notes\n---\n# Heading' }} onClose={close} />)
    expect(screen.getByTestId('front-matter')).toHaveTextContent('titleNotes')
    expect(await screen.findByRole('heading', { name: 'Heading' })).toBeInTheDocument()
  })

  it('draws a CSV as a table with a header row', () => {
    render(<ArtifactPreview artifact={{ id: 'c', name: 'a.csv', type: 'csv', content: 'h1,h2\n1,"2,5"' }} onClose={close} />)
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['h1', 'h2'])
    expect(screen.getAllByRole('cell').map((cell) => cell.textContent)).toEqual(['1', '2,5'])
  })

  it('shows the too-large view for a skills file over the text limit', () => {
    render(<ArtifactPreview artifact={{ id: 't', name: 'big.md', type: 'markdown', path: '/k/big.md', fileSize: 10 * 1024 * 1024 + 1, fileTooLarge: true }} onClose={close} />)
    expect(screen.getByText('File size: 10.0 MB')).toBeInTheDocument()
  })
})
