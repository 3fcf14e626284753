#include "facilities/sql_facility.h"

#include "common/paths.h"
#include "facilities/facility_args.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace lumendesk {

namespace {

struct StatementCloser {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// Which value a parameter takes: "$3", "?3" and ":3" take the third; an
// anonymous "?" takes the value of its position.
Result<size_t> parameter_number(sqlite3_stmt* statement, int index)
{
    const char* name = sqlite3_bind_parameter_name(statement, index);
    if (!name)
        return static_cast<size_t>(index);
    std::string_view text(name);
    std::string_view digits = text.substr(1);
    bool numeric = !digits.empty() && digits.size() < 10
        && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!numeric || std::strtoul(std::string(digits).c_str(), nullptr, 10) == 0)
        return Error("unsupported parameter " + std::string(text) + ": use $1, $2, …");
    return static_cast<size_t>(std::strtoul(std::string(digits).c_str(), nullptr, 10));
}

int bind_value(sqlite3_stmt* statement, int index, const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return sqlite3_bind_null(statement, index);
    case Json::value_t::boolean:
        return sqlite3_bind_int(statement, index, value.get<bool>() ? 1 : 0);
    case Json::value_t::number_integer:
        return sqlite3_bind_int64(statement, index, value.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        auto number = value.get<std::uint64_t>();
        if (number <= static_cast<std::uint64_t>(INT64_MAX))
            return sqlite3_bind_int64(statement, index, static_cast<sqlite3_int64>(number));
        return sqlite3_bind_double(statement, index, static_cast<double>(number));
    }
    case Json::value_t::number_float:
        return sqlite3_bind_double(statement, index, value.get<double>());
    case Json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Json::value_t::array:
    case Json::value_t::object:
    case Json::value_t::binary: {
        std::string text = json_compact(value);
        return sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    }
    return sqlite3_bind_null(statement, index);
}

VoidResult bind_all(sqlite3* db, sqlite3_stmt* statement, const Json& values)
{
    int count = sqlite3_bind_parameter_count(statement);
    for (int index = 1; index <= count; ++index) {
        auto number = parameter_number(statement, index);
        if (!number)
            return number.error();
        if (*number > values.size())
            return Error("missing value for parameter $" + std::to_string(*number) + ": " + std::to_string(values.size()) + " values given");
        if (bind_value(statement, index, values[*number - 1]) != SQLITE_OK)
            return Error(sqlite3_errmsg(db));
    }
    return {};
}

using TextBytes = OrderedJson::binary_t::container_type;

void append(TextBytes& text, std::string_view part)
{
    text.insert(text.end(), part.begin(), part.end());
}

// Texts from the file may hold any bytes: invalid UTF-8 becomes U+FFFD.
void append_text(TextBytes& text, std::string_view value)
{
    if (is_valid_utf8(value))
        append_quoted_json(text, value);
    else
        append_quoted_json(text, lossy_utf8(value));
}

template <typename Number>
void append_number(TextBytes& text, Number number)
{
    char digits[40];
    auto [end, failed] = std::to_chars(digits, digits + sizeof digits, number);
    if (failed != std::errc())
        return append(text, "null");
    append(text, std::string_view(digits, static_cast<size_t>(end - digits)));
}

void append_column(TextBytes& text, sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return append_number(text, static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT: {
        double number = sqlite3_column_double(statement, column);
        return std::isfinite(number) ? append_number(text, number) : append(text, "null");
    }
    case SQLITE_TEXT: {
        auto* value = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
        int size = sqlite3_column_bytes(statement, column);
        return append_text(text, std::string_view(value ? value : "", static_cast<size_t>(size)));
    }
    case SQLITE_BLOB: {
        auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
        int size = sqlite3_column_bytes(statement, column);
        text.push_back('[');
        for (int i = 0; i < size; ++i) {
            if (i > 0)
                text.push_back(',');
            append_number(text, static_cast<unsigned>(bytes[i]));
        }
        text.push_back(']');
        return;
    }
    default:
        append(text, "null");
    }
}

// The rows of a query as JSON text, written while they are stepped rather
// than built as a tree and written out afterwards: a long read is mostly
// texts, which are copied once here and never again.
class RowsText {
public:
    RowsText() { m_text.push_back('['); }

