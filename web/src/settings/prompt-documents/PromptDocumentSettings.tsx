import { DEFAULT_AGENTS_MARKDOWN, DEFAULT_SOUL_MARKDOWN } from '../../services/app-constants'
import type { SettingsPageProps } from '../page-props'
import { PromptDocumentEditor } from './PromptDocumentEditor'

export function SoulSettings(props: SettingsPageProps) {
  return (
    <PromptDocumentEditor
      {...props}
      kind="soul"
      fileLabel="SOUL.md"
      menuLabel="决策原则"
      title="定义智能体做决定时最优先遵守的原则"
      description="这里适合写稳定、长期有效的原则，比如先核实事实、遇到高风险任务先澄清、不要伪造依据。它会影响所有新对话。"
      defaultValue={DEFAULT_SOUL_MARKDOWN}
    />
  )
}

export function AgentsSettings(props: SettingsPageProps) {
  return (
    <PromptDocumentEditor
      {...props}
      kind="agents"
      fileLabel="AGENTS.md"
      menuLabel="工作方式"
      title="定义智能体在当前行业里该如何做事"
      description="这里适合写任务边界、何时必须走技能流程、信息不足时先追问什么、以及结果要如何包装。它对应当前用户所在行业，不是多角色切换。"
      defaultValue={DEFAULT_AGENTS_MARKDOWN}
    />
  )
}
