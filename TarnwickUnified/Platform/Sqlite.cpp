#include "Platform/Sqlite.h"

#include "Support/FileDescriptor.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace tarnwick::Sqlite {

namespace sqlitewrap {

Failure<Error> failure(int code, const QString& message)
{
    return Failure{Error{code, message}};
}

// Creates the file 0600 unless something, a link included, is there already.
// A file that appears between this call and SQLite's open is simply opened;
// SQLite refuses it if it is a link.
Result<void, Error> createPrivateFile(const QByteArray& name)
{
    FileDescriptor fd(::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        const int code = errno;
        if (code == EEXIST)
            return Success{};
        return failure(SQLITE_CANTOPEN, QStringLiteral("%1 cannot be created: %2")
                                            .arg(QFile::decodeName(name), QString::fromLocal8Bit(std::strerror(code))));
    }
    // The umask may have narrowed the mode; the owner must read and write.
    if (::fchmod(fd.get(), 0600) != 0)
        return failure(SQLITE_CANTOPEN, QStringLiteral("%1: the mode cannot be set").arg(QFile::decodeName(name)));
    return Success{};
}

} // namespace sqlitewrap

QString Error::description() const
{
    if (message.isEmpty())
        return QString::fromUtf8(sqlite3_errstr(code));
    return message;
}

Result<Connection, Error> Connection::open(const QString& path, Mode mode)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_EXRESCODE;
    switch (mode) {
    case Mode::readOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::readWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::create:
        if (auto created = sqlitewrap::createPrivateFile(name); !created)
            return Failure{created.error()};
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::createSerialized:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        break;
    }
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(name.constData(), &db, flags, nullptr);
    Connection connection(db); // closes a handle of a failed open too
    if (code != SQLITE_OK)
        return Failure{connection.lastError(code)};
    return connection;
}

Result<Connection, Error> Connection::openInMemory()
{
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_EXRESCODE, nullptr);
    Connection connection(db);
    if (code != SQLITE_OK)
        return Failure{connection.lastError(code)};
    return connection;
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_busyWait(std::move(other.m_busyWait))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
        m_busyWait = std::move(other.m_busyWait);
    }
    return *this;
}

Connection::~Connection() { close(); }

// close_v2 waits for statements still alive instead of failing busy; those
// must not reach the steady wait's state once it is gone.
void Connection::close()
{
    if (m_db && m_busyWait)
        sqlite3_busy_handler(m_db, nullptr, nullptr);
    sqlite3_close_v2(std::exchange(m_db, nullptr));
    m_busyWait.reset();
}

Result<void, Error> Connection::execute(std::string_view sql)
{
    if (sql.size() > std::size_t(INT_MAX))
        return sqlitewrap::failure(SQLITE_TOOBIG, QStringLiteral("statement too long"));
    // Each statement of a script in turn, each run to its end.
    std::string_view rest = sql;
    for (;;) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        const int code = sqlite3_prepare_v2(m_db, rest.data(), int(rest.size()), &raw, &tail);
        if (code != SQLITE_OK)
            return Failure{lastError(code)};
        if (!raw)
            return Success{};
        Statement next(m_db, raw);
        if (auto ran = next.run(); !ran)
            return ran;
        rest.remove_prefix(std::size_t(tail - rest.data()));
    }
}

Result<Statement, Error> Connection::prepare(std::string_view sql)
{
    if (sql.size() > std::size_t(INT_MAX))
        return sqlitewrap::failure(SQLITE_TOOBIG, QStringLiteral("statement too long"));
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int code = sqlite3_prepare_v2(m_db, sql.data(), int(sql.size()), &raw, &tail);
    if (code != SQLITE_OK)
        return Failure{lastError(code)};
    if (!raw)
        return sqlitewrap::failure(SQLITE_MISUSE, QStringLiteral("empty statement"));
    return Statement(m_db, raw);
}

Result<void, Error> Connection::setBusyTimeout(int milliseconds)
{
    const int code = sqlite3_busy_timeout(m_db, milliseconds);
    if (code != SQLITE_OK)
        return Failure{lastError(code)};
    return Success{};
}

Result<void, Error> Connection::setSteadyBusyTimeout(int milliseconds)
{
    if (!m_busyWait)
        m_busyWait = std::make_unique<BusyWait>();
    m_busyWait->limit = std::chrono::milliseconds(milliseconds);
    const int code = sqlite3_busy_handler(m_db, &Connection::waitSteadily, m_busyWait.get());
    if (code != SQLITE_OK)
        return Failure{lastError(code)};
    return Success{};
}

// SQLite counts the calls of one wait from 0.
int Connection::waitSteadily(void* context, int count)
{
    auto* wait = static_cast<BusyWait*>(context);
    const auto now = std::chrono::steady_clock::now();
    if (count == 0)
        wait->since = now;
    if (now - wait->since >= wait->limit)
        return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}

