// The seven schema migrations of lumendesk.db, the very .sql files the native
// build compiles in, so that the fake bridge runs byte-identical texts: the
// host records a digest of every applied text, so a drifted copy here would
// test a database that the real program refuses to open.
const MIGRATION_FILES = import.meta.glob<string>('../../../src/database/migrations/*.sql', {
  query: '?raw',
  import: 'default',
  eager: true,
})

export interface MigrationText {
  version: number
  description: string
  sql: string
}

// "…/0003_create_files_table.sql" is version 3, "create_files_table".
const FILE_NAME = /\/(\d{4})_([a-z0-9_]+)\.sql$/

export function migrationTexts(files: Record<string, string>): MigrationText[] {
  const migrations = Object.entries(files).map(([path, sql]) => {
    const name = FILE_NAME.exec(path)
    if (!name) throw new Error(`Not a migration file name: ${path}`)
    return { version: Number(name[1]), description: name[2], sql }
  })
  migrations.sort((a, b) => a.version - b.version)
  if (migrations.length === 0) throw new Error('No migration files found')
  migrations.forEach((migration, index) => {
    if (migration.version !== index + 1) throw new Error(`Migration ${index + 1} is missing`)
  })
  return migrations
}

export const DATABASE_MIGRATIONS: readonly MigrationText[] = migrationTexts(MIGRATION_FILES)
