/*
 * Fills a buffer from OpenSSL's generator and writes it as hex, so 4 bytes give 8 digits; a count
 * of zero or less throws before the generator is asked.
 */
#include "services/gateway/mavu_secure_random.h"

#include <QtCore/QByteArray>

#include <openssl/rand.h>

#include <stdexcept>

QString secureRandomHexId() { return secureRandomHexId(16); }

QString secureRandomHexId(int byteCount) {
  QByteArray bytes(byteCount, Qt::Uninitialized);
  if (byteCount <= 0 ||
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), byteCount) != 1) {
    throw std::runtime_error("no random bytes");
  }
  return QString::fromLatin1(bytes.toHex());
}
