// SPDX-License-Identifier: Apache-2.0
// velk-util: the library's text, file, bounds and georeferencing functions at
// the shell. Each subcommand is a thin layer over one library function. The
// program does its own I/O on the descriptors, so that every failed read or
// write is seen and every read is answered before the next one is waited
// for, and it never holds more than one read, or one line of at most
// kLineLimit bytes, of its input. wrap and split give the library such a
// line in pieces (Pieces.hpp), so that their results stay small too.
#include "Pieces.hpp"
#include "StreamInput.hpp"

#include <velk/Bounds.hpp>
#include <velk/Common.hpp>
#include <velk/FileUtils.hpp>
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>
#include <velk/Version.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSuccess = 0;
constexpr int kBadInput = 1;
constexpr int kWrongUsage = 2;

// Each read asks for this much; a pipe or terminal gives less, and whatever
// arrives is processed and written before the next read.
constexpr std::size_t kReadSize = 1 << 20;
// base64 and hexdump hand a read to the library this many bytes at a time
// (a multiple of 3 and of 16): small results come from memory the allocator
// reuses instead of fresh pages.
constexpr std::size_t kSliceSize = 3 * 16 * 1024;
// Output is gathered up to this much between writes.
constexpr std::size_t kOutputBuffer = 1 << 16;
// The longest line the whole-line commands take (16 MiB).
constexpr std::size_t kLineLimit = std::size_t{1} << 24;
// wrap and split hand a line to the library in pieces of about this size, so
// that a line of many short words or lines does not become millions of
// strings at once.
constexpr std::size_t kPieceSize = 1 << 16;

constexpr double kPi = 3.14159265358979323846;

using Args = std::vector<std::string>;

// A read or write that failed, or an input that cannot go on: the command
// stops with this message (after "velk-util: COMMAND: ") and exit status 1.
struct Failure {
  std::string message;
};

std::string systemError(const std::string& name, int error) {
  return name + ": " + std::strerror(error);
}

// ------------------------------------------------------------ output

// Standard output through its descriptor, buffered by the program itself so
// that a failed write is noticed at once.
class Output {
public:
  Output() { m_buffer.reserve(kOutputBuffer); }

  void write(std::string_view text) {
    if (m_buffer.size() + text.size() <= kOutputBuffer) {
      m_buffer.append(text);
      return;
    }
    flush();
    if (text.size() >= kOutputBuffer)
      writeAll(text);
    else
      m_buffer.append(text);
  }
  void put(char c) { write(std::string_view(&c, 1)); }
  void writeLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      write(line);
      put('\n');
    }
  }

  // Writes what is gathered; throws Failure when the write fails.
  void flush() {
    writeAll(m_buffer);
    m_buffer.clear();
  }

private:
  static void writeAll(std::string_view text) {
    while (!text.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
      if (written < 0 && errno == EINTR)
        continue;
      if (written <= 0)
        throw Failure{systemError("standard output", written < 0 ? errno : EIO)};
      text.remove_prefix(static_cast<std::size_t>(written));
    }
  }

  std::string m_buffer;
};

// ------------------------------------------------------------ reporting

// Reports bad input and files that cannot be read on standard error, and
// remembers the exit status they call for. The output of the input before
// goes out first, so that the two streams on one terminal keep their order.
class Report {
public:
  Report(std::string command, Output& out) : m_command(std::move(command)), m_out(out) {}

  void badLine(unsigned long line, const std::string& message) {
    bad("line " + std::to_string(line) + ": " + message);
  }
  void badArgument(unsigned long argument, const std::string& message) {
    bad("argument " + std::to_string(argument) + ": " + message);
  }
  void tooLong(unsigned long line) {
    badLine(line, "longer than " + std::to_string(kLineLimit) + " bytes");
  }
  // A file or directory the system refused, with its reason.
  void badFile(const std::string& name, int error) { bad(systemError(name, error)); }
  void bad(const std::string& message) {
    m_out.flush();
    std::cerr << "velk-util: " << m_command << ": " << message << std::endl;
    m_status = kBadInput;
  }
  int status() const { return m_status; }

private:
  std::string m_command;
  Output& m_out;
  int m_status = kSuccess;
};

// ------------------------------------------------------------ input

// The FILE operands, read one after the other as one input, as cat joins
// them: "-" is standard input, any other name the file of that name,
// whatever it is called. A file that cannot be opened or read is reported
// and passed over.
class Inputs {
public:
  // No names is standard input.
  Inputs(Args names, Report& report) : m_names(std::move(names)), m_report(report) {
    if (m_names.empty())
      m_names.emplace_back("-");
  }
  ~Inputs() { close(); }
  Inputs(const Inputs&) = delete;
  Inputs& operator=(const Inputs&) = delete;

