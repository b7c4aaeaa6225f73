// The OpenSSL functions the program uses (the digests and ciphers of uploads
// and stores, secure random ids, the certificate store given to libcurl),
// defined here so that the program links neither libcrypto nor libssl: each
// forwards to the function of the same name, the library opened by name on
// its first call. The sign-in screen thus maps no OpenSSL; libcurl, opened
// with the first client, brings the same libraries. A function used elsewhere
// and missing here fails the link; add it below.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "base/mavu_forwarded_function.h"

namespace {

// The names carry the ABI number 3, which has to agree with the headers this is compiled against.
constexpr const char* kCrypto = "libcrypto.so.3";
constexpr const char* kSsl = "libssl.so.3";

}  // namespace

extern "C" {

// Parameters keep their header types in order; with C linkage, a differing signature would clash
// with the OpenSSL declaration and not compile.
int BIO_free(BIO* a0) { return MAVU_FORWARD(kCrypto, BIO_free)(a0); }
// The BIO reads the caller's memory without copying it, so that memory must outlive the BIO. A
// length of -1 means a text ended by a zero byte.
BIO* BIO_new_mem_buf(const void* a0, int a1) {
  return MAVU_FORWARD(kCrypto, BIO_new_mem_buf)(a0, a1);
}
// With GCM this carries the nonce length and the tag: the tag is fetched after encryption is
// finalised, and the expected one is set before decryption is finalised.
int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* a0, int a1, int a2, void* a3) {
  return MAVU_FORWARD(kCrypto, EVP_CIPHER_CTX_ctrl)(a0, a1, a2, a3);
}
void EVP_CIPHER_CTX_free(EVP_CIPHER_CTX* a0) { MAVU_FORWARD(kCrypto, EVP_CIPHER_CTX_free)(a0); }
EVP_CIPHER_CTX* EVP_CIPHER_CTX_new() { return MAVU_FORWARD(kCrypto, EVP_CIPHER_CTX_new)(); }
// For GCM the tag is checked here. Plaintext already given out by EVP_DecryptUpdate must be
// discarded unless this returns a positive value.
int EVP_DecryptFinal_ex(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2) {
  return MAVU_FORWARD(kCrypto, EVP_DecryptFinal_ex)(a0, a1, a2);
}
// A null cipher, key or nonce leaves that part as it was, so the cipher can be chosen first, the
// nonce length set next, and the key and nonce given last.
int EVP_DecryptInit_ex(EVP_CIPHER_CTX* a0, const EVP_CIPHER* a1, ENGINE* a2,
                       const unsigned char* a3, const unsigned char* a4) {
  return MAVU_FORWARD(kCrypto, EVP_DecryptInit_ex)(a0, a1, a2, a3, a4);
}
int EVP_DecryptUpdate(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2, const unsigned char* a3,
                      int a4) {
  return MAVU_FORWARD(kCrypto, EVP_DecryptUpdate)(a0, a1, a2, a3, a4);
}
int EVP_Digest(const void* a0, size_t a1, unsigned char* a2, unsigned int* a3, const EVP_MD* a4,
               ENGINE* a5) {
  return MAVU_FORWARD(kCrypto, EVP_Digest)(a0, a1, a2, a3, a4, a5);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* a0, unsigned char* a1, unsigned int* a2) {
  return MAVU_FORWARD(kCrypto, EVP_DigestFinal_ex)(a0, a1, a2);
}
int EVP_DigestInit_ex(EVP_MD_CTX* a0, const EVP_MD* a1, ENGINE* a2) {
  return MAVU_FORWARD(kCrypto, EVP_DigestInit_ex)(a0, a1, a2);
}
int EVP_DigestUpdate(EVP_MD_CTX* a0, const void* a1, size_t a2) {
  return MAVU_FORWARD(kCrypto, EVP_DigestUpdate)(a0, a1, a2);
}
int EVP_EncryptFinal_ex(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2) {
  return MAVU_FORWARD(kCrypto, EVP_EncryptFinal_ex)(a0, a1, a2);
}
int EVP_EncryptInit_ex(EVP_CIPHER_CTX* a0, const EVP_CIPHER* a1, ENGINE* a2,
                       const unsigned char* a3, const unsigned char* a4) {
  return MAVU_FORWARD(kCrypto, EVP_EncryptInit_ex)(a0, a1, a2, a3, a4);
}
int EVP_EncryptUpdate(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2, const unsigned char* a3,
                      int a4) {
  return MAVU_FORWARD(kCrypto, EVP_EncryptUpdate)(a0, a1, a2, a3, a4);
}
void EVP_MD_CTX_free(EVP_MD_CTX* a0) { MAVU_FORWARD(kCrypto, EVP_MD_CTX_free)(a0); }
EVP_MD_CTX* EVP_MD_CTX_new() { return MAVU_FORWARD(kCrypto, EVP_MD_CTX_new)(); }
int EVP_CipherFinal_ex(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2) {
  return MAVU_FORWARD(kCrypto, EVP_CipherFinal_ex)(a0, a1, a2);
}
// The last argument picks the direction: 1 encrypts, 0 decrypts and -1 keeps the earlier choice.
int EVP_CipherInit_ex(EVP_CIPHER_CTX* a0, const EVP_CIPHER* a1, ENGINE* a2, const unsigned char* a3,
                      const unsigned char* a4, int a5) {
  return MAVU_FORWARD(kCrypto, EVP_CipherInit_ex)(a0, a1, a2, a3, a4, a5);
}
int EVP_CipherUpdate(EVP_CIPHER_CTX* a0, unsigned char* a1, int* a2, const unsigned char* a3,
                     int a4) {
  return MAVU_FORWARD(kCrypto, EVP_CipherUpdate)(a0, a1, a2, a3, a4);
}
const EVP_CIPHER* EVP_aes_256_gcm() { return MAVU_FORWARD(kCrypto, EVP_aes_256_gcm)(); }
const EVP_MD* EVP_sha256() { return MAVU_FORWARD(kCrypto, EVP_sha256)(); }
int OPENSSL_sk_num(const OPENSSL_STACK* a0) { return MAVU_FORWARD(kCrypto, OPENSSL_sk_num)(a0); }
// Calls a1 on each element and then frees the stack itself; the typed pop_free wrappers of the
// headers end up here.
void OPENSSL_sk_pop_free(OPENSSL_STACK* a0, OPENSSL_sk_freefunc a1) {
  MAVU_FORWARD(kCrypto, OPENSSL_sk_pop_free)(a0, a1);
}
void* OPENSSL_sk_value(const OPENSSL_STACK* a0, int a1) {
  return MAVU_FORWARD(kCrypto, OPENSSL_sk_value)(a0, a1);
}
// With a null a1 a new stack is made, which the caller frees together with its X509_INFO entries.
STACK_OF(X509_INFO) *
    PEM_X509_INFO_read_bio(BIO* a0, STACK_OF(X509_INFO) * a1, pem_password_cb* a2, void* a3) {
  return MAVU_FORWARD(kCrypto, PEM_X509_INFO_read_bio)(a0, a1, a2, a3);
}
int RAND_bytes(unsigned char* a0, int a1) { return MAVU_FORWARD(kCrypto, RAND_bytes)(a0, a1); }
// The set1 form takes its own reference, so the caller still releases its store with
// X509_STORE_free. This is the one function here that comes from libssl.
void SSL_CTX_set1_cert_store(SSL_CTX* a0, X509_STORE* a1) {
  MAVU_FORWARD(kSsl, SSL_CTX_set1_cert_store)(a0, a1);
}
void X509_INFO_free(X509_INFO* a0) { MAVU_FORWARD(kCrypto, X509_INFO_free)(a0); }
// The store takes its own reference to the certificate, so the X509_INFO it came from can be freed
// afterwards.
int X509_STORE_add_cert(X509_STORE* a0, X509* a1) {
  return MAVU_FORWARD(kCrypto, X509_STORE_add_cert)(a0, a1);
}
void X509_STORE_free(X509_STORE* a0) { MAVU_FORWARD(kCrypto, X509_STORE_free)(a0); }
X509_STORE* X509_STORE_new() { return MAVU_FORWARD(kCrypto, X509_STORE_new)(); }

}  // extern "C"
