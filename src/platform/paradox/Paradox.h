// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Public interface of the Paradox table engine: a session and a cursor over one table,
// the operations of a classic desktop-database cursor, and table creation.
// Plain C++20, no Qt. All text is UTF-8; the engine converts to and from the table's
// code page. Every failure is a pdx::Error.

#include "Bytes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pdx {

enum class ErrorCode {
    Io,          // a file could not be read or written
    NotFound,    // table file, field or key does not exist
    Corrupt,     // the file breaks the format's rules
    Unsupported, // valid file, but something the engine does not handle (e.g. a sort order)
    Password,    // encrypted table and no matching password in the session
    Locked,      // another program holds the table or the row
    // Legacy clients hold the table's directory and the change must wait until they end:
    // one that moves rows or changes indexes, or any under WriteWhileProductsRun::Never.
    // file() is the path of the lock file that shows them (or of the table, one of whose
    // blocks a legacy client keeps locked), holder() says what it found.
    LegacyClients,
    Range,     // value does not fit its field (too long, out of range, not a number)
    State,     // operation not allowed in the cursor's current state
    Duplicate, // primary key already present
};

// One error type for the whole engine; what() is a German message fit for the user,
// naming the file where there is one.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const std::string& message, std::string file = {},
          std::string holder = {})
        : std::runtime_error(message), m_code(code), m_file(std::move(file)),
          m_holder(std::move(holder))
    {
    }
    ErrorCode code() const { return m_code; }
    const std::string& file() const { return m_file; }
    // Locked and LegacyClients refusals because of another program's lock: what holds the
    // table, in German words that fit into a sentence ("die Sperrdatei PDOXUSRS.LCK ist
    // belegt"); empty otherwise.
    const std::string& holder() const { return m_holder; }

private:
    ErrorCode m_code;
    std::string m_file;
    std::string m_holder;
};

enum class FieldType : char {
    Alpha = 'A',
    Date = 'D',
    Short = 'S',
    Long = 'I',
    Currency = '$',
    Number = 'N',
    Logical = 'L',
    Memo = 'M',
    Blob = 'B',
    FmtMemo = 'F',
    Ole = 'O',
    Graphic = 'G',
    Time = 'T',
    Timestamp = '@',
    AutoInc = '+',
    Bcd = '#',
    Bytes = 'Y',
};

// Our writers' lock file, beside the tables: its byte-range locks keep our writers of one
// table apart.
inline constexpr const char* kWriterLockFile = "RWPDXW.LCK";

// The identity of a table file, the same for every path that reaches it through links or
// relative parts: its absolute, normalised path.
std::string tableIdentity(const std::string& tablePath);

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Alpha;
    int size = 0; // characters for Alpha, bytes in the record for blob kinds and Bytes; else 0
};

struct TableSpec {
    std::vector<FieldDef> fields;
    int keyFields = 0;   // the first keyFields fields form the primary key; 0 = unkeyed
    int version = 7;     // file format level: 3, 4, 5, 7
    int blockSizeKb = 2; // 1, 2, 4, 8, 16, 32
    int codePage = 1252;
    std::string sortOrder = "ascii";
    std::string password; // empty = not encrypted
};

// Creates a table (and its primary index when keyed). Fails if the file exists.
void createTable(const std::string& path, const TableSpec& spec);

// Creates a table already holding rows: one vector of values per row in field order, each
// value as text in the form Table::setString takes, nullopt (or a missing value) for blank.
// Keyed tables get their rows sorted by key; a duplicate key fails with Duplicate.
void createTableWithRows(const std::string& path, const TableSpec& spec,
                         const std::vector<std::vector<std::optional<std::string>>>& rows);

// What our writes may do while legacy clients (the products, through their own database
// engine) hold a table's directory. Evidence against one table (a live lock on its own files)
// refuses every write to that table under either setting.
enum class WriteWhileProductsRun {
    Rows,  // rows changed in place go ahead; rows added, deleted or re-keyed wait
    Never, // nothing is written while a legacy client holds the directory
};
// Under Rows, how long after a change written while legacy clients hold the directory its
// rows are read once more (a client that writes back a stale copy of their block undoes
// them; the change then fails as overwritten).
inline constexpr int kDefaultReadBackMs = 300;