  // Reads what is there, up to `size` bytes; 0 at the end of the last file.
  std::size_t read(char* buffer, std::size_t size) {
    while (open())
      if (const std::size_t got = readOpen(buffer, size))
        return got;
    return 0;
  }

  // Passes over the first `count` bytes, seeking in regular files and
  // reading through anything else. Returns how many there were, less than
  // `count` only when the input ended first.
  std::uint64_t skip(std::uint64_t count) {
    std::uint64_t skipped = 0;
    std::vector<char> buffer;
    while (skipped < count && open()) {
      struct stat info {};
      const off_t at = ::fstat(m_fd, &info) == 0 && S_ISREG(info.st_mode)
                           ? ::lseek(m_fd, 0, SEEK_CUR)
                           : off_t{-1};
      if (at >= 0) {
        const auto left = static_cast<std::uint64_t>(std::max<off_t>(info.st_size - at, 0));
        const std::uint64_t step = std::min(left, count - skipped);
        if (::lseek(m_fd, static_cast<off_t>(step), SEEK_CUR) >= 0) {
          skipped += step;
          if (step == left)
            close();
          continue;
        }
      }
      buffer.resize(kReadSize);
      const auto want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), count - skipped));
      skipped += readOpen(buffer.data(), want);
    }
    return skipped;
  }

private:
  // Makes the next file that opens the current one; false when none is left.
  bool open() {
    while (m_fd < 0 && m_next < m_names.size()) {
      const std::string& name = m_names[m_next++];
      if (name == "-") {
        m_name = "standard input";
        m_fd = STDIN_FILENO;
        break;
      }
      m_name = name;
      do
        m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      while (m_fd < 0 && errno == EINTR);
      if (m_fd < 0)
        m_report.badFile(name, errno);
    }
    return m_fd >= 0;
  }

  // One read of the current file, which is closed at its end or on an error
  // (0 then).
  std::size_t readOpen(char* buffer, std::size_t size) {
    while (true) {
      const ssize_t got = ::read(m_fd, buffer, size);
      if (got > 0)
        return static_cast<std::size_t>(got);
      if (got < 0 && errno == EINTR)
        continue;
      if (got < 0)
        m_report.badFile(m_name, errno);
      close();
      return 0;
    }
  }

  void close() {
    if (m_fd > STDIN_FILENO)
      ::close(m_fd);
    m_fd = -1;
  }

  Args m_names;
  Report& m_report;
  std::size_t m_next = 0;
  std::string m_name;
  int m_fd = -1;
};

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

// Reads `input` to its end, or for `limit` bytes, handing each read to
// `chunk` and writing the output after each, so that nothing waits for more
// input than it needs.
template <typename Chunk>
void pump(Inputs& input, Output& out, Chunk&& chunk, std::uint64_t limit = kNoLimit) {
  std::vector<char> buffer(kReadSize);
  while (limit > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit));
    const std::size_t n = input.read(buffer.data(), want);
    if (n == 0)
      break;
    limit -= n;
    chunk(std::string_view(buffer.data(), n));
    out.flush();
  }
}

// Reads `input` to its end (or for `limit` bytes) in whole units of `unit`
// bytes: `emit` gets every complete unit as soon as its bytes have arrived,
// and the bytes of a unit not yet complete are held back (less than `unit`
// of them) and handed over last, at the end of the input.
template <typename Emit>
void pumpUnits(Inputs& input, Output& out, std::size_t unit, Emit&& emit,
               std::uint64_t limit = kNoLimit) {
  std::string partial;
  const auto chunk = [&](std::string_view data) {
    if (!partial.empty()) {
      const std::size_t missing = std::min(unit - partial.size(), data.size());
      partial.append(data.substr(0, missing));
      data.remove_prefix(missing);
      if (partial.size() < unit)
        return;
      emit(partial.data(), partial.size());
    }
    const std::size_t whole = data.size() / unit * unit;
    emit(data.data(), whole);
    partial.assign(data.substr(whole));
  };
  pump(input, out, chunk, limit);
  emit(partial.data(), partial.size());
}

// Reads the whole lines of `input`, calling line(text, number) for each, and
// tooLong(number) for each over-long one.
template <typename Line, typename TooLong>
void forEachLine(Inputs& input, Output& out, Line&& line, TooLong&& tooLong) {
  velk::cli::LineGatherer lines(kLineLimit);
  pump(input, out, [&](std::string_view data) { lines.feed(data, line, tooLong); });
  lines.finish(line, tooLong);
}

// The same, reporting the over-long lines by their number.
template <typename Line> void forEachLine(Inputs& input, Output& out, Report& report, Line&& line) {
  forEachLine(input, out, line, [&](unsigned long number) { report.tooLong(number); });
}

