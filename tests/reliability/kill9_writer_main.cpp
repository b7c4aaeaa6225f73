// The writer child of the kill -9 campaign:
//   mavu_kill9_writer <store> <folder> <first generation>
// with the secure store's entries in MAVU_KILL9_SECRETS. Prints "ready" once
// the store is open, then "gen <n>" after each generation has landed, until
// it is killed.
#include <QCoreApplication>

#include <cstdio>
#include <exception>

#include <unistd.h>
#ifdef Q_OS_LINUX
#include <signal.h>
#include <sys/prctl.h>
#endif

#include "gateway/mavu_test_wait.h"
#include "kill9_environment.h"
#include "kill9_store.h"

namespace {

// Straight to the pipe, unbuffered: a line printed is a line the parent gets.
void say(const QByteArray& line) {
  const QByteArray text = line + '\n';
  qsizetype done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.constData() + done, size_t(text.size() - done));
    if (n <= 0) return;
    done += n;
  }
}

// Far beyond any campaign's kill: the loop ends even if nobody kills it.
constexpr int kMostGenerations = 1'000'000;

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_LINUX
  // A parent that dies takes its writer along.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("mavu-tests"));
  QCoreApplication::setApplicationName(QStringLiteral("mavu-kill9"));
  const QStringList arguments = QCoreApplication::arguments();
  bool number = false;
  const int first = arguments.value(3).toInt(&number);
  if (arguments.size() != 4 || !number || first < 1) {
    std::fprintf(stderr, "usage: mavu_kill9_writer <store> <folder> <first generation>\n");
    return 2;
  }
  try {
    Kill9Environment environment(arguments.at(2),
                                 Kill9Environment::decodeSecrets(qgetenv("MAVU_KILL9_SECRETS")));
    std::unique_ptr<Kill9Store> store = Kill9Store::make(arguments.at(1), environment);
    if (!store) {
      std::fprintf(stderr, "no store named %s\n", qPrintable(arguments.at(1)));
      return 2;
    }
    say("ready");
    for (int generation = first; generation < first + kMostGenerations; ++generation) {
      mavuWait(store->write(generation));
      say("gen " + QByteArray::number(generation));
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "writer failed: %s\n", error.what());
    return 3;
  }
  return 0;
}
