// SPDX-License-Identifier: Apache-2.0
// RapidJSON's string writer with its portable code only, beside the build of
// TextBench.cpp that uses its SSE2 scan: the peer of the library's portable
// escapeJSON, as a processor without that scan would run it. Its own
// namespace keeps the two builds of the same templates apart.
#if defined(VELK_BENCH_RAPIDJSON)
#undef RAPIDJSON_SSE2
#undef RAPIDJSON_SSE42
#undef RAPIDJSON_NEON
#define RAPIDJSON_NAMESPACE rapidjson_portable
#define RAPIDJSON_NAMESPACE_BEGIN namespace rapidjson_portable {
#define RAPIDJSON_NAMESPACE_END }
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>

std::string rapidjsonEscapePortable(const std::string& s) {
  rapidjson_portable::StringBuffer buffer;
  rapidjson_portable::Writer<rapidjson_portable::StringBuffer> writer(buffer);
  writer.String(s.data(), static_cast<rapidjson_portable::SizeType>(s.size()));
  return std::string(buffer.GetString(), buffer.GetSize());
}
#endif
