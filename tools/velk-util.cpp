// velk-util: the library's text, file, bounds and georeferencing functions at
// the shell. Each subcommand is a thin layer over one library function; the
// program itself only splits its input into lines or blocks, and never holds
// more than one block (or, for line-wise commands, one line) in memory.
#include <velk/Bounds.hpp>
#include <velk/Common.hpp>
#include <velk/FileUtils.hpp>
#include <velk/Georeference.hpp>
#include <velk/Utils.hpp>
#include <velk/Version.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kSuccess = 0;
constexpr int kBadInput = 1;
constexpr int kWrongUsage = 2;

// Input is read in blocks of this size; a multiple of 3 (Base64 groups) and
// of 16 (hex dump lines).
constexpr std::size_t kBlockSize = 3 * 16 * 65536;

constexpr double kPi = 3.14159265358979323846;

using Args = std::vector<std::string>;

// ------------------------------------------------------------ reporting

// Reports problems of one subcommand on standard error and remembers the
// exit status they call for.
class Report {
public:
  explicit Report(std::string command) : m_command(std::move(command)) {}

  void badLine(unsigned long line, const std::string& message) {
    std::cerr << "velk-util: " << m_command << ": line " << line << ": " << message << '\n';
    m_status = kBadInput;
  }
  void bad(const std::string& message) {
    std::cerr << "velk-util: " << m_command << ": " << message << '\n';
    m_status = kBadInput;
  }
  int status() const { return m_status; }

private:
  std::string m_command;
  int m_status = kSuccess;
};

// ------------------------------------------------------------ input

// FILE absent or "-" is standard input; other names are opened as binary
// files. The stream goes back to closeFile, which leaves std::cin alone.
class Input {
public:
  explicit Input(const std::string& name)
      : m_stream(velk::FileUtils::openFile(name.empty() || name == "-" ? "STDIN" : name, true)) {}
  ~Input() { velk::FileUtils::closeFile(m_stream); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::istream* stream() const { return m_stream; }

private:
  std::istream* m_stream;
};

// Reads up to `size` bytes; fewer only at the end of the input.
std::size_t readBlock(std::istream& in, char* buffer, std::size_t size) {
  in.read(buffer, static_cast<std::streamsize>(size));
  return static_cast<std::size_t>(in.gcount());
}

// Splits an input into lines (at '\n', which is not part of the line)
// without holding more than one block: a longer line arrives in pieces.
class LineReader {
public:
  explicit LineReader(std::istream& in) : m_in(in), m_buffer(kBlockSize) {}

  // The next piece of the current line; `lineEnds` says whether the line ends
  // with it. A last line without '\n' ends too. False at the end of input.
  bool nextPiece(std::string_view& piece, bool& lineEnds) {
    if (m_pos == m_end && !refill()) {
      if (!m_lineOpen)
        return false;
      piece = {};
      lineEnds = true;
      m_lineOpen = false;
      return true;
    }
    const char* start = m_buffer.data() + m_pos;
    const std::size_t available = m_end - m_pos;
    const void* newline = std::memchr(start, '\n', available);
    if (newline) {
      const std::size_t length = static_cast<const char*>(newline) - start;
      piece = {start, length};
      m_pos += length + 1;
      lineEnds = true;
      m_lineOpen = false;
    } else {
      piece = {start, available};
      m_pos = m_end;
      lineEnds = false;
      m_lineOpen = true;
    }
    return true;
  }

  // The next whole line; false at the end of input.
  bool nextLine(std::string& line) {
    line.clear();
    std::string_view piece;
    bool lineEnds = false;
    while (nextPiece(piece, lineEnds)) {
      line.append(piece);
      if (lineEnds)
        return true;
    }
    return false;
  }

private:
  bool refill() {
    m_pos = 0;
    m_end = readBlock(m_in, m_buffer.data(), m_buffer.size());
    return m_end > 0;
  }

