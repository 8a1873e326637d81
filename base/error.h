#pragma once
// Errors are values. An Error carries a fixed English text, optionally a wrapped cause
// (printed as "text: cause", like Go's %w) and the operating system's code for the log.

#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>

namespace velmora {

// What callers act on; everything else is kOther.
enum class ErrorKind {
  kOther,
  kNotFound,
  kExists,
  kAccessDenied,
  kBusy,
  kTimeout,
  kInvalid,
  kClosed,
  kTemporary
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, ErrorKind kind = ErrorKind::kOther, int systemCode = 0);

  // "context: cause"; the kind and system code of the cause carry through.
  static Error wrap(std::string context, Error cause);

  // Own text, without the cause.
  const std::string& text() const { return text_; }
  // The whole chain, as it is logged and shown.
  std::string message() const;
  ErrorKind kind() const { return kind_; }
  int systemCode() const { return systemCode_; }
  const Error* cause() const { return cause_.get(); }
  // True when this error or any cause has the sentinel's text (Go's errors.Is).
  bool is(const Error& sentinel) const;

 private:
  std::string text_;
  ErrorKind kind_ = ErrorKind::kOther;
  int systemCode_ = 0;
  std::shared_ptr<const Error> cause_;
};

// Results must be looked at: a dropped Result is a dropped error. Where ignoring one is
// right, say so with a (void) cast and a reason.
template <class T>
class [[nodiscard]] Result : public tl::expected<T, Error> {
 public:
  using Base = tl::expected<T, Error>;
  using Base::Base;
  Result() = default;
  // What map() and and_then() return.
  Result(Base b) : Base(std::move(b)) {}  // NOLINT(google-explicit-constructor)
};

class [[nodiscard]] Status : public tl::expected<void, Error> {
 public:
  using Base = tl::expected<void, Error>;
  using Base::Base;
  Status() = default;
  Status(Base b) : Base(std::move(b)) {}  // NOLINT(google-explicit-constructor)
};

inline tl::unexpected<Error> fail(std::string text, ErrorKind kind = ErrorKind::kOther) {
  return tl::unexpected<Error>(Error(std::move(text), kind));
}
inline tl::unexpected<Error> fail(Error e) { return tl::unexpected<Error>(std::move(e)); }
inline tl::unexpected<Error> failWrap(std::string context, Error cause) {
  return tl::unexpected<Error>(Error::wrap(std::move(context), std::move(cause)));
}

}  // namespace velmora
