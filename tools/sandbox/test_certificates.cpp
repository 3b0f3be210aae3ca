#include "test_certificates.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

namespace sandbox {
namespace {

// Making a certificate only fails when OpenSSL itself is broken: a test
// cannot go on without one.
void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "test certificates: %s failed\n", what);
  std::abort();
}

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key NewKey() {
  Key key(EVP_EC_gen("P-256"));
  Check(key != nullptr, "EVP_EC_gen");
  return key;
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  Check(extension != nullptr && X509_add_ext(cert, extension, -1) == 1, "X509_add_ext");
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `commonName`, signed by `issuerKey` as
// `issuer` (null: by itself).
Cert Make(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
          const LeafOptions& options) {
  Cert cert(X509_new());
  Check(cert != nullptr, "X509_new");
  X509_set_version(cert.get(), 2);
  // A random serial: no two certificates of a test look the same to a client.
  BIGNUM* serial = BN_new();
  Check(serial && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
            BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert.get())) != nullptr,
        "serial");
  BN_free(serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), options.notBefore.count() * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), options.notAfter.count() * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer ? issuer : cert.get();
  AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  if (issuer) AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  if (ca) {
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    std::string names;
    for (const auto& n : options.names) names += (names.empty() ? "DNS:" : ",DNS:") + n;
    AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    if (!names.empty()) AddExtension(cert.get(), signer, NID_subject_alt_name, names);
  }
  Check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "X509_sign");
  return cert;
}

std::string Pem(X509* cert) {
  BIO* out = BIO_new(BIO_s_mem());
  Check(out != nullptr && PEM_write_bio_X509(out, cert) == 1, "PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(out);
  return text;
}

std::string Pem(EVP_PKEY* key) {
  BIO* out = BIO_new(BIO_s_mem());
  Check(out != nullptr && PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(out, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(out);
  return text;
}

}  // namespace

struct TestCa::Parts {
  Key key;
  Cert cert;
};

TestCa::TestCa(const std::string& commonName) : parts_(new Parts) {
  parts_->key = NewKey();
  LeafOptions validity;
  validity.notAfter = std::chrono::hours(24 * 30);
  parts_->cert = Make(parts_->key.get(), commonName, nullptr, nullptr, true, validity);
}

TestCa::~TestCa() = default;

std::string TestCa::CertificatePem() const { return Pem(parts_->cert.get()); }

TlsIdentity TestCa::Issue(const LeafOptions& options) const {
  Key key = NewKey();
  Cert cert = Make(key.get(), options.names.empty() ? "leaf" : options.names.front(), parts_->cert.get(),
                   parts_->key.get(), false, options);
  return {Pem(cert.get()), Pem(key.get())};
}

TlsIdentity SelfSigned(const LeafOptions& options) {
  Key key = NewKey();
  Cert cert = Make(key.get(), options.names.empty() ? "leaf" : options.names.front(), nullptr, nullptr, false, options);
  return {Pem(cert.get()), Pem(key.get())};
}

}  // namespace sandbox
