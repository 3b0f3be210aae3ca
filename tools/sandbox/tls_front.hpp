#pragma once
// A TLS listener on a loopback port in front of a plain HTTP server on
// 127.0.0.1: it completes the handshake with the identity it is given, then
// passes the bytes both ways over one connection to the server for each
// connection it accepts. So every peer of that server is reached over a
// real TLS stack. It counts the handshakes that succeed, so that a test sees
// how many TLS connections a client opened.
//
// One thread of its own runs every connection; the destructor stops it,
// waits for it to end and closes every connection.
#include <atomic>
#include <memory>
#include <thread>

#include "test_certificates.hpp"
#include "utils/result.hpp"

namespace sandbox {

struct TlsFrontOptions {
  TlsIdentity identity;
  int targetPort = 0;       // the plain server on 127.0.0.1
  bool onlyOldTls = false;  // offers TLS 1.1 and nothing newer (a peer a client must refuse)
};

class TlsFront {
 public:
  static utils::Result<std::unique_ptr<TlsFront>> Start(const TlsFrontOptions& options);
  ~TlsFront();
  TlsFront(const TlsFront&) = delete;
  TlsFront& operator=(const TlsFront&) = delete;

  int Port() const { return port_; }
  int Handshakes() const { return handshakes_.load(); }
  // Closes every open connection, as a server does with idle ones; returns
  // once they are closed. New connections are accepted as before.
  void CloseConnections();

 private:
  struct Parts;
  TlsFront() = default;

  std::unique_ptr<Parts> parts_;
  int port_ = 0;
  std::atomic<int> handshakes_{0};
  std::thread running_;  // runs the connections until the destructor closes them
};

}  // namespace sandbox
