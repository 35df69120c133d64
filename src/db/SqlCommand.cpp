/*
 * SqlCommand prepares SQL written with ":name" parameters. ToPositionalSql rewrites the parameters
 * as "?" and records their names in order, and each distinct name holds one Value. The statement
 * is prepared lazily and prepared again after the connection's generation changes.
 * Statement::Execute and Dataset::Open both follow the same path: Prepared, then BuildInput, which
 * fits an input message to the Value types, then the engine call. Text enters the engine as cp1251
 * and leaves it as UTF-8, except for OCTETS. Dataset::Open copies every row into memory, so
 * reading it later never touches the database.
 */
#include "db/SqlCommand.h"

#include "base/Encoding.h"
#include "db/Connection.h"
#include "db/Dataset.h"
#include "db/FirebirdClient.h"
#include "db/Statement.h"
#include "db/Transaction.h"

#include <algorithm>
#include <cstring>

namespace harvolen {
namespace {

using Firebird::IMessageMetadata;
using Firebird::IMetadataBuilder;
using Firebird::IStatement;
using Firebird::ThrowStatusWrapper;

// ASCII-only upper-casing; parameter and field names are matched case-insensitively through it.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool IsNameStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
// "$" may appear in a name, but not as its first character.
bool IsNameChar(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9') || c == '$';
}

// Text with the octets character set is passed on as raw bytes; every other character set is
// treated as cp1251.
constexpr unsigned kCharsetOctets = 1;
constexpr unsigned kCharsetWin1251 = 52;

// Encodes and decodes the message buffers of the Firebird object API.
class MessageCodec {
public:
    explicit MessageCodec(Firebird::IUtil* util) : util_(util) {}

