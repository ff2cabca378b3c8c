#pragma once
// The SMB network as libsmbclient browses it: workgroups and their
// servers, a server's shares, the folders and files of a share. The
// library runs only in the helper processes vorix-smb-list (smblist/), each
// making one call at a time: a server's calls go one after the other to
// its helper, another server's to a helper of its own (at most
// kNetworkHelpersAtMost). A call waits at most the network timeout for a
// server gone quiet, counted from the moment it is asked (its wait for a
// helper included) and started again while the server still sends; a
// call given up or past it ends its helper, so the next call starts at
// once with a fresh one. Any thread may call; a
// window lists on a worker (BrowseForFolder.cpp), so a server slow to
// answer never holds its GUI; the remembered logins are read and
// remembered without waiting for a server.
//
// Objects are named by smb:// URLs: "smb://" (the network), "smb://GROUP"
// (a workgroup or a server: the library tells them apart), "smb://server"
// (its shares), "smb://server/share/folder". A server may carry its port
// ("host:1445").
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/smblist/SmbList.h"

namespace shell {

struct NetworkCredentials {
  std::string user;
  std::string password;
  std::string domain;
};

struct NetworkEntry {
  // The helper's own kinds, so NetworkEntry::Server and the like name them.
  using Kind = smblist::EntryKind;
  using enum smblist::EntryKind;
  Kind kind = File;
  std::string name;  // UTF-8
};

// The URL of a server's share and the names below it, each name escaped.
std::string NetworkUrl(const std::string& server, const std::string& share = {},
                       const std::vector<std::string>& names = {});

// 0 with the entries of a network folder (disk shares only, no "." or
// ".."), or an errno value: EACCES or EPERM when the server wants other
// credentials, ENOENT, ETIMEDOUT, ECONNREFUSED, EHOSTUNREACH, ...
// `login`, when given, is tried in place of what is remembered for the
// server, on a connection of its own.
int ListNetworkFolder(const std::string& url, std::vector<NetworkEntry>& entries,
                      const NetworkCredentials* login = nullptr);
// 0 when the object exists (isFolder tells what it is), else as above.
int StatNetworkObject(const std::string& url, bool& isFolder, const NetworkCredentials* login = nullptr);

// Credentials used for every later connection to the server (with its
// port, ignoring case); cached connections are dropped before the next
// call, which logs in anew. These three never wait for a call to a server.
void RememberNetworkCredentials(const std::string& server, const NetworkCredentials& credentials);
bool HasNetworkCredentials(const std::string& server);
// The credentials remembered for the server; false when there are none.
bool RememberedNetworkCredentials(const std::string& server, NetworkCredentials& credentials);
// Forgets every remembered login and every open connection (after the
// call under way, if any).
void ForgetNetworkCredentials();

// While one lives on a thread, the calls that thread makes to the network
// are not made once `givenUp` answers true: they fail with ECANCELED. A
// listing its window gave up while it waited behind another server's
// never goes to its own server after all.
class NetworkCallsGivenUpWhen {
public:
  explicit NetworkCallsGivenUpWhen(std::function<bool()> givenUp);
  ~NetworkCallsGivenUpWhen();
  NetworkCallsGivenUpWhen(const NetworkCallsGivenUpWhen&) = delete;
  NetworkCallsGivenUpWhen& operator=(const NetworkCallsGivenUpWhen&) = delete;

private:
  std::function<bool()> givenUp_;
  const std::function<bool()>* outer_;
};

// How long a call waits for a server that sends nothing, in milliseconds
// (8000 at start).
void SetNetworkTimeout(int milliseconds);
int NetworkTimeout();

// The helper that makes the calls: `path`, or "" for the one beside the
// program (else the installed one). The helpers running now end.
void SetNetworkHelper(const std::string& path);

// No more helpers run at once: a call to a server while that many serve
// others waits for the first to come free, within its time-out.
inline constexpr size_t kNetworkHelpersAtMost = 4;

// What a failed call's errno value says about the server, sorted in this
// one place for everyone who tells or maps it.
enum class NetworkFailure {
  None,
  LoginRefused,  // EACCES, EPERM: the server wants another login
  NotFound,      // the server answered that the object is not there
  NoAnswer,      // the server (or the network) did not answer in time
  Other,
};
NetworkFailure NetworkFailureOf(int error);

}  // namespace shell
