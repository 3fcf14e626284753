import type { SkillPrivateConfigForm, SkillPrivateConfigState, SkillPrivateConfigValue } from '../api/types'

export interface PrivateConfigBadge {
  text: string
  tone: 'green' | 'amber' | 'red' | 'grey'
  action: string | null
}

export function privateConfigBadge(state: SkillPrivateConfigState | null | undefined): PrivateConfigBadge {
  switch (state?.status) {
    case 'ready':
      return { text: '已就绪', tone: 'green', action: '编辑配置' }
    case 'missing':
      return { text: '待配置', tone: 'amber', action: '配置' }
    case 'invalid':
      return { text: '配置异常', tone: 'red', action: '修复配置' }
    default:
      return { text: '无需配置', tone: 'grey', action: null }
  }
}

export type PrivateConfigDraft = Record<string, string>

export const formDraftKey = (file: string, path: string) => `${file}:${path}`

export function formDraftValues(form: SkillPrivateConfigForm): PrivateConfigDraft {
  const draft: PrivateConfigDraft = {}
  for (const file of form.files) {
    for (const field of file.fields) draft[formDraftKey(file.file, field.path)] = field.value ?? ''
  }
  return draft
}

// The values of one file in the form's order; a field without a draft entry
// is sent as an empty text.
export function buildSaveValues(form: SkillPrivateConfigForm, fileName: string, draft: PrivateConfigDraft): SkillPrivateConfigValue[] {
  const file = form.files.find((candidate) => candidate.file === fileName)
  if (!file) return []
  return file.fields.map((field) => ({
    file: file.file,
    path: field.path,
    value: draft[formDraftKey(file.file, field.path)] ?? '',
  }))
}

// A field that holds a key, token or password, by its path or label: shown
// masked until the user asks to see it. The words of a key may be apart
// ("API key"), or a path's steps ("api.key").
const SECRET_FIELD = /api[\s._-]?key|access[\s._-]?key|private[\s._-]?key|token|secret|password|passwd|credential|密钥|密码|令牌|口令/i

export function isSecretField(field: { path: string; label: string }): boolean {
  return SECRET_FIELD.test(field.path) || SECRET_FIELD.test(field.label)
}
