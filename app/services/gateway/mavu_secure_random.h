#pragma once

#include <QtCore/QString>

// 16 bytes of OpenSSL's RAND_bytes as 32 lower-case hexadecimal digits: the
// ids and nonces the service takes (a direct message, a device, a request
// sent once). Throws std::runtime_error when the generator gives none.
QString secureRandomHexId();

// `count` bytes of the same generator as 2 × `count` lower-case hexadecimal
// digits (the assistant's 16-digit job ids). Throws as above.
QString secureRandomHex(int count);