Result<int, Error> Connection::userVersion()
{
    auto statement = prepare("PRAGMA user_version");
    if (!statement)
        return Failure{statement.error()};
    auto row = statement->step();
    if (!row)
        return Failure{row.error()};
    if (!*row)
        return sqlitewrap::failure(SQLITE_ERROR, QStringLiteral("no user version"));
    return int(statement->integer(0));
}

bool Connection::inTransaction() const { return m_db && sqlite3_get_autocommit(m_db) == 0; }

qint64 Connection::changes() const { return m_db ? sqlite3_changes64(m_db) : 0; }

Error Connection::lastError(int code) const
{
    if (!m_db)
        return Error{code, QString::fromUtf8(sqlite3_errstr(code))};
    const int reported = sqlite3_extended_errcode(m_db);
    const int chosen = reported != SQLITE_OK ? reported : code;
    return Error{chosen, QString::fromUtf8(sqlite3_errmsg(m_db))};
}

Statement::Statement(Statement&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_statement(std::exchange(other.m_statement, nullptr))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_statement);
        m_db = std::exchange(other.m_db, nullptr);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(m_statement); }

Result<void, Error> Statement::checked(int code)
{
    if (code != SQLITE_OK)
        return Failure{Error{sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))}};
    return Success{};
}

Result<void, Error> Statement::bind(int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return checked(sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8));
}

Result<void, Error> Statement::bind(int index, const QByteArray& bytes)
{
    // A null pointer would bind NULL; an empty blob needs a real one.
    static const char none = 0;
    const char* data = bytes.isEmpty() ? &none : bytes.constData();
    return checked(sqlite3_bind_blob64(m_statement, index, data, sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
}

Result<void, Error> Statement::bind(int index, qint64 value)
{
    return checked(sqlite3_bind_int64(m_statement, index, value));
}

Result<void, Error> Statement::bind(int index, double value)
{
    return checked(sqlite3_bind_double(m_statement, index, value));
}

Result<void, Error> Statement::bindNull(int index) { return checked(sqlite3_bind_null(m_statement, index)); }

Result<bool, Error> Statement::step()
{
    const int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    return Failure{Error{sqlite3_extended_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db))}};
}

Result<void, Error> Statement::run()
{
    for (;;) {
        auto row = step();
        if (!row)
            return Failure{row.error()};
        if (!*row)
            return Success{};
    }
}

void Statement::reset() { sqlite3_reset(m_statement); }

QString Statement::text(int column) const
{
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QString::fromUtf8(data, size);
}

QByteArray Statement::bytes(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    const int size = sqlite3_column_bytes(m_statement, column);
    return QByteArray(data, size);
}

QByteArrayView Statement::bytesView(int column) const
{
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(m_statement, column));
}

qint64 Statement::byteCount(int column) const { return sqlite3_column_bytes(m_statement, column); }

qint64 Statement::integer(int column) const { return sqlite3_column_int64(m_statement, column); }

double Statement::real(int column) const { return sqlite3_column_double(m_statement, column); }

bool Statement::isNull(int column) const { return sqlite3_column_type(m_statement, column) == SQLITE_NULL; }

Result<Transaction, Error> Transaction::begin(Connection& connection, Kind kind)
{
    const std::string_view sql = kind == Kind::immediate ? "BEGIN IMMEDIATE" : "BEGIN";
    if (auto begun = connection.execute(sql); !begun)
        return Failure{begun.error()};
    return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept : m_connection(std::exchange(other.m_connection, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Result<void, Error> Transaction::commit()
{
    Connection* connection = std::exchange(m_connection, nullptr);
    if (!connection)
        return sqlitewrap::failure(SQLITE_MISUSE, QStringLiteral("no transaction"));
    auto committed = connection->execute("COMMIT");
    // A commit that failed busy keeps the transaction open; it is undone.
    if (!committed && connection->inTransaction())
        (void)connection->execute("ROLLBACK");
    return committed;
}

void Transaction::rollback()
{
    Connection* connection = std::exchange(m_connection, nullptr);
    // SQLite may have rolled back by itself after an error.
    if (connection && connection->inTransaction())
        (void)connection->execute("ROLLBACK");
}

std::optional<Backup> Backup::start(Connection& destination, const char* destinationName, Connection& source,
                                    const char* sourceName)
{
    sqlite3_backup* backup = sqlite3_backup_init(destination.handle(), destinationName, source.handle(), sourceName);
    if (!backup)
        return std::nullopt;
    return Backup(backup);
}

Backup::Backup(Backup&& other) noexcept : m_backup(std::exchange(other.m_backup, nullptr)) {}

Backup::~Backup() { finish(); }

int Backup::step(int pages)
{
    if (!m_backup)
        return SQLITE_MISUSE;
    return sqlite3_backup_step(m_backup, pages);
}

int Backup::finish()
{
    if (!m_backup)
        return SQLITE_MISUSE;
    return sqlite3_backup_finish(std::exchange(m_backup, nullptr));
}

} // namespace tarnwick::Sqlite
