/*
 * Rethrows the exception in flight and lets the order of the handlers choose its translation,
 * std::bad_alloc before its base std::exception.
 */
#include "channels/ChannelStoreSupport.h"

#include <exception>
#include <new>

namespace channelstore {

void RethrowInFamily(const char* where) {
  try {
    // With no exception in flight, this would end in std::terminate.
    throw;
  } catch (const CException&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw CLoggingException(where, "insufficient memory.");
  } catch (const std::exception& e) {
    throw CLoggingException(where, "failed. [%s]", e.what());
  } catch (int code) {
    throw CLoggingException(where, "failed with code %d.", code);
  } catch (short code) {
    throw CLoggingException(where, "failed with code %d.", int(code));
  } catch (...) {
    throw CLoggingException(where, "unhandled exception");
  }
}

}  // namespace channelstore
