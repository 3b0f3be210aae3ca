#pragma once
// Writes a line to a descriptor with write(2), again after an interruption
// or a short write; a line the kernel takes whole (a file opened to append,
// a pipe up to PIPE_BUF bytes) goes out in the first call. POSIX builds only.
#ifndef _WIN32
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string_view>

namespace logging {

// False when the descriptor refuses the line.
inline bool WriteWhole(int fd, std::string_view line) {
  for (std::size_t done = 0; done < line.size();) {
    const auto n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace logging
#endif
