import type { OwnTexts } from '../../../i18n/own-texts'
import type { EntryProblem } from '../model/mcp-servers'

interface McpTexts {
  importInvalidJson: string
  importNothing: string
  importTaken: (names: string) => string
  importRefused: (name: string, reason: string) => string
  problems: Record<EntryProblem, string>
  nameExists: (name: string) => string
  deleteTitle: string
  deleteMessage: (name: string) => string
}

export const MCP_TEXTS: OwnTexts<McpTexts> = {
  'en-US': {
    importInvalidJson: 'The text is not a JSON object. Paste an object with mcpServers, or the services themselves.',
    importNothing: 'The text holds no services.',
    importTaken: (names) => `Imported: ${names}.`,
    importRefused: (name, reason) => `Not imported: ${name}: ${reason}.`,
    problems: {
      notObject: 'the entry is not an object with a name',
      url: '"url" must be a non-empty text',
      type: '"type" must be "http" or "sse"',
      headers: '"headers" must be an object of texts',
      command: 'a "command" text (or a "url") is needed',
      args: '"args" must be a list of texts',
      env: '"env" must be an object of texts',
    },
    nameExists: (name) => `A service named "${name}" already exists. Choose another name.`,
    deleteTitle: 'Delete this service?',
    deleteMessage: (name) => `"${name}" will be removed from mcp.json. This cannot be undone.`,
  },
  'zh-CN': {
    importInvalidJson: '文本不是 JSON 对象。请粘贴包含 mcpServers 的对象，或服务本身。',
    importNothing: '文本中没有服务。',
    importTaken: (names) => `已导入：${names}。`,
    importRefused: (name, reason) => `未导入 ${name}：${reason}。`,
    problems: {
      notObject: '条目不是带名称的对象',
      url: '"url" 必须是非空文本',
      type: '"type" 只能是 "http" 或 "sse"',
      headers: '"headers" 必须是文本值的对象',
      command: '需要文本形式的 "command"（或 "url"）',
      args: '"args" 必须是文本列表',
      env: '"env" 必须是文本值的对象',
    },
    nameExists: (name) => `已存在名为“${name}”的服务，请换一个名称。`,
    deleteTitle: '删除此服务？',
    deleteMessage: (name) => `“${name}”将从 mcp.json 中移除，此操作无法撤销。`,
  },
}
