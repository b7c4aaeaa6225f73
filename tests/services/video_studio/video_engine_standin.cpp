// Stands in for the engine folder's programs in the suites and the demo: one
// program copied as engine/sd-cli.exe, engine/ffmpeg.exe and the runtime's
// python.exe, which tells its part by its own name. It renders real test
// patterns through Debian's ffmpeg and follows a scenario file (named by
// MAVU_VIDEO_STANDIN_SCENARIO) whose lines "<part>: <directive>" say what to
// print, when to end and how. Every call's arguments and prompt are recorded
// under MAVU_VIDEO_STANDIN_LOG when that is set.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string g_part;
std::vector<std::string> g_args;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string argAfter(const std::string& flag) {
  for (size_t i = 0; i + 1 < g_args.size(); ++i)
    if (g_args[i] == flag) return g_args[i + 1];
  return {};
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

void writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;
    done += static_cast<size_t>(wrote);
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// \n \r \e \t \\ and \xHH in a scenario's text.
std::string unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 'e')
      out += '\x1b';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

// One file per call: the part, then each argument, NUL-separated; and the
// prompt as the program read it.
void record() {
  const std::string log = env("MAVU_VIDEO_STANDIN_LOG");
  if (log.empty()) return;
  ::mkdir(log.c_str(), 0755);
  for (int n = 1;; ++n) {
    const std::string path = log + "/call-" + (n < 10 ? "0" : "") + std::to_string(n);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return;
    }
    std::string bytes = g_part;
    for (const std::string& arg : g_args) bytes += std::string(1, '\0') + arg;
    writeAll(fd, bytes);
    ::close(fd);
    const std::string prompt = argAfter("--prompt-file");
    if (!prompt.empty()) {
      std::ofstream out(path + ".prompt", std::ios::binary);
      out << readFile(prompt);
    }
    std::ofstream pid(log + "/pid-" + g_part, std::ios::trunc);
    pid << ::getpid();
    return;
  }
}

int runFfmpeg(std::vector<std::string> args, bool quiet) {
  args.insert(args.begin(), "ffmpeg");
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (quiet) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
    }
    ::execv("/usr/bin/ffmpeg", argv.data());
    _exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A test pattern of the asked size and length, as the real programs write.
int renderClip() {
  const std::string size = g_part == "ltx" ? "320x192" : argAfter("-W") + "x" + argAfter("-H");
  const std::string frames = g_part == "ltx" ? "9" : argAfter("--video-frames");
  if (g_part == "ltx") {
    return runFfmpeg(
        {"-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=12",
         "-frames:v", frames, "-an", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags",
         "+faststart", argAfter("--output")},
        true);
  }
  return runFfmpeg(
      {"-hide_banner", "-nostdin", "-y", "-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=12",
       "-frames:v", frames, "-c:v", "mjpeg", argAfter("-o")},
      true);
}

void steps(int total) {
  for (int step = 1; step <= total; ++step) {
    writeAll(STDOUT_FILENO, "  |==================>       | " + std::to_string(step) + "/" +
                                std::to_string(total) + " - 0.10s/it\r");
  }
  writeAll(STDOUT_FILENO, "\n");
}

// Runs one directive; returns an exit code to end with, or -1 to go on.
int directive(const std::string& line) {
  const size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (word == "print")
    writeAll(STDOUT_FILENO, unescape(rest));
  else if (word == "eprint")
    writeAll(STDERR_FILENO, unescape(rest));
  else if (word == "pause")
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(rest)));
  else if (word == "steps")
    steps(std::stoi(rest));
  else if (word == "lines") {
    for (int n = 1; n <= std::stoi(rest); ++n)
      writeAll(STDOUT_FILENO, "line " + std::to_string(n) + "\n");
  } else if (word == "flood") {
    // MiB of progress-like lines, as a chatty program writes them.
    std::string block;
    while (block.size() < 64 * 1024)
      block += "  |=========>        | 7/30 - 0.12s/it  some log text\r\n";
    const size_t total = static_cast<size_t>(std::stoll(rest)) * 1024 * 1024;
    for (size_t sent = 0; sent < total; sent += block.size()) writeAll(STDOUT_FILENO, block);
  } else if (word == "clip") {
    const int code = renderClip();
    if (code != 0) return code;
  } else if (word == "exit")
    return std::stoi(rest);
  else if (word == "segv") {
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
  } else if (word == "hang") {
    ::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
  } else if (word == "grandchild") {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGTERM, SIG_IGN);
      for (;;) ::pause();
    }
    const std::string log = env("MAVU_VIDEO_STANDIN_LOG");
    std::ofstream pid(log + "/pid-grandchild", std::ios::trunc);
    pid << child;
  } else if (word == "honour-cancel" || word == "ignore-cancel") {
    // The worker script's loop: it looks for its cancel file between frames.
    const std::string cancel = argAfter("--cancel");
    if (word == "ignore-cancel") ::signal(SIGTERM, SIG_IGN);
    for (;;) {
      if (exists(cancel)) {
        const std::string log = env("MAVU_VIDEO_STANDIN_LOG");
        std::ofstream(log + "/saw-cancel") << "1";
        if (word == "honour-cancel") return 1;
        for (;;) ::pause();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = argv[0];
  const std::string name = self.substr(self.find_last_of('/') + 1);
  g_part = name == "sd-cli.exe" ? "sd" : name == "python.exe" ? "ltx" : "ffmpeg";
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i]);
  record();

  // A script line for this part; without any, the programs do their job.
  std::vector<std::string> script;
  const std::string scenario = env("MAVU_VIDEO_STANDIN_SCENARIO");
  if (!scenario.empty()) {
    std::ifstream in(scenario);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind(g_part + ": ", 0) == 0) script.push_back(line.substr(g_part.size() + 2));
    }
  }
  if (script.empty()) {
    if (g_part == "sd")
      script = {"print MAVU_STAGE=loading\n", "print MAVU_STAGE=generating\n", "steps 12", "clip"};
    if (g_part == "ltx") script = {"print MAVU_STAGE=loading\n", "clip"};
  }
  for (const std::string& line : script) {
    const int code = directive(line);
    if (code >= 0) return code;
  }
  if (g_part == "ffmpeg") {
    const int code = runFfmpeg(g_args, false);
    return code;
  }
  return 0;
}