    // The fields of the statement's rows, once per statement: a column name
    // twice keeps its first place and takes the later column's value.
    void start(sqlite3_stmt* statement)
    {
        m_fields.clear();
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            const char* name = sqlite3_column_name(statement, column);
            TextBytes key;
            append_text(key, name ? std::string_view(name) : std::string_view(std::to_string(column)));
            key.push_back(':');
            auto same = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& field) { return field.key == key; });
            if (same != m_fields.end())
                same->column = column;
            else
                m_fields.push_back({ std::move(key), column });
        }
    }

    void add_row(sqlite3_stmt* statement)
    {
        // A long read's text grows fourfold ahead of its rows: it is copied
        // to a new buffer, into freshly mapped pages, half as often as when
        // the vector doubles on its own. A short one's stays as it was.
        if (m_text.size() >= ROW_ROOM && m_text.capacity() - m_text.size() < ROW_ROOM)
            m_text.reserve(m_text.capacity() * 4);
        if (m_text.size() > 1)
            m_text.push_back(',');
        m_text.push_back('{');
        for (size_t i = 0; i < m_fields.size(); ++i) {
            if (i > 0)
                m_text.push_back(',');
            m_text.insert(m_text.end(), m_fields[i].key.begin(), m_fields[i].key.end());
            append_column(m_text, statement, m_fields[i].column);
        }
        m_text.push_back('}');
    }

    TextBytes finish() &&
    {
        m_text.push_back(']');
        return std::move(m_text);
    }

private:
    static constexpr size_t ROW_ROOM = 16 * 1024;

    struct Field {
        TextBytes key; // the name as JSON text and its colon
        int column;
    };
    std::vector<Field> m_fields;
    TextBytes m_text;
};

// Steps the statement to its end, adding each row to `rows` when given;
// answers SQLite's last result code (SQLITE_DONE when it ran through).
int step_rows(sqlite3_stmt* statement, RowsText* rows)
{
    if (rows)
        rows->start(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        if (rows)
            rows->add_row(statement);
    }
    return rc;
}

bool only_space(const char* from, const char* to)
{
    return std::all_of(from, to, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
}

} // namespace

StatementCache::~StatementCache() = default;

sqlite3_stmt* StatementCache::find(const std::string& sql)
{
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
        if (entry->sql != sql)
            continue;
        m_entries.splice(m_entries.begin(), m_entries, entry);
        sqlite3_stmt* statement = m_entries.front().statement.get();
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        return statement;
    }
    return nullptr;
}

sqlite3_stmt* StatementCache::insert(const std::string& sql, sqlite3_stmt* statement)
{
    m_entries.push_front({ sql, CachedStatement(statement), std::nullopt });
    if (m_entries.size() > CAPACITY)
        m_entries.pop_back();
    return statement;
}

std::optional<StatementCache::Entry> StatementCache::look_up(const std::string& sql)
{
    for (auto& entry : m_entries) {
        if (entry.sql == sql)
            return Entry { entry.statement.get(), entry.measured };
    }
    return std::nullopt;
}

void StatementCache::clear()
{
    m_entries.clear();
}

void StatementCache::Finalizer::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Result<OrderedJson> run_sql(sqlite3* db, const std::string& query, const Json& values_in, bool collect_rows, StatementCache* cache)
{
    static const Json NO_VALUES = Json::array();
    const Json& values = values_in.is_array() ? values_in : NO_VALUES;
    RowsText rows;
    std::int64_t rows_affected = 0;

    auto run = [&](sqlite3_stmt* statement) -> VoidResult {
        if (auto bound = bind_all(db, statement, values); !bound)
            return bound.error();
        auto changes_before = sqlite3_total_changes64(db);
        if (step_rows(statement, collect_rows ? &rows : nullptr) != SQLITE_DONE) {
            Error failed(sqlite3_errmsg(db));
            sqlite3_reset(statement);
            return failed;
        }
        sqlite3_reset(statement);
        // sqlite3_changes() keeps the count of the last INSERT, UPDATE or
        // DELETE, so it counts only when this statement changed anything.
        if (sqlite3_total_changes64(db) != changes_before)
            rows_affected += sqlite3_changes64(db);
        return {};
    };
    auto answer = [&]() -> OrderedJson {
        if (collect_rows)
            return json_text_answer(std::move(rows).finish());
        OrderedJson result = OrderedJson::object();
        result["rowsAffected"] = rows_affected;
        result["lastInsertId"] = static_cast<std::int64_t>(sqlite3_last_insert_rowid(db));
        return result;
    };

    if (sqlite3_stmt* cached = cache ? cache->find(query) : nullptr) {
        if (auto ran = run(cached); !ran)
            return ran.error();
        return answer();
    }

    const char* cursor = query.c_str();
    const char* end = cursor + query.size();
    bool first = true;
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db, cursor, static_cast<int>(end - cursor), cache ? SQLITE_PREPARE_PERSISTENT : 0, &raw, &tail) != SQLITE_OK)
            return Error(sqlite3_errmsg(db));
        cursor = tail;
        if (!raw) // only white space or a comment was left
            continue;
        bool alone = first && only_space(cursor, end);
        first = false;
        if (cache && alone) {
            // A query of one statement is kept prepared for its next use.
            if (auto ran = run(cache->insert(query, raw)); !ran)
                return ran.error();
            continue;
        }
        Statement statement(raw);
        if (auto ran = run(statement.get()); !ran)
            return ran.error();
    }
    return answer();
}