  std::istream& m_in;
  std::vector<char> m_buffer;
  std::size_t m_pos = 0;
  std::size_t m_end = 0;
  bool m_lineOpen = false;
};

void write(std::string_view text) {
  std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void writeLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    write(line);
    std::cout.put('\n');
  }
}

// ------------------------------------------------------------ usage

struct Command {
  const char* name;
  const char* usage;
  const char* summary;
  int (*run)(const Args& args);
};

extern const std::array<Command, 10> kCommands;

void printUsage(std::ostream& out, const Command& command) {
  out << "usage: velk-util " << command.usage << '\n';
}

void printHelp(std::ostream& out) {
  out << "usage: velk-util COMMAND [ARGS...]\n"
         "       velk-util COMMAND --help\n\n"
         "FILE absent or \"-\" reads standard input.\n\ncommands:\n";
  for (const Command& command : kCommands) {
    std::string usage = command.usage;
    usage.resize(std::max<std::size_t>(usage.size(), 46), ' ');
    out << "  " << usage << ' ' << command.summary << '\n';
  }
  out << "\nexit status: 0 success, 1 bad input, 2 wrong usage\n";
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

// Splits args into options (each followed by its value when it takes one)
// and operands. Returns nullopt, after reporting, on an unknown option.
struct Parsed {
  std::vector<std::pair<std::string, std::string>> options;
  Args operands;

  const std::string* value(std::string_view option) const {
    const std::string* found = nullptr;
    for (const auto& [name, value] : options)
      if (name == option)
        found = &value;
    return found;
  }
  bool has(std::string_view option) const { return value(option) != nullptr; }
};

std::optional<Parsed> parseArgs(const Command& cmd, const Args& args,
                                std::initializer_list<std::string_view> flags,
                                std::initializer_list<std::string_view> valued) {
  Parsed parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool looksLikeOption = !optionsEnded && arg.size() > 1 && arg[0] == '-';
    if (!looksLikeOption) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (std::find(flags.begin(), flags.end(), arg) != flags.end()) {
      parsed.options.emplace_back(arg, "");
    } else if (std::find(valued.begin(), valued.end(), arg) != valued.end()) {
      if (i + 1 == args.size()) {
        wrongUsage(cmd, "option " + arg + " needs a value");
        return std::nullopt;
      }
      parsed.options.emplace_back(arg, args[++i]);
    } else {
      wrongUsage(cmd, "unknown option " + arg);
      return std::nullopt;
    }
  }
  return parsed;
}

// Opens the FILE operand (at most one). Returns null after reporting.
std::istream* openOperand(Report& report, const Args& operands, std::optional<Input>& input) {
  const std::string name = operands.empty() ? "-" : operands.front();
  try {
    input.emplace(name);
  } catch (const velk::velk_error& e) {
    report.bad(e.what());
    return nullptr;
  }
  if (!input->stream())
    report.bad("cannot open '" + name + "'");
  return input->stream();
}

// Opens the one FILE operand of `parsed` (standard input when there is none)
// and runs `body` on it. Returns the exit status.
template <typename Body> int withInput(const Command& cmd, const Parsed& parsed, Body body) {
  if (parsed.operands.size() > 1)
    return wrongUsage(cmd, "at most one FILE");
  Report report(cmd.name);
  std::optional<Input> input;
  if (std::istream* in = openOperand(report, parsed.operands, input))
    body(*in);
  return report.status();
}

// Parses a decimal number that fills `text` apart from surrounding
// whitespace.
std::optional<double> parseNumber(std::string text) {
  velk::Utils::trimLeading(text);
  velk::Utils::trimTrailing(text);
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty())
    return std::nullopt;
  return value;
}

