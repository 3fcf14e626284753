// The task page's read of a task's messages, its SQL text taken from the
// page's own repository code, so a bench times the query the page runs.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const repositories = readFileSync(join(import.meta.dirname, '..', 'web', 'src', 'storage', 'database', 'repositories.ts'), 'utf8');
const found = /adapter\.select<MessageRecord>\('(SELECT \* FROM messages WHERE task_id = \$1[^']*)'/.exec(repositories);
if (!found) throw new Error('the message read is not in repositories.ts any more');

export const MESSAGE_READ = found[1];
