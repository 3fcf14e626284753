import type { OwnTexts } from './own-texts'

// Names for assistive technology of controls that show only an icon, in the
// interface language.
export const ARIA_TEXTS: OwnTexts<{
  send: string
  title: string
  previousSlide: string
  nextSlide: string
  slide: (index: number) => string
  sending: string
  configFiles: string
}> = {
  'en-US': {
    send: 'Send',
    title: 'Title',
    previousSlide: 'Previous slide',
    nextSlide: 'Next slide',
    slide: (index) => `Slide ${index}`,
    sending: 'Sending',
    configFiles: 'Configuration files',
  },
  'zh-CN': {
    send: '发送',
    title: '标题',
    previousSlide: '上一张幻灯片',
    nextSlide: '下一张幻灯片',
    slide: (index) => `第 ${index} 张幻灯片`,
    sending: '正在发送',
    configFiles: '配置文件',
  },
}
