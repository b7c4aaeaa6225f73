#include "services/gateway/mavu_secure_random.h"

#include <QtCore/QByteArray>

#include <openssl/rand.h>

#include <stdexcept>

QString secureRandomHexId() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes");
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex());
}
