// Reads printed PDF files back through poppler's command-line tools, for the printing tests.
#ifndef TESTS_PLATFORM_GFX_PDF_TOOLS_H
#define TESTS_PLATFORM_GFX_PDF_TOOLS_H

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

namespace pw {

// The file name is put in single quotes for the shell, with a quote inside it written as '\'' so
// that a'b becomes 'a'\''b'. The command and the tail go in unquoted. The tool's exit status is
// dropped and its error output discarded, so a failure shows up as empty or short text.
inline std::string RunTool(const std::string& command, const std::string& file, const std::string& tail = "") {
  std::string quoted = "'";
  for (const char c : file) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  std::string out;
  if (FILE* pipe = ::popen((command + " " + quoted + tail + " 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

struct PdfPageSize {
  double Width = 0, Height = 0;  // points
};

inline std::vector<PdfPageSize> PdfPageSizes(const std::string& file) {
  // Giving a page range makes pdfinfo print a size line for each page in it instead of one for the
  // document.
  const std::string info = RunTool("pdfinfo -f 1 -l 100000", file);
  std::vector<PdfPageSize> sizes;
  const std::regex line(R"(Page\s+\d+ size:\s+([0-9.]+) x ([0-9.]+) pts)");
  for (auto it = std::sregex_iterator(info.begin(), info.end(), line); it != std::sregex_iterator(); ++it)
    sizes.push_back({std::stod((*it)[1]), std::stod((*it)[2])});
  return sizes;
}

// The text of every page, in order.
inline std::vector<std::string> PdfPageTexts(const std::string& file) {
  const std::string text = RunTool("pdftotext -q", file, " -");
  std::vector<std::string> pages;
  std::size_t start = 0;
  // pdftotext ends a page with a form feed, so an empty page still yields an entry and whatever
  // follows the last form feed is left out.
  for (std::size_t end; (end = text.find('\f', start)) != std::string::npos; start = end + 1)
    pages.push_back(text.substr(start, end - start));
  return pages;
}

}  // namespace pw

#endif  // TESTS_PLATFORM_GFX_PDF_TOOLS_H
