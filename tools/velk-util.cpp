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

#include <fcntl.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/ioctl.h>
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

// ------------------------------------------------------------ input

// A FILE operand: absent or "-" is standard input, any other name is the
// file of that name, whatever it is called.
class Input {
public:
  // Throws Failure when the file cannot be opened.
  explicit Input(const std::string& name) {
    if (name.empty() || name == "-") {
      m_name = "standard input";
      m_fd = STDIN_FILENO;
      return;
    }
    m_name = name;
    do
      m_fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
      throw Failure{systemError(name, errno)};
  }
  ~Input() {
    if (m_fd != STDIN_FILENO)
      ::close(m_fd);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // Reads what is there, up to `size` bytes; 0 at the end of the input.
  // Throws Failure when the read fails.
  std::size_t read(char* buffer, std::size_t size) {
    while (true) {
      const ssize_t got = ::read(m_fd, buffer, size);
      if (got >= 0)
        return static_cast<std::size_t>(got);
      if (errno != EINTR)
        throw Failure{systemError(m_name, errno)};
    }
  }

private:
  std::string m_name;
  int m_fd = -1;
};

// Reads `input` to its end, handing each read to `chunk` and writing the
// output after each, so that nothing waits for more input than it needs.
template <typename Chunk> void pump(Input& input, Output& out, Chunk&& chunk) {
  std::vector<char> buffer(kReadSize);
  while (const std::size_t n = input.read(buffer.data(), buffer.size())) {
    chunk(std::string_view(buffer.data(), n));
    out.flush();
  }
}

// Reads `input` to its end in whole units of `unit` bytes: `emit` gets every
// complete unit as soon as its bytes have arrived, and the bytes of a unit
// not yet complete are held back (less than `unit` of them) and handed over
// last, at the end of the input.
template <typename Emit> void pumpUnits(Input& input, Output& out, std::size_t unit, Emit&& emit) {
  std::string partial;
  pump(input, out, [&](std::string_view data) {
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
  });
  emit(partial.data(), partial.size());
}

// ------------------------------------------------------------ reporting

// Reports bad input lines of one subcommand on standard error and remembers
// the exit status they call for. The output of the lines before goes out
// first, so that the two streams on one terminal keep their order.
class Report {
public:
  Report(std::string command, Output& out) : m_command(std::move(command)), m_out(out) {}

