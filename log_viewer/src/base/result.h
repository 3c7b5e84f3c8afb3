/*
 * Result<T> holds either a T at variant index 0 or an Error at index 1; value() on an error, or
 * error() on a value, throws std::bad_variant_access. Result<void> stores only whether the
 * operation failed and why.
 */
#pragma once
// Result of an operation that can fail: a value, or an Error with its message.
#include <string>
#include <utility>
#include <variant>

struct Error {
    std::string message;
    // HTTP status of a failed request, 0 when the failure had none.
    int status = 0;
    Error() = default;
    explicit Error(std::string m, int s = 0) : message(std::move(m)), status(s) {}
};

template <typename T>
class [[nodiscard]] Result {
public:
    // Both constructors are implicit, so a function can return a plain T or make_error(...)
    // directly.
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    // Called on an rvalue Result, this moves the value out instead of copying it.
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    // failed_ marks the failure, because a default-constructed Error exists on success too.
    Result(Error e) : err_(std::move(e)), failed_(true) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // On success this returns the default Error, with an empty message and status 0.
    const Error& error() const { return err_; }

private:
    Error err_;
    bool failed_ = false;
};

inline Error make_error(std::string message, int status = 0) { return Error(std::move(message), status); }
