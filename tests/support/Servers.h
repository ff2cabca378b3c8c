#pragma once
// Real servers on loopback for the network tests: an SMTP server
// (aiosmtpd, with or without AUTH), an FTP server (pyftpdlib, with
// misbehaving variants) and a listener that never greets. Each runs under
// /usr/bin/python3 on a free port it reports on its first output line,
// and is stopped by its process id.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/MailServer.h"

extern char** environ;

namespace nettest {

class PythonServer {
public:
  // A server that has not printed its port within `startDeadline` (a hung
  // interpreter, a script stuck before it listens) is killed and reports
  // port 0, so the test fails at once instead of waiting for CTest's limit.
  PythonServer(const std::string& folder, const std::string& name, const std::string& script,
               std::vector<std::string> args, std::chrono::milliseconds startDeadline = std::chrono::seconds(90)) {
    const std::string path = folder + "/" + name + ".py";
    std::ofstream(path) << script;
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> all = {"/usr/bin/python3", path};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, all[0].c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    const std::string line = ReadFirstLine(out[0], startDeadline);
    close(out[0]);
    port_ = line.empty() ? 0 : std::atoi(line.c_str());
    if (port_ == 0) Stop();
  }
  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;
  ~PythonServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }
  int Port() const { return port_; }

private:
  // Up to the first newline, or what came before the deadline or the end.
  static std::string ReadFirstLine(int fd, std::chrono::milliseconds deadline) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::string line;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return {};
      pollfd p{fd, POLLIN, 0};
      const int ready = poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return {};
      char c;
      const ssize_t n = read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') return line;
      line += c;
    }
  }

  pid_t pid_ = -1;
  int port_ = 0;
};

// argv: inbox folder, then "auth" (AUTH offered in clear), "noauth" or
// "tls" (STARTTLS with the certificate and key given next, and AUTH only
// after it; mail without TLS or login is taken too), or a way to fail:
// "refuse" (every recipient), "cut" (the connection, once the message is
// in), "stall" (no answer to the message) or "quota" (552 to the message);
// or "slow": the message is filed, and its 250 comes three seconds later
// (or as many as the next argument says);
// or "quitstall": the message is filed and confirmed, and QUIT is never
// answered.
// Message n is filed as msg<n>.eml with its envelope (sender, then one
// recipient a line) as msg<n>.env and the login it came with as
// msg<n>.login, before the server answers 250.
constexpr const char* kSmtpScript = R"PY(
import asyncio, os, socket, sys
from aiosmtpd.smtp import SMTP, AuthResult

outdir, mode = sys.argv[1], sys.argv[2]

class Handler:
    count = 0
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == 'refuse':
            return '550 no such user here'
        envelope.rcpt_tos.append(address)
        return '250 OK'
    async def handle_DATA(self, server, session, envelope):
        if mode == 'cut':
            server.transport.close()
            return '421 gone'
        if mode == 'stall':
            await asyncio.sleep(3600)
        if mode == 'quota':
            return '552 5.2.2 mailbox quota exceeded'
        Handler.count += 1
        base = os.path.join(outdir, 'msg%d' % Handler.count)
        data = session.auth_data if session.authenticated else b''
        login = data.decode() if isinstance(data, bytes) else str(data or '')
        for ext, data in (('.login', login.encode()),
                          ('.env', (envelope.mail_from + '\n' + ''.join(r + '\n' for r in envelope.rcpt_tos)).encode()),
                          ('.eml', envelope.original_content)):
            with open(base + ext + '.tmp', 'wb') as f:
                f.write(data)
            os.rename(base + ext + '.tmp', base + ext)
        if mode == 'slow':
            await asyncio.sleep(float(sys.argv[3]) if len(sys.argv) > 3 else 3)
        return '250 OK'
    async def handle_QUIT(self, server, session, envelope):
        if mode == 'quitstall':
            await asyncio.sleep(3600)
        return '221 Bye'

