#pragma once

#include "Support/Result.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_backup;

// Small owners of the SQLite C API's handles. Each closes its handle exactly
// once, cannot be copied, and is used on one thread at a time. Values reach
// SQL only as bound parameters; the text of a statement is always the
// program's own.
namespace tarnwick::Sqlite {

// A failed call: SQLite's extended result code and its message.
struct Error {
    int code = 0;
    QString message;

    QString description() const;
    bool operator==(const Error&) const = default;
};

class Statement;

class Connection {
public:
    enum class Mode {
        readOnly,  // an existing file only
        readWrite, // an existing file only
        // Creates a missing file first, mode 0600, exclusively and never
        // through a symbolic link, so SQLite itself creates nothing.
        create,
        // SQLite creates a missing file itself, with the umask's mode (the
        // caller narrows it), refusing a link at the path; serialized
        // threading, so the handle may move between threads.
        createSerialized,
    };

    // Never follows a symbolic link in place of the file.
    static Result<Connection, Error> open(const QString& path, Mode mode);
    // A private database in memory, gone with the connection.
    static Result<Connection, Error> openInMemory();

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    sqlite3* handle() const { return m_db; }

    // Runs fixed SQL of one or more statements that takes no parameters.
    Result<void, Error> execute(std::string_view sql);
    Result<Statement, Error> prepare(std::string_view sql);
    // How long a call waits for another connection's lock before it fails busy.
    Result<void, Error> setBusyTimeout(int milliseconds);
    // The same wait, retried every millisecond. SQLite's own retries grow to
    // 100 ms apart, so a writer that takes the lock again as soon as it lets
    // go can keep such a waiter out until its time is up.
    Result<void, Error> setSteadyBusyTimeout(int milliseconds);
    // The database's `PRAGMA user_version`.
    Result<int, Error> userVersion();
    bool inTransaction() const;
    // Rows the latest INSERT, UPDATE or DELETE changed.
    qint64 changes() const;

    // The connection's latest error, with the given code when it has none.
    Error lastError(int code) const;

private:
    // What the steady busy handler reads; it lives as long as the handler is set.
    struct BusyWait {
        std::chrono::milliseconds limit{0};
        std::chrono::steady_clock::time_point since;
    };
    static int waitSteadily(void* context, int count);

    explicit Connection(sqlite3* db) : m_db(db) {}
    void close();

    sqlite3* m_db = nullptr;
    std::unique_ptr<BusyWait> m_busyWait;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1, as in SQL's "?1".
    Result<void, Error> bind(int index, const QString& text);
    Result<void, Error> bind(int index, const QByteArray& bytes); // a blob; empty bytes stay a blob, never NULL
    Result<void, Error> bind(int index, qint64 value);
    Result<void, Error> bind(int index, double value);
    Result<void, Error> bindNull(int index);

    // True with a row to read, false once the statement is done.
    Result<bool, Error> step();
    // Runs the statement to its end, for one that returns no rows.
    Result<void, Error> run();
    // Ready to step again from the start, its bindings kept.
    void reset();

    // Columns count from 0.
    QString text(int column) const;
    QByteArray bytes(int column) const;
    // The same bytes without a copy, valid until the statement steps, resets
    // or reads this column as another type.
    QByteArrayView bytesView(int column) const;
    // The size of a text or blob value, read without copying it; 0 for NULL.
    qint64 byteCount(int column) const;
    qint64 integer(int column) const;
    double real(int column) const;
    bool isNull(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* statement) : m_db(db), m_statement(statement) {}
    Result<void, Error> checked(int code);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// A transaction that rolls back unless it was committed: an early return or a
// failure leaves the database as it was.
class Transaction {
public:
    enum class Kind {
        deferred,
        // Takes the write lock at once, so what is read inside cannot change
        // before the write.
        immediate,
    };

    static Result<Transaction, Error> begin(Connection& connection, Kind kind);

    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Result<void, Error> commit();
    void rollback();

private:
    explicit Transaction(Connection& connection) : m_connection(&connection) {}
    Connection* m_connection = nullptr; // none once committed or rolled back
};

// An online backup from one connection's database into another's.
class Backup {
public:
    // None when SQLite refuses to start it; the reason is the destination's error.
    static std::optional<Backup> start(Connection& destination, const char* destinationName, Connection& source,
                                       const char* sourceName);

    Backup(Backup&& other) noexcept;
    Backup& operator=(Backup&&) = delete;
    Backup(const Backup&) = delete;
    Backup& operator=(const Backup&) = delete;
    ~Backup();

    // Copies up to `pages` pages, every one with -1; SQLite's result code
    // (SQLITE_DONE once the copy is complete).
    int step(int pages);
    // Ends the backup and frees it; SQLite's result code (SQLITE_OK when it
    // went well). Later calls return SQLITE_MISUSE.
    int finish();

private:
    explicit Backup(sqlite3_backup* backup) : m_backup(backup) {}
    sqlite3_backup* m_backup = nullptr;
};

} // namespace tarnwick::Sqlite
