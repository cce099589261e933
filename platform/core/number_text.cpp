// Number text through the C library in the "C" locale's form.
#include "platform/core/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace pw {

std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

bool TryStrToInt64(const std::string& text, std::int64_t& value) {
  const std::string t = TrimText(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size() || errno != 0) return false;
  value = v;
  return true;
}

bool TryStrToFloat(const std::string& text, double& value) {
  const std::string t = TrimText(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno != 0 || !std::isfinite(v)) return false;
  value = v;
  return true;
}

std::string FloatToStr(double value, int precision) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.*g", precision > 0 && precision <= 17 ? precision : 15, value);
  return buf;
}

}  // namespace pw