// ------------------------------------------------------------ usage

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  const char* details; // the options and what is read, for COMMAND --help
  int (*run)(const Args& args, Output& out);
};

extern const std::array<Command, 11> kCommands;

void printUsage(std::ostream& out, const Command& command) {
  out << "usage: velk-util " << command.usage << '\n';
}

void printCommandHelp(std::ostream& out, const Command& command) {
  printUsage(out, command);
  out << command.summary << '\n' << command.details;
}

void printHelp(std::ostream& out) {
  out << "usage: velk-util COMMAND [OPTION...] [ARG...]\n"
         "       velk-util COMMAND --help\n"
         "       velk-util --version\n\n"
         "commands:\n";
  for (const Command& command : kCommands)
    out << "  " << command.usage << "\n      " << command.summary << '\n';
  out << "\nA FILE absent or \"-\" is standard input; any other FILE is the file of that\n"
         "name. Several FILEs are read one after the other as one input, as cat joins\n"
         "them; one that cannot be read is reported and the others are still read.\n"
         "An option with a value is given as -w5, -w 5, --width=5 or --width 5; \"--\"\n"
         "ends the options, and --help anywhere before it prints the command's usage.\n"
         "bounds, split, wrap, georef and extent take lines of at most "
      << kLineLimit << " bytes\n(16 MiB): a longer line is reported as \"line N: longer than "
      << kLineLimit
      << " bytes\"\n"
         "and skipped. Output is written as soon as the input that makes it has arrived.\n"
         "extent reads each FILE on its own, and names it with the line in a message.\n\n"
         "exit status: 0 success, 1 bad input or a failed read or write, 2 wrong usage\n";
}

int wrongUsage(const Command& command, const std::string& why) {
  std::cerr << "velk-util: " << command.name << ": " << why << '\n';
  printUsage(std::cerr, command);
  return kWrongUsage;
}

const Command& command(std::string_view name) {
  for (const Command& c : kCommands)
    if (name == c.name)
      return c;
  return kCommands.front();
}

// ------------------------------------------------------------ options

struct Option {
  const char* shortName; // "-w", or null
  const char* longName;  // "--width"
  bool takesValue;
};

// The options given (by long name, each with its value) and the operands.
struct Parsed {
  std::vector<std::pair<std::string, std::string>> options;
  Args operands;

  // The value of the last `option` given, or null.
  const std::string* value(std::string_view option) const {
    const std::string* found = nullptr;
    for (const auto& [name, value] : options)
      if (name == option)
        found = &value;
    return found;
  }
  bool has(std::string_view option) const { return value(option) != nullptr; }
};

// Splits args into options and operands: "-w5", "-w 5", "--width=5" and
// "--width 5" alike, "--" ending the options. Returns nullopt after
// reporting wrong usage.
std::optional<Parsed> parseArgs(const Command& cmd, const Args& args,
                                std::initializer_list<Option> known) {
  Parsed parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const bool isLong = arg[1] == '-';
    const std::size_t nameEnd = isLong ? std::min(arg.find('='), arg.size()) : 2;
    const std::string name = arg.substr(0, nameEnd);
    const Option* option = nullptr;
    for (const Option& o : known)
      if (name == (isLong ? o.longName : (o.shortName ? o.shortName : "")))
        option = &o;
    if (!option || (!option->takesValue && nameEnd < arg.size())) {
      wrongUsage(cmd, "unknown option " + arg);
      return std::nullopt;
    }
    std::string value;
    if (option->takesValue) {
      if (nameEnd < arg.size()) {
        value = arg.substr(nameEnd + (isLong ? 1 : 0));
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        wrongUsage(cmd, "option " + name + " needs a value");
        return std::nullopt;
      }
    }
    parsed.options.emplace_back(option->longName, value);
  }
  return parsed;
}

// ------------------------------------------------------------ numbers

// The "C" locale as a handle, so that numbers read the same whatever locale
// the process runs in.
class CLocale {
public:
  CLocale() : m_locale(::newlocale(LC_ALL_MASK, "C", locale_t{})) {
    if (!m_locale)
      throw std::bad_alloc();
  }
  ~CLocale() { ::freelocale(m_locale); }
  CLocale(const CLocale&) = delete;
  CLocale& operator=(const CLocale&) = delete;
  locale_t get() const { return m_locale; }

private:
  locale_t m_locale;
};

// Parses a decimal number (as "1.5", "-2e3", "inf" or "nan") that fills
// `text` apart from surrounding whitespace.
std::optional<double> parseNumber(std::string text, const CLocale& c) {
  velk::Utils::trimLeading(text);
  velk::Utils::trimTrailing(text);
  // strtod also reads hexadecimal and a leading '+', which are not taken.
  if (text.empty() || text[0] == '+' || text.find_first_of("xX") != std::string::npos)
    return std::nullopt;
  char* end = nullptr;
  const double value = ::strtod_l(text.c_str(), &end, c.get());
  if (end != text.c_str() + text.size())
    return std::nullopt;
  return value;
}

