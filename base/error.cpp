/*
 * Builds chains of errors: wrapping copies the cause's kind and code into the new head, while
 * message and is walk down the causes.
 */
#include "base/error.h"

namespace velmora {

Error::Error(std::string text, ErrorKind kind, int systemCode)
    : text_(std::move(text)), kind_(kind), systemCode_(systemCode) {}

Error Error::wrap(std::string context, Error cause) {
  Error e(std::move(context), cause.kind_, cause.systemCode_);
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string Error::message() const {
  std::string out = text_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    if (!out.empty() && !c->text_.empty()) out += ": ";
    out += c->text_;
  }
  return out;
}

bool Error::is(const Error& sentinel) const {
  for (const Error* c = this; c != nullptr; c = c->cause_.get()) {
    // Text alone decides, so errors of different kinds but equal text match.
    if (c->text_ == sentinel.text_) return true;
  }
  return false;
}

}  // namespace velmora
