// The type package declares the deep module paths below.
import type {} from 'react-syntax-highlighter'
import SyntaxHighlighter from 'react-syntax-highlighter/dist/esm/prism-light'
import oneDark from 'react-syntax-highlighter/dist/esm/styles/prism/one-dark'
import oneLight from 'react-syntax-highlighter/dist/esm/styles/prism/one-light'
import bash from 'refractor/bash'
import c from 'refractor/c'
import cpp from 'refractor/cpp'
import css from 'refractor/css'
import go from 'refractor/go'
import java from 'refractor/java'
import javascript from 'refractor/javascript'
import json from 'refractor/json'
import jsx from 'refractor/jsx'
import less from 'refractor/less'
import markdown from 'refractor/markdown'
import markup from 'refractor/markup'
import python from 'refractor/python'
import ruby from 'refractor/ruby'
import rust from 'refractor/rust'
import scss from 'refractor/scss'
import sql from 'refractor/sql'
import toml from 'refractor/toml'
import tsx from 'refractor/tsx'
import typescript from 'refractor/typescript'
import yaml from 'refractor/yaml'

// Only the grammars the file-type table names are packed (markup answers to
// html and xml); anything else shows as plain text. This module is loaded on
// first use, never with the first page.
for (const grammar of [bash, c, cpp, css, go, java, javascript, json, jsx, less, markdown, markup, python, ruby, rust, scss, sql, toml, tsx, typescript, yaml])
  SyntaxHighlighter.registerLanguage(grammar.displayName, grammar)

export default function CodeView({ code, language, dark }: { code: string; language: string; dark: boolean }) {
  return (
    <SyntaxHighlighter
      language={language}
      style={dark ? oneDark : oneLight}
      showLineNumbers
      wrapLines
      wrapLongLines
      customStyle={{ margin: 0, background: 'transparent', fontSize: '12px', lineHeight: 1.4 }}
      lineNumberStyle={{ minWidth: '3em', color: dark ? '#636d83' : '#9ca3af', userSelect: 'none' }}
    >
      {code}
    </SyntaxHighlighter>
  )
}
