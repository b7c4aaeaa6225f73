#pragma once

#include <QtCore/QString>

// 16 bytes of OpenSSL's RAND_bytes as 32 lower-case hexadecimal digits: the
// ids and nonces the service takes (a direct message, a device, a request
// sent once). Throws std::runtime_error when the generator gives none.
QString secureRandomHexId();
// `byteCount` bytes of the same generator in the same form (two digits each).
QString secureRandomHexId(int byteCount);
