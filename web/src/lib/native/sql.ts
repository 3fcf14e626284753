import { invokeNative } from './bridge'

// SQL facility. Wire shapes (the host implements exactly these):
//   plugin:sql|load    {db}                 → db (string); the host applies the
//                                              seven schema migrations once per
//                                              process, whoever loads first
//   plugin:sql|execute {db, query, values}  → {rowsAffected, lastInsertId}
//   plugin:sql|select  {db, query, values}  → Array<Record<string, unknown>>
//                                              (also statements with RETURNING)
//   plugin:sql|close   {db?}                → boolean
// Parameters are written $1…$N in the query and bound by number from
// `values`; they are never spliced into the text.

export const DATABASE_URL = 'sqlite:lumendesk.db'

export type SqlValue = string | number | boolean | null

export interface ExecuteResult {
  rowsAffected: number
  lastInsertId: number
}

export class SqlConnection {
  readonly db: string

  private constructor(db: string) {
    this.db = db
  }

  static async load(db: string = DATABASE_URL): Promise<SqlConnection> {
    const loaded = await invokeNative<string>('plugin:sql|load', { db })
    return new SqlConnection(loaded || db)
  }

  execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    return invokeNative<ExecuteResult>('plugin:sql|execute', { db: this.db, query, values })
  }

  select<Row = Record<string, unknown>>(query: string, values: SqlValue[] = []): Promise<Row[]> {
    return invokeNative<Row[]>('plugin:sql|select', { db: this.db, query, values })
  }

  close(): Promise<boolean> {
    return invokeNative<boolean>('plugin:sql|close', { db: this.db })
  }
}
