import { describe, expect, it } from 'vitest'
import { parseFrontmatter, resolveIndustryLabel } from './frontmatter'

describe('front matter', () => {
  it.each([
    {
      name: 'plain pairs, quotes removed, blank and colon-less lines skipped',
      text: '---\nname: "Legal helper"\nindustry: \'legal\'\nno colon here\n: no key\nempty:\n---\n# Body\n',
      frontmatter: { name: 'Legal helper', industry: 'legal' },
      body: '# Body',
    },
    {
      name: 'nested values read flat, a later key wins',
      text: '---  \nmeta:\n  owner: ann\nname: first\nname: second\n---\ntext',
      frontmatter: { owner: 'ann', name: 'second' },
      body: 'text',
    },
    { name: 'no block', text: '  # Title\n\nname: x\n', frontmatter: null, body: '# Title\n\nname: x' },
    { name: 'an empty block', text: '---\n---\nbody', frontmatter: null, body: 'body' },
    { name: 'an unclosed block is text', text: '---\nname: x\nbody', frontmatter: null, body: '---\nname: x\nbody' },
    { name: 'the closing line at the very end', text: '---\nkey: a: b\n---', frontmatter: { key: 'a: b' }, body: '' },
  ])('$name', ({ text, frontmatter, body }) => {
    expect(parseFrontmatter(text)).toEqual({ frontmatter, body })
  })

  it.each<{ frontmatter: Record<string, string> | null; clientApp: string; label: string }>([
    { frontmatter: { industry: 'legal' }, clientApp: 'lumendesk', label: '法律行业' },
    { frontmatter: { applicable_domain: '医疗' }, clientApp: 'lumendesk', label: '医疗' },
    { frontmatter: { industry: 'finance', name: 'x' }, clientApp: 'lumendesk', label: 'finance' },
    { frontmatter: { name: '  Research  ' }, clientApp: 'lumendesk', label: 'Research' },
    { frontmatter: null, clientApp: 'lumendesk', label: '当前行业' },
    { frontmatter: null, clientApp: 'jurivand', label: '法律行业' },
    { frontmatter: { industry: '   ' }, clientApp: 'lumendesk', label: '当前行业' },
  ])('industry label of $frontmatter for $clientApp is $label', ({ frontmatter, clientApp, label }) => {
    expect(resolveIndustryLabel(frontmatter, clientApp, '当前行业')).toBe(label)
  })
})
