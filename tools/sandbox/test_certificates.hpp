#pragma once
// Certificates for the TLS stand-ins, made when a test runs (OpenSSL's API,
// P-256 keys): a test CA and the leaf certificates it issues, or a leaf that
// signs itself. Everything is PEM text.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

// What a TLS server presents: its certificate and the key that goes with it.
struct TlsIdentity {
  std::string certificatePem;
  std::string keyPem;
};

struct LeafOptions {
  std::vector<std::string> names{"localhost"};  // DNS names of the subjectAltName
  // Validity, from now: the default holds a day on either side; a negative
  // end makes a certificate that has expired.
  std::chrono::hours notBefore{-24};
  std::chrono::hours notAfter{24};
};

class TestCa {
 public:
  explicit TestCa(const std::string& commonName);
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, for a client's list of trusted roots.
  std::string CertificatePem() const;
  TlsIdentity Issue(const LeafOptions& options = {}) const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

// A leaf certificate that signs itself (no CA vouches for it).
TlsIdentity SelfSigned(const LeafOptions& options = {});

}  // namespace sandbox
