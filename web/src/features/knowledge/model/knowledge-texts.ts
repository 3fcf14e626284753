import type { OwnTexts } from '../../../i18n/own-texts'

export const KNOWLEDGE_TEXTS: OwnTexts<{ fetchFailed: (reason: string) => string; saved: (path: string) => string; saveFailed: (reason: string) => string }> = {
  'en-US': {
    fetchFailed: (reason) => `Could not read the page's information: ${reason}`,
    saved: (path) => `Saved a copy to ${path}`,
    saveFailed: (reason) => `Could not save a copy: ${reason}`,
  },
  'zh-CN': {
    fetchFailed: (reason) => `无法获取网页信息：${reason}`,
    saved: (path) => `已保存副本到 ${path}`,
    saveFailed: (reason) => `无法保存副本：${reason}`,
  },
}

export const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error))