def authenticator(server, session, envelope, mechanism, auth_data):
    ok = auth_data.login == b'alarm' and auth_data.password == b'secret'
    return AuthResult(success=ok, handled=False, auth_data=auth_data.login if ok else None)

def factory():
    if mode == 'tls':
        import ssl
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
        return SMTP(Handler(), hostname='localhost', authenticator=authenticator,
                    tls_context=context, require_starttls=False, auth_require_tls=True)
    if mode == 'auth':
        return SMTP(Handler(), hostname='localhost', authenticator=authenticator,
                    auth_require_tls=False, auth_required=False)
    return SMTP(Handler(), hostname='localhost')

async def main():
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(('127.0.0.1', 0))
    sock.listen(8)
    loop = asyncio.get_running_loop()
    await loop.create_server(factory, sock=sock)
    print(sock.getsockname()[1], flush=True)
    await asyncio.Event().wait()

asyncio.run(main())
)PY";

// argv: root folder, log file, behaviour. Users: Name/pw may do anything,
// ro/pw may only look. Behaviours: "normal"; "cut" closes the session once
// a stored file has passed 64 KiB; "cutonce" does so only to the second
// file stored, once; "drop" ends each session after its second rename (a
// server's limit on a session); "stall" never answers a STOR; "quota"
// refuses each STOR with 552 (the account's quota exceeded); "nospace"
// with 452 (no room left on the server's disk); "full" takes
// 64 KiB of a stored file, then answers 426 and closes the data connection,
// as the server does when its disk fills; "slow" reads stored data 4 KiB at
// a time and at most 8 KiB a second, as a server on a slow line; "tls"
// takes AUTH TLS with the certificate and key given next (and clear
// sessions too), the data connections staying in clear.
constexpr const char* kFtpScript = R"PY(
import logging, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, DTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
if sys.argv[3] == 'tls':
    from pyftpdlib.handlers import TLS_FTPHandler
    # This server's TLS data connections fail their handshake here; it
    # refuses to protect them, as a server may, and the data goes in clear.
    class FTPHandler(TLS_FTPHandler):
        certfile, keyfile = sys.argv[4], sys.argv[5]
        def ftp_PROT(self, line):
            if line.upper() == 'P':
                self.respond('534 Data protection is not offered.')
                return
            return TLS_FTPHandler.ftp_PROT(self, line)

root, log, mode = sys.argv[1], sys.argv[2], sys.argv[3]
logging.basicConfig(filename=log, level=logging.DEBUG, format='%(message)s')
auth = DummyAuthorizer()
auth.add_user('Name', 'pw', root, perm='elradfmwMT')
auth.add_user('ro', 'pw', root, perm='elr')

class CutDTP(DTPHandler):
    done = False
    def handle_read(self):
        DTPHandler.handle_read(self)
        once = mode == 'cutonce' and Handler.received == 1 and not CutDTP.done
        if self.tot_bytes_received > 65536 and mode == 'full':
            self._resp = ('426 No space left on device; transfer aborted.', logging.warning)
            self.close()
        elif self.tot_bytes_received > 65536 and (mode == 'cut' or once):
            CutDTP.done = True
            self.cmd_channel.close()
            self.close()
    handle_read_event = handle_read

class Handler(FTPHandler):
    authorizer = auth
    auth_failed_timeout = 0.05
    received = 0
    renamed = 0
    def ftp_STOR(self, file, mode='w'):
        if sys.argv[3] == 'stall':
            return
        if sys.argv[3] == 'quota':
            self.respond('552 Disk quota exceeded.')
            return
        if sys.argv[3] == 'nospace':
            self.respond('452 Insufficient storage space in system.')
            return
        return FTPHandler.ftp_STOR(self, file, mode)
    def on_file_received(self, file):
        Handler.received += 1
    def ftp_RNTO(self, path):
        result = FTPHandler.ftp_RNTO(self, path)
        self.renamed += 1
        if sys.argv[3] == 'drop' and self.renamed % 2 == 0:
            self.close_when_done()
        return result

