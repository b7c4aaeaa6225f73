/*
 * Builds a small certificate chain in memory with OpenSSL and hands it over as Qt objects. A
 * self-signed CA comes first, because the leaf needs its name, key identifier and private key;
 * both are then written as PEM and read back by Qt. A failed check throws, and the smart pointers
 * release what was made so far.
 */
#include "mavu_test_certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

namespace {

// The free function is a template argument, so the deleter holds no state. It must return void,
// which is why BIO uses BIO_free_all and not BIO_free, which returns an int.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

Key makeKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "key");
  return key;
}

// The context tells OpenSSL which certificates to read: "hash" needs the subject's public key, and
// "keyid" copies the issuer's key identifier. Both must be in place before the call.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, "extension");
  // Adds a copy at the end of the list, so the original still has to be freed.
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Without an issuer the certificate names itself as issuer and is signed with its own key. Issuer
// and issuer key belong together: pass both or neither.
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                     bool isCa) {
  Cert cert(X509_new());
  check(cert != nullptr, "x509");
  // Versions count from zero, so 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clears the top bit so that the serial is a positive number: a first byte of 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
  BN_free(number);
  // Starts an hour in the past, so a slightly slow clock still accepts it; it ends 30 days from
  // now.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  if (isCa) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost,DNS:jamendo.localhost");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  // Signing comes last because the signature covers all fields and extensions set above.
  check(X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) > 0, "sign");
  return cert;
}

QByteArray certificatePem(X509* cert) {
  Bio bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert) == 1, "pem");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  // Copies the bytes, since the data pointer belongs to the BIO that is freed on return.
  return QByteArray(data, static_cast<qsizetype>(length));
}

QByteArray keyPem(EVP_PKEY* key) {
  Bio bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase: the key is written as plain PEM, which QSslKey can read without a
  // password.
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key pem");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return QByteArray(data, static_cast<qsizetype>(length));
}

}  // namespace

// Each call makes new keys, so the results of two calls do not trust each other. The CA's private
// key is dropped on return; no further leaf can be signed by it.
MavuTestCertificates MavuTestCertificates::generate(const QString& caName) {
  const QByteArray caCommonName = caName.toUtf8();
  Key caKey = makeKey();
  Cert ca = makeCertificate(caKey.get(), caCommonName.constData(), nullptr, nullptr, true);
  Key leafKey = makeKey();
  Cert leaf = makeCertificate(leafKey.get(), "localhost", ca.get(), caKey.get(), false);

  MavuTestCertificates out;
  out.ca = QSslCertificate(certificatePem(ca.get()), QSsl::Pem);
  out.leaf = QSslCertificate(certificatePem(leaf.get()), QSsl::Pem);
  out.leafKey = QSslKey(keyPem(leafKey.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
  check(!out.ca.isNull() && !out.leaf.isNull() && !out.leafKey.isNull(), "qt import");
  return out;
}
