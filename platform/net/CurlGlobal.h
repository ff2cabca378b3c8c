#pragma once
// What the libcurl clients of this folder share. libcurl's process-wide
// set-up is not safe to run from two threads at once; every client goes
// through this one guard.
#include <string>

namespace net {

void CurlGlobalInit();

// A host as a URL names it: an IPv6 address goes in brackets.
std::string UrlHost(const std::string& host);

}  // namespace net