namespace {

unsigned data_version(sqlite3* db)
{
    unsigned version = 0;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version);
    return version;
}

int read_busy_timeout(sqlite3* db)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &raw, nullptr) != SQLITE_OK)
        return 0;
    Statement statement(raw);
    return sqlite3_step(raw) == SQLITE_ROW ? sqlite3_column_int(raw, 0) : 0;
}

bool mentions_busy_timeout(const std::string& query)
{
    constexpr std::string_view NAME = "busy_timeout";
    return std::search(query.begin(), query.end(), NAME.begin(), NAME.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    }) != query.end();
}

// A query that only reads and has no effect on the connection either: it
// begins with SELECT, WITH or VALUES (settings and transactions are left out;
// the statement itself must also be read-only).
bool is_plain_read(const std::string& query)
{
    size_t from = 0;
    while (from < query.size() && std::isspace(static_cast<unsigned char>(query[from])))
        ++from;
    size_t to = from;
    while (to < query.size() && std::isalpha(static_cast<unsigned char>(query[to])))
        ++to;
    std::string word = query.substr(from, to - from);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "select" || word == "with" || word == "values";
}

// Values worth keeping to compare a later call's with: a few plain ones.
bool small_values(const Json& values)
{
    if (!values.is_array() || values.size() > 16)
        return false;
    return std::all_of(values.begin(), values.end(), [](const Json& value) {
        return value.is_primitive() && (!value.is_string() || value.get_ref<const std::string&>().size() <= 1024);
    });
}

Statement prepare_fixed(sqlite3* db, const char* sql)
{
    sqlite3_stmt* raw = nullptr;
    sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    return Statement(raw);
}

bool step_fixed(sqlite3_stmt* statement)
{
    if (!statement)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_reset(statement);
    return rc == SQLITE_DONE;
}

// While a read runs on the calling thread: it must neither wait for another
// program's lock nor go on past its budget.
class QuickRunLimits {
public:
    QuickRunLimits(sqlite3* db, int busy_timeout_ms, std::chrono::steady_clock::time_point deadline)
        : m_db(db)
        , m_busy_timeout_ms(busy_timeout_ms)
        , m_deadline(deadline)
    {
        sqlite3_busy_handler(db, &QuickRunLimits::on_busy, this);
        sqlite3_progress_handler(db, 200, &QuickRunLimits::on_progress, this);
    }
    ~QuickRunLimits()
    {
        sqlite3_progress_handler(m_db, 0, nullptr, nullptr);
        sqlite3_busy_timeout(m_db, m_busy_timeout_ms);
    }
    QuickRunLimits(const QuickRunLimits&) = delete;
    QuickRunLimits& operator=(const QuickRunLimits&) = delete;

    bool stopped() const { return m_stopped; }

private:
    static int on_busy(void* self, int)
    {
        static_cast<QuickRunLimits*>(self)->m_stopped = true;
        return 0;
    }
    static int on_progress(void* self)
    {
        auto* limits = static_cast<QuickRunLimits*>(self);
        if (std::chrono::steady_clock::now() > limits->m_deadline)
            limits->m_stopped = true;
        return limits->m_stopped ? 1 : 0;
    }

    sqlite3* m_db;
    int m_busy_timeout_ms;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_stopped = false;
};

} // namespace

