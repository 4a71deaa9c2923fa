// A failed internal check of the image engine or of its channel store.  It
// stands beside the CException family (it derives from std::exception
// only): constructed from the location (a qualified function name such as
// "ScratchObj::SeedFill", or a short operation name) and a message; what()
// answers the message.
#pragma once

#include <exception>
#include <string>

class ie_debuggingException : public std::exception {
public:
  ie_debuggingException(const char* where, const char* message)
      : mMessage(message ? message : ""), mWhere(where ? where : "") {}
  const char* what() const noexcept override { return mMessage.c_str(); }
  const char* where() const noexcept { return mWhere.c_str(); }

private:
  std::string mMessage;
  std::string mWhere;
};

#include <utility>

#include "channels/ChannelStoreSupport.h"

namespace channelstore {

// Runs f, letting out only exceptions of the system's family and
// ie_debuggingException; anything else (std::bad_alloc, bare integers)
// becomes a CLoggingException of `where`.
template <class F>
decltype(auto) InEngineFamily(const char* where, F&& f) {
  try {
    return std::forward<F>(f)();
  } catch (const ie_debuggingException&) {
    throw;
  } catch (...) {
    RethrowInFamily(where);
  }
}

}  // namespace channelstore
