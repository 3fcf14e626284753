import type { OwnTexts } from '../../../i18n/own-texts'

export const UPLOAD_TEXTS: OwnTexts<{
  // An upload's line with the share of its file read so far (none below 0).
  withPercent: (line: string, percent: number) => string
}> = {
  'en-US': {
    withPercent: (line, percent) => (percent < 0 ? line : `${line} (${percent}%)`),
  },
  'zh-CN': {
    withPercent: (line, percent) => (percent < 0 ? line : `${line}（${percent}%）`),
  },
}
