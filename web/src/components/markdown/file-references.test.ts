import { afterEach, describe, expect, it, vi } from 'vitest'
import { extractFileReferences, middleTruncatePath, stripFileReferenceLines } from './file-references'
import { resetGfmWarningForTesting, withGfmIfSupported } from './gfm-support'

const paths = (text: string) => extractFileReferences(text).map((reference) => [reference.path, reference.name, reference.kindHint])

describe('file references', () => {
  it.each([
    ['文件已保存至：C:\\Users\\me\\out.docx', [['C:\\Users\\me\\out.docx', 'out.docx', 'file']]],
    ['The report is in `/home/me/report.pdf` now.', [['/home/me/report.pdf', 'report.pdf', 'file']]],
    ['Saved to: ~/notes/。', [['~/notes/', 'notes', 'directory']]],
    ['Output folder: C:\\data\\run\\', [['C:\\data\\run\\', 'run', 'directory']]],
    ['```\n/srv/out/table.csv  \n```', [['/srv/out/table.csv', 'table.csv', 'file']]],
    ['- /var/log/build', [['/var/log/build', 'build', 'unknown']]],
    ['path: /tmp/a b/c.txt"', [['/tmp/a b/c.txt', 'c.txt', 'file']]],
    ['目录：/data/out，', [['/data/out', 'out', 'unknown']]],
    ['see https://example.com/a.pdf and `//server/share/x.txt`', []],
    ['路径：C:/forward/slash.txt', []],
    ['保存到: /x/y.md\nand again `/x/y.md`', [['/x/y.md', 'y.md', 'file']]],
    ['no paths here', []],
  ])('finds the references of %j', (text, expected) => {
    expect(paths(text)).toEqual(expected)
  })

  it('keeps the position of the first discovery across searches', () => {
    expect(paths('Done.\n`/b/two.txt`\n保存到: /a/one.txt\n`/a/one.txt`').map(([path]) => path)).toEqual(['/b/two.txt', '/a/one.txt'])
  })

  it('strips the lines that mention a reference, its name in brackets, and emptied fences', () => {
    const text = '完成！\n\n文件已保存至：C:\\out\\out.docx\n\n\n\n报告（out.docx）已生成\n```\n/x/y.txt\n```\n\n结束 `/x/y.txt`\nTail'
    const references = extractFileReferences(text)
    expect(stripFileReferenceLines(text, references)).toBe('完成！\n\nTail')
  })

  it.each([
    {
      name: 'two blocks around a reference stay two blocks',
      text: '保存到: /x/report.md\n\n```python\nprint(1)\n```\n\n```bash\nls\n```',
      paths: ['/x/report.md'],
      left: '```python\nprint(1)\n```\n\n```bash\nls\n```',
    },
    {
      name: 'a comment line in a block is code, not a folder',
      text: '`/x/a.txt`\n```css\n/* comment */\nbody {}\n```',
      paths: ['/x/a.txt'],
      left: '```css\n/* comment */\nbody {}\n```',
    },
    {
      name: 'a referenced path inside a code block stays in the block',
      text: '保存到: /x/run.sh\n```bash\n/x/run.sh --fast\n/x/run.sh\n```',
      paths: ['/x/run.sh'],
      left: '```bash\n/x/run.sh --fast\n/x/run.sh\n```',
    },
    {
      name: 'a closing fence and the next block never make a path-only block',
      text: '```\nx\n```\n/etc/hosts\n```\ny\n```',
      paths: ['/etc/hosts'],
      left: '```\nx\n```\n```\ny\n```',
    },
  ])('$name', ({ text, paths: expected, left }) => {
    const references = extractFileReferences(text)
    expect(references.map((reference) => reference.path)).toEqual(expected)
    expect(stripFileReferenceLines(text, references)).toBe(left)
  })

  it.each([
    ['/short/path.txt', 60, '/short/path.txt'],
    [`${'a'.repeat(40)}${'b'.repeat(40)}`, 60, `${'a'.repeat(25)}...${'b'.repeat(25)}`],
    [`/${'x'.repeat(70)}/file.txt`, 60, `/.../file.txt`],
    ['/home/user/projects/research/2024/experiments/run-017/outputs/figures/final/chart.png', 60, '/home/user/projects/research/2024/experiments/.../chart.png'],
    ['C:\\Users\\someone\\Documents\\very\\deep\\folder\\structure\\here\\and\\more\\file.docx', 40, 'C:\\Users\\someone\\Documents\\...\\file.docx'],
  ])('shortens %s to at most %i', (path, max, expected) => {
    expect(middleTruncatePath(path, max)).toBe(expected)
  })

  it('keeps the first and last segment and leading middle ones of a long path within 72', () => {
    const path = '/' + Array.from({ length: 12 }, (_, index) => `seg${index}x`).join('/') + '/final-report-name.pdf'
    const short = middleTruncatePath(path, 72)
    expect(short.length).toBeLessThanOrEqual(72)
    expect(short.startsWith('/seg0x/seg1x')).toBe(true)
    expect(short.endsWith('/.../final-report-name.pdf')).toBe(true)
  })
})

describe('GFM availability', () => {
  afterEach(resetGfmWarningForTesting)

  it('leaves GFM out and warns once when the patterns cannot compile', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    expect(withGfmIfSupported('gfm', ['math'])).toEqual(['gfm', 'math'])
    expect(withGfmIfSupported('gfm', ['math'], () => false)).toEqual(['math'])
    expect(withGfmIfSupported('gfm', ['math'], () => false)).toEqual(['math'])
    expect(warn).toHaveBeenCalledTimes(1)
    expect(warn).toHaveBeenCalledWith('[Markdown] remark-gfm disabled because the current WebView regex engine does not support GFM autolink patterns.')
  })
})
