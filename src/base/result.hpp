#pragma once
// Failures are values: a Result holds either a value or the exact error text shown to the user,
// and, where callers act on it, the kind of failure.

#include <string>
#include <utility>
#include <variant>

namespace pixmoor {

// The failures some caller acts on, named so that no caller has to read the text for it. Every
// other failure is Other; the text alone is what users see.
enum class FailureKind {
    Other,
    // An image needs more memory than a job may hold ("Image too large to decode: ...").
    OverMemoryCap,
    // A file is larger than the reader allows ("File too large (os error 27)", or for an input
    // file larger than its format can need, "File too large to read: ...").
    FileOverLimit,
    // A JPEG has more scans than a decode reads ("JPEG decode: the file has more than 100 scans").
    OverScanLimit,
    // A stop was asked for while the work ran; it ended there, and nothing of it is reported.
    Stopped,
    // The input file holds no bytes at all; its text is the one its format's reader gives
    // ("The image format could not be determined" for the formats told by their first bytes).
    EmptyFile,
};

// The error side of a Result; converts implicitly into any Result<T>.
struct Failure {
    std::string message;
    FailureKind kind = FailureKind::Other;
};

inline Failure fail(std::string message, FailureKind kind = FailureKind::Other) {
    return Failure{std::move(message), kind};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }

    const std::string& error() const { return std::get<1>(state_).message; }
    // Other for a value.
    FailureKind kind() const { return ok() ? FailureKind::Other : std::get<1>(state_).kind; }
    // Passes this failure on, its kind included, as the failure of a Result of another type.
    Failure failure() const { return std::get<1>(state_); }

private:
    std::variant<T, Failure> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failed_(true), failure_(std::move(failure)) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return failure_.message; }
    FailureKind kind() const { return failure_.kind; }
    Failure failure() const { return failure_; }

private:
    bool failed_ = false;
    Failure failure_;
};

}  // namespace pixmoor
