// A writer the own-file suite kills mid-write: saves `size` bytes as `name`
// in `folder`, saying on its output when it starts.
#include <QByteArray>
#include <QString>

#include <cstdio>

#include "services/share/mavu_share_own_file.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const QByteArray bytes(QByteArray(argv[3]).toLongLong(), 'm');
  std::fputs("writing\n", stdout);
  std::fflush(stdout);
  mavuShareWriteOwnFileNow(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), bytes);
  return 0;
}
