#include "support/LoopbackServers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr std::string_view kLoopback = "127.0.0.1";

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Port 0 lets the kernel pick a free port, and getsockname reads back the one it chose into
// `port`; any failure closes the socket and throws.
int BindLoopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const int yes = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("bind on 127.0.0.1 failed");
  }
  port = ntohs(address.sin_port);
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // send may take only part of the bytes, so the loop sends the rest; MSG_NOSIGNAL turns a
    // closed peer into a failed send rather than SIGPIPE.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::size_t ContentLength(const RawRequest& request) {
  for (const std::string& line : request.headerLines) {
    // The header name is matched without regard to case; 15 is the length of "content-length:",
    // and strtoull skips the spaces after it. No such header means a body of 0 bytes.
    if (Lower(line).starts_with("content-length:")) {
      return static_cast<std::size_t>(std::strtoull(line.c_str() + 15, nullptr, 10));
    }
  }
  return 0;
}

// Closes its file on every way out of WriteSelfSignedCertificate, throws included.
struct PemFile {
  explicit PemFile(const std::filesystem::path& path) : file(std::fopen(path.c_str(), "wb")) {
    if (!file) throw std::runtime_error("cannot write " + path.string());
  }
  ~PemFile() { std::fclose(file); }
  std::FILE* file;
};

}  // namespace

void WriteSelfSignedCertificate(const std::filesystem::path& certificate,
                                const std::filesystem::path& key) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair(EVP_EC_gen("P-256"), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> x509(X509_new(), X509_free);
  if (!pair || !x509) throw std::runtime_error("OpenSSL cannot make a key or certificate");
  // Version value 2 is X.509 v3; the certificate is valid from an hour before now until a day
  // after.
  X509_set_version(x509.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x509.get()), 1);
  X509_gmtime_adj(X509_getm_notBefore(x509.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x509.get()), 24 * 3600);
  X509_set_pubkey(x509.get(), pair.get());
  X509_NAME* name = X509_get_subject_name(x509.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, which makes the certificate self-signed with its own
  // key.
  X509_set_issuer_name(x509.get(), name);
  if (X509_sign(x509.get(), pair.get(), EVP_sha256()) == 0) {
    throw std::runtime_error("OpenSSL cannot sign the certificate");
  }
  PemFile certificateFile(certificate);
  PemFile keyFile(key);
  if (!PEM_write_X509(certificateFile.file, x509.get()) ||
      !PEM_write_PrivateKey(keyFile.file, pair.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
    throw std::runtime_error("OpenSSL cannot write the PEM files");
  }
}

int UnusedLoopbackPort() {
  int port = 0;
  // The port is bound and released at once, so it is free only as far as nothing takes it
  // afterwards.
  close(BindLoopback(port));
  return port;
}

// ------------------------------------------------------------ cpp-httplib

LoopbackHttpServer::LoopbackHttpServer(Kind kind) : kind_(kind) {
  if (kind == Kind::Http) {
    server_ = std::make_unique<httplib::Server>();
    return;
  }
  // The PEM files live in a directory owned by the server, so they last as long as it does.
  certificateDir_ = std::make_unique<TempDir>();
  const auto certificate = *certificateDir_ / "certificate.pem";
  const auto key = *certificateDir_ / "key.pem";
  WriteSelfSignedCertificate(certificate, key);
  auto secure = std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str());
  if (!secure->is_valid())
    throw std::runtime_error("the HTTPS server does not take its certificate");
  server_ = std::move(secure);
}

