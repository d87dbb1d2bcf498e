#include "jet/sql/sql_executor.h"

#include <charconv>
#include <limits>
#include <optional>

#include "jet/text_codec.h"

namespace qw::jet::sql {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A decimal number text split into its parts: [sign] digits [. digits] [e [sign] digits].
struct DecimalText {
    bool negative = false;
    std::string digits;     // integer and fraction digits together
    long long pointAt = 0;  // digits before the decimal point, after the exponent is applied
};

std::optional<DecimalText> splitDecimal(std::string_view s)
{
    s = trimBlanks(s);
    DecimalText d;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
    std::size_t intDigits = 0, fracDigits = 0;
    while (i < s.size() && isDigit(s[i])) {
        d.digits += s[i++];
        ++intDigits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            d.digits += s[i++];
            ++fracDigits;
        }
    }
    if (intDigits + fracDigits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negExp = s[i++] == '-';
        if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
        while (i < s.size() && isDigit(s[i])) {
            if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
            ++i;
        }
        if (negExp) exponent = -exponent;
    }
    if (i != s.size()) return std::nullopt;
    d.pointAt = static_cast<long long>(intDigits) + exponent;
    return d;
}

// The integer nearest to the text, halves to even; nullopt when not a number or past int64.
std::optional<std::int64_t> parseRoundedInteger(std::string_view text, bool& overflow)
{
    overflow = false;
    auto d = splitDecimal(text);
    if (!d) return std::nullopt;
    const std::string& digits = d->digits;
    const long long n = static_cast<long long>(digits.size());
    // Magnitude up to 2^64 without overflow: at most 20 significant integer digits.
    unsigned long long magnitude = 0;
    for (long long k = 0; k < d->pointAt; ++k) {
        const int digit = k < n ? digits[static_cast<std::size_t>(k)] - '0' : 0;
        if (magnitude > (std::numeric_limits<unsigned long long>::max() - digit) / 10) {
            overflow = true;
            return std::nullopt;
        }
        magnitude = magnitude * 10 + static_cast<unsigned>(digit);
    }
    // Rounding from the fraction digits.
    const long long first = d->pointAt < 0 ? n : d->pointAt;  // index of the first fraction digit
    bool up = false;
    if (d->pointAt >= 0 && first < n) {
        const int f = digits[static_cast<std::size_t>(first)] - '0';
        bool restNonZero = false;
        for (long long k = first + 1; k < n; ++k)
            if (digits[static_cast<std::size_t>(k)] != '0') restNonZero = true;
        up = f > 5 || (f == 5 && (restNonZero || (magnitude & 1u)));
    }
    if (up) {
        if (magnitude == std::numeric_limits<unsigned long long>::max()) {
            overflow = true;
            return std::nullopt;
        }
        ++magnitude;
    }
    const unsigned long long limit =
        d->negative ? 1ull << 63
                    : static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (magnitude > limit) {
        overflow = true;
        return std::nullopt;
    }
    if (d->negative)
        return magnitude == (1ull << 63) ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parseReal(std::string_view text)
{
    if (!splitDecimal(text)) return std::nullopt;
    std::string_view s = trimBlanks(text);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    double v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

bool isIntegerType(ColumnType t)
{
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long;
}

Status conversionError(const ColumnInfo& column, const std::string& why)
{
    return Status::invalidArgument("column " + column.name + ": " + why);
}

Result<Value> bindInteger(const ColumnInfo& column, const std::string& text)
{
    bool overflow = false;
    auto v = parseRoundedInteger(text, overflow);
    if (!v && !overflow) return conversionError(column, "'" + text + "' is not a number");
    std::int64_t lo = std::numeric_limits<std::int32_t>::min(),
                 hi = std::numeric_limits<std::int32_t>::max();
    if (column.type == ColumnType::Integer) {
        lo = -32768;
        hi = 32767;
    }
    if (column.type == ColumnType::Byte) {
        lo = 0;
        hi = 255;
    }
    if (overflow || *v < lo || *v > hi)
        return conversionError(column, "'" + text + "' is out of range");
    return Value(*v);
}

Result<Value> bindText(const ColumnInfo& column, const std::string& text)
{
    switch (column.type) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long: return bindInteger(column, text);
    case ColumnType::Boolean: {
        const std::string_view t = trimBlanks(text);
        if (t.size() == 4 && (t[0] | 0x20) == 't' && (t[1] | 0x20) == 'r' && (t[2] | 0x20) == 'u' &&
            (t[3] | 0x20) == 'e')
            return Value(true);
        if (t.size() == 5 && (t[0] | 0x20) == 'f' && (t[1] | 0x20) == 'a' && (t[2] | 0x20) == 'l' &&
            (t[3] | 0x20) == 's' && (t[4] | 0x20) == 'e')
            return Value(false);
        auto v = parseReal(text);
        if (!v) return conversionError(column, "'" + text + "' is not a truth value");
        return Value(*v != 0.0);
    }
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Currency: {
        auto v = parseReal(text);
        if (!v) return conversionError(column, "'" + text + "' is not a number");
        return Value(*v);
    }
    case ColumnType::Text:
    case ColumnType::Memo: {
        auto units = ucs2Length(text);
        if (!units) return conversionError(column, "text is not UTF-8");
        if (column.type == ColumnType::Text && *units > column.lengthBytes / 2u)
            return conversionError(column, "text longer than " +
                                               std::to_string(column.lengthBytes / 2) +
                                               " characters");
        return Value(text);
    }
    case ColumnType::Binary:
    case ColumnType::Ole: {
        Bytes b(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) b[i] = static_cast<std::byte>(text[i]);
        if (column.type == ColumnType::Binary && b.size() > column.lengthBytes)
            return conversionError(column, "value longer than " +
                                               std::to_string(column.lengthBytes) + " bytes");
        return Value(std::move(b));
    }
    default:
        return Status::notSupported("column " + column.name + ": its type takes no parameters");
    }
}

Result<Value> bindOperand(const ColumnInfo& column, const Operand& op,
                          std::span<const Parameter> params)
{
    if (op.kind == Operand::Kind::Integer) return bindToColumn(column, std::to_string(op.integer));
    return bindToColumn(column, params[static_cast<std::size_t>(op.parameterIndex)]);
}

Result<int> resolveColumn(TableAccess& table, const std::string& name)
{
    auto index = table.columnIndex(name);
    if (!index) return Status::invalidArgument("table " + table.name() + " has no column " + name);
    return *index;
}

Result<ColumnValues> bindAssignments(TableAccess& table, const std::vector<std::string>& names,
                                     const std::vector<Operand>& operands,
                                     std::span<const Parameter> params)
{
    ColumnValues values;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto index = resolveColumn(table, names[i]);
        if (!index.ok()) return index.status();
        const ColumnInfo& column = table.columns()[static_cast<std::size_t>(*index)];
        if (column.autonumber) return conversionError(column, "an autonumber is not written");
        for (const auto& [seen, unused] : values)
            if (seen == *index) return conversionError(column, "named twice");
        auto v = bindOperand(column, operands[i], params);
        if (!v.ok()) return v.status();
        values.emplace_back(*index, std::move(*v));
    }
    return values;
}

