#pragma once

#include <string>

namespace engine {

// The value of an Authorization or Proxy-Authorization field for HTTP's Basic
// scheme (RFC 7617): "Basic " and "user:password" in base64.
std::string basicAuthorization(const std::string& user, const std::string& password);

}  // namespace engine
