/*
 * Builds the list of schema migrations as plain data; no SQL runs here. Each text is put together
 * by migration_text from lines with their own indentation, so that the exact bytes, white space
 * included, are spelled out in the table. The entries build on one another: later ones alter
 * tables that earlier ones create, so they have to run in the order of the list.
 */
#include "database/migrations.h"

#include <initializer_list>
#include <utility>

namespace lumendesk {

namespace {

// One line of SQL and the number of spaces before it, kept apart so that the indentation can be
// read as a number.
struct Line {
    int indent;
    const char* text; // empty for a blank line
};

// Every migration text is a line feed, its lines each ended by a line feed,
// then twelve spaces: the layout in which the texts were first recorded.
std::string migration_text(std::initializer_list<Line> lines)
{
    // For example, the single line { 16, "X;" } gives a line feed, 16 spaces, "X;", a line feed
    // and 12 spaces, 32 bytes in all.
    std::string text = "\n";
    for (const auto& line : lines) {
        // A blank line gets no indentation even if one is given; spaces there would change the
        // checksum.
        if (*line.text)
            text.append(static_cast<size_t>(line.indent), ' ').append(line.text);
        text.push_back('\n');
    }
    text.append(12, ' ');
    return text;
}

constexpr Line BLANK { 0, "" };

} // namespace

std::vector<SqlMigration> database_migrations()
{
    std::vector<SqlMigration> list;
    // Deleting a task deletes its messages through the foreign key, provided the connection
    // enforces foreign keys. The index serves the lookup of messages by task, since SQLite makes
    // none for a foreign key by itself.
    list.push_back({ 1, "create_tasks_and_messages_tables",
        migration_text({
            { 16, "CREATE TABLE IF NOT EXISTS tasks (" },
            { 20, "id TEXT PRIMARY KEY NOT NULL," },
            { 20, "prompt TEXT NOT NULL," },
            { 20, "status TEXT NOT NULL DEFAULT 'running'," },
            { 20, "cost REAL," },
            { 20, "duration INTEGER," },
            { 20, "created_at TEXT NOT NULL DEFAULT (datetime('now'))," },
            { 20, "updated_at TEXT NOT NULL DEFAULT (datetime('now'))" },
            { 16, ");" },
            BLANK,
            { 16, "CREATE TABLE IF NOT EXISTS messages (" },
            { 20, "id INTEGER PRIMARY KEY AUTOINCREMENT," },
            { 20, "task_id TEXT NOT NULL," },
            { 20, "type TEXT NOT NULL," },
            { 20, "content TEXT," },
            { 20, "tool_name TEXT," },
            { 20, "tool_input TEXT," },
            { 20, "subtype TEXT," },
            { 20, "error_message TEXT," },
            { 20, "created_at TEXT NOT NULL DEFAULT (datetime('now'))," },
            { 20, "FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE" },
            { 16, ");" },
            BLANK,
            { 16, "CREATE INDEX IF NOT EXISTS idx_messages_task_id ON messages(task_id);" },
        }),
        MigrationKind::Up });
    // ADD COLUMN has no IF NOT EXISTS form, so running this twice fails on a duplicate column; it
    // relies on each version being applied once. Rows already there read NULL in both columns.
    list.push_back({ 2, "add_tool_result_fields",
        migration_text({
            { 16, "ALTER TABLE messages ADD COLUMN tool_output TEXT;" },
            { 16, "ALTER TABLE messages ADD COLUMN tool_use_id TEXT;" },
        }),
        MigrationKind::Up });
    // Files hang on their task as messages do and go with it when it is deleted.
    list.push_back({ 3, "create_files_table",
        migration_text({
            { 16, "CREATE TABLE IF NOT EXISTS files (" },
            { 20, "id INTEGER PRIMARY KEY AUTOINCREMENT," },
            { 20, "task_id TEXT NOT NULL," },
            { 20, "name TEXT NOT NULL," },
            { 20, "type TEXT NOT NULL," },
            { 20, "path TEXT NOT NULL," },
            { 20, "preview TEXT," },
            { 20, "thumbnail TEXT," },
            { 20, "is_favorite INTEGER NOT NULL DEFAULT 0," },
            { 20, "created_at TEXT NOT NULL DEFAULT (datetime('now'))," },
            { 20, "FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE" },
            { 16, ");" },
            BLANK,
            { 16, "CREATE INDEX IF NOT EXISTS idx_files_task_id ON files(task_id);" },
        }),
        MigrationKind::Up });
    // The key is the primary key, so a setting has one row. The default fills updated_at on insert
    // only; an update has to set it itself.
    list.push_back({ 4, "create_settings_table",
        migration_text({
            { 16, "CREATE TABLE IF NOT EXISTS settings (" },
            { 20, "key TEXT PRIMARY KEY NOT NULL," },
            { 20, "value TEXT NOT NULL," },
            { 20, "updated_at TEXT NOT NULL DEFAULT (datetime('now'))" },
            { 16, ");" },
        }),
        MigrationKind::Up });
    // The index comes after the ALTER that adds its column, without which it could not be created.
    // Existing tasks get a NULL session_id and a task_index of 1. No foreign key ties session_id
    // to sessions, so deleting a session leaves its tasks in place.
    list.push_back({ 5, "create_sessions_table_and_update_tasks",
        migration_text({
            { 16, "CREATE TABLE IF NOT EXISTS sessions (" },
            { 20, "id TEXT PRIMARY KEY NOT NULL," },
            { 20, "prompt TEXT NOT NULL," },
            { 20, "task_count INTEGER NOT NULL DEFAULT 0," },
            { 20, "created_at TEXT NOT NULL DEFAULT (datetime('now'))," },
            { 20, "updated_at TEXT NOT NULL DEFAULT (datetime('now'))" },
            { 16, ");" },
            BLANK,
            { 16, "ALTER TABLE tasks ADD COLUMN session_id TEXT;" },
            { 16, "ALTER TABLE tasks ADD COLUMN task_index INTEGER DEFAULT 1;" },
            BLANK,
            { 16, "CREATE INDEX IF NOT EXISTS idx_tasks_session_id ON tasks(session_id);" },
        }),
        MigrationKind::Up });
    list.push_back({ 6, "add_attachments_to_messages",
        migration_text({
            { 16, "ALTER TABLE messages ADD COLUMN attachments TEXT;" },
        }),
        MigrationKind::Up });
    // Existing tasks read 0. Unlike is_favorite in files, this column also accepts an explicit
    // NULL.
    list.push_back({ 7, "add_favorite_to_tasks",
        migration_text({
            { 16, "ALTER TABLE tasks ADD COLUMN favorite INTEGER DEFAULT 0;" },
        }),
        MigrationKind::Up });
    return list;
}

} // namespace lumendesk