// The worker runs the connection's statements while it holds `use`; a
// caller runs a repeated read itself only while it holds `use` with nothing
// queued. Everything below `use` is touched by whoever holds it.
struct SqlFacility::Connection {
    std::atomic<size_t> queued { 0 }; // jobs posted and not yet answered
    std::mutex use;
    SqliteHandle db;
    StatementCache statements; // finalized before the connection closes
    Statement begin, take_read_lock, end; // a repeated read's transaction
    std::uint64_t writes = 0; // statements run that may have changed the data
    int busy_timeout_ms = 0; // as the page last set it

    void opened(SqliteHandle handle)
    {
        db = std::move(handle);
        busy_timeout_ms = read_busy_timeout(db.get());
        begin = prepare_fixed(db.get(), "BEGIN");
        take_read_lock = prepare_fixed(db.get(), "PRAGMA schema_version");
        end = prepare_fixed(db.get(), "COMMIT");
        ++writes;
    }

    void close()
    {
        begin.reset();
        take_read_lock.reset();
        end.reset();
        statements.clear();
        db.reset();
        ++writes;
    }

    // After a statement ran on the worker: a short read is remembered to be
    // run again on the caller, anything else counts as a write.
    void ran(const std::string& query, const Json& values, bool read, bool idle_before, bool succeeded,
             std::chrono::steady_clock::duration took)
    {
        if (!db)
            return;
        if (mentions_busy_timeout(query))
            busy_timeout_ms = read_busy_timeout(db.get());
        auto entry = read && is_plain_read(query) ? statements.look_up(query) : std::nullopt;
        const bool idle = idle_before && sqlite3_get_autocommit(db.get()) != 0;
        if (!entry || !sqlite3_stmt_readonly(entry->statement) || !idle) {
            ++writes;
            if (entry)
                entry->measured.reset();
            return;
        }
        if (succeeded && took <= QUICK_MEASURE && small_values(values))
            entry->measured = MeasuredRead { values, writes, data_version(db.get()) };
        else
            entry->measured.reset();
    }
};

// The answer of one job on its way back. The caller may wait for it a
// moment and answer on its own thread; once it has stopped waiting, the
// worker answers.
struct SqlFacility::Handoff {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<Result<OrderedJson>> result;
    bool caller_waits = true;
};

SqlFacility::SqlFacility(std::vector<SqlMigration> migrations, PathResolver database_path)
    : m_migrations(std::move(migrations))
    , m_database_path(std::move(database_path))
    , m_connection(std::make_shared<Connection>())
    , m_worker(std::make_unique<WorkQueue>(1))
{
}

SqlFacility::~SqlFacility()
{
    m_worker.reset(); // runs what is queued, then joins
}

void SqlFacility::queue(Reply reply, std::function<Result<OrderedJson>()> job, Wait wait)
{
    auto state = m_connection;
    auto handoff = std::make_shared<Handoff>();
    // Waiting makes sense only when nothing is ahead of this job: behind
    // other work its answer could not come within the wait anyway.
    const bool waits = state->queued.fetch_add(1) == 0 && wait == Wait::WhenIdle;
    if (!waits)
        handoff->caller_waits = false;
    m_worker->post([state, handoff, reply, job = std::move(job)] {
        std::unique_lock use(state->use);
        Result<OrderedJson> result = job();
        use.unlock();
        std::unique_lock lock(handoff->mutex);
        state->queued.fetch_sub(1);
        if (!handoff->caller_waits) {
            lock.unlock();
            reply(std::move(result));
            return;
        }
        handoff->result = std::move(result);
        lock.unlock();
        handoff->ready.notify_one();
    });
    if (!waits)
        return;
    std::unique_lock lock(handoff->mutex);
    if (!handoff->ready.wait_for(lock, ANSWER_WAIT, [&] { return handoff->result.has_value(); })) {
        handoff->caller_waits = false; // the worker answers when it is done
        return;
    }
    Result<OrderedJson> result = std::move(*handoff->result);
    lock.unlock();
    reply(std::move(result));
}

Result<OrderedJson> SqlFacility::load()
{
    Connection& state = *m_connection;
    if (state.db)
        return OrderedJson(DATABASE_URL);
    auto path = m_database_path();
    if (!path)
        return path.error();
    auto opened = open_database(*path);
    if (!opened)
        return opened.error();
    if (auto migrated = apply_migrations(opened->get(), m_migrations); !migrated)
        return migrated.error();
    state.opened(std::move(opened).value());
    return OrderedJson(DATABASE_URL);
}

