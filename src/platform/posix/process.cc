// Parameter words, the break signals, process exit and memory over the
// host process. A break (Ctrl-C, Ctrl-\) is taken at the next platform
// call (signals.cc): the break handler the core registered runs (it closes
// the batch file), the clean-up hooks run (the terminal gets back its mode)
// and the process ends with exit code 255. A second break before that
// point ends the process at once, after the hooks safe in a signal handler.
#include "platform/posix/process.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/dos_services.h"
#include "platform/posix/code_page.h"
#include "platform/posix/drives.h"
#include "platform/posix/signals.h"

namespace {

constexpr uint8_t kExitBreak = 255;
// Shown where a character of a word has no code page 437 form.
constexpr uint8_t kNoCharacter = '?';

std::vector<CommandWord> words;
std::string programPath;
bool programPathKnown = false;
void OnBreakSignal(int) {
  if (BreakPending) {
    RunSignalHooks();
    _exit(kExitBreak);
  }
  BreakPending = 1;
}

void OnEndSignal(int signal) {
  RunSignalHooks();
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Word 0: the program's own path as a DOS path when a drive holds it, else
// its file name, as DOS shows the path of the program it started.
const std::string& ProgramPath() {
  if (!programPathKnown) {
    programPathKnown = true;
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string host = n > 0 ? std::string(buffer, size_t(n)) : std::string();
    if (host.empty() || !DosPathOfHostPath(host, programPath)) {
      std::string name = host.substr(host.rfind('/') + 1);
      if (name.empty()) name = "LUPOR";
      Utf8ToCp437(name, programPath, kNoCharacter);
      for (char& c : programPath)
        if (c >= 'a' && c <= 'z') c = char(c - 32);
    }
  }
  return programPath;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The UTF-8 form of `text` in `charset`; false when it is not valid there.
bool ToUtf8(const std::string& text, const std::string& charset, std::string& out) {
  iconv_t convert = iconv_open("UTF-8", charset.c_str());
  if (convert == iconv_t(-1)) return false;
  out.assign(text.size() * 4, '\0');
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char* to = &out[0];
  size_t toLeft = out.size();
  bool done = iconv(convert, &in, &inLeft, &to, &toLeft) != size_t(-1) && inLeft == 0;
  iconv_close(convert);
  out.resize(out.size() - toLeft);
  return done;
}

// The character set of the locale the environment names, when it is
// neither UTF-8 nor the C locale's ASCII (whose arguments are taken as
// UTF-8); empty otherwise. The process itself stays in the C locale.
std::string ArgumentCharset() {
  std::string charset;
  if (setlocale(LC_CTYPE, "")) {
    const char* name = nl_langinfo(CODESET);
    if (name) charset = name;
    setlocale(LC_CTYPE, "C");
  }
  if (charset == "UTF-8" || charset == "ANSI_X3.4-1968") charset.clear();
  return charset;
}

}  // namespace

std::vector<CommandWord> SplitCommandWords(const std::vector<std::string>& arguments, const std::string& charset) {
  std::vector<CommandWord> out;
  for (const std::string& argument : arguments) {
    size_t i = 0;
    while (i < argument.size()) {
      while (i < argument.size() && IsBlank(argument[i])) ++i;
      size_t start = i;
      while (i < argument.size() && !IsBlank(argument[i])) ++i;
      if (i == start) break;
      std::string text = argument.substr(start, i - start), utf8;
      CommandWord word;
      if (charset.empty()) {
        word.Whole = Utf8ToCp437(text, word.Bytes, kNoCharacter);
      } else if (ToUtf8(text, charset, utf8)) {
        word.Whole = Utf8ToCp437(utf8, word.Bytes, kNoCharacter);
      } else {
        word.Whole = false;
        for (char c : text) word.Bytes += uint8_t(c) < 0x80 ? c : char(kNoCharacter);
      }
      out.push_back(word);
    }
  }
  return out;
}

void SetCommandWords(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  words = SplitCommandWords(arguments, ArgumentCharset());
}

void InstallBreakHandling() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a wait for a key or for input returns, and the break is
  // taken at once.
  action.sa_handler = OnBreakSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGQUIT, &action, nullptr);
  action.sa_handler = OnEndSignal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A pipe whose reader has gone and a file grown past the size limit are
  // write errors that the console and the files report (see console.cc),
  // not signals that end the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void DosSetBreakHandler(BreakHandler handler) { SetBreakHandler(handler); }

uint32_t DosWordCount() {
  CheckBreak();
  return uint32_t(words.size());
}

bool DosWord(uint32_t index, ByteSpan& word) {
  CheckBreak();
  if (index == 0) {
    const std::string& path = ProgramPath();
    word = ByteSpan{reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size())};
    return true;
  }
  if (index > words.size()) {
    word = ByteSpan{nullptr, 0};
    return false;
  }
  const CommandWord& w = words[index - 1];
  word = ByteSpan{reinterpret_cast<const uint8_t*>(w.Bytes.data()), uint32_t(w.Bytes.size())};
  return w.Whole;
}

void DosExit(uint8_t code) { EndProcess(code); }

void* DosAllocate(uint32_t bytes) {
  CheckBreak();
  return malloc(bytes ? bytes : 1);
}
