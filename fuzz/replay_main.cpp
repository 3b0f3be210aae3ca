// A driver for a libFuzzer target where libFuzzer is not at hand (g++
// builds, CI): runs every file of the corpus folders, then for the given
// seconds feeds mutations of them (bytes flipped, inserted, removed or
// repeated, dictionary tokens inserted, two inputs spliced). Not coverage
// guided; it keeps the target's paths exercised under the build's
// sanitizers in a bounded time. Each input is written to LAST before it
// runs, so a crash leaves its reproducer there.
//   replay SECONDS DICTIONARY LAST CORPUS...
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The quoted values of a libFuzzer dictionary (\\, \", \xNN escapes).
std::vector<std::string> ReadDictionary(const std::filesystem::path& path) {
  std::vector<std::string> tokens;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const auto open = line.find('"'), close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    std::string token;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        token += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < close) {
        token += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        token += line[++i];
      }
    }
    tokens.push_back(token);
  }
  return tokens;
}

void Run(const std::string& input, const std::filesystem::path& last) {
  std::ofstream(last, std::ios::binary | std::ios::trunc) << input;
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s SECONDS DICTIONARY LAST CORPUS...\n", argv[0]);
    return 2;
  }
  const auto seconds = std::chrono::seconds(std::stoi(argv[1]));
  const auto tokens = ReadDictionary(argv[2]);
  const std::filesystem::path last = argv[3];
  std::vector<std::string> corpus;
  for (int i = 4; i < argc; ++i)
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file()) corpus.push_back(ReadAll(entry.path()));
  if (corpus.empty() || tokens.empty()) {
    std::fprintf(stderr, "no corpus or no dictionary\n");
    return 2;
  }
  for (const auto& input : corpus) Run(input, last);

  const auto seed = std::random_device{}();
  std::mt19937 random(seed);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const auto end = std::chrono::steady_clock::now() + seconds;
  std::size_t runs = corpus.size();
  while (std::chrono::steady_clock::now() < end) {
    std::string input = corpus[pick(corpus.size())];
    for (std::size_t edits = 1 + pick(4); edits > 0; --edits) {
      const std::size_t at = input.empty() ? 0 : pick(input.size() + 1);
      switch (pick(6)) {
        case 0:
          if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << pick(8));
          break;
        case 1:
          input.insert(at, 1, static_cast<char>(pick(256)));
          break;
        case 2:
          if (!input.empty()) input.erase(pick(input.size()), 1 + pick(8));
          break;
        case 3:
          if (!input.empty()) input.insert(at, input.substr(pick(input.size()), 1 + pick(64)));
          break;
        case 4:
          input.insert(at, tokens[pick(tokens.size())]);
          break;
        default: {
          const auto& other = corpus[pick(corpus.size())];
          input = input.substr(0, at) + other.substr(other.empty() ? 0 : pick(other.size()));
        }
      }
    }
    Run(input, last);
    ++runs;
  }
  std::printf("%zu inputs in %lld s (seed %u), no finding\n", runs, static_cast<long long>(seconds.count()), seed);
  return 0;
}