void SqlFacility::open_ahead()
{
    queue(Reply([](Result<OrderedJson>) {}), [this] { return load(); });
}

void SqlFacility::call(FacilityCall call, Reply reply)
{
    FacilityArgs args(call.args, call.key);
    auto db_url = args.optional_text("db");
    if (!db_url)
        return reply(db_url.error());
    if (call.command != "close" && !*db_url)
        return reply(args.missing("db"));
    if (*db_url && **db_url != DATABASE_URL)
        return reply.fail("unsupported database " + **db_url + ": only " + DATABASE_URL + " can be opened");

    auto state = m_connection;
    if (call.command == "load")
        return queue(reply, [this] { return load(); });
    if (call.command == "close") {
        return queue(reply, [state]() -> Result<OrderedJson> {
            state->close();
            return OrderedJson(true);
        });
    }
    bool collect_rows = call.command == "select";
    if (!collect_rows && call.command != "execute")
        return reply(not_supported(call.key));
    auto query = args.text("query");
    if (!query)
        return reply(query.error());
    if (const Json* values = args.find("values"); values && !values->is_array())
        return reply(args.invalid("values", "a list"));
    // The values may be long (a message's text): handed over, not copied.
    Json values = Json::array();
    if (auto given = call.args.find("values"); given != call.args.end())
        values = std::move(*given);
    if (collect_rows) {
        if (auto answer = run_quick(*query, values))
            return reply(std::move(*answer));
    }
    // Reads are worth a wait; a write usually ends with the disk's flush,
    // longer than any wait.
    queue(reply, [state, query = std::move(*query), values = std::move(values), collect_rows]() -> Result<OrderedJson> {
        if (!state->db)
            return Error(std::string("database ") + DATABASE_URL + " is not loaded");
        const bool idle_before = sqlite3_get_autocommit(state->db.get()) != 0;
        const auto started = std::chrono::steady_clock::now();
        auto result = run_sql(state->db.get(), query, values, collect_rows, &state->statements);
        state->ran(query, values, collect_rows, idle_before, result.has_value(), std::chrono::steady_clock::now() - started);
        return result;
    }, collect_rows ? Wait::WhenIdle : Wait::Never);
}

std::optional<Result<OrderedJson>> SqlFacility::run_quick(const std::string& query, const Json& values)
{
    Connection& connection = *m_connection;
    // Claims the connection: jobs posted from now on queue behind this run.
    size_t idle = 0;
    if (!connection.queued.compare_exchange_strong(idle, 1))
        return std::nullopt;
    struct Release {
        Connection& connection;
        ~Release() { connection.queued.fetch_sub(1); }
    } release { connection };
    std::unique_lock use(connection.use, std::try_to_lock);
    if (!use.owns_lock() || !connection.db || !connection.begin || !connection.take_read_lock || !connection.end)
        return std::nullopt;
    sqlite3* db = connection.db.get();
    auto entry = connection.statements.look_up(query);
    if (!entry || !entry->measured || entry->measured->writes != connection.writes || entry->measured->values != values
        || !sqlite3_get_autocommit(db))
        return std::nullopt;

    const auto started = std::chrono::steady_clock::now();
    std::optional<Result<OrderedJson>> answer;
    bool quick = false;
    {
        QuickRunLimits limits(db, connection.busy_timeout_ms, started + QUICK_BUDGET);
        // Another program's write shows in the data version only once the
        // read lock is taken: taken first, it tells whether this is still
        // the data the read was measured on.
        if (step_fixed(connection.begin.get()) && step_fixed(connection.take_read_lock.get())
            && data_version(db) == entry->measured->data_version) {
            auto result = run_sql(db, query, values, true, &connection.statements);
            quick = std::chrono::steady_clock::now() - started <= QUICK_MEASURE;
            // A whole answer stands even when it came slowly.
            if (result && !limits.stopped())
                answer = std::move(result);
        }
        if (!sqlite3_get_autocommit(db) && !step_fixed(connection.end.get()))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    // Whatever kept it from its answer, or made it slow, the worker runs it
    // from now on.
    if (!answer || !quick) {
        if (auto again = connection.statements.look_up(query))
            again->measured.reset();
    }
    return answer;
}

} // namespace lumendesk