// Parses `count` comma-separated numbers.
std::optional<std::vector<double>> parseNumbers(const std::string& text, std::size_t count) {
  std::vector<double> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const auto value = parseNumber(text.substr(start, comma - start));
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

// ------------------------------------------------------------ commands

int runBounds(const Args& args) {
  const Command& cmd = command("bounds");
  const auto parsed = parseArgs(cmd, args, {}, {});
  if (!parsed)
    return kWrongUsage;
  Report report(cmd.name);
  auto boundsLine = [&](const std::string& text, unsigned long lineNumber) {
    std::istringstream in(text);
    velk::Bounds bounds;
    try {
      in >> bounds;
      std::cout << bounds << '\n';
    } catch (const velk::Bounds::error& e) {
      report.badLine(lineNumber, e.what());
    }
  };
  if (!parsed->operands.empty()) {
    for (std::size_t i = 0; i < parsed->operands.size(); ++i)
      boundsLine(parsed->operands[i], i + 1);
    return report.status();
  }
  LineReader lines(std::cin);
  std::string line;
  for (unsigned long n = 1; lines.nextLine(line); ++n)
    boundsLine(line, n);
  return report.status();
}

void encodeBase64(std::istream& in) {
  std::vector<char> block(kBlockSize);
  while (const std::size_t n = readBlock(in, block.data(), block.size()))
    write(velk::Utils::base64_encode(reinterpret_cast<const unsigned char*>(block.data()), n));
  std::cout.put('\n');
}

// Decodes one line given in pieces. Decoding groups of four characters as they
// arrive gives what decoding the whole line gives, as long as the rest of the
// line is dropped once a group decodes short (the decoder stopped there).
class LineDecoder {
public:
  void add(std::string_view piece) {
    if (m_stopped)
      return;
    m_pending.append(piece);
    const std::size_t whole = m_pending.size() / 4 * 4;
    if (whole == 0)
      return;
    m_groups.assign(m_pending, 0, whole);
    m_pending.erase(0, whole);
    const std::vector<unsigned char> bytes = velk::Utils::base64_decode(m_groups);
    writeBytes(bytes);
    if (bytes.size() != whole / 4 * 3)
      m_stopped = true;
  }
  void endLine() {
    if (!m_stopped)
      writeBytes(velk::Utils::base64_decode(m_pending));
    m_pending.clear();
    m_stopped = false;
  }

private:
  static void writeBytes(const std::vector<unsigned char>& bytes) {
    std::cout.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
  }

  std::string m_pending; // characters of the line not decoded yet
  std::string m_groups;  // reused, so that a line costs no allocation of its own
  bool m_stopped = false;
};

void decodeBase64(std::istream& in) {
  LineReader lines(in);
  LineDecoder decoder;
  std::string_view piece;
  bool lineEnds = false;
  while (lines.nextPiece(piece, lineEnds)) {
    decoder.add(piece);
    if (lineEnds)
      decoder.endLine();
  }
}

int runBase64(const Args& args) {
  const Command& cmd = command("base64");
  const auto parsed = parseArgs(cmd, args, {"-d", "--decode"}, {});
  if (!parsed)
    return kWrongUsage;
  const bool decode = parsed->has("-d") || parsed->has("--decode");
  return withInput(cmd, *parsed, decode ? decodeBase64 : encodeBase64);
}

void dumpHex(std::istream& in) {
  std::vector<char> block(kBlockSize);
  std::uint32_t offset = 0; // wraps as the dump's own offset does
  while (const std::size_t n = readBlock(in, block.data(), block.size())) {
    write(velk::Utils::hexDump(block.data(), n, offset));
    offset += static_cast<std::uint32_t>(n);
  }
}

int runHexdump(const Args& args) {
  const Command& cmd = command("hexdump");
  const auto parsed = parseArgs(cmd, args, {}, {});
  if (!parsed)
    return kWrongUsage;
  return withInput(cmd, *parsed, dumpHex);
}

int runEscape(const Args& args) {
  const Command& cmd = command("escape");
  const auto parsed = parseArgs(cmd, args, {"--json", "--nonprinting"}, {});
  if (!parsed)
    return kWrongUsage;
  const bool json = parsed->has("--json");
  if (json == parsed->has("--nonprinting"))
    return wrongUsage(cmd, "give exactly one of --json and --nonprinting");
  return withInput(cmd, *parsed, [json](std::istream& in) {
    // Both escapes work byte by byte, so a long line can be escaped in pieces.
    LineReader lines(in);
    std::string_view piece;
    bool lineEnds = false;
    std::string text;
    while (lines.nextPiece(piece, lineEnds)) {
      text.assign(piece);
      write(json ? velk::Utils::escapeJSON(text) : velk::Utils::escapeNonprinting(text));
      if (lineEnds)
        std::cout.put('\n');
    }
  });
}

std::optional<unsigned long> parseCount(const std::string& text) {
  unsigned long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty())
    return std::nullopt;
  return value;
}