// Parses `count` comma-separated numbers.
std::optional<std::vector<double>> parseNumbers(const std::string& text, std::size_t count,
                                                const CLocale& c) {
  std::vector<double> values;
  std::size_t start = 0;
  while (values.size() <= count) {
    const std::size_t comma = text.find(',', start);
    const auto value =
        parseNumber(text.substr(start, comma == std::string::npos ? comma : comma - start), c);
    if (!value)
      return std::nullopt;
    values.push_back(*value);
    if (comma == std::string::npos)
      break;
    start = comma + 1;
  }
  if (values.size() != count)
    return std::nullopt;
  return values;
}

std::optional<unsigned long> parseCount(const std::string& text) {
  unsigned long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty())
    return std::nullopt;
  return value;
}

// A byte count: digits, optionally followed by K, M or G (1024, 1024^2,
// 1024^3; the lower-case letters as well).
std::optional<std::uint64_t> parseSize(std::string text) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    const char* units = "KkMmGg";
    if (const char* u = std::strchr(units, text.back()); u && *u) {
      unit = std::uint64_t{1} << (10 * (1 + (u - units) / 2));
      text.pop_back();
    }
  }
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() || value > kNoLimit / unit)
    return std::nullopt;
  return value * unit;
}

// ------------------------------------------------------------ commands

int runBounds(const Args& args, Output& out) {
  const Command& cmd = command("bounds");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  Report report(cmd.name, out);
  // Reports through `bad` what is wrong with one text: a box and nothing
  // after it but whitespace.
  const auto boundsText = [&](const std::string& text, auto&& bad) {
    velk::Bounds bounds;
    unsigned long end = 0;
    try {
      bounds.parse(text, end);
    } catch (const velk::Bounds::error& e) {
      bad(e.what());
      return;
    }
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(),
                     velk::cli::isLibraryWhitespace)) {
      bad("text after the box");
      return;
    }
    std::ostringstream printed;
    printed << bounds << '\n';
    out.write(printed.str());
  };
  if (!parsed->operands.empty()) {
    for (std::size_t i = 0; i < parsed->operands.size(); ++i)
      boundsText(parsed->operands[i],
                 [&](const std::string& why) { report.badArgument(i + 1, why); });
    return report.status();
  }
  Inputs input({}, report);
  forEachLine(input, out, report, [&](const std::string& text, unsigned long number) {
    boundsText(text, [&](const std::string& why) { report.badLine(number, why); });
  });
  return report.status();
}

// Breaks encoded text into lines of `columns` characters (none for 0) as it
// is written, as coreutils base64 -w does: a newline after each full line,
// and after a last partial one.
class LineBreaker {
public:
  explicit LineBreaker(unsigned long columns) : m_columns(columns) {}

  void write(Output& out, std::string_view text) {
    if (m_columns == 0) {
      out.write(text);
      return;
    }
    m_broken.resize(text.size() + text.size() / m_columns + 1);
    char* to = m_broken.data();
    while (!text.empty()) {
      const std::size_t take = std::min<std::size_t>(m_columns - m_column, text.size());
      std::memcpy(to, text.data(), take);
      to += take;
      text.remove_prefix(take);
      m_column += take;
      if (m_column == m_columns) {
        *to++ = '\n';
        m_column = 0;
      }
    }
    out.write(std::string_view(m_broken.data(), static_cast<std::size_t>(to - m_broken.data())));
  }

  void finish(Output& out) {
    if (m_column != 0)
      out.put('\n');
    m_column = 0;
  }

private:
  unsigned long m_columns;
  unsigned long m_column = 0;
  std::vector<char> m_broken; // grown, never shrunk, and never cleared
};

// Encodes each read as it arrives, holding back only the bytes of a group
// not yet complete.
void encodeBase64(Inputs& input, Output& out, unsigned long columns) {
  LineBreaker lines(columns);
  const auto encode = [&](const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kSliceSize) {
      const std::size_t slice = std::min(kSliceSize, size - at);
      lines.write(out,
                  velk::Utils::base64_encode(reinterpret_cast<const unsigned char*>(bytes + at),
                                             static_cast<unsigned long>(slice)));
    }
  };
  pumpUnits(input, out, 3, encode); // a Base64 group is three bytes
  lines.finish(out);
}