// The rows matching `where` (all rows without one), in ascending primary-key order.
Result<std::vector<RowPointer>> matchingRows(TableAccess& table,
                                             const std::optional<Condition>& where,
                                             std::span<const Parameter> params)
{
    if (!where) return table.rowsInKeyOrder();
    auto index = resolveColumn(table, where->column);
    if (!index.ok()) return index.status();
    const ColumnInfo& column = table.columns()[static_cast<std::size_t>(*index)];
    if (!isIntegerType(column.type))
        return conversionError(column, "where compares integer columns only");

    std::int64_t key = where->value.integer;
    if (where->value.kind == Operand::Kind::Parameter) {
        const auto* text = std::get_if<std::string>(
            &params[static_cast<std::size_t>(where->value.parameterIndex)]);
        if (!text) return conversionError(column, "a byte string is not compared with a number");
        bool overflow = false;
        auto v = parseRoundedInteger(*text, overflow);
        if (!v) {
            if (!overflow) return conversionError(column, "'" + *text + "' is not a number");
            return std::vector<RowPointer>{};  // no row holds a number that large
        }
        key = *v;
    }

    auto holdsKey = [&](RowPointer row) -> Result<bool> {
        auto value = table.readValue(row, *index);
        if (!value.ok()) return value.status();
        const auto* n = std::get_if<std::int64_t>(&*value);
        return n && *n == key;
    };

    if (column.autonumber && column.type == ColumnType::Long) {
        auto found = table.findByPrimaryKey(key);
        if (found.ok()) {
            if (!*found) return std::vector<RowPointer>{};
            auto same = holdsKey(**found);
            if (!same.ok()) return same.status();
            if (*same) return std::vector<RowPointer>{**found};
            // The key is on another column: fall through to a scan.
        } else if (found.status().code() != StatusCode::NotSupported &&
                   found.status().code() != StatusCode::NotFound) {
            return found.status();
        }
    }

    auto rows = table.rowsInKeyOrder();
    if (!rows.ok()) return rows.status();
    std::vector<RowPointer> out;
    for (RowPointer row : *rows) {
        auto same = holdsKey(row);
        if (!same.ok()) return same.status();
        if (*same) out.push_back(row);
    }
    return out;
}