class SlowDTP(ThrottledDTPHandler):
    read_limit = 8192
    ac_in_buffer_size = 4096

if mode in ('cut', 'cutonce', 'full'):
    Handler.dtp_handler = CutDTP
if mode == 'slow':
    Handler.dtp_handler = SlowDTP
server = FTPServer(('127.0.0.1', 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// Accepts connections and never says a word; given a file, notes each
// connection in it, so a test can tell how often a client tried.
constexpr const char* kSilentScript = R"PY(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(('127.0.0.1', 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
    if len(sys.argv) > 1:
        with open(sys.argv[1], 'a') as f:
            f.write('connection\n')
)PY";

// Takes each connection and closes it at once, after the greeting given
// as its argument when there is one: a server that turns sessions away.
constexpr const char* kCloseScript = R"PY(
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
s.bind(('127.0.0.1', 0))
s.listen(8)
print(s.getsockname()[1], flush=True)
while True:
    c, _ = s.accept()
    if len(sys.argv) > 1:
        c.sendall(sys.argv[1].encode() + b'\r\n')
    c.close()
)PY";

// A self-signed certificate for 127.0.0.1 and its key, made by openssl in
// `folder`; false when openssl failed.
inline bool MakeCertificate(const std::string& folder, std::string& cert, std::string& key) {
  cert = folder + "/cert.pem";
  key = folder + "/key.pem";
  const std::string make =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 -addext "
      "subjectAltName=IP:127.0.0.1 -keyout '" +
      key + "' -out '" + cert + "' 2>/dev/null";
  return std::system(make.c_str()) == 0;
}

// A loopback port where nothing listens.
inline int ClosedPort() {
  const std::string folder = std::filesystem::temp_directory_path().string();
  const std::string name = "vorix-probe-" + std::to_string(getpid());
  PythonServer probe(
      folder, name, "import socket\ns=socket.socket()\ns.bind(('127.0.0.1',0))\nprint(s.getsockname()[1],flush=True)\n",
      {});
  std::filesystem::remove(folder + "/" + name + ".py");
  return probe.Port();
}

// A loopback port held bound and never listened on, for as long as this
// lives: connections to it are refused, and no server another test starts
// meanwhile can be given it (a port merely found free can be).
class RefusingPort {
public:
  RefusingPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), size) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) == 0)
      port_ = ntohs(a.sin_port);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() {
    if (fd_ >= 0) close(fd_);
  }
  int Port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Bytes that no text conversion would leave alone.
inline std::string Binary(size_t size, unsigned seed) {
  std::string s(size, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = static_cast<char>(x >> 24);
  }
  if (size > 4) s.replace(0, 4, "\r\n.\n");
  return s;
}

// The FTP server in a folder of its own: `root` is what it serves, `log`
// the commands it received; `behaviour` picks one of the script's ways.
struct FtpServer {
  mailtest::TempDir dir;
  std::string root = dir / "root";
  std::string log = dir / "ftpd.log";
  std::unique_ptr<PythonServer> server;
  explicit FtpServer(const std::string& behaviour = "normal", std::vector<std::string> more = {}) {
    std::filesystem::create_directory(root);
    std::vector<std::string> args{root, log, behaviour};
    args.insert(args.end(), more.begin(), more.end());
    server = std::make_unique<PythonServer>(dir.Path(), "ftpd", kFtpScript, args);
  }
  // The commands the server received, one a line.
  std::string Commands() const {
    std::string out;
    std::istringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find("<- ");
      if (at != std::string::npos) out += line.substr(at + 3) + "\n";
    }
    return out;
  }
  // How many received commands begin with `command`.
  int Count(const std::string& command) const {
    const std::string text = ReadFile(log);
    int n = 0;
    for (size_t at = 0; (at = text.find("<- " + command, at)) != std::string::npos; ++at) ++n;
    return n;
  }
};

}  // namespace nettest