  void badLine(unsigned long line, const std::string& message) {
    bad("line " + std::to_string(line) + ": " + message);
  }
  void tooLong(unsigned long line) {
    badLine(line, "longer than " + std::to_string(kLineLimit) + " bytes");
  }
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

// Reads the whole lines of `input`, calling line(text, number) for each, and
// reports the over-long ones.
template <typename Line> void forEachLine(Input& input, Output& out, Report& report, Line&& line) {
  velk::cli::LineGatherer lines(kLineLimit);
  const auto tooLong = [&](unsigned long number) { report.tooLong(number); };
  pump(input, out, [&](std::string_view data) { lines.feed(data, line, tooLong); });
  lines.finish(line, tooLong);
}

// ------------------------------------------------------------ usage

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  const char* details; // the options and what is read, for COMMAND --help
  int (*run)(const Args& args, Output& out);
};

extern const std::array<Command, 10> kCommands;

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
  for (const Command& command : kCommands) {
    std::string usage = command.usage;
    usage.resize(std::max<std::size_t>(usage.size(), 46), ' ');
    out << "  " << usage << ' ' << command.summary << '\n';
  }
  out << "\nA FILE absent or \"-\" is standard input; any other FILE is the file of that\n"
         "name. An option with a value is given as -w5, -w 5, --width=5 or --width 5;\n"
         "\"--\" ends the options, and --help anywhere before it prints the command's usage.\n"
         "bounds, split, wrap and georef take input lines of at most "
      << kLineLimit
      << " bytes (16 MiB):\n"
         "a longer line is reported as \"line N: longer than "
      << kLineLimit
      << " bytes\" and skipped.\n"
         "Output is written as soon as the input that makes it has arrived.\n\n"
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

// The one FILE operand, or "-" when there is none; nullopt after reporting
// more than one.
std::optional<std::string> fileOperand(const Command& cmd, const Parsed& parsed) {
  if (parsed.operands.size() > 1) {
    wrongUsage(cmd, "at most one FILE");
    return std::nullopt;
  }
  return parsed.operands.empty() ? std::string("-") : parsed.operands.front();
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

// ------------------------------------------------------------ commands

// A stream buffer reading `text` in place, so that a long line is not copied
// to be parsed.
class TextBuffer : public std::streambuf {
public:
  explicit TextBuffer(const std::string& text) {
    char* start = const_cast<char*>(text.data()); // only ever read
    setg(start, start, start + text.size());
  }
};

int runBounds(const Args& args, Output& out) {
  const Command& cmd = command("bounds");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  Report report(cmd.name, out);
  auto boundsLine = [&](const std::string& text, unsigned long lineNumber) {
    TextBuffer buffer(text);
    std::istream in(&buffer);
    velk::Bounds bounds;
    try {
      in >> bounds;
    } catch (const velk::Bounds::error& e) {
      report.badLine(lineNumber, e.what());
      return;
    }
    std::ostringstream printed;
    printed << bounds << '\n';
    out.write(printed.str());
  };
  if (!parsed->operands.empty()) {
    for (std::size_t i = 0; i < parsed->operands.size(); ++i)
      boundsLine(parsed->operands[i], i + 1);
    return report.status();
  }
  Input input("-");
  forEachLine(input, out, report, boundsLine);
  return report.status();
}

// Encodes each read as it arrives, holding back only the bytes of a group
// not yet complete.
void encodeBase64(Input& input, Output& out) {
  const auto encode = [&](const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kSliceSize) {
      const std::size_t slice = std::min(kSliceSize, size - at);
      out.write(velk::Utils::base64_encode(reinterpret_cast<const unsigned char*>(bytes + at),
                                           static_cast<unsigned long>(slice)));
    }
  };
  pumpUnits(input, out, 3, encode); // a Base64 group is three bytes
  out.put('\n');
}

void decodeBase64(Input& input, Output& out) {
  velk::cli::Base64StreamDecoder decoder;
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
  const auto parsed = parseArgs(cmd, args, {{"-d", "--decode", false}});
  if (!parsed)
    return kWrongUsage;
  const auto file = fileOperand(cmd, *parsed);
  if (!file)
    return kWrongUsage;
  Input input(*file);
  if (parsed->has("--decode"))
    decodeBase64(input, out);
  else
    encodeBase64(input, out);
  return kSuccess;
}

// Dumps each full 16-byte line as soon as its bytes have arrived.
void dumpHex(Input& input, Output& out) {
  std::uint32_t offset = 0; // wraps as the dump's own offset does
  const auto dump = [&](const char* bytes, std::size_t size) {
    for (std::size_t at = 0; at < size; at += kSliceSize) {
      const std::size_t slice = std::min(kSliceSize, size - at);
      out.write(velk::Utils::hexDump(bytes + at, static_cast<unsigned long>(slice), offset));
      offset += static_cast<std::uint32_t>(slice);
    }
  };
  pumpUnits(input, out, 16, dump); // a dump line is sixteen bytes
}

int runHexdump(const Args& args, Output& out) {
  const Command& cmd = command("hexdump");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  const auto file = fileOperand(cmd, *parsed);
  if (!file)
    return kWrongUsage;
  Input input(*file);
  dumpHex(input, out);
  return kSuccess;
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
  const auto file = fileOperand(cmd, *parsed);
  if (!file)
    return kWrongUsage;
  Input input(*file);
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
  return kSuccess;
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
  const auto file = fileOperand(cmd, *parsed);
  if (!file)
    return kWrongUsage;
  const bool slice = parsed->has("--slice");
  Report report(cmd.name, out);
  Input input(*file);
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
  Input input("-");
  forEachLine(input, out, report, [&](const std::string& line, unsigned long) {
    velk::cli::splitInPieces(line, kPieceSize, writeWords);
  });
  return report.status();
}

int runGlob(const Args& args, Output& out) {
  const Command& cmd = command("glob");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.empty())
    return wrongUsage(cmd, "no PATTERN");
  Report report(cmd.name, out);
  for (const std::string& pattern : parsed->operands) {
    try {
      out.writeLines(velk::FileUtils::glob(pattern));
    } catch (const velk::velk_error& e) {
      report.bad(e.what());
    }
  }
  return report.status();
}