int runWrap(const Args& args) {
  const Command& cmd = command("wrap");
  const auto parsed = parseArgs(cmd, args, {"--slice"}, {"-w", "--first"});
  if (!parsed)
    return kWrongUsage;
  unsigned long width = 0;
  if (const std::string* w = parsed->value("-w")) {
    const auto value = parseCount(*w);
    if (!value)
      return wrongUsage(cmd, "WIDTH must be a whole number");
    width = *value;
  } else {
    width = static_cast<unsigned long>(std::max(velk::Utils::screenWidth(), 0));
  }
  unsigned long first = 0;
  if (const std::string* f = parsed->value("--first")) {
    const auto value = parseCount(*f);
    if (!value)
      return wrongUsage(cmd, "N must be a whole number");
    first = *value;
  }
  const bool slice = parsed->has("--slice");
  return withInput(cmd, *parsed, [=](std::istream& in) {
    LineReader lines(in);
    std::string paragraph;
    while (lines.nextLine(paragraph))
      writeLines(slice ? velk::Utils::wordWrap2(paragraph, width, first)
                       : velk::Utils::wordWrap(paragraph, width, first));
  });
}

int runSplit(const Args& args) {
  const Command& cmd = command("split");
  const auto parsed = parseArgs(cmd, args, {}, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.size() > 1)
    return wrongUsage(cmd, "at most one TEXT (quote it)");
  if (!parsed->operands.empty()) {
    writeLines(velk::Utils::simpleWordexp(parsed->operands.front()));
    return kSuccess;
  }
  LineReader lines(std::cin);
  std::string line;
  while (lines.nextLine(line))
    writeLines(velk::Utils::simpleWordexp(line));
  return kSuccess;
}

int runGlob(const Args& args) {
  const Command& cmd = command("glob");
  const auto parsed = parseArgs(cmd, args, {}, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.empty())
    return wrongUsage(cmd, "no PATTERN");
  Report report(cmd.name);
  for (const std::string& pattern : parsed->operands) {
    try {
      writeLines(velk::FileUtils::glob(pattern));
    } catch (const velk::velk_error& e) {
      report.bad(e.what());
    }
  }
  return report.status();
}

int runLs(const Args& args) {
  const Command& cmd = command("ls");
  const auto parsed = parseArgs(cmd, args, {}, {});
  if (!parsed)
    return kWrongUsage;
  if (parsed->operands.size() != 1)
    return wrongUsage(cmd, "exactly one DIR");
  Report report(cmd.name);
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
  writeLines(velk::FileUtils::directoryList(dir));
  return report.status();
}

