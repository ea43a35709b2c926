#pragma once
// A locale that translates the system's messages, for tests of code that
// must not read them: a Qt program takes the operator's locale (for
// example LANG=de_DE.UTF-8) for the whole process, so strerror() and every
// library text built on it come out in German there.

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

extern char** environ;

namespace orvexa::test {

// Sets LC_ALL to German. Where the system has no German locale, one is built
// for the test alone from Debian's locale sources (localedef into
// `scratch`, found through LOCPATH). Returns empty when the system's
// messages now differ from the C locale's, else why they do not.
inline std::string use_translating_locale(const std::filesystem::path& scratch) {
  std::setlocale(LC_ALL, "C");
  const std::string english = std::strerror(ECONNREFUSED);
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    const std::filesystem::path dir = scratch / "locales";
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      return "localedef cannot be run (Debian's libc-bin)";
    int status = 0;
    ::waitpid(pid, &status, 0);  // it may warn and still build the locale: setlocale decides
    ::setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8"))
      return "no German locale, and none could be built (Debian's locales package)";
  }
  if (english == std::strerror(ECONNREFUSED))
    return "the system's messages are not translated under de_DE.UTF-8 (Debian's libc-l10n)";
  return {};
}

// Back to the C locale at the end of a scope.
struct CLocaleAtEnd {
  ~CLocaleAtEnd() { std::setlocale(LC_ALL, "C"); }
};

}  // namespace orvexa::test