int runLs(const Args& args, Output& out) {
  const Command& cmd = command("ls");
  const auto parsed = parseArgs(cmd, args, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.size() != 1)
    return wrongUsage(cmd, "exactly one DIR");
  Report report(cmd.name, out);
  const std::string& dir = parsed->operands.front();
  bool isDirectory = false;
  try {
    isDirectory = velk::FileUtils::isDirectory(dir);
  } catch (const std::filesystem::filesystem_error& e) {
    report.bad(e.what());
    return report.status();
  }
  if (!isDirectory) {
    report.bad("'" + dir + "' is not a directory");
    return report.status();
  }
  out.writeLines(velk::FileUtils::directoryList(dir));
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
  if (!parsed->operands.empty())
    return wrongUsage(cmd, "unexpected operand " + parsed->operands.front());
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
  Input input("-");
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

// The version of the library actually loaded, which is what a user asking
// which release runs wants to know.
int printVersion(Output& out) {
  out.write(velk::version());
  out.put('\n');
  return kSuccess;
}

int runVersion(const Args& args, Output& out) {
  if (!args.empty())
    return wrongUsage(command("version"), "no arguments expected");
  return printVersion(out);
}

const std::array<Command, 10> kCommands = {{
    {"bounds", "bounds [TEXT...]", "parse bounds from each TEXT or input line and print them",
     "Without TEXT, reads standard input line by line.\n", runBounds},
    {"base64", "base64 [-d] [FILE]", "encode to one line of Base64; -d decodes",
     "  -d, --decode   decode Base64 as coreutils base64 -d does: line breaks\n"
     "                 anywhere, any line width; other bytes or a misplaced \"=\"\n"
     "                 are invalid input (exit status 1)\n",
     runBase64},
    {"hexdump", "hexdump [FILE]", "offset, hex bytes and characters, 16 bytes a line", "",
     runHexdump},
    {"escape", "escape --json|--nonprinting [FILE]", "escape each line for JSON or for display",
     "  --json          escape for a JSON string\n"
     "  --nonprinting   make non-printing bytes visible\n"
     "Lines of any length are escaped.\n",
     runEscape},
    {"wrap", "wrap [-w WIDTH] [--first N] [--slice] [FILE]",
     "wrap each line to WIDTH (default: the terminal's)",
     "  -w, --width WIDTH   line width in bytes (0: no limit); by default the width\n"
     "                      of the terminal on standard output, else 80\n"
     "  --first N           width of each paragraph's first line\n"
     "  --slice             cut into unchanged stretches instead of rewrapping\n"
     "An empty input line gives an empty output line.\n",
     runWrap},
    {"split", "split [TEXT]", "split TEXT or each input line into shell-like words",
     "Without TEXT, reads standard input line by line.\n", runSplit},
    {"glob", "glob PATTERN...", "the paths matching each PATTERN", "", runGlob},
    {"ls", "ls DIR", "the entries of DIR", "", runLs},
    {"georef", "georef --boresight M --imu M [--degrees]",
     "range,scanAngle,lon,lat,height lines to lon,lat,height",
     "  --boresight M, --imu M   rotation matrices: nine comma-separated numbers,\n"
     "                           row by row\n"
     "  --degrees                angles in degrees instead of radians\n"
     "Reads standard input line by line.\n",
     runGeoref},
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
  if (name == "--version")
    return printVersion(out);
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
