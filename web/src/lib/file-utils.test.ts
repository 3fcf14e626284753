import { describe, expect, it } from 'vitest'
import { audioMimeType, fileExtension, formatFileSize, imageMimeType, isRemoteUrl, languageForFile, toWindowsPath, videoMimeType } from './file-utils'

describe('file functions', () => {
  it.each([
    [0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048576, '1.0 MB'],
    [52428801, '50.0 MB'], [1024 ** 3, '1.0 GB'],
  ])('formats %d bytes as %s', (bytes, text) => {
    expect(formatFileSize(bytes)).toBe(text)
  })

  it.each([
    ['Report.DOCX', 'docx'], ['archive.tar.gz', 'gz'], ['Makefile', 'makefile'], ['trailing.', ''],
  ])('takes the extension of %s', (name, extension) => {
    expect(fileExtension(name)).toBe(extension)
  })

  it('recognises remote addresses only by their prefix', () => {
    for (const remote of ['http://a', 'https://a', '//cdn/a', 'blob:x', 'data:image/png;base64,']) expect(isRemoteUrl(remote)).toBe(true)
    for (const local of ['/home/u/http://x', 'C:\\a', 'file:///a', '']) expect(isRemoteUrl(local)).toBe(false)
  })

  it.each([
    ['/c/Users/a.docx', 'C:\\Users\\a.docx'], ['/c', 'C:\\'], ['/c/', 'C:\\'], ['/cd/x', '/cd/x'], ['relative/x', 'relative/x'],
  ])('turns %s into %s on Windows only', (path, windows) => {
    expect(toWindowsPath(path, 'Win32')).toBe(windows)
    expect(toWindowsPath(path, 'Linux x86_64')).toBe(path)
  })

  it.each([
    ['a.py', 'python'], ['a.hpp', 'cpp'], ['a.h', 'c'], ['a.htm', 'html'], ['a.yml', 'yaml'], ['a.zsh', 'bash'],
    ['a.ts', 'typescript'], ['a.tsx', 'tsx'], ['a.rs', 'rust'], ['a.jsx', 'jsx'], ['a.unknown', 'plaintext'],
  ])('highlights %s as %s', (name, language) => {
    expect(languageForFile({ name })).toBe(language)
  })

  it('falls back to each family’s default MIME type', () => {
    expect([imageMimeType('a.JPG'), imageMimeType('a.tiff')]).toEqual(['image/jpeg', 'image/png'])
    expect([audioMimeType('a.m4a'), audioMimeType('a.xyz')]).toEqual(['audio/mp4', 'audio/mpeg'])
    expect([videoMimeType('a.3gp'), videoMimeType('a.ogg'), videoMimeType('a')]).toEqual(['video/3gpp', 'video/ogg', 'video/mp4'])
  })
})