LoopbackHttpServer::~LoopbackHttpServer() {
  // stop comes before join, since the serving thread only returns once its loop is stopped.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void LoopbackHttpServer::Start() {
  port_ = server_->bind_to_any_port(std::string(kLoopback));
  if (port_ <= 0) throw std::runtime_error("cpp-httplib cannot bind 127.0.0.1");
  // The socket listens already; requests wait in its queue until the loop runs.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only ends a loop that is running, so the destructor must not come
  // before it.
  for (int waited = 0; !server_->is_running(); ++waited) {
    // 10000 waits of 1 ms give the loop about ten seconds to start.
    if (waited == 10000) throw std::runtime_error("cpp-httplib does not start serving");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LoopbackHttpServer::Url(std::string_view path) const {
  return std::string(kind_ == Kind::Https ? "https://" : "http://") + std::string(kLoopback) + ":" +
         std::to_string(port_) + std::string(path);
}

// ------------------------------------------------------------ raw server

RawRequest ParseRawRequest(const std::string& bytes) {
  RawRequest request;
  // Without a blank line the whole input is the head and the body stays empty. E.g. "GET /
  // HTTP/1.1\r\nHost: x\r\n\r\nhi" gives that request line, the header "Host: x" and the body
  // "hi".
  const auto headEnd = bytes.find("\r\n\r\n");
  const std::string head = bytes.substr(0, headEnd);
  std::size_t start = 0;
  bool first = true;
  // The test is <= so an empty head still yields one empty request line.
  while (start <= head.size()) {
    auto end = head.find("\r\n", start);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(start, end - start);
    if (first) {
      request.requestLine = std::move(line);
      first = false;
    } else {
      request.headerLines.push_back(std::move(line));
    }
    start = end + 2;
  }
  if (headEnd != std::string::npos) request.body = bytes.substr(headEnd + 4);
  return request;
}

std::string RawReply(std::string_view statusLine, const std::vector<std::string>& headerLines,
                     std::string_view body) {
  std::string reply(statusLine);
  reply += "\r\n";
  for (const std::string& line : headerLines) reply += line + "\r\n";
  // Content-Length is always added from the body's size, after the test's own header lines.
  reply += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  reply += body;
  return reply;
}

RawHttpServer::RawHttpServer(Answer answer, std::optional<Trickle> trickle)
    : answer_(std::move(answer)), trickle_(trickle) {
  // The wake pipe's byte is never read, so once written it keeps the read end readable for every
  // poll, those already waiting and any later.
  if (pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listener_ = BindLoopback(port_);
  if (listen(listener_, 16) != 0) throw std::runtime_error("listen failed");
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

RawHttpServer::~RawHttpServer() {
  // The acceptor is joined before the connection threads, so connections_ no longer grows while
  // they are joined; that is also why it needs no lock, as only the acceptor thread adds to it.
  stopping_ = true;
  const char byte = 0;
  [[maybe_unused]] const auto written = write(wake_[1], &byte, 1);
  acceptor_.join();
  for (std::thread& connection : connections_) connection.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::string RawHttpServer::Url(std::string_view path) const {
  return "http://" + std::string(kLoopback) + ":" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> RawHttpServer::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RawRequest RawHttpServer::LastRequest() const {
  std::lock_guard lock(mutex_);
  // The stored raw bytes are parsed anew on each call.
  return requests_.empty() ? RawRequest{} : ParseRawRequest(requests_.back());
}

// True when `fd` has something to read; false once the server is stopping.
bool RawHttpServer::WaitReadable(int fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (!stopping_) {
    if (poll(fds, 2, -1) < 0) return false;
    // The wake end is checked first, so a stopping server returns false even when `fd` has data; a
    // failed poll also ends the wait.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
  return false;
}

void RawHttpServer::AcceptLoop() {
  while (WaitReadable(listener_)) {
    const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop waits again.
    if (connection < 0) continue;
    connections_.emplace_back([this, connection] { Serve(connection); });
  }
}

void RawHttpServer::Serve(int connection) {
  std::string bytes;
  char buffer[65536];
  std::optional<RawRequest> request;
  // Once the header block is in, only its body's length is waited for: a
  // large body is read at the pace it comes.
  std::size_t headEnd = std::string::npos, length = 0;
  while (WaitReadable(connection)) {
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    // The search starts up to 3 bytes back, so a "\r\n\r\n" split across two reads is still found.
    const std::size_t searchFrom = bytes.size() < 3 ? 0 : bytes.size() - 3;
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (headEnd == std::string::npos) {
      headEnd = bytes.find("\r\n\r\n", searchFrom);
      if (headEnd == std::string::npos) continue;
      length = ContentLength(ParseRawRequest(bytes.substr(0, headEnd + 4)));
    }
    // Bytes past the Content-Length stay in `bytes` and so in the parsed body and the stored
    // request.
    if (bytes.size() - (headEnd + 4) < length) continue;
    request = ParseRawRequest(bytes);
    break;
  }
  // A connection that closes before a whole request arrives is neither recorded nor answered.
  if (request) {
    {
      std::lock_guard lock(mutex_);
      // The request is recorded before the answer is sought, so the test sees it even while the
      // answer is withheld.
      requests_.push_back(bytes);
    }
    if (const std::optional<std::string> reply = answer_(*request)) {
      // Shutting down the write side tells the client the reply is complete, and happens only when
      // the whole reply went out.
      if (Send(connection, *reply)) shutdown(connection, SHUT_WR);
    }
    // Silent or done: the connection stays until the client hangs up or the
    // server goes, so nothing unread turns the close into a reset.
    while (WaitReadable(connection) && recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }
  close(connection);
}

bool RawHttpServer::Send(int connection, std::string_view bytes) {
  if (!trickle_) return SendAll(connection, bytes);
  // E.g. atOnce 10 and a 50-byte reply: 10 bytes now, then the other 40 one at a time with a pause
  // before each, about 40 s at the 1000 ms default.
  const std::size_t atOnce = std::min(trickle_->atOnce, bytes.size());
  if (!SendAll(connection, bytes.substr(0, atOnce))) return false;
  for (std::size_t i = atOnce; i < bytes.size(); ++i) {
    // The pause, cut short when the server goes or the client hangs up.
    pollfd fds[2] = {{connection, POLLRDHUP, 0}, {wake_[0], POLLIN, 0}};
    // POLLRDHUP reports the client hanging up; any event on either descriptor, or a poll error,
    // stops the trickle.
    if (poll(fds, 2, static_cast<int>(trickle_->pause.count())) < 0 || fds[0].revents ||
        fds[1].revents)
      return false;
    if (!SendAll(connection, bytes.substr(i, 1))) return false;
  }
  return true;
}