// A database session: where the engine keeps private scratch files and journals, the network
// control directory the products share, which passwords it may try, and what it writes while
// the products run. (Writers of ours serialise through a lock file beside each table, so
// that every computer agrees on it however it reaches the table.)
class Session {
public:
    explicit Session(std::string name = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& name() const;
    void setPrivateDir(const std::string& dir);
    void setNetDir(const std::string& dir);
    void addPassword(const std::string& password);
    void setWriteWhileProductsRun(WriteWhileProductsRun policy);
    WriteWhileProductsRun writeWhileProductsRun() const;
    void setReadBackMs(int ms); // see kDefaultReadBackMs; 0 turns the read-back off
    int readBackMs() const;
    const std::string& privateDir() const;
    const std::string& netDir() const;
    const std::vector<std::string>& passwords() const;

    // Checks both directories (exist, writable) and makes the session usable. Nothing is
    // written into the network directory, which is the products' own.
    void activate();
    bool isActive() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Values for some fields of one table, turned into the table's stored form once, to be copied
// into many rows (Table::encodeValues, Table::setValues).
class EncodedValues {
public:
    bool empty() const { return m_fields.empty(); }

private:
    friend class Table;
    struct Slot {
        int field;
        std::uint32_t offset; // into m_bytes
        std::uint32_t size;
    };
    const void* m_owner = nullptr; // the table that encoded them
    std::vector<Slot> m_fields;
    std::vector<std::uint8_t> m_bytes;
};

// A cursor over one table of a session. Rows come in the order of the index field
// (setIndexFieldNames): the primary key when it begins with that field, a secondary
// index on it when there is one, otherwise sorted in memory by the table's sort order;
// without an index field, in file order.
class Table {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    explicit Table(Session& session);
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    void setDirectory(const std::string& dir);
    void setTableName(const std::string& fileName); // found in the directory without regard to case
    void setIndexFieldNames(const std::string& field);
    std::string path() const; // the file actually opened

    void open();
    void close(); // cancels a pending edit
    bool isOpen() const;
    State state() const;

    // Walk.
    void first();
    void next();
    bool eof() const;
    bool isEmpty() const;
    int recordCount() const;
    int recNo() const; // 0-based position in the cursor's order; -1 when there is no row

    // Exact match of the index field's value; on success the row becomes current,
    // otherwise the position is unchanged.
    bool findKey(std::string_view value);
    // Value of a field matched without regard to case; positions on the first match.
    bool locateCaseInsensitive(std::string_view fieldName, std::string_view value);

    // Fields.
    int fieldCount() const;
    const std::string& fieldName(int index) const;
    FieldType fieldType(int index) const;
    int fieldSize(int index) const;
    std::optional<int> findField(std::string_view name) const; // without regard to case
    int fieldIndex(std::string_view name) const;               // throws NotFound

    // A field is blank when it was never set, and also when its stored value is one the
    // engine cannot read as the field's type: a date, time or timestamp outside 0001-01-01
    // 00:00:00.000 to 9999-12-31 23:59:59.999. Such a value shows as blank everywhere:
    // isNull() is true, asString() gives "", asInteger() throws as for blank; the stored
    // bytes stay as they are until the field is set.
    bool isNull(int field) const;
    std::string asString(int field) const;   // "" for blank
    std::int64_t asInteger(int field) const; // throws Range when blank or not a number
    // The value as an integer, nullopt when blank: one call where a scan would ask isNull()
    // and then asInteger(). Throws Range when the value is not a whole number.
    std::optional<std::int64_t> asIntegerOrNull(int field) const;

    // Changes. edit()/append() start; set*() change the row buffer; post() writes
    // the whole row at once (journalled); cancel() drops the buffer.
    void edit();
    void append();
    void setString(int field, std::string_view value);
    void setInteger(int field, std::int64_t value);
    void setNull(int field);
    // The values for fields[i] as setString (values[i]) or setNull (nullopt) would store them,
    // checked the same way (Range when one does not fit); the cursor may be in any open state.
    EncodedValues encodeValues(const std::vector<int>& fields,
                               const std::vector<std::optional<std::string>>& values) const;
    // Sets every field of values at once, as the single setters would; values must come from
    // encodeValues of this table while it has been open (State otherwise).
    void setValues(const EncodedValues& values);
    void post();
    void cancel();
    void deleteRecord();

    // Batches: post() and deleteRecord() between beginBatch() and commitBatch() gather their
    // writes (the cursor shows them at once) and commitBatch() writes them all as one
    // journalled change: a process killed meanwhile leaves the old or the new contents of
    // the table and its indexes. Our writer lock and the check for legacy clients are taken
    // at beginBatch() and held until the batch ends. A post that fails leaves the batch as it
    // was before it. rollbackBatch(), close() and destruction without commit drop the
    // gathered writes and leave the files untouched. A failed commit drops them too.
    void beginBatch();
    void commitBatch();
    void rollbackBatch();
    bool inBatch() const;

private:
    bool isNullSlow(int field) const;
    std::int64_t integerSlow(int field) const;

    // Scans read hundreds of small integers per row; these are read here without a call.
    // The implementation keeps the view current: the row's bytes while browsing a row, and
    // per field its offset and kind (1 short, 2 long, 4 text, 0 other).
    // fieldCount is 0 whenever the slow path must answer (no row, editing, closed).
    struct FastView {
        // A field's entry of the layout: its offset in the record << 8 | its kind.
        enum Kind : std::uint32_t { Other = 0, Short = 1, Long = 2, Alpha = 4 };
        const std::uint8_t* row = nullptr;
        const std::uint32_t* layout = nullptr;
        unsigned fieldCount = 0;
    };
    FastView m_fast;

    struct Impl;
    std::unique_ptr<Impl> d;
};

inline bool Table::isNull(int field) const
{
    if (static_cast<unsigned>(field) < m_fast.fieldCount) {
        const std::uint32_t e = m_fast.layout[field];
        const std::uint8_t* p = m_fast.row + (e >> 8);
        switch (e & 0xFF) {
        case FastView::Short:
            return (p[0] | p[1]) == 0;
        case FastView::Long:
            return (p[0] | p[1] | p[2] | p[3]) == 0;
        case FastView::Alpha:
            return p[0] == 0;
        default:
            break;
        }
    }
    return isNullSlow(field);
}

inline std::int64_t Table::asInteger(int field) const
{
    if (static_cast<unsigned>(field) < m_fast.fieldCount) {
        const std::uint32_t e = m_fast.layout[field];
        const std::uint8_t* p = m_fast.row + (e >> 8);
        // All zero bytes mean blank.
        if ((e & 0xFF) == FastView::Short) {
            const std::uint16_t raw = detail::rawBe16(p);
            if (raw != 0)
                return detail::signFlipped16(raw);
        } else if ((e & 0xFF) == FastView::Long) {
            const std::uint32_t raw = detail::rawBe32(p);
            if (raw != 0)
                return detail::signFlipped32(raw);
        }
    }
    return integerSlow(field);
}

inline std::optional<std::int64_t> Table::asIntegerOrNull(int field) const
{
    if (static_cast<unsigned>(field) < m_fast.fieldCount) {
        const std::uint32_t e = m_fast.layout[field];
        const std::uint8_t* p = m_fast.row + (e >> 8);
        if ((e & 0xFF) == FastView::Short) {
            const std::uint16_t raw = detail::rawBe16(p);
            if (raw == 0)
                return std::nullopt;
            return detail::signFlipped16(raw);
        }
        if ((e & 0xFF) == FastView::Long) {
            const std::uint32_t raw = detail::rawBe32(p);
            if (raw == 0)
                return std::nullopt;
            return detail::signFlipped32(raw);
        }
    }
    if (isNullSlow(field))
        return std::nullopt;
    return integerSlow(field);
}

} // namespace pdx