void decodeBase64(Inputs& input, Output& out, bool ignoreGarbage) {
  velk::cli::Base64StreamDecoder decoder(ignoreGarbage);
  std::string bytes;
  const auto invalid = [&] {
    out.write(bytes);
    out.flush();
    throw Failure{"invalid input"};
  };
  pump(input, out, [&](std::string_view data) {
    bytes.clear();
    if (!decoder.feed(data, bytes))
      invalid();
    out.write(bytes);
  });
  bytes.clear();
  if (!decoder.finish(bytes))
    invalid();
  out.write(bytes);
}

int runBase64(const Args& args, Output& out) {
  const Command& cmd = command("base64");
  const auto parsed = parseArgs(
      cmd, args,
      {{"-d", "--decode", false}, {"-i", "--ignore-garbage", false}, {"-w", "--wrap", true}});
  if (!parsed)
    return kWrongUsage;
  unsigned long columns = 76;
  if (const std::string* w = parsed->value("--wrap")) {
    const auto value = parseCount(*w);
    if (!value)
      return wrongUsage(cmd, "COLS must be a whole number");
    columns = *value;
  }
  Report report(cmd.name, out);
  Inputs input(parsed->operands, report);
  if (parsed->has("--decode"))
    decodeBase64(input, out, parsed->has("--ignore-garbage"));
  else
    encodeBase64(input, out, columns);
  return report.status();
}

int runHexdump(const Args& args, Output& out) {
  const Command& cmd = command("hexdump");
  const auto parsed = parseArgs(cmd, args, {{"-s", "--skip", true}, {"-n", "--length", true}});
  if (!parsed)
    return kWrongUsage;
  std::uint64_t skip = 0;
  std::uint64_t length = kNoLimit;
  if (const std::string* s = parsed->value("--skip")) {
    const auto value = parseSize(*s);
    if (!value)
      return wrongUsage(cmd, "OFFSET must be a whole number, with K, M or G or none");
    skip = *value;
  }
  if (const std::string* n = parsed->value("--length")) {
    const auto value = parseSize(*n);
    if (!value)
      return wrongUsage(cmd, "LENGTH must be a whole number, with K, M or G or none");
    length = *value;
  }
  Report report(cmd.name, out);
  Inputs input(parsed->operands, report);
  // The offsets count from the start of the input, in 64 bits, so that a
  // dump past 4 GiB (or one that seeks there) goes on with more digits.
  std::uint64_t offset = input.skip(skip);
  const auto dump = [&](const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kSliceSize) {
      const std::size_t slice = std::min(kSliceSize, size - at);
      out.write(velk::Utils::hexDump64(bytes + at, slice, offset));
      offset += slice;
    }
  };
  pumpUnits(input, out, 16, dump, length); // a dump line is sixteen bytes
  return report.status();
}

int runEscape(const Args& args, Output& out) {
  const Command& cmd = command("escape");
  const auto parsed =
      parseArgs(cmd, args, {{nullptr, "--json", false}, {nullptr, "--nonprinting", false}});
  if (!parsed)
    return kWrongUsage;
  const bool json = parsed->has("--json");
  if (json == parsed->has("--nonprinting"))
    return wrongUsage(cmd, "give exactly one of --json and --nonprinting");
  Report report(cmd.name, out);
  Inputs input(parsed->operands, report);
  // Both escapes work byte by byte, so a line of any length is escaped in
  // pieces, each as it arrives.
  velk::cli::LineSplitter lines;
  std::string text;
  const auto piece = [&](std::string_view bytes, bool lineEnds) {
    if (!bytes.empty()) {
      text.assign(bytes);
      out.write(json ? velk::Utils::escapeJSON(text) : velk::Utils::escapeNonprinting(text));
    }
    if (lineEnds)
      out.put('\n');
  };
  pump(input, out, [&](std::string_view data) { lines.feed(data, piece); });
  lines.finish(piece);
  return report.status();
}

// The column count of the terminal on standard output, or 80 when standard
// output is no terminal or the terminal gives no width.
unsigned long outputWidth() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 80;
  return size.ws_col;
}

int runWrap(const Args& args, Output& out) {
  const Command& cmd = command("wrap");
  const auto parsed =
      parseArgs(cmd, args,
                {{"-w", "--width", true}, {nullptr, "--first", true}, {nullptr, "--slice", false}});
  if (!parsed)
    return kWrongUsage;
  unsigned long width = outputWidth();
  if (const std::string* w = parsed->value("--width")) {
    const auto value = parseCount(*w);
    if (!value)
      return wrongUsage(cmd, "WIDTH must be a whole number");
    width = *value;
  }
  unsigned long first = 0;
  if (const std::string* f = parsed->value("--first")) {
    const auto value = parseCount(*f);
    if (!value)
      return wrongUsage(cmd, "N must be a whole number");
    first = *value;
  }
  const bool slice = parsed->has("--slice");
  Report report(cmd.name, out);
  Inputs input(parsed->operands, report);
  forEachLine(input, out, report, [&](const std::string& paragraph, unsigned long) {
    const bool any = velk::cli::wrapInPieces(paragraph, width, first, slice, kPieceSize,
                                             [&](std::string_view bytes) { out.write(bytes); });
    // An empty (or blank) line stays a line: paragraph breaks survive.
    if (!any)
      out.put('\n');
  });
  return report.status();
}

