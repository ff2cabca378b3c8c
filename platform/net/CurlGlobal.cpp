/*
 * Guards libcurl's process-wide set-up and formats hosts for URLs.
 */
#include "platform/net/CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

namespace net {

void CurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string UrlHost(const std::string& host) {
  // A host already in brackets stays unchanged; "::1" becomes "[::1]".
  return host.find(':') != std::string::npos && host.front() != '[' ? "[" + host + "]" : host;
}

}  // namespace net
