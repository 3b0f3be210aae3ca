#include "multipart_form.hpp"

namespace sandbox {
namespace {

// The value of `attribute="..."` in a part's headers, or empty.
std::string Attribute(const std::string& headers, const std::string& attribute) {
  const std::string marker = "; " + attribute + "=\"";
  const auto at = headers.find(marker);
  if (at == std::string::npos) return "";
  const auto start = at + marker.size();
  return headers.substr(start, headers.find('"', start) - start);
}

}  // namespace

std::map<std::string, FormPart> ParseMultipart(const std::string& contentType, const std::string& body) {
  std::map<std::string, FormPart> parts;
  const auto at = contentType.find("boundary=");
  if (at == std::string::npos) return parts;
  const std::string delimiter = "--" + contentType.substr(at + 9);
  std::size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    pos += delimiter.size();
    if (body.compare(pos, 2, "--") == 0) break;
    const auto headersEnd = body.find("\r\n\r\n", pos);
    if (headersEnd == std::string::npos) break;
    // The content starts after the blank line; an empty content is directly
    // followed by the line break before the delimiter.
    const auto next = body.find("\r\n" + delimiter, headersEnd + 2);
    if (next == std::string::npos) break;
    const std::string headers = body.substr(pos, headersEnd - pos);
    if (auto name = Attribute(headers, "name"); !name.empty())
      parts[name] = {Attribute(headers, "filename"), body.substr(headersEnd + 4, next - headersEnd - 4)};
    pos = next + 2;
  }
  return parts;
}

}  // namespace sandbox