std::optional<velk::georeference::RotationMatrix> parseMatrix(const std::string& text) {
  const auto m = parseNumbers(text, 9);
  if (!m)
    return std::nullopt;
  const std::vector<double>& v = *m;
  return velk::georeference::RotationMatrix{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

std::string formatPoint(double x, double y, double z) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g,%.17g,%.17g", x, y, z);
  return text;
}

int runGeoref(const Args& args) {
  const Command& cmd = command("georef");
  const auto parsed = parseArgs(cmd, args, {"--degrees"}, {"--boresight", "--imu"});
  if (!parsed)
    return kWrongUsage;
  if (!parsed->operands.empty())
    return wrongUsage(cmd, "unexpected operand " + parsed->operands.front());
  const std::string* boresightText = parsed->value("--boresight");
  const std::string* imuText = parsed->value("--imu");
  if (!boresightText || !imuText)
    return wrongUsage(cmd, "both --boresight and --imu are needed");
  const auto boresight = parseMatrix(*boresightText);
  const auto imu = parseMatrix(*imuText);
  if (!boresight || !imu)
    return wrongUsage(cmd, "a matrix is nine comma-separated numbers, row by row");

  const bool degrees = parsed->has("--degrees");
  const double toRadians = degrees ? kPi / 180.0 : 1.0;
  const double fromRadians = degrees ? 180.0 / kPi : 1.0;
  Report report(cmd.name);
  LineReader lines(std::cin);
  std::string line;
  for (unsigned long n = 1; lines.nextLine(line); ++n) {
    const auto fields = parseNumbers(line, 5);
    if (!fields) {
      report.badLine(n, "expected range,scanAngle,lon,lat,height");
      continue;
    }
    const std::vector<double>& f = *fields;
    const velk::georeference::Xyz origin{f[2] * toRadians, f[3] * toRadians, f[4]};
    const velk::georeference::Xyz point =
        velk::georeference::georeferenceWgs84(f[0], f[1] * toRadians, *boresight, *imu, origin);
    write(formatPoint(point.X * fromRadians, point.Y * fromRadians, point.Z));
    std::cout.put('\n');
  }
  return report.status();
}

int runVersion(const Args& args) {
  if (!args.empty())
    return wrongUsage(command("version"), "no arguments expected");
  std::cout << velk::version() << '\n';
  return kSuccess;
}

const std::array<Command, 10> kCommands = {{
    {"bounds", "bounds [TEXT...]", "parse bounds from each TEXT or input line and print them",
     runBounds},
    {"base64", "base64 [-d] [FILE]", "encode to one line of Base64; -d decodes each line",
     runBase64},
    {"hexdump", "hexdump [FILE]", "offset, hex bytes and characters, 16 bytes a line", runHexdump},
    {"escape", "escape --json|--nonprinting [FILE]", "escape each line for JSON or for display",
     runEscape},
    {"wrap", "wrap [-w WIDTH] [--first N] [--slice] [FILE]",
     "wrap each line to WIDTH (default: the terminal's)", runWrap},
    {"split", "split [TEXT]", "split TEXT or each input line into shell-like words", runSplit},
    {"glob", "glob PATTERN...", "the paths matching each PATTERN", runGlob},
    {"ls", "ls DIR", "the entries of DIR", runLs},
    {"georef", "georef --boresight M --imu M [--degrees]",
     "range,scanAngle,lon,lat,height lines to lon,lat,height", runGeoref},
    {"version", "version", "the library's version", runVersion},
}};

bool isHelp(std::string_view arg) { return arg == "--help" || arg == "-h"; }

} // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  if (argc < 2) {
    printHelp(std::cerr);
    return kWrongUsage;
  }
  const std::string_view name = argv[1];
  if (isHelp(name) || name == "help") {
    printHelp(std::cout);
    return kSuccess;
  }
  const Args args(argv + 2, argv + argc);
  for (const Command& cmd : kCommands) {
    if (name != cmd.name)
      continue;
    if (!args.empty() && isHelp(args.front())) {
      printUsage(std::cout, cmd);
      std::cout << cmd.summary << '\n';
      return kSuccess;
    }
    return cmd.run(args);
  }
  std::cerr << "velk-util: unknown command '" << name << "'\n";
  printHelp(std::cerr);
  return kWrongUsage;
}
