#pragma once
// Reads a multipart/form-data body the way the stand-ins need it.
#include <map>
#include <string>

namespace sandbox {

struct FormPart {
  std::string fileName;  // empty for a plain field
  std::string content;
};

// The parts by name; empty when the body or its boundary cannot be read.
std::map<std::string, FormPart> ParseMultipart(const std::string& contentType, const std::string& body);

}  // namespace sandbox