    ISC_DATE EncodeDate(const Date& d) const {
        return util_->encodeDate(static_cast<unsigned>(d.year), static_cast<unsigned>(d.month),
                                 static_cast<unsigned>(d.day));
    }
    // The fraction is passed through in the engine's own units; DecodeTime returns it the same
    // way.
    ISC_TIME EncodeTime(const Timestamp& t) const {
        return util_->encodeTime(static_cast<unsigned>(t.hour), static_cast<unsigned>(t.minute),
                                 static_cast<unsigned>(t.second),
                                 static_cast<unsigned>(t.fraction));
    }
    Date DecodeDate(ISC_DATE date) const {
        unsigned y = 0, m = 0, d = 0;
        util_->decodeDate(date, &y, &m, &d);
        return Date{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
    }
    void DecodeTime(ISC_TIME time, Timestamp& t) const {
        unsigned h = 0, mi = 0, s = 0, f = 0;
        util_->decodeTime(time, &h, &mi, &s, &f);
        t.hour = static_cast<int>(h);
        t.minute = static_cast<int>(mi);
        t.second = static_cast<int>(s);
        t.fraction = static_cast<int>(f);
    }

private:
    Firebird::IUtil* util_;
};

// memcpy reads and writes values at offsets in the message buffer that need not be aligned for T.
template <typename T>
T ReadAt(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

template <typename T>
void WriteAt(unsigned char* p, T v) {
    std::memcpy(p, &v, sizeof(T));
}

// Scale 0 gives an integer. Scales from -1 to -4 become Currency with four decimal places: for raw
// 1234 at scale -2 (12.34), the loop runs for i = -2 and -3, so mult is 100 and the stored value
// is 123400. Any other scale gives a double: raw 1234567 at scale -6 becomes 1.234567.
Value ScaledValue(int64_t raw, int scale) {
    if (scale == 0) {
        return Value::Integer(raw);
    }
    if (scale < 0 && scale >= -4) {
        int64_t mult = 1;
        for (int i = scale; i > -4; --i) {
            mult *= 10;
        }
        return Value::Money(Currency{raw * mult});
    }
    double v = static_cast<double>(raw);
    for (int i = 0; i < -scale; ++i)
        v /= 10.0;
    for (int i = 0; i < scale; ++i)
        v *= 10.0;
    return Value::Real(v);
}

std::string DecodeText(std::string_view raw, unsigned charset) {
    return charset == kCharsetOctets ? std::string(raw) : Cp1251ToUtf8(raw);
}

std::string ReadBlob(ThrowStatusWrapper* st, Firebird::IAttachment* att,
                     Firebird::ITransaction* tra, ISC_QUAD id) {
    // Reads the blob in segments of up to 16384 bytes. RESULT_SEGMENT means the buffer held only
    // part of a segment and the rest comes on the next call; any other result ends the loop. close
    // releases the blob on success, and release does so on failure.
    Firebird::IBlob* blob = att->openBlob(st, tra, &id, 0, nullptr);
    std::string out;
    char buf[16384];
    try {
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(st, sizeof(buf), buf, &got);
            if (rc == Firebird::IStatus::RESULT_OK || rc == Firebird::IStatus::RESULT_SEGMENT) {
                out.append(buf, got);
            } else {
                break;
            }
        }
        blob->close(st);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}

}  // namespace

// Literals, quoted identifiers and comments are copied unchanged, so ":x" inside them is not a
// parameter. "where a = :id or b = :Id" becomes "where a = ? or b = ?" with names ["ID", "ID"]. A
// ":" not followed by a name start, as in "::", is copied as is.
std::string ToPositionalSql(std::string_view sql, std::vector<std::string>& names) {
    std::string out;
    out.reserve(sql.size());
    size_t i = 0;
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // Literal or quoted identifier; a doubled quote stays inside it.
            const size_t start = i++;
            while (i < sql.size()) {
                if (sql[i] == c) {
                    if (i + 1 < sql.size() && sql[i + 1] == c) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            out.append(sql.substr(start, i - start));
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            // A line comment is copied up to, but not including, its newline; the newline is then
            // copied as ordinary text.
            const size_t end = sql.find('\n', i);
            const size_t stop = end == std::string_view::npos ? sql.size() : end;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const size_t end = sql.find("*/", i + 2);
            const size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
            out.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == ':' && i + 1 < sql.size() && IsNameStart(sql[i + 1])) {
            size_t end = i + 1;
            while (end < sql.size() && IsNameChar(sql[end])) {
                ++end;
            }
            names.push_back(Upper(sql.substr(i + 1, end - i - 1)));
            out.push_back('?');
            i = end;
        } else {
            out.push_back(c);
            ++i;
        }
    }
    return out;
}

// The command keeps references only, so it must not outlive its connection or transaction.
SqlCommand::SqlCommand(Connection& connection, Transaction& transaction)
    : connection_(connection), transaction_(transaction) {}

SqlCommand::~SqlCommand() {
    ReleasePrepared();
}

SqlCommand::InputMessage::~InputMessage() {
    if (metadata) {
        metadata->release();
    }
}

// The old prepared statement belongs to the old text and is released first. All parameter values
// are reset to Null; emplace keeps one entry per distinct name.
void SqlCommand::SetSql(std::string sql) {
    ReleasePrepared();
    sql_ = std::move(sql);
    positions_.clear();
    positionalSql_ = ToPositionalSql(sql_, positions_);
    values_.clear();
    for (const std::string& name : positions_) {
        values_.emplace(name, Value::Null());
    }
}

bool SqlCommand::HasParam(std::string_view name) const {
    return values_.find(Upper(name)) != values_.end();
}

// One value serves every occurrence of the name; names are matched without regard to case.
void SqlCommand::SetParam(std::string_view name, Value value) {
    const auto it = values_.find(Upper(name));
    if (it == values_.end()) {
        throw DbError("Parameter \"" + std::string(name) + "\" not found", 0);
    }
    it->second = std::move(value);
}

const Value& SqlCommand::Param(std::string_view name) const {
    const auto it = values_.find(Upper(name));
    if (it == values_.end()) {
        throw DbError("Parameter \"" + std::string(name) + "\" not found", 0);
    }
    return it->second;
}

// Distinct names in order of first appearance; positions_ itself keeps one entry per "?".
std::vector<std::string> SqlCommand::ParamNames() const {
    std::vector<std::string> names;
    for (const std::string& n : positions_) {
        if (std::find(names.begin(), names.end(), n) == names.end()) {
            names.push_back(n);
        }
    }
    return names;
}

// The handle is freed on the server only when the attachment it was prepared on is still open.
// After a close or reconnect, or when free fails, it is only released locally. The guard is held
// so no other statement uses the attachment meanwhile.
void SqlCommand::ReleasePrepared() {
    if (!prepared_) {
        return;
    }
    const auto lock = connection_.Lock();
    if (connection_.IsOpen() && preparedGeneration_ == connection_.Generation()) {
        try {
            fb::Call([&](auto* st) {
                prepared_->free(st);
                return 0;
            });
            prepared_ = nullptr;
            return;
        } catch (const DbError&) {
        }
    }
    prepared_->release();
    prepared_ = nullptr;
}

// Prepares again after the connection has reconnected, because the old handle belongs to the
// earlier attachment. Preparation uses the command's transaction, and the positional text is
// converted to cp1251 first.
IStatement* SqlCommand::Prepared() {
    if (prepared_ && preparedGeneration_ != connection_.Generation()) {
        ReleasePrepared();
    }
    if (!prepared_) {
        if (sql_.empty()) {
            throw DbError("empty SQL statement", 0);
        }
        const std::string text = Utf8ToCp1251(positionalSql_);
        prepared_ = fb::Call([&](auto* st) {
            return connection_.Attachment()->prepare(
                st, transaction_.Handle(), 0, text.c_str(),
                static_cast<unsigned>(connection_.SqlDialect()),
                IStatement::PREPARE_PREFETCH_METADATA);
        });
        preparedGeneration_ = connection_.Generation();
    }
    return prepared_;
}

// The message metadata is built from the Value types rather than the declared input types, so the
// engine converts each value to the column type. The parameter count comes from the declared
// metadata, and each position i takes the value of the i-th recorded name.
void SqlCommand::BuildInput(InputMessage& message) {
    IStatement* stmt = Prepared();
    fb::Call([&](ThrowStatusWrapper* st) {
        IMessageMetadata* declared = stmt->getInputMetadata(st);
        const unsigned count = declared->getCount(st);
        IMetadataBuilder* builder = fb::Master()->getMetadataBuilder(st, count);
        std::vector<std::string> texts(count);
        try {
            for (unsigned i = 0; i < count; ++i) {
                const Value& v = values_.at(positions_.at(i));
                const auto& s = v.Get();
                if (std::holds_alternative<std::string>(s)) {
                    texts[i] = Utf8ToCp1251(std::get<std::string>(s));
                    // The added 1 marks the field as nullable, which every field needs because a
                    // null flag is written for each one. An empty string still declares a length
                    // of 1, while its own length prefix is 0.
                    builder->setType(st, i, SQL_VARYING + 1);
                    builder->setLength(
                        st, i, std::max<unsigned>(1, static_cast<unsigned>(texts[i].size())));
                    builder->setCharSet(st, i, kCharsetWin1251);
                } else if (std::holds_alternative<int64_t>(s) || std::holds_alternative<bool>(s)) {
                    builder->setType(st, i, SQL_INT64 + 1);
                    builder->setLength(st, i, 8);
                    builder->setScale(st, i, 0);
                } else if (std::holds_alternative<Currency>(s)) {
                    builder->setType(st, i, SQL_INT64 + 1);
                    builder->setLength(st, i, 8);
                    // Scale -4 matches Currency's four decimal places: 12.34 travels as 123400.
                    builder->setScale(st, i, -4);
                } else if (std::holds_alternative<double>(s)) {
                    builder->setType(st, i, SQL_DOUBLE + 1);
                    builder->setLength(st, i, 8);
                } else if (std::holds_alternative<Date>(s)) {
                    builder->setType(st, i, SQL_TYPE_DATE + 1);
                    builder->setLength(st, i, 4);
                } else if (std::holds_alternative<Timestamp>(s)) {
                    builder->setType(st, i, SQL_TIMESTAMP + 1);
                    builder->setLength(st, i, 8);
                } else {
                    // Null: keep the type the database expects.
                    builder->setType(st, i, declared->getType(st, i) | 1);
                    builder->setSubType(st, i, declared->getSubType(st, i));
                    builder->setLength(st, i, declared->getLength(st, i));
                    builder->setScale(st, i, declared->getScale(st, i));
                    builder->setCharSet(st, i, declared->getCharSet(st, i));
                }
            }
            // The message owns the metadata, and the InputMessage destructor releases it.
            message.metadata = builder->getMetadata(st);
        } catch (...) {
            builder->release();
            declared->release();
            throw;
        }
        builder->release();
        declared->release();

        IMessageMetadata* meta = message.metadata;
        // The buffer starts zeroed, so a Null field carries zeros beside its flag.
        message.buffer.assign(meta->getMessageLength(st), 0);
        const MessageCodec codec(fb::Master()->getUtilInterface());
        for (unsigned i = 0; i < count; ++i) {
            unsigned char* data = message.buffer.data() + meta->getOffset(st, i);
            unsigned char* nullFlag = message.buffer.data() + meta->getNullOffset(st, i);
            const auto& s = values_.at(positions_.at(i)).Get();
            // A flag of -1 marks a null value and 0 marks a present one.
            WriteAt<int16_t>(nullFlag, std::holds_alternative<std::monostate>(s) ? -1 : 0);
            if (const auto* text = std::get_if<std::string>(&s)) {
                // A VARYING field holds a 2-byte length followed by the cp1251 bytes.
                WriteAt<uint16_t>(data, static_cast<uint16_t>(texts[i].size()));
                std::memcpy(data + 2, texts[i].data(), texts[i].size());
                (void)text;
            } else if (const auto* n = std::get_if<int64_t>(&s)) {
                WriteAt<int64_t>(data, *n);
            } else if (const auto* b = std::get_if<bool>(&s)) {
                WriteAt<int64_t>(data, *b ? 1 : 0);
            } else if (const auto* c = std::get_if<Currency>(&s)) {
                WriteAt<int64_t>(data, c->scaled);
            } else if (const auto* d = std::get_if<double>(&s)) {
                WriteAt<double>(data, *d);
            } else if (const auto* date = std::get_if<Date>(&s)) {
                // Dates are checked before encoding. The resulting DbError is not a FbException,
                // so it passes through fb::Call unchanged.
                if (!IsValidDate(date->year, date->month, date->day)) {
                    throw DbError("invalid date " + FormatDate(*date), 0);
                }
                WriteAt<ISC_DATE>(data, codec.EncodeDate(*date));
            } else if (const auto* ts = std::get_if<Timestamp>(&s)) {
                if (!IsValidDate(ts->date.year, ts->date.month, ts->date.day)) {
                    throw DbError("invalid timestamp " + FormatTimestamp(*ts), 0);
                }
                WriteAt<ISC_DATE>(data, codec.EncodeDate(ts->date));
                // A timestamp is stored as the date part followed by the time part.
                WriteAt<ISC_TIME>(data + sizeof(ISC_DATE), codec.EncodeTime(*ts));
            }
        }
        return 0;
    });
}

// Runs the statement on the command's transaction with no output message; any rows the statement
// returns are ignored.
void Statement::Execute() {
    IStatement* stmt = Prepared();
    InputMessage in;
    BuildInput(in);
    fb::Call([&](ThrowStatusWrapper* st) {
        stmt->execute(st, GetTransaction().Handle(), in.metadata,
                      in.buffer.empty() ? nullptr : in.buffer.data(), nullptr, nullptr);
        return 0;
    });
}

// Clears only the in-memory rows. The prepared statement stays, so the next Open runs without
// preparing again.
void Dataset::Close() {
    open_ = false;
    rows_.clear();
    current_ = 0;
}

// Field names are compared without regard to case. When two columns share an alias, the first one
// wins.
int Dataset::FieldIndex(std::string_view name) const {
    const std::string upper = Upper(name);
    for (size_t i = 0; i < fieldNames_.size(); ++i) {
        if (Upper(fieldNames_[i]) == upper) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

const Value& Dataset::Field(std::string_view name) const {
    const int index = FieldIndex(name);
    if (index < 0) {
        throw DbError("Field \"" + std::string(name) + "\" not found", 0);
    }
    if (current_ >= rows_.size()) {
        throw DbError("no current record for field \"" + std::string(name) + "\"", 0);
    }
    return rows_[current_][static_cast<size_t>(index)];
}

// Close runs first, so a failed open leaves the dataset closed with no rows. Field names and rows
// are replaced only once every row has been fetched.
void Dataset::Open() {
    Close();
    IStatement* stmt = Prepared();
    InputMessage in;
    BuildInput(in);
    Connection& conn = GetConnection();
    Transaction& tra = GetTransaction();
    fb::Call([&](ThrowStatusWrapper* st) {
        IMessageMetadata* out = stmt->getOutputMetadata(st);
        Firebird::IResultSet* rs = nullptr;
        try {
            const unsigned count = out->getCount(st);
            std::vector<std::string> names;
            for (unsigned i = 0; i < count; ++i) {
                // Column names are the aliases the engine reports, converted from cp1251.
                names.emplace_back(Cp1251ToUtf8(out->getAlias(st, i)));
            }
            // One fetch buffer is reused for every row, and each value is copied out before the
            // next fetch.
            std::vector<unsigned char> buf(out->getMessageLength(st));
            rs = stmt->openCursor(st, tra.Handle(), in.metadata,
                                  in.buffer.empty() ? nullptr : in.buffer.data(), out, 0);
            const MessageCodec codec(fb::Master()->getUtilInterface());
            std::vector<std::vector<Value>> rows;
            // Fetches until the result is no longer RESULT_OK, which is how the end of the data
            // arrives.
            while (rs->fetchNext(st, buf.data()) == Firebird::IStatus::RESULT_OK) {
                std::vector<Value> row;
                row.reserve(count);
                for (unsigned i = 0; i < count; ++i) {
                    const unsigned char* data = buf.data() + out->getOffset(st, i);
                    if (ReadAt<int16_t>(buf.data() + out->getNullOffset(st, i)) != 0) {
                        row.push_back(Value::Null());
                        continue;
                    }
                    // Clears the nullable bit so the switch sees the base type.
                    const unsigned type = out->getType(st, i) & ~1u;
                    const int scale = out->getScale(st, i);
                    const unsigned charset = out->getCharSet(st, i);
                    switch (type) {
                        case SQL_TEXT: {
                            std::string_view raw(reinterpret_cast<const char*>(data),
                                                 out->getLength(st, i));
                            // CHAR values are padded with spaces, which are trimmed here. Octets
                            // keep their trailing bytes, since a space may be part of the data.
                            if (charset != kCharsetOctets) {
                                while (!raw.empty() && raw.back() == ' ')
                                    raw.remove_suffix(1);
                            }
                            row.push_back(Value::Text(DecodeText(raw, charset)));
                            break;
                        }
                        case SQL_VARYING: {
                            const auto len = ReadAt<uint16_t>(data);
                            row.push_back(Value::Text(DecodeText(
                                std::string_view(reinterpret_cast<const char*>(data + 2), len),
                                charset)));
                            break;
                        }
                        case SQL_SHORT:
                            // Integer columns pass through ScaledValue, so NUMERIC and DECIMAL
                            // columns come out as Currency or a double.
                            row.push_back(ScaledValue(ReadAt<int16_t>(data), scale));
                            break;
                        case SQL_LONG:
                            row.push_back(ScaledValue(ReadAt<int32_t>(data), scale));
                            break;
                        case SQL_INT64:
                            row.push_back(ScaledValue(ReadAt<int64_t>(data), scale));
                            break;
                        case SQL_FLOAT:
                            row.push_back(Value::Real(ReadAt<float>(data)));
                            break;
                        case SQL_DOUBLE:
                        case SQL_D_FLOAT:
                            row.push_back(Value::Real(ReadAt<double>(data)));
                            break;
                        case SQL_TYPE_DATE:
                            row.push_back(Value::OfDate(codec.DecodeDate(ReadAt<ISC_DATE>(data))));
                            break;
                        case SQL_TIMESTAMP: {
                            Timestamp t;
                            t.date = codec.DecodeDate(ReadAt<ISC_DATE>(data));
                            codec.DecodeTime(ReadAt<ISC_TIME>(data + sizeof(ISC_DATE)), t);
                            row.push_back(Value::OfTimestamp(t));
                            break;
                        }
                        // A TIME column becomes the text "HH:MM:SS" and drops the fraction;
                        // 9:05:07 gives "09:05:07".
                        case SQL_TYPE_TIME: {
                            Timestamp t;
                            codec.DecodeTime(ReadAt<ISC_TIME>(data), t);
                            char text[16];
                            std::snprintf(text, sizeof(text), "%02d:%02d:%02d", t.hour, t.minute,
                                          t.second);
                            row.push_back(Value::Text(text));
                            break;
                        }
                        case SQL_BOOLEAN:
                            row.push_back(Value::Boolean(*data != 0));
                            break;
                        case SQL_BLOB: {
                            // The blob is read while the cursor is open, on the same attachment
                            // and transaction. Subtype 1 (text) is decoded by character set; any
                            // other subtype keeps its raw bytes.
                            const std::string raw = ReadBlob(st, conn.Attachment(), tra.Handle(),
                                                             ReadAt<ISC_QUAD>(data));
                            row.push_back(Value::Text(
                                out->getSubType(st, i) == 1 ? DecodeText(raw, charset) : raw));
                            break;
                        }
                        default:
                            // An unsupported type fails the whole open and names the column alias
                            // in the error.
                            throw DbError("unsupported column type " + std::to_string(type) +
                                              " of " + names[i],
                                          0);
                    }
                }
                rows.push_back(std::move(row));
            }
            rs->close(st);
            // Cleared after closing, so the catch block does not release a result set that close
            // already freed.
            rs = nullptr;
            out->release();
            fieldNames_ = std::move(names);
            rows_ = std::move(rows);
        } catch (...) {
            if (rs) {
                rs->release();
            }
            out->release();
            throw;
        }
        return 0;
    });
    // Set only after a successful fetch. The cursor starts at the first row, or at Eof when the
    // result is empty.
    open_ = true;
    current_ = 0;
}

}  // namespace harvolen