Result<ResultSet> runSelect(TableAccess& table, const Statement& st,
                            std::span<const Parameter> params)
{
    auto rows = matchingRows(table, st.where, params);
    if (!rows.ok()) return rows.status();
    ResultSet rs;
    if (st.kind == StatementKind::SelectCount) {
        rs.columns = {"Expr1000"};
        rs.columnTypes = {ColumnType::Long};
        rs.rows.push_back({Value(static_cast<std::int64_t>(rows->size()))});
        return rs;
    }
    std::vector<int> indexes;
    if (st.columns.empty()) {
        for (std::size_t i = 0; i < table.columns().size(); ++i)
            indexes.push_back(static_cast<int>(i));
    } else {
        for (const std::string& name : st.columns) {
            auto index = resolveColumn(table, name);
            if (!index.ok()) return index.status();
            indexes.push_back(*index);
        }
    }
    for (int i : indexes) {
        rs.columns.push_back(table.columns()[static_cast<std::size_t>(i)].name);
        rs.columnTypes.push_back(table.columns()[static_cast<std::size_t>(i)].type);
    }
    rs.rows.reserve(rows->size());
    for (RowPointer row : *rows) {
        auto values = table.readValues(row, indexes);
        if (!values.ok()) return values.status();
        rs.rows.push_back(std::move(*values));
    }
    return rs;
}

// Requires: a statement is open on the target. Every change of one write statement.
Result<int> applyWrite(TableAccess& table, const Statement& st, const ColumnValues& values,
                       std::span<const Parameter> params)
{
    if (st.kind == StatementKind::Insert) {
        auto row = table.insertRow(values);
        if (!row.ok()) return row.status();
        return 1;
    }
    auto rows = matchingRows(table, st.where, params);
    if (!rows.ok()) return rows.status();
    for (RowPointer row : *rows)
        QW_RETURN_IF_ERROR(st.kind == StatementKind::Update ? table.updateRow(row, values)
                                                            : table.deleteRow(row));
    return static_cast<int>(rows->size());
}

Result<ResultSet> runWrite(SqlTarget& target, TableAccess& table, const Statement& st,
                           std::span<const Parameter> params)
{
    // Bind first, so a value that does not convert fails before anything is touched.
    ColumnValues values;
    if (st.kind != StatementKind::Delete) {
        std::vector<std::string> names = st.columns;
        std::vector<Operand> operands = st.values;
        if (st.kind == StatementKind::Update) {
            names.clear();
            operands.clear();
            for (const Assignment& a : st.assignments) {
                names.push_back(a.column);
                operands.push_back(a.value);
            }
        }
        auto bound = bindAssignments(table, names, operands, params);
        if (!bound.ok()) return bound.status();
        values = std::move(*bound);
    }

    QW_RETURN_IF_ERROR(target.beginStatement());
    auto affected = applyWrite(table, st, values, params);
    if (!affected.ok()) {
        (void)target.rollbackStatement();
        return affected.status();
    }
    Status committed = target.commitStatement();
    if (!committed.ok()) {
        (void)target.rollbackStatement();  // the pager may have undone it already
        return committed;
    }
    ResultSet rs;
    rs.rowsAffected = *affected;
    return rs;
}

}  // namespace

Result<Value> bindToColumn(const ColumnInfo& column, const Parameter& parameter)
{
    if (const auto* text = std::get_if<std::string>(&parameter)) return bindText(column, *text);
    const Bytes& bytes = std::get<Bytes>(parameter);
    if (column.type != ColumnType::Binary && column.type != ColumnType::Ole)
        return conversionError(column, "a byte string goes only into a binary column");
    if (column.type == ColumnType::Binary && bytes.size() > column.lengthBytes)
        return conversionError(column, "value longer than " + std::to_string(column.lengthBytes) +
                                           " bytes");
    return Value(bytes);
}

Result<ResultSet> execute(SqlTarget& target, const Statement& statement,
                          std::span<const Parameter> parameters)
{
    if (parameters.size() != static_cast<std::size_t>(statement.parameterCount))
        return Status::invalidArgument("the statement takes " +
                                       std::to_string(statement.parameterCount) + " parameters, " +
                                       std::to_string(parameters.size()) + " given");
    auto table = target.table(statement.table);
    if (!table.ok()) return table.status();
    if (statement.kind == StatementKind::Select || statement.kind == StatementKind::SelectCount)
        return runSelect(**table, statement, parameters);
    return runWrite(target, **table, statement, parameters);
}

Result<ResultSet> execute(SqlTarget& target, std::string_view sql,
                          std::span<const Parameter> parameters)
{
    auto statement = parse(sql);
    if (!statement.ok()) return statement.status();
    return execute(target, *statement, parameters);
}

}  // namespace qw::jet::sql
