#include "services/gateway/mavu_secure_random.h"

#include <QtCore/QByteArray>

#include <openssl/rand.h>

#include <stdexcept>

QString secureRandomHexId() { return secureRandomHex(16); }

QString secureRandomHex(int count) {
  QByteArray bytes(count, Qt::Uninitialized);
  if (count <= 0 || RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
    throw std::runtime_error("no random bytes");
  return QString::fromLatin1(bytes.toHex());
}
