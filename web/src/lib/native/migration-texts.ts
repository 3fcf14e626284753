// The seven schema migrations of lumendesk.db, read from the native program's
// own source so that the fake bridge runs byte-identical texts: the host
// records a digest of every applied text, so a drifted copy here would test
// a database that the real program refuses to open.
import migrationSource from '../../../../src/database/migrations.cpp?raw'

export interface MigrationText {
  version: number
  description: string
  sql: string
}

const MIGRATION_PATTERN =
  /list\.push_back\(\{\s*(\d+),\s*"((?:[^"\\]|\\.)*)",\s*migration_text\(\{([\s\S]*?)\}\),\s*MigrationKind::Up\s*\}\);/g
const LINE_PATTERN = /\{\s*(\d+),\s*"((?:[^"\\]|\\.)*)"\s*\}|\bBLANK\b/g

function unescapeCpp(text: string): string {
  return text.replace(/\\(.)/g, (_, character: string) => {
    switch (character) {
      case 'n':
        return '\n'
      case 't':
        return '\t'
      default:
        return character
    }
  })
}

// Mirrors `migration_text` of the native source: a line feed, every line
// (indented, or empty for a blank one) ended by a line feed, then twelve
// spaces.
export function parseMigrationSource(source: string): MigrationText[] {
  const migrations: MigrationText[] = []
  for (const match of source.matchAll(MIGRATION_PATTERN)) {
    let sql = '\n'
    for (const line of match[3].matchAll(LINE_PATTERN)) {
      const text = line[2] === undefined ? '' : unescapeCpp(line[2])
      if (text) sql += ' '.repeat(Number(line[1])) + text
      sql += '\n'
    }
    sql += ' '.repeat(12)
    migrations.push({ version: Number(match[1]), description: unescapeCpp(match[2]), sql })
  }
  if (migrations.length === 0) throw new Error('No migrations found in the native migration source')
  return migrations
}

export const DATABASE_MIGRATIONS: readonly MigrationText[] = parseMigrationSource(migrationSource)