int runSplit(const Args& args, Output& out) {
  const Command& cmd = command("split");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.size() > 1)
    return wrongUsage(cmd, "at most one TEXT (quote it)");
  const auto writeWords = [&](const std::vector<std::string>& words) { out.writeLines(words); };
  if (!parsed->operands.empty()) {
    velk::cli::splitInPieces(parsed->operands.front(), kPieceSize, writeWords);
    return kSuccess;
  }
  Report report(cmd.name, out);
  Inputs input({}, report);
  forEachLine(input, out, report, [&](const std::string& line, unsigned long) {
    velk::cli::splitInPieces(line, kPieceSize, writeWords);
  });
  return report.status();
}

// Writes `names` sorted by their bytes, as LC_ALL=C ls lists them, each
// ended by `end`.
void writeNames(Output& out, std::vector<std::string> names, char end) {
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    out.write(name);
    out.put(end);
  }
}

int runGlob(const Args& args, Output& out) {
  const Command& cmd = command("glob");
  const auto parsed = parseArgs(cmd, args, {{"-0", "--null", false}});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.empty())
    return wrongUsage(cmd, "no PATTERN");
  const char end = parsed->has("--null") ? '\0' : '\n';
  Report report(cmd.name, out);
  for (const std::string& pattern : parsed->operands) {
    try {
      writeNames(out, velk::FileUtils::glob(pattern), end);
    } catch (const velk::velk_error& e) {
      report.bad(pattern + ": " + e.what());
    }
  }
  return report.status();
}

int runLs(const Args& args, Output& out) {
  const Command& cmd = command("ls");
  const auto parsed = parseArgs(cmd, args, {{"-0", "--null", false}});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.size() != 1)
    return wrongUsage(cmd, "exactly one DIR");
  Report report(cmd.name, out);
  const std::string& dir = parsed->operands.front();
  // The library lists nothing for a directory it cannot read, without a
  // reason: the system gives it here.
  DIR* opened = ::opendir(dir.c_str());
  if (!opened) {
    report.badFile(dir, errno);
    return report.status();
  }
  ::closedir(opened);
  writeNames(out, velk::FileUtils::directoryList(dir), parsed->has("--null") ? '\0' : '\n');
  return report.status();
}

