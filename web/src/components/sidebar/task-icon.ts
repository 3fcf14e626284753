export type TaskIconKind = 'website' | 'app' | 'design' | 'document' | 'chat'

const RULES: [TaskIconKind, string[]][] = [
  ['website', ['网站', 'website']],
  ['app', ['应用', 'app']],
  ['design', ['设计', 'design']],
  ['document', ['文档', 'doc']],
]

// The row icon follows what the prompt asks for; earlier rules win.
export function taskIconKind(prompt: string): TaskIconKind {
  const text = prompt.toLowerCase()
  for (const [kind, words] of RULES) if (words.some((word) => text.includes(word))) return kind
  return 'chat'
}
