// Status and Result<T>: how every layer below the windows reports failure. No exceptions cross
// a layer; an OK Status allocates nothing. Result<T> has the shape of std::expected.
// Header-only, standard library only, so jet/ and the reader can use it without linking anything.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace qw {

enum class StatusCode {
    Ok,
    NotFound,
    Corruption,
    IoError,
    InvalidArgument,
    NotSupported,
    WrongPassword,  // the file is a database, but the password does not match
    NotADatabase,   // the bytes are not a Jet 4 file at all
    PermissionDenied,  // an edit of a book whose edit password is not satisfied
};

class [[nodiscard]] Status {
public:
    Status() = default;

    static Status notFound(std::string m) { return {StatusCode::NotFound, std::move(m)}; }
    static Status corruption(std::string m) { return {StatusCode::Corruption, std::move(m)}; }
    static Status ioError(std::string m) { return {StatusCode::IoError, std::move(m)}; }
    static Status invalidArgument(std::string m) { return {StatusCode::InvalidArgument, std::move(m)}; }
    static Status notSupported(std::string m) { return {StatusCode::NotSupported, std::move(m)}; }
    static Status wrongPassword(std::string m) { return {StatusCode::WrongPassword, std::move(m)}; }
    static Status notADatabase(std::string m) { return {StatusCode::NotADatabase, std::move(m)}; }
    static Status permissionDenied(std::string m) { return {StatusCode::PermissionDenied, std::move(m)}; }

    bool ok() const { return m_code == StatusCode::Ok; }
    explicit operator bool() const = delete;  // say ok(); a Status is not a truth value
    StatusCode code() const { return m_code; }
    const std::string& message() const { return m_message; }

    // "Corruption: data page 118: slot 3 past end"
    std::string toString() const
    {
        static const char* const names[] = {"OK", "Not found", "Corruption", "I/O error",
            "Invalid argument", "Not supported", "Wrong password", "Not a database", "Permission denied"};
        std::string s = names[static_cast<int>(m_code)];
        if (!m_message.empty())
            s += ": " + m_message;
        return s;
    }

private:
    Status(StatusCode c, std::string m) : m_code(c), m_message(std::move(m)) {}

    StatusCode m_code = StatusCode::Ok;
    std::string m_message;
};

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}  // NOLINT: implicit on purpose, as std::expected
    Result(Status status) : m_status(std::move(status))  // NOLINT
    {
        assert(!m_status.ok() && "a Result without a value needs a failed Status");
    }

    bool ok() const { return m_value.has_value(); }
    const Status& status() const { return m_status; }

    T& value() & { assert(ok()); return *m_value; }
    const T& value() const& { assert(ok()); return *m_value; }
    T&& value() && { assert(ok()); return std::move(*m_value); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    std::optional<T> m_value;
    Status m_status;
};

}  // namespace qw

// Propagates a failed Status from an expression returning Status.
#define QW_RETURN_IF_ERROR(expr)                      \
    do {                                              \
        ::qw::Status qwStatus_ = (expr);              \
        if (!qwStatus_.ok()) return qwStatus_;      \
    } while (0)