std::optional<velk::georeference::RotationMatrix> parseMatrix(const std::string& text,
                                                              const CLocale& c) {
  const auto m = parseNumbers(text, 9, c);
  if (!m)
    return std::nullopt;
  const std::vector<double>& v = *m;
  return velk::georeference::RotationMatrix{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

std::string formatPoint(double x, double y, double z) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g\n", x, y, z);
  return text;
}

int runGeoref(const Args& args, Output& out) {
  const Command& cmd = command("georef");
  const auto parsed = parseArgs(
      cmd, args,
      {{nullptr, "--boresight", true}, {nullptr, "--imu", true}, {nullptr, "--degrees", false}});
  if (!parsed)
    return kWrongUsage;
  const std::string* boresightText = parsed->value("--boresight");
  const std::string* imuText = parsed->value("--imu");
  if (!boresightText || !imuText)
    return wrongUsage(cmd, "both --boresight and --imu are needed");
  const CLocale c;
  const auto boresight = parseMatrix(*boresightText, c);
  const auto imu = parseMatrix(*imuText, c);
  if (!boresight || !imu)
    return wrongUsage(cmd, "a matrix is nine comma-separated numbers, row by row");

  const bool degrees = parsed->has("--degrees");
  const double toRadians = degrees ? kPi / 180.0 : 1.0;
  const double fromRadians = degrees ? 180.0 / kPi : 1.0;
  Report report(cmd.name, out);
  Inputs input(parsed->operands, report);
  forEachLine(input, out, report, [&](const std::string& line, unsigned long number) {
    const auto fields = parseNumbers(line, 5, c);
    if (!fields) {
      report.badLine(number, "expected range,scanAngle,lon,lat,height");
      return;
    }
    const std::vector<double>& f = *fields;
    const velk::georeference::Xyz origin{f[2] * toRadians, f[3] * toRadians, f[4]};
    const velk::georeference::Xyz point =
        velk::georeference::georeferenceWgs84(f[0], f[1] * toRadians, *boresight, *imu, origin);
    out.write(formatPoint(point.X * fromRadians, point.Y * fromRadians, point.Z));
  });
  return report.status();
}

// One line of extent's input, as numbers: "x y" or "x y z" in the C locale's
// form (as parseNumber takes them), any blanks around them, and from a '#'
// on a comment. `count` is 0 for a line with no numbers; `error` says what
// is wrong with a malformed one.
struct PointLine {
  double xyz[3] = {};
  std::size_t count = 0;
  std::string error;
};

PointLine parsePointLine(const std::string& line, const CLocale& c) {
  PointLine point;
  const std::string_view text = std::string_view(line).substr(0, line.find('#'));
  std::size_t at = 0;
  std::size_t numbers = 0;
  while (true) {
    while (at < text.size() && velk::cli::isLibraryWhitespace(text[at]))
      ++at;
    if (at == text.size())
      break;
    std::size_t end = at;
    while (end < text.size() && !velk::cli::isLibraryWhitespace(text[end]))
      ++end;
    const std::string token(text.substr(at, end - at));
    const auto value = parseNumber(token, c);
    if (!value) {
      point.error = "not a number: " + token;
      return point;
    }
    if (numbers < 3)
      point.xyz[numbers] = *value;
    ++numbers;
    at = end;
  }
  if (numbers == 1 || numbers > 3)
    point.error = "expected 2 or 3 numbers, not " + std::to_string(numbers);
  else
    point.count = numbers;
  return point;
}

// The box of points that arrive one at a time, grown a block of them at a
// time through the library's bulk growth. The first point fixes whether the
// box is 2-D or 3-D.
class Extent {
public:
  // 0 before the first point, then 2 or 3.
  std::size_t dimensions() const { return m_dimensions; }

  void add(const double* xyz, std::size_t count) {
    m_dimensions = count;
    m_coordinates.insert(m_coordinates.end(), xyz, xyz + count);
    if (m_coordinates.size() >= kBlock * count)
      growByBlock();
  }

  const velk::Bounds& bounds() {
    growByBlock();
    return m_bounds;
  }

private:
  static constexpr std::size_t kBlock = 4096; // points

  void growByBlock() {
    if (m_dimensions == 2)
      m_bounds.growXY(m_coordinates.data(), m_coordinates.size() / 2);
    else if (m_dimensions == 3)
      m_bounds.growXYZ(m_coordinates.data(), m_coordinates.size() / 3);
    m_coordinates.clear();
  }

  velk::Bounds m_bounds;
  std::vector<double> m_coordinates;
  std::size_t m_dimensions = 0;
};

int runExtent(const Args& args, Output& out) {
  const Command& cmd = command("extent");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  Report report(cmd.name, out);
  const CLocale c;
  Extent extent;
  Args names = parsed->operands;
  if (names.empty())
    names.emplace_back("-");
  // One file at a time, so that a message names the file and its line.
  for (const std::string& name : names) {
    const std::string shown = name == "-" ? "standard input" : name;
    const auto bad = [&](unsigned long number, const std::string& why) {
      report.bad(shown + ":" + std::to_string(number) + ": " + why);
    };
    Inputs input({name}, report);
    const auto line = [&](const std::string& text, unsigned long number) {
      const PointLine point = parsePointLine(text, c);
      if (!point.error.empty())
        bad(number, point.error);
      else if (point.count != 0 && extent.dimensions() != 0 && point.count != extent.dimensions())
        bad(number, std::to_string(point.count) + " numbers where the first point had " +
                        std::to_string(extent.dimensions()));
      else if (point.count != 0)
        extent.add(point.xyz, point.count);
    };
    forEachLine(input, out, line, [&](unsigned long number) {
      bad(number, "longer than " + std::to_string(kLineLimit) + " bytes");
    });
  }
  std::ostringstream printed;
  printed << extent.bounds() << '\n';
  out.write(printed.str());
  return report.status();
}

// The version of the library actually loaded, which is what a user asking
// which release runs wants to know.
int runVersion(const Args& args, Output& out) {
  if (!args.empty())
    return wrongUsage(command("version"), "no arguments expected");
  out.write(velk::version());
  out.put('\n');
  return kSuccess;
}

const std::array<Command, 11> kCommands = {{
    {"bounds", "bounds [TEXT...]", "parse bounds from each TEXT or input line and print them",
     "Without TEXT, reads standard input line by line. A TEXT or line that is no\n"
     "box, or has more than whitespace after it, is reported as bad input.\n",
     runBounds},
    {"base64", "base64 [-d [-i]] [-w COLS] [FILE...]", "encode to Base64, or decode it",
     "  -w, --wrap COLS        break encoded lines after COLS characters (default 76;\n"
     "                         0: one line, without a newline at its end)\n"
     "  -d, --decode           decode as coreutils base64 -d does: line breaks\n"
     "                         anywhere; other bytes, a misplaced \"=\" or an\n"
     "                         incomplete last group are invalid (exit status 1)\n"
     "  -i, --ignore-garbage   when decoding, drop every byte outside the alphabet\n",
     runBase64},
    {"hexdump", "hexdump [-s OFFSET] [-n LENGTH] [FILE...]",
     "offset, hex bytes and characters, 16 bytes a line",
     "  -s, --skip OFFSET     start OFFSET bytes into the input (a file is seeked)\n"
     "  -n, --length LENGTH   dump at most LENGTH bytes\n"
     "OFFSET and LENGTH are bytes, or with K, M or G kibi-, mebi- or gibibytes.\n"
     "Offsets count from the start of the input, with more digits as they grow.\n",
     runHexdump},
    {"escape", "escape --json|--nonprinting [FILE...]", "escape each line for JSON or display",
     "  --json          escape for a JSON string\n"
     "  --nonprinting   make non-printing bytes visible\n"
     "Lines of any length are escaped.\n",
     runEscape},
    {"wrap", "wrap [-w WIDTH] [--first N] [--slice] [FILE...]",
     "wrap each line to WIDTH (default: the terminal's)",
     "  -w, --width WIDTH   line width in bytes (0: no limit); by default the width\n"
     "                      of the terminal on standard output, else 80\n"
     "  --first N           width of each paragraph's first line\n"
     "  --slice             cut into unchanged stretches instead of rewrapping\n"
     "An empty input line gives an empty output line.\n",
     runWrap},
    {"split", "split [TEXT]", "split TEXT or each input line into shell-like words",
     "Without TEXT, reads standard input line by line.\n", runSplit},
    {"glob", "glob [-0] PATTERN...", "the paths matching each PATTERN, sorted",
     "  -0, --null   end each path with a NUL byte instead of a newline\n"
     "The paths of each PATTERN are sorted by their bytes.\n",
     runGlob},
    {"ls", "ls [-0] DIR", "the entries of DIR, sorted",
     "  -0, --null   end each entry with a NUL byte instead of a newline\n"
     "The entries are sorted by their bytes.\n",
     runLs},
    {"georef", "georef --boresight M --imu M [--degrees] [FILE...]",
     "range,scanAngle,lon,lat,height lines to lon,lat,height",
     "  --boresight M, --imu M   rotation matrices: nine comma-separated numbers,\n"
     "                           row by row\n"
     "  --degrees                angles in degrees instead of radians\n",
     runGeoref},
    {"extent", "extent [FILE...]", "the box of all \"x y\" or \"x y z\" points",
     "Reads lines of two or three numbers (\"1.5 -2e3 7\"), with any blanks between\n"
     "them; a \"#\" starts a comment, and empty lines are skipped. The first point\n"
     "makes the box 2-D or 3-D. A malformed line, or one of the other dimension,\n"
     "is reported as FILE:LINE and skipped. Prints the box in the bounds' text\n"
     "form, \"()\" when there was no point.\n",
     runExtent},
    {"version", "version", "the library's version", "", runVersion},
}};

// True when `args` asks for help before any "--".
bool asksForHelp(const Args& args) {
  for (const std::string& arg : args) {
    if (arg == "--")
      return false;
    if (arg == "--help" || arg == "-h")
      return true;
  }
  return false;
}

int runCommand(std::string_view name, const Args& args, Output& out) {
  if (name == "--help" || name == "-h" || name == "help") {
    std::ostringstream help;
    printHelp(help);
    out.write(help.str());
    return kSuccess;
  }
  if (name == "--version") {
    out.write(std::string("velk-util ") + velk::version() + "\n");
    return kSuccess;
  }
  for (const Command& cmd : kCommands) {
    if (name != cmd.name)
      continue;
    if (asksForHelp(args)) {
      std::ostringstream help;
      printCommandHelp(help, cmd);
      out.write(help.str());
      return kSuccess;
    }
    return cmd.run(args, out);
  }
  std::cerr << "velk-util: unknown command '" << name << "'\n";
  printHelp(std::cerr);
  return kWrongUsage;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    printHelp(std::cerr);
    return kWrongUsage;
  }
  const std::string_view name = argv[1];
  try {
    const Args args(argv + 2, argv + argc);
    Output out;
    const int status = runCommand(name, args, out);
    out.flush();
    return status;
  } catch (const Failure& failure) {
    std::cerr << "velk-util: " << name << ": " << failure.message << '\n';
  } catch (const std::bad_alloc&) {
    std::cerr << "velk-util: " << name << ": out of memory\n";
  } catch (const std::exception& e) {
    std::cerr << "velk-util: " << name << ": " << e.what() << '\n';
  }
  return kBadInput;
}
